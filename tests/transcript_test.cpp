// Golden transcripts: each transcripts/NAME.in is fed to the real binary
// through a pipe, and standard output must equal transcripts/NAME.out byte
// for byte, with nothing on standard error and exit status 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

using allele::testing::read_file;
using allele::testing::run_child;

std::vector<std::string> transcript_names() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(ALLELE_TRANSCRIPTS)) {
    if (entry.path().extension() == ".in") names.push_back(entry.path().stem().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class Transcript : public ::testing::TestWithParam<std::string> {};

TEST_P(Transcript, MatchesGoldenOutput) {
  const std::string base = std::string(ALLELE_TRANSCRIPTS) + "/" + GetParam();
  const auto result = run_child(ALLELE_BINARY, {}, read_file(base + ".in"));
  ASSERT_FALSE(result.timed_out);
  EXPECT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, read_file(base + ".out"));
}

INSTANTIATE_TEST_SUITE_P(Pipe, Transcript, ::testing::ValuesIn(transcript_names()),
                         [](const auto& info) {
                           std::string name = info.param;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

TEST(Transcripts, ArePresent) { EXPECT_GE(transcript_names().size(), 1u); }

}  // namespace
