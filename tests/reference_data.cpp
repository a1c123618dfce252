/*
 * Turns CSV reference tables into typed rows for the tests and supplies the helpers that compare
 * and print doubles. Each public loader passes a file name and a column count to data_rows, which
 * does the reading and checking, then converts the text fields by position. Problems with the file
 * are reported as non-fatal test failures, so a loader still returns whatever rows were good,
 * possibly none.
 */
#include "reference_data.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <utility>

namespace allele::testing {

// A NaN in either field fails its comparisons, so it is rejected as well.
bool ReferenceSize::is_valid_entry() const {
  return alpha > 0.0 && alpha < 1.0 && confidence > 0.0 && confidence < 1.0;
}

std::string digits17(double value) {
  // The longest output, such as a negative value with a three-digit exponent, takes 24 characters
  // and the terminator, so 40 is enough.
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

::testing::AssertionResult SameDouble(const char* got_text, const char* expected_text, double got,
                                      double expected) {
  // NaNs are tested first because their payload bits may differ; the byte comparison then tells -0
  // from +0, which == would not.
  if ((std::isnan(got) && std::isnan(expected)) ||
      std::memcmp(&got, &expected, sizeof got) == 0) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << got_text << " is " << digits17(got) << ", "
                                       << expected_text << " is " << digits17(expected);
}

std::string describe(const ReferenceSize& row) {
  return "line " + std::to_string(row.line) + ": alpha " + digits17(row.alpha) + ", confidence " +
         digits17(row.confidence) + ", " + (row.model == MarkerModel::Uniform ? "uniform" : "biallelic") +
         ", limit " + digits17(row.limit);
}

namespace {

// Text that is not a number becomes 0 without an error.
double number_of(const std::string& text) { return std::strtod(text.c_str(), nullptr); }

// Any text other than "uniform" selects Biallelic, including a misspelling.
MarkerModel model_of(const std::string& text) {
  return text == "uniform" ? MarkerModel::Uniform : MarkerModel::Biallelic;
}

// The data rows of a CSV file under data/ (comments and the header left
// out), each with its line number; fails the calling test on a short row.
std::vector<std::pair<int, std::vector<std::string>>> data_rows(const std::string& name,
                                                                std::size_t fields) {
  const std::string path = std::string(ALLELE_TEST_DATA) + "/" + name;
  std::ifstream file(path);
  std::vector<std::pair<int, std::vector<std::string>>> rows;
  if (!file) {
    ADD_FAILURE() << "cannot read " << path;
    return rows;
  }
  std::string line;
  bool header = true;
  // No row count equals -1, so a file without the declaration fails the check at the end.
  long declared = -1;  // the "# rows: N" line
  for (int number = 1; std::getline(file, line); ++number) {
    // This must come before the comment skip below, since the declaration itself starts with '#'.
    if (line.rfind("# rows: ", 0) == 0) declared = std::stol(line.substr(8));
    if (line.empty() || line[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    std::vector<std::string> row;
    std::istringstream in(line);
    // An empty field after a final comma is not produced: "a,b," gives two fields, not three.
    for (std::string field; std::getline(in, field, ',');) row.push_back(field);
    if (row.size() != fields) {
      ADD_FAILURE() << path << " line " << number << ": " << row.size() << " fields";
      // The dropped row also leaves the total short of the declared count, so a second failure
      // follows.
      continue;
    }
    rows.emplace_back(number, std::move(row));
  }
  if (declared != static_cast<long>(rows.size())) {
    ADD_FAILURE() << path << ": " << rows.size() << " rows, its \"# rows:\" line says " << declared;
  }
  return rows;
}

}  // namespace

std::vector<ReferenceSize> reference_sample_sizes() {
  std::vector<ReferenceSize> rows;
  for (const auto& [line, f] : data_rows("sample_sizes.csv", 9)) {
    // The initializers follow the declaration order of the struct's fields, so reordering either
    // side means changing both.
    rows.push_back({number_of(f[0]), number_of(f[1]), model_of(f[2]), number_of(f[3]),
                    static_cast<std::int32_t>(std::stol(f[4])), number_of(f[5]), number_of(f[6]),
                    f[7] == "true", f[8], line});
  }
  return rows;
}

std::vector<ReferenceMiss> reference_miss_probabilities() {
  std::vector<ReferenceMiss> rows;
  for (const auto& [line, f] : data_rows("miss_probabilities.csv", 7)) {
    rows.push_back({model_of(f[0]), number_of(f[1]), number_of(f[2]),
                    static_cast<std::int32_t>(std::stol(f[3])), number_of(f[4]), number_of(f[5]),
                    f[6], line});
  }
  return rows;
}

std::vector<ReferenceJointSize> reference_joint_sample_sizes() {
  std::vector<ReferenceJointSize> rows;
  // Nine columns are required, but the last, f[8], is not kept.
  for (const auto& [line, f] : data_rows("joint_sample_sizes.csv", 9)) {
    rows.push_back({number_of(f[0]), number_of(f[1]), static_cast<std::int32_t>(std::stol(f[2])),
                    number_of(f[3]), number_of(f[4]), number_of(f[5]), number_of(f[6]),
                    f[7] == "true", line});
  }
  return rows;
}

std::vector<ReferenceJointMiss> reference_joint_miss_probabilities() {
  std::vector<ReferenceJointMiss> rows;
  // As above, the last column, f[6], is counted but not kept.
  for (const auto& [line, f] : data_rows("joint_miss_probabilities.csv", 7)) {
    rows.push_back({number_of(f[0]), static_cast<std::int32_t>(std::stol(f[1])), number_of(f[2]),
                    number_of(f[3]), number_of(f[4]), number_of(f[5]), line});
  }
  return rows;
}

// Interpolates between the logarithms, so both bounds must be above 0: from 1 to 100, a unit draw
// of 0.5 gives about 10.
double log_uniform(std::mt19937_64& random, double low, double high) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  return std::exp(std::log(low) + (std::log(high) - std::log(low)) * unit(random));
}

}  // namespace allele::testing
