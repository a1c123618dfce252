/*
 * Starts a program with its standard streams normally joined to pipes, then feeds its input and
 * gathers its output in a single poll loop. The parent's pipe ends are non-blocking, so a program
 * that fills its output before reading all its input cannot deadlock with the test. The loop ends
 * when both output streams have ended, the deadline passes or poll fails; then the child is reaped
 * and its status recorded.
 */
#include "child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace allele::testing {

namespace {

void set_nonblocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

}  // namespace

ChildResult run_child(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input, const ChildOptions& options) {
  const bool close_stdin = options.close_stdin;
  int in_pipe[2], out_pipe[2], err_pipe[2];
  if (pipe(in_pipe) != 0 || pipe(out_pipe) != 0 || pipe(err_pipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  const pid_t pid = fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid == 0) {
    // An ignored signal stays ignored across exec, so the default is restored for the program.
    signal(SIGPIPE, SIG_DFL);
    if (close_stdin) {
      close(0);
    } else {
      dup2(in_pipe[0], 0);
    }
    if (options.stdout_path.empty()) {
      dup2(out_pipe[1], 1);
    } else {
      // The file must already exist, as it is neither created nor truncated; a failure shows up as
      // exit status 126.
      const int fd = open(options.stdout_path.c_str(), O_WRONLY);
      if (fd < 0) _exit(126);
      dup2(fd, 1);
      close(fd);
    }
    dup2(err_pipe[1], 2);
    // If the child kept the write end of its own input pipe, it would never see the end of its
    // input.
    for (int fd : {in_pipe[0], in_pipe[1], out_pipe[0], out_pipe[1], err_pipe[0], err_pipe[1]}) {
      close(fd);
    }
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // Reached only when execv fails. _exit avoids flushing stdio buffers copied from the parent.
    _exit(127);
  }
  // While the parent held these write ends, reading the output would never reach its end.
  close(in_pipe[0]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  int to_child = in_pipe[1];
  if (close_stdin || input.empty() || options.input_repeat == 0) {
    close(to_child);
    to_child = -1;
  } else {
    set_nonblocking(to_child);
  }
  set_nonblocking(out_pipe[0]);
  set_nonblocking(err_pipe[0]);
  if (options.close_stdout_reader) {
    close(out_pipe[0]);
    out_pipe[0] = -1;
  }

  // A child that stops reading must not kill the test with SIGPIPE.
  struct sigaction ignore {};
  struct sigaction previous {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, &previous);

  ChildResult result;
  std::size_t written = 0;  // of the current copy of the input
  std::size_t copies_left = options.input_repeat;
  int from_out = out_pipe[0];
  int from_err = err_pipe[0];
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  char buffer[65536];
  while (from_out >= 0 || from_err >= 0) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      result.timed_out = true;
      kill(pid, SIGKILL);
      break;
    }
    pollfd fds[3];
    int count = 0;
    if (to_child >= 0) fds[count++] = {to_child, POLLOUT, 0};
    if (from_out >= 0) fds[count++] = {from_out, POLLIN, 0};
    if (from_err >= 0) fds[count++] = {from_err, POLLIN, 0};
    // After an interruption every revents is still 0, so the loop below does nothing and the
    // deadline is checked again.
    if (poll(fds, count, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
    for (int i = 0; i < count; ++i) {
      if (fds[i].revents == 0) continue;
      if (fds[i].fd == to_child) {
        const ssize_t n = write(to_child, input.data() + written, input.size() - written);
        if (n > 0) written += static_cast<std::size_t>(n);
        // On an error such as EPIPE the rest of the input is given up: this copy is marked as the
        // last and as finished, so the code below closes the pipe.
        if (n < 0 && errno != EAGAIN) copies_left = 1, written = input.size();
        if (written == input.size()) {
          written = 0;
          if (--copies_left == 0) {
            close(to_child);
            to_child = -1;
          }
        }
      } else {
        int& fd = fds[i].fd == from_out ? from_out : from_err;
        std::string& sink = fds[i].fd == from_out ? result.out : result.err;
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n > 0) {
          sink.append(buffer, static_cast<std::size_t>(n));
        } else if (n == 0 || errno != EAGAIN) {
          close(fd);
          fd = -1;
        }
      }
    }
  }
  // Must precede the wait: a program still reading its input needs to see it end before it can
  // exit.
  for (int fd : {to_child, from_out, from_err}) {
    if (fd >= 0) close(fd);
  }
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  result.max_resident_kib = usage.ru_maxrss;
  sigaction(SIGPIPE, &previous, nullptr);
  if (WIFEXITED(status)) result.exit_status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  return result;
}

std::string read_file(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) throw std::runtime_error("cannot read " + path);
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

}  // namespace allele::testing
