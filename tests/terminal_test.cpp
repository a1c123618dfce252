// The real binary on a pseudo-terminal, driven as a person drives it: wait
// for each prompt, type a line, read the answer.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cerrno>
#include <string>

namespace {

class Terminal {
 public:
  Terminal() {
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ == 0) {
      setenv("TERM", "dumb", 1);
      execl(ALLELE_BINARY, ALLELE_BINARY, static_cast<char*>(nullptr));
      _exit(127);
    }
  }
  ~Terminal() {
    if (pid_ > 0 && !reaped_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
  }

  bool started() const { return pid_ > 0 && master_ >= 0; }

  // Reads until `text` has appeared after everything matched so far; false
  // on timeout or when the program's side closes first.
  bool wait_for(const std::string& text, std::chrono::seconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
      const auto found = screen_.find(text, matched_);
      if (found != std::string::npos) {
        matched_ = found + text.size();
        return true;
      }
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
          deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return false;
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, static_cast<int>(left.count())) <= 0) continue;
      char buffer[4096];
      const ssize_t n = read(master_, buffer, sizeof buffer);
      if (n <= 0) return false;  // EIO once the program has ended
      screen_.append(buffer, static_cast<std::size_t>(n));
    }
  }

  void type(const std::string& keys) { ASSERT_EQ(write(master_, keys.data(), keys.size()),
                                                 static_cast<ssize_t>(keys.size())); }

  // Waits for the program to end; its exit status, or -1.
  int exit_status(std::chrono::seconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
      int status = 0;
      // Keep draining the terminal so the program never blocks on output.
      char buffer[4096];
      pollfd fd{master_, POLLIN, 0};
      if (poll(&fd, 1, 20) > 0) {
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n > 0) screen_.append(buffer, static_cast<std::size_t>(n));
      }
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        reaped_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
      }
    }
    return -1;
  }

  const std::string& screen() const { return screen_; }

 private:
  int master_ = -1;
  pid_t pid_ = -1;
  bool reaped_ = false;
  std::string screen_;
  std::size_t matched_ = 0;
};

TEST(Terminal, TwoCalculationsThenEnd) {
  Terminal terminal;
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.wait_for("(No garantuee for correctness of results)"));
  ASSERT_TRUE(terminal.wait_for("allele frequency\t>= "));
  terminal.type("1\n");
  ASSERT_TRUE(terminal.wait_for("Error: alpha must be less than 1."));
  ASSERT_TRUE(terminal.wait_for("allele frequency\t>= "));
  terminal.type("0.05\n");
  ASSERT_TRUE(terminal.wait_for("confidence\t\t>= "));
  terminal.type("\n");  // an empty line is passed over silently
  terminal.type("0.95\n");
  ASSERT_TRUE(terminal.wait_for("alleles (u) or biallelic markers? "));
  terminal.type("u\n");
  ASSERT_TRUE(terminal.wait_for("Sample size required without assuming H-W-E\t= 117"));
  ASSERT_TRUE(terminal.wait_for("Sample size required assuming H-W-E\t\t= 59"));
  ASSERT_TRUE(terminal.wait_for("More calculations or end (e)?\t"));
  terminal.type("\n");
  ASSERT_TRUE(terminal.wait_for("Please enter following values:"));
  ASSERT_TRUE(terminal.wait_for("allele frequency\t>= "));
  terminal.type("0.1 0.9\n");
  ASSERT_TRUE(terminal.wait_for("alleles (u) or biallelic markers? "));
  terminal.type("b\n");
  ASSERT_TRUE(terminal.wait_for("Sample size required without assuming H-W-E\t= 22"));
  ASSERT_TRUE(terminal.wait_for("Sample size required assuming H-W-E\t\t= 12"));
  ASSERT_TRUE(terminal.wait_for("More calculations or end (e)?\t"));
  terminal.type("e\n");
  ASSERT_TRUE(terminal.wait_for(std::string(61, '*')));
  EXPECT_EQ(terminal.exit_status(), 0);
}

TEST(Terminal, EndOfInputAtAPromptEndsTheProgram) {
  Terminal terminal;
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.wait_for("allele frequency\t>= "));
  terminal.type("abc\n");
  ASSERT_TRUE(terminal.wait_for("Error: alpha must be a number."));
  ASSERT_TRUE(terminal.wait_for("allele frequency\t>= "));
  terminal.type(std::string(1, '\x04'));  // Ctrl+D on an empty line
  EXPECT_EQ(terminal.exit_status(), 0);
}

TEST(Terminal, EndOfInputAtTheMarkerQuestion) {
  // Ctrl+D at a one-character question counts as biallelic; input has then
  // ended for good, so the end question does not wait and the program ends.
  Terminal terminal;
  ASSERT_TRUE(terminal.started());
  ASSERT_TRUE(terminal.wait_for("allele frequency\t>= "));
  terminal.type("0.05 0.95\n");
  ASSERT_TRUE(terminal.wait_for("alleles (u) or biallelic markers? "));
  terminal.type(std::string(1, '\x04'));
  ASSERT_TRUE(terminal.wait_for("Sample size required without assuming H-W-E\t= 59"));
  ASSERT_TRUE(terminal.wait_for("Sample size required assuming H-W-E\t\t= 30"));
  ASSERT_TRUE(terminal.wait_for("More calculations or end (e)?\t"));
  ASSERT_TRUE(terminal.wait_for(std::string(61, '*')));
  EXPECT_EQ(terminal.exit_status(), 0);
}

}  // namespace
