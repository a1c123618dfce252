#include "reference_data.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace allele::testing {

bool ReferenceSize::is_valid_entry() const {
  return alpha > 0.0 && alpha < 1.0 && confidence > 0.0 && confidence < 1.0;
}

std::string digits17(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::string describe(const ReferenceSize& row) {
  return "line " + std::to_string(row.line) + ": alpha " + digits17(row.alpha) + ", confidence " +
         digits17(row.confidence) + ", " + (row.model == MarkerModel::Uniform ? "uniform" : "biallelic") +
         ", limit " + digits17(row.limit);
}

std::vector<ReferenceSize> reference_sample_sizes() {
  const std::string path = std::string(ALLELE_TEST_DATA) + "/sample_sizes.csv";
  std::ifstream file(path);
  std::vector<ReferenceSize> rows;
  if (!file) {
    ADD_FAILURE() << "cannot read " << path;
    return rows;
  }
  std::string line;
  bool header = true;
  for (int number = 1; std::getline(file, line); ++number) {
    if (line.empty() || line[0] == '#') continue;
    if (header) {
      header = false;
      continue;
    }
    std::vector<std::string> fields;
    std::istringstream in(line);
    for (std::string field; std::getline(in, field, ',');) fields.push_back(field);
    if (fields.size() != 9) {
      ADD_FAILURE() << path << " line " << number << ": " << fields.size() << " fields";
      continue;
    }
    auto number_of = [](const std::string& text) { return std::strtod(text.c_str(), nullptr); };
    rows.push_back({number_of(fields[0]), number_of(fields[1]),
                    fields[2] == "uniform" ? MarkerModel::Uniform : MarkerModel::Biallelic,
                    number_of(fields[3]), static_cast<std::int32_t>(std::stol(fields[4])),
                    number_of(fields[5]), number_of(fields[6]), fields[7] == "true", fields[8],
                    number});
  }
  return rows;
}

}  // namespace allele::testing
