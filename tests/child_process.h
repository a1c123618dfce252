// Runs a program with the given bytes on its standard input and collects
// what it writes, for tests that drive the real binary through a pipe.
#pragma once

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace allele::testing {

struct ChildResult {
  std::string out;
  std::string err;
  int exit_status = -1;  // -1 unless the program exited normally
  int signal = 0;        // the signal that ended it, if any
  bool timed_out = false;
  long max_resident_kib = 0;  // peak resident memory
};

struct ChildOptions {
  std::chrono::milliseconds timeout = std::chrono::seconds(30);
  bool close_stdin = false;        // start with standard input closed
  std::string stdout_path;         // write standard output to this file instead
  bool close_stdout_reader = false;  // nobody reads standard output
  std::size_t input_repeat = 1;    // feed the input this many times over
};

// Feeds `input` through a pipe (closed afterwards) and collects standard
// output and error. The program starts with the default action for SIGPIPE.
// A program still running after the timeout is killed and reported as
// timed out.
ChildResult run_child(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input, const ChildOptions& options = {});

std::string read_file(const std::string& path);

}  // namespace allele::testing
