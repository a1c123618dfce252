// Runs a program with the given bytes on its standard input and collects
// what it writes, for tests that drive the real binary through a pipe.
#pragma once

#include <chrono>
#include <string>
#include <vector>

namespace allele::testing {

struct ChildResult {
  std::string out;
  std::string err;
  int exit_status = -1;  // -1 unless the program exited normally
  int signal = 0;        // the signal that ended it, if any
  bool timed_out = false;
};

// Feeds `input` through a pipe (closed afterwards), or leaves standard input
// closed when `close_stdin` is set. A program still running after `timeout`
// is killed and reported as timed out.
ChildResult run_child(const std::string& program, const std::vector<std::string>& args,
                      const std::string& input,
                      std::chrono::milliseconds timeout = std::chrono::seconds(30),
                      bool close_stdin = false);

std::string read_file(const std::string& path);

}  // namespace allele::testing
