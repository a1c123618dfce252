// allele-sample-table, run as a script runs it: the real binary through a
// pipe, its output parsed field by field.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <nlohmann/json.hpp>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

using allele::testing::run_child;

// Built on getline, so a final separator adds no empty part: "x\ny\n" gives two lines, and "a,b,"
// gives two fields, not three. Empty parts in the middle are kept, and empty text gives no parts
// at all.
std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

// Splits at every comma with no regard for quotes, so it only suits output whose fields hold no
// comma or newline. Row 0 is the header, and data rows start at 1.
std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& line : split(text, '\n')) rows.push_back(split(line, ','));
  return rows;
}

// Runs the tool with empty standard input. A timeout is recorded as a failure but the result is
// still returned, so callers check the exit status before they use the output.
allele::testing::ChildResult table(const std::vector<std::string>& args) {
  auto result = run_child(ALLELE_TABLE_BINARY, args, "");
  EXPECT_FALSE(result.timed_out);
  return result;
}

// The dialogue's own results for a list of entries, in one run: pairs of
// (N, N assuming H-W-E).
std::vector<std::pair<std::string, std::string>> dialogue_results(const std::string& answers) {
  const auto result = run_child(ALLELE_BINARY, {}, answers);
  EXPECT_EQ(result.exit_status, 0);
  // The tabs and the blank line are part of the match, so a change in the dialogue's layout shows
  // up as missing results. The regex needs a name because sregex_iterator keeps a pointer to it,
  // and the matches point into result.out; both must outlive the loop.
  const std::regex pattern(
      "without assuming H-W-E\t= ([0-9]+)\n\nSample size required assuming H-W-E\t\t= ([0-9]+)");
  std::vector<std::pair<std::string, std::string>> results;
  for (std::sregex_iterator it(result.out.begin(), result.out.end(), pattern), end; it != end;
       ++it) {
    results.emplace_back((*it)[1], (*it)[2]);
  }
  return results;
}

// Five alphas and four confidences. The row count and the hand-computed row indexes in the CSV
// test depend on these lengths and positions, so change them together.
const char* const kAlphas = "0.3,0.1,0.05,0.01,0.002";
const char* const kConfidences = "0.5,0.9,0.95,0.999";

TEST(SampleTable, CsvMatchesTheDialogueFieldByField) {
  const auto result = table({"-a", kAlphas, "-c", kConfidences, "-f", "csv"});
  ASSERT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  const auto rows = csv_rows(result.out);
  // One header, then 2 models by 5 alphas by 4 confidences, 41 rows in all. This is an ASSERT
  // because the fixed indexes below would otherwise read past the end.
  ASSERT_EQ(rows.size(), 1u + 2 * 5 * 4);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"model", "alpha", "confidence", "allele_count",
                                               "sample_size", "sample_size_hwe", "at_limit"}));
  // The same entries, in the same order, typed into the dialogue.
  std::string answers;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    // Alpha and confidence are typed exactly as the CSV printed them, so both programs parse the
    // same text. The empty line after the model letter leads on to the next entry.
    answers += rows[i][1] + " " + rows[i][2] + "\n" + (rows[i][0] == "uniform" ? "u" : "b") +
               "\n\n";
  }
  // The dialogue is ended by one extra entry that closes with "e" instead of an empty line. It
  // adds one result, so 40 data rows give 41 results, which equals rows.size() with its header.
  const auto expected = dialogue_results(answers + "0.5 0.5\nb\ne\n");
  ASSERT_EQ(expected.size(), rows.size());
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& row = rows[i];
    ASSERT_EQ(row.size(), 7u) << "row " << i;
    // The dialogue has no header row, so CSV row i pairs with result i - 1.
    EXPECT_EQ(row[4], expected[i - 1].first) << "row " << i;
    EXPECT_EQ(row[5], expected[i - 1].second) << "row " << i;
    EXPECT_EQ(row[6], "false");
  }
  // Hand-checked rows: order is model, then alpha, then confidence.
  EXPECT_EQ(rows[1 + 2 * 4 + 2], (std::vector<std::string>{"uniform", "0.05", "0.95", "20", "117",
                                                           "59", "false"}));
  // Index 31 skips the header, the 20 uniform rows, two alphas of four confidences each and two
  // confidences. The H-W-E column is half of N rounded down, plus one: 59 gives 29 + 1 = 30.
  EXPECT_EQ(rows[1 + 20 + 2 * 4 + 2], (std::vector<std::string>{"biallelic", "0.05", "0.95", "2",
                                                                "59", "30", "false"}));
  EXPECT_EQ(rows[1 + 1 * 4 + 1], (std::vector<std::string>{"uniform", "0.1", "0.9", "10", "44",
                                                           "23", "false"}));
}

// Leaves out the model and format options, so this also covers their defaults: both models, shown
// as an aligned table.
TEST(SampleTable, TableShowsTheSameNumbers) {
  const auto result = table({"-a", "0.1,0.05", "-c", "0.9,0.95"});
  ASSERT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  // Columns are aligned, so compare cell by cell rather than by spacing.
  const auto lines = split(result.out, '\n');
  // The checks below read up to lines[10], the last row of the second block.
  ASSERT_GE(lines.size(), 11u);
  EXPECT_EQ(lines[0], "Markers with uniformly distributed alleles: N / N assuming H-W-E");
  // Two or more spaces end a cell. A single space does not, so "44 / 23" stays one cell. The index
  // -1 below selects the text between the matches.
  const std::regex cells(" {2,}");
  auto cells_of = [&](const std::string& line) {
    return std::vector<std::string>(std::sregex_token_iterator(line.begin(), line.end(), cells, -1),
                                    std::sregex_token_iterator());
  };
  EXPECT_EQ(cells_of(lines[2]), (std::vector<std::string>{"alpha", "alleles", "0.9", "0.95"}));
  EXPECT_EQ(cells_of(lines[3]), (std::vector<std::string>{"0.1", "10", "44 / 23", "51 / 26"}));
  EXPECT_EQ(cells_of(lines[4]), (std::vector<std::string>{"0.05", "20", "103 / 52", "117 / 59"}));
  EXPECT_EQ(lines[6], "Biallelic markers: N / N assuming H-W-E");
  EXPECT_EQ(cells_of(lines[9]), (std::vector<std::string>{"0.1", "2", "22 / 12", "29 / 15"}));
  EXPECT_EQ(cells_of(lines[10]), (std::vector<std::string>{"0.05", "2", "45 / 23", "59 / 30"}));
  // The asterisk marks a result at the search limit and also starts the footnote, so with none of
  // these results at the limit there must be none anywhere.
  EXPECT_EQ(result.out.find('*'), std::string::npos);
}

TEST(SampleTable, JsonHasTheSameFields) {
  const auto result = table({"-a", "0.05,0.01", "-c", "0.95", "-m", "uniform", "-f", "json"});
  ASSERT_EQ(result.exit_status, 0);
  const auto document = nlohmann::json::parse(result.out);
  ASSERT_TRUE(document.is_array());
  ASSERT_EQ(document.size(), 2u);
  // Compares parsed values, so key order and spacing do not matter but an extra or absent field
  // fails. The library treats 117 and 117.0 as equal, which is why the raw text is searched
  // further down.
  EXPECT_EQ(document[0], nlohmann::json::parse(R"({"model": "uniform", "alpha": 0.05,
      "confidence": 0.95, "allele_count": 20, "sample_size": 117, "sample_size_hwe": 59,
      "at_limit": false})"));
  EXPECT_EQ(document[1]["alpha"].get<double>(), 0.01);
  EXPECT_EQ(document[1]["sample_size"].get<int>(), 754);
  EXPECT_EQ(document[1]["sample_size_hwe"].get<int>(), 378);
  // Doubles in their shortest form, whole numbers without a point.
  EXPECT_NE(result.out.find("\"alpha\": 0.05,"), std::string::npos);
  EXPECT_NE(result.out.find("\"sample_size\": 117,"), std::string::npos);
}

TEST(SampleTable, MarksResultsAtTheLimit) {
  // The need here is 299572, above the default limit, so the search stops at 100000 and the H-W-E
  // figure follows from that capped value: 50000 + 1.
  const auto at_limit = table({"-a", "0.00001", "-c", "0.95", "-m", "biallelic"});
  ASSERT_EQ(at_limit.exit_status, 0);
  EXPECT_NE(at_limit.out.find("100000* / 50001"), std::string::npos);
  EXPECT_NE(at_limit.out.find("* reaches the search limit of 100000"), std::string::npos);

  const auto csv = table({"-a", "0.00001", "-c", "0.95", "-m", "biallelic", "-f", "csv"});
  EXPECT_EQ(csv_rows(csv.out)[1],
            (std::vector<std::string>{"biallelic", "1e-05", "0.95", "2", "100000", "50001",
                                      "true"}));
  // The real need: (1 - 1e-5)^N + 1e-5^N < 0.05 first at N = 299572.
  const auto raised = table({"-a", "0.00001", "-c", "0.95", "-m", "biallelic", "--limit",
                             "1000000000", "-f", "csv"});
  EXPECT_EQ(csv_rows(raised.out)[1],
            (std::vector<std::string>{"biallelic", "1e-05", "0.95", "2", "299572", "149787",
                                      "false"}));
  // The limit equals the true need of 117. The flag only says that the result equals the limit, so
  // it is true here even though the size is sufficient.
  const auto tight = table({"-a", "0.05", "-c", "0.95", "-m", "uniform", "--limit", "117", "-f",
                            "csv"});
  EXPECT_EQ(csv_rows(tight.out)[1][4], "117");
  EXPECT_EQ(csv_rows(tight.out)[1][6], "true");
}

TEST(SampleTable, ReverseQuestion) {
  const auto result =
      table({"-a", "0.05", "-m", "uniform", "-n", "116,117,0,19:21", "-f", "csv"});
  ASSERT_EQ(result.exit_status, 0);
  const auto rows = csv_rows(result.out);
  // The list keeps its order, and the range 19:21 includes both ends: three single sizes and three
  // from the range, plus the header.
  ASSERT_EQ(rows.size(), 7u);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"model", "alpha", "allele_count", "sample_size",
                                               "miss_probability", "confidence"}));
  struct Expected {
    const char* n;
    double miss;  // from the formula in 80-digit decimal arithmetic
    double confidence;
  };
  // Fewer than 20 copies cannot show 20 alleles, so 0 and 19 give a miss probability of exactly 1.
  // At 20 every copy must be a different allele: 20! / 20^20 is about 2.32e-08.
  const Expected expected[] = {
      {"116", 0.0511878755352075526, 0.948812124464792461},
      {"117", 0.0486745033257874812, 0.951325496674212512},
      {"0", 1.0, 0.0},
      {"19", 1.0, 0.0},
      {"20", 0.999999976798038426, 2.32019615953124991e-08},
      {"21", 0.99999975637940327, 2.43620596750781e-07},
  };
  for (std::size_t i = 0; i < 6; ++i) {
    ASSERT_EQ(rows[i + 1].size(), 6u);
    EXPECT_EQ(rows[i + 1][3], expected[i].n);
    const double miss = std::stod(rows[i + 1][4]);
    const double confidence = std::stod(rows[i + 1][5]);
    // The tolerance is relative, so an expected 0 must be met exactly. For the confidence at 20 it
    // is about 2e-20, far finer than 1 - miss could give, since doubles just below 1 are about
    // 1e-16 apart.
    EXPECT_NEAR(miss, expected[i].miss, std::fabs(expected[i].miss) * 1e-12) << expected[i].n;
    EXPECT_NEAR(confidence, expected[i].confidence, std::fabs(expected[i].confidence) * 1e-12)
        << expected[i].n;
  }
}

TEST(SampleTable, ReverseQuestionKeepsTinyConfidences) {
  // 573 alleles of frequency 0.0017...: the bound at 1562 is 1 to 18
  // digits; the confidence is its complement, computed directly.
  const auto result = table({"-a", "0.0017428463772924672", "-m", "uniform", "-n", "1562,1000",
                             "-f", "json"});
  ASSERT_EQ(result.exit_status, 0);
  const auto document = nlohmann::json::parse(result.out);
  ASSERT_EQ(document.size(), 2u);
  EXPECT_EQ(document[0]["allele_count"].get<int>(), 573);
  // The true value is about 1.5e-19 below 1, which rounds to 1.0 as a double. Subtracting it from
  // 1 would give 0, so the confidence checks below would fail. Their tolerances are about 1e-12
  // relative.
  EXPECT_EQ(document[0]["miss_probability"].get<double>(), 1.0);
  EXPECT_NEAR(document[0]["confidence"].get<double>(), 1.46583854431669353e-19, 1.5e-31);
  EXPECT_NEAR(document[1]["confidence"].get<double>(), 5.90504852350383778e-63, 6e-75);
}

TEST(SampleTable, HelpAndVersion) {
  const auto help = table({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_NE(help.out.find("Usage: allele-sample-table"), std::string::npos);
  EXPECT_NE(help.out.find("--sample-size"), std::string::npos);
  EXPECT_EQ(help.err, "");
  const auto version = table({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  // regex_match must cover the whole output, so any additional line fails.
  EXPECT_TRUE(std::regex_match(version.out, std::regex("allele-sample-table [0-9.]+\n")));
}

TEST(SampleTable, BadArguments) {
  struct Case {
    std::vector<std::string> args;
    const char* message;  // a part of the one line on standard error
  };
  // Some cases differ only in the stage that refuses them: "nan" reads as a number and fails the
  // range check, while "0.05x" is not a number at all. The range 0:100000:1 includes both ends and
  // so has 100001 items, one too many.
  const Case cases[] = {
      {{}, "--alpha is required"},
      {{"-a", "1.5"}, "--alpha: '1.5' is not strictly between 0 and 1"},
      {{"-a", "0"}, "--alpha: '0' is not strictly between 0 and 1"},
      {{"-a", "nan"}, "--alpha: 'nan' is not strictly between 0 and 1"},
      {{"-a", "0.05x"}, "--alpha: '0.05x' is not a number"},
      {{"-a", ""}, "--alpha: the list is empty"},
      {{"-a", "0.05,,0.1"}, "--alpha: the list '0.05,,0.1' has an empty item"},
      {{"-a", "0.05", "-c", "1"}, "--confidence: '1' is not strictly between 0 and 1"},
      {{"-a", "0.05", "-c", "-0.5"}, "--confidence: '-0.5' is not strictly between 0 and 1"},
      {{"-a", "0.05", "--bogus"}, "--bogus"},
      {{"-a", "0.05", "-n", "10", "-c", "0.9"}, "--confidence excludes --sample-size"},
      {{"-a", "0.05", "-n", "0:10:0"}, "--sample-size: the range '0:10:0' has step 0"},
      {{"-a", "0.05", "-n", "0:100000:1"},
       "--sample-size: the range '0:100000:1' has more than 100000 items"},
      {{"-a", "0.05", "-n", "5.5"},
       "--sample-size: '5.5' is not a whole number from 0 to 1000000000"},
      {{"-a", "0.05", "-n", "1000000001"},
       "--sample-size: '1000000001' is not a whole number from 0 to 1000000000"},
      {{"-a", "0.05", "--limit", "0"},
       "--limit: '0' is not a whole number from 1 to 1000000000"},
      {{"-a", "0.05", "--limit", "1000000001"},
       "--limit: '1000000001' is not a whole number from 1 to 1000000000"},
      {{"-a", "0.05", "-m", "triallelic"},
       "--model: 'triallelic' is not one of uniform, biallelic, both"},
      {{"-a", "0.05", "-f", "xml"}, "--format: 'xml' is not one of table, csv, json"},
  };
  for (const Case& c : cases) {
    const auto result = table(c.args);
    std::string shown;
    // Quotes keep an empty argument visible in the failure text.
    for (const auto& arg : c.args) shown += " '" + arg + "'";
    EXPECT_EQ(result.exit_status, 2) << shown;
    EXPECT_EQ(result.out, "") << shown;
    EXPECT_NE(result.err.find(c.message), std::string::npos) << shown << ": " << result.err;
    // rfind with position 0 can only match at the start, so this is a prefix test. Together with
    // the newline count it holds the error to a single line that names the program.
    EXPECT_EQ(result.err.rfind("allele-sample-table: ", 0), 0u) << shown;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << shown;
  }
}

}  // namespace
