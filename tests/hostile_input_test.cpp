// Whatever arrives on standard input, the real binary ends in bounded time
// with exit status 0 and nothing on standard error; output that cannot be
// written is reported through the exit status.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <string>

#include "child_process.h"

namespace {

using allele::testing::ChildOptions;
using allele::testing::ChildResult;
using allele::testing::run_child;
using ::testing::AnyOf;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

const std::string kBannerStart(57, '*');
const std::string kFrequencyPrompt = "\n\nallele frequency\t>= ";
const std::string kClosingLine = "\n\n" + std::string(61, '*') + "\n\n";

ChildResult run(const std::string& input, ChildOptions options = {}) {
  options.timeout = std::chrono::seconds(60);
  auto result = run_child(ALLELE_BINARY, {}, input, options);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, 0);
  EXPECT_EQ(result.err, "");
  return result;
}

TEST(HostileInput, SixtyFourMebibytesWithoutALineFeed) {
  // Written 64 KiB at a time, so that only the program holds the line.
  ChildOptions stream;
  stream.input_repeat = 1024;
  const auto result = run(std::string(64 << 10, 'x'), stream);
  EXPECT_EQ(result.exit_status, 0);
  // One line, not a number: one message, then end of input at the prompt.
  EXPECT_THAT(result.out, EndsWith("\nError: alpha must be a number." + kFrequencyPrompt + "\n"));
#ifndef ALLELE_SANITIZED  // the sanitizers' shadow memory dwarfs the program's own
  EXPECT_LT(result.max_resident_kib, 64 * 1024) << "peak resident memory in KiB";
#endif
}

TEST(HostileInput, LongLinesOfDigitsAndBlanks) {
  const std::string digits(3 << 20, '7');
  const std::string blanks(3 << 20, ' ');
  // A line keeps its first 1 MiB: the 0.95 after 3 MiB of blanks is
  // dropped, and the confidence comes from the next line.
  const auto result =
      run(blanks + "\n" + digits + "\n0.05" + blanks + "0.95\n0.9\nu\ne\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_THAT(result.out, HasSubstr("\nError: alpha must be a number."));
  EXPECT_THAT(result.out, HasSubstr("without assuming H-W-E\t= 103"));
  EXPECT_THAT(result.out, EndsWith(kClosingLine));
}

TEST(HostileInput, AMillionEmptyLines) {
  const auto result = run(std::string(1000000, '\n'));
  EXPECT_EQ(result.exit_status, 0);
  // Empty lines are passed over silently; then input ends at the prompt.
  EXPECT_THAT(result.out, EndsWith("values:" + kFrequencyPrompt + "\n"));
  EXPECT_THAT(result.out, Not(HasSubstr("Error")));
}

TEST(HostileInput, StandardInputAlreadyAtEndOrClosed) {
  ChildOptions closed;
  closed.close_stdin = true;
  for (const auto& result : {run(""), run("", closed)}) {
    EXPECT_EQ(result.exit_status, 0);
    EXPECT_THAT(result.out, StartsWith(kBannerStart));
    EXPECT_THAT(result.out, EndsWith(kFrequencyPrompt + "\n"));
  }
}

TEST(HostileInput, EveryByteValueAtEveryPrompt) {
  // Each byte alone on a line, at every kind of prompt, cycle after cycle
  // (an "e" at a question would end the run early, so it is left out
  // there). Bytes that make numbers shift the answers; the run must still
  // end cleanly.
  std::string input;
  for (int byte = 0; byte < 256; ++byte) {
    const std::string line = std::string(1, static_cast<char>(byte)) + "\n";
    const std::string answer = byte == 'e' ? "x\n" : line;
    input += line + "0.5\n" + line + "0.9\n" + answer + answer;
  }
  const auto result = run(input + "0.5 0.9\nb\ne\n");
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_THAT(result.out, AnyOf(EndsWith(kClosingLine), EndsWith(">= \n")));
  EXPECT_THAT(result.out, HasSubstr("Error: alpha must be a number."));
  EXPECT_THAT(result.out, HasSubstr("Error: confidence must be a number."));
}

// However the dialogue ends, by the answer e or at the end of input, output
// that could not be written gives exit status 1.
TEST(OutputFailure, FullDeviceGivesExitStatusOne) {
  struct Case {
    const char* how;
    const char* input;
  };
  const Case cases[] = {
      {"ended by e", "0.05 0.95\nu\n\n0.1 0.9\nb\ne\n"},
      {"input ends at the end question", "0.05 0.95\nu\n"},
      {"input ends at a numeric prompt", "0.05 0.95\nu\n\n0.1"},
      {"input ends at the first prompt", ""},
  };
  ChildOptions full;
  full.stdout_path = "/dev/full";
  for (const Case& c : cases) {
    const auto result = run(c.input, full);
    EXPECT_EQ(result.exit_status, 1) << c.how;
  }
}

TEST(OutputFailure, ClosedPipeEndsByTheDefaultAction) {
  ChildOptions nobody_reads;
  nobody_reads.close_stdout_reader = true;
  nobody_reads.timeout = std::chrono::seconds(30);
  const auto result = run_child(ALLELE_BINARY, {}, "0.05 0.95\nu\ne\n", nobody_reads);
  EXPECT_FALSE(result.timed_out);
  EXPECT_EQ(result.signal, SIGPIPE);
  EXPECT_EQ(result.err, "");
}

TEST(OutputFailure, TableReportsUnwritableResults) {
  ChildOptions full;
  full.stdout_path = "/dev/full";
  const auto result = run_child(ALLELE_TABLE_BINARY, {"-a", "0.05"}, "", full);
  EXPECT_EQ(result.exit_status, 1);
}

}  // namespace
