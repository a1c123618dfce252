// The reference sample sizes of data/sample_sizes.csv, shared by every test
// that needs them; the file says where each value comes from.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "calculation/sample_size.h"

namespace allele::testing {

struct ReferenceSize {
  double alpha;
  double confidence;
  MarkerModel model;
  double limit;
  std::int32_t allele_count;
  double sample_size;
  double hwe_sample_size;
  bool at_limit;
  std::string source;
  int line;  // in the file, for messages

  // Alpha and confidence strictly between 0 and 1: an entry the table tool
  // and the other front ends accept.
  [[nodiscard]] bool is_valid_entry() const;
};

// Every row of the file; fails the calling test if the file cannot be read,
// or holds another number of rows than its "# rows: N" line says.
[[nodiscard]] std::vector<ReferenceSize> reference_sample_sizes();

// A row of data/miss_probabilities.csv: the reverse question's values.
struct ReferenceMiss {
  MarkerModel model;
  double alpha;
  double n;
  std::int32_t allele_count;
  double miss_probability;
  double confidence;
  std::string source;
  int line;
};

[[nodiscard]] std::vector<ReferenceMiss> reference_miss_probabilities();

// A row of data/joint_sample_sizes.csv: a chosen allele count over several
// loci.
struct ReferenceJointSize {
  double alpha;
  double confidence;
  std::int32_t allele_count;
  double loci;
  double limit;
  double sample_size;
  double hwe_sample_size;
  bool at_limit;
  int line;
};

[[nodiscard]] std::vector<ReferenceJointSize> reference_joint_sample_sizes();

// A row of data/joint_miss_probabilities.csv.
struct ReferenceJointMiss {
  double alpha;
  std::int32_t allele_count;
  double loci;
  double n;
  double miss_probability;
  double confidence;
  int line;
};

[[nodiscard]] std::vector<ReferenceJointMiss> reference_joint_miss_probabilities();

// "line 12: alpha 0.050000000000000003, confidence ..., uniform, limit 100000"
[[nodiscard]] std::string describe(const ReferenceSize& row);

// A double to 17 significant digits, a zero with its sign.
[[nodiscard]] std::string digits17(double value);

// For EXPECT_PRED_FORMAT2: the same double bit for bit (a zero's sign
// counts; any NaN equals any NaN).
[[nodiscard]] ::testing::AssertionResult SameDouble(const char* got_text,
                                                    const char* expected_text, double got,
                                                    double expected);

// Draws log-uniformly from [low, high].
[[nodiscard]] double log_uniform(std::mt19937_64& random, double low, double high);

}  // namespace allele::testing
