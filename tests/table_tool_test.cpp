// allele-sample-table, run as a script runs it: the real binary through a
// pipe. The query layer's parsing, rows and renderers are tested in-process
// (query_test.cpp); these runs check the wiring of the command line, the
// exit statuses and standard error, and agreement with the dialogue.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "child_process.h"

namespace {

using allele::testing::run_child;
using ::testing::EndsWith;
using ::testing::HasSubstr;
using ::testing::StartsWith;

std::vector<std::string> split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::string part;
  std::istringstream in(text);
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

std::vector<std::vector<std::string>> csv_rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  for (const auto& line : split(text, '\n')) rows.push_back(split(line, ','));
  return rows;
}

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
  const std::regex pattern(
      "without assuming H-W-E\t= ([0-9]+)\n\nSample size required assuming H-W-E\t\t= ([0-9]+)");
  std::vector<std::pair<std::string, std::string>> results;
  for (std::sregex_iterator it(result.out.begin(), result.out.end(), pattern), end; it != end;
       ++it) {
    results.emplace_back((*it)[1], (*it)[2]);
  }
  return results;
}

const char* const kAlphas = "0.3,0.1,0.05,0.01,0.002";
const char* const kConfidences = "0.5,0.9,0.95,0.999";

TEST(SampleTable, CsvMatchesTheDialogueFieldByField) {
  const auto result = table({"-a", kAlphas, "-c", kConfidences, "-f", "csv"});
  ASSERT_EQ(result.exit_status, 0);
  EXPECT_EQ(result.err, "");
  const auto rows = csv_rows(result.out);
  ASSERT_EQ(rows.size(), 1u + 2 * 5 * 4);
  EXPECT_EQ(rows[0], (std::vector<std::string>{"model", "alpha", "confidence", "allele_count",
                                               "sample_size", "sample_size_hwe", "at_limit",
                                               "loci", "ploidy", "inbreeding", "individuals"}));
  // The same entries, in the same order, typed into the dialogue.
  std::string answers;
  for (std::size_t i = 1; i < rows.size(); ++i) {
    answers += rows[i][1] + " " + rows[i][2] + "\n" + (rows[i][0] == "uniform" ? "u" : "b") +
               "\n\n";
  }
  const auto expected = dialogue_results(answers + "0.5 0.5\nb\ne\n");
  ASSERT_EQ(expected.size(), rows.size());
  for (std::size_t i = 1; i < rows.size(); ++i) {
    const auto& row = rows[i];
    ASSERT_EQ(row.size(), 11u) << "row " << i;
    EXPECT_EQ(row[4], expected[i - 1].first) << "row " << i;
    EXPECT_EQ(row[5], expected[i - 1].second) << "row " << i;
    EXPECT_EQ(row[6], "false");
    EXPECT_EQ(row[7], "1");
    // Diploids under random mating: ceil(N / 2) individuals.
    EXPECT_EQ(row[8], "2") << "row " << i;
    EXPECT_EQ(row[9], "0") << "row " << i;
    EXPECT_EQ(std::stod(row[10]), std::ceil(std::stod(row[4]) / 2.0)) << "row " << i;
  }
  // Hand-checked rows: order is model, then alpha, then confidence.
  EXPECT_EQ(rows[1 + 2 * 4 + 2], (std::vector<std::string>{"uniform", "0.05", "0.95", "20", "117",
                                                           "59", "false", "1", "2", "0", "59"}));
  EXPECT_EQ(rows[1 + 20 + 2 * 4 + 2], (std::vector<std::string>{"biallelic", "0.05", "0.95", "2",
                                                                "59", "30", "false", "1", "2",
                                                                "0", "30"}));
  EXPECT_EQ(rows[1 + 1 * 4 + 1], (std::vector<std::string>{"uniform", "0.1", "0.9", "10", "44",
                                                           "23", "false", "1", "2", "0", "22"}));
}

TEST(SampleTable, LargestLimitAndSampleSize) {
  const auto raised = table({"-a", "0.00001", "-c", "0.95", "-m", "biallelic", "--limit",
                             "1000000000", "-f", "csv"});
  EXPECT_EQ(raised.exit_status, 0);
  EXPECT_THAT(raised.out, EndsWith("\nbiallelic,1e-05,0.95,2,299572,149787,false,1,2,0,149786\n"));
  const auto planned = table({"-a", "0.05", "--alleles", "4", "--loci", "10", "-c", "0.9",
                              "--limit", "1000000000", "-f", "csv"});
  EXPECT_EQ(planned.exit_status, 0);
  EXPECT_THAT(planned.out, EndsWith("\nalleles,0.05,0.9,4,111,56,false,10,2,0,56\n"));
  const auto largest = table({"-a", "0.5", "-m", "biallelic", "-n", "1000000000", "-f", "csv"});
  EXPECT_EQ(largest.exit_status, 0);
  EXPECT_THAT(largest.out, EndsWith("\nbiallelic,0.5,2,1000000000,0,1,1,2,0,\n"));
}

// Individuals under a mating system: the forward question with its own
// column, and the reverse question by --individuals.
TEST(SampleTable, IndividualsUnderAMatingSystem) {
  const auto forward = table({"-a", "0.05", "--alleles", "20,2", "-c", "0.95", "--inbreeding",
                              "0,0.25,0.5,0.75,1", "-f", "csv"});
  ASSERT_EQ(forward.exit_status, 0) << forward.err;
  const auto rows = csv_rows(forward.out);
  ASSERT_EQ(rows.size(), 11u);
  const char* const expected[] = {"59", "67", "78", "94", "117", "30", "34", "40", "47", "59"};
  for (std::size_t i = 1; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i][10], expected[i - 1]) << "row " << i;
    EXPECT_EQ(rows[i][8], "2") << "row " << i;
  }
  const auto table_out = table({"-a", "0.05", "-m", "uniform", "-c", "0.95", "--ploidy", "4"});
  ASSERT_EQ(table_out.exit_status, 0) << table_out.err;
  EXPECT_THAT(table_out.out, HasSubstr("Markers with uniformly distributed alleles, ploidy 4: "
                                       "N / N assuming H-W-E / individuals"));
  EXPECT_THAT(table_out.out, HasSubstr("117 / 59 / 30\n"));
  const auto reverse = table({"-a", "0.05", "--alleles", "20", "--selfing", "0.9",
                              "--individuals", "98:100", "-f", "csv"});
  ASSERT_EQ(reverse.exit_status, 0) << reverse.err;
  const auto values = csv_rows(reverse.out);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_LT(std::stod(values[1][5]), 0.95);  // 99 individuals are the need
  EXPECT_GE(std::stod(values[2][5]), 0.95);
  EXPECT_EQ(values[1][3], "");
  EXPECT_EQ(values[3][9], "100");
}

TEST(SampleTable, HelpAndVersion) {
  const auto help = table({"--help"});
  EXPECT_EQ(help.exit_status, 0);
  EXPECT_THAT(help.out, StartsWith("Minimal sample sizes N of genotypes"));
  EXPECT_THAT(help.out, HasSubstr("Usage: allele-sample-table"));
  // Defaults and choices, as CLI11 shows them.
  EXPECT_THAT(help.out, HasSubstr("-c,--confidence TEXT=0.9,0.95,0.99"));
  EXPECT_THAT(help.out, HasSubstr("-m,--model TEXT:uniform|biallelic|both=both"));
  EXPECT_THAT(help.out, HasSubstr("--limit INT:1 to 1000000000=100000"));
  EXPECT_THAT(help.out, HasSubstr("-f,--format TEXT:table|csv|json=table"));
  EXPECT_EQ(help.err, "");
  const auto version = table({"--version"});
  EXPECT_EQ(version.exit_status, 0);
  EXPECT_TRUE(std::regex_match(version.out, std::regex("allele-sample-table [0-9.]+\n")));
}

// The calculator's own command line: --help and --version print and exit 0
// without starting the dialogue (no banner); other arguments are ignored,
// and without any the dialogue runs as always.
TEST(Calculator, HelpAndVersion) {
  for (const char* flag : {"--help", "-h"}) {
    const auto help = run_child(ALLELE_BINARY, {flag}, "");
    EXPECT_EQ(help.exit_status, 0) << flag;
    EXPECT_THAT(help.out, StartsWith("Usage: allele-sample-size [--help | --version]\n")) << flag;
    EXPECT_THAT(help.out, HasSubstr("  --version      print the version and exit\n")) << flag;
    EXPECT_THAT(help.out, ::testing::Not(HasSubstr("*****"))) << flag;
    EXPECT_EQ(help.err, "") << flag;
  }
  const auto version = run_child(ALLELE_BINARY, {"--version"}, "0.05\n0.95\nu\ne\n");
  EXPECT_EQ(version.exit_status, 0);
  const auto table_version = table({"--version"});
  EXPECT_EQ(version.out, "allele-sample-size " + table_version.out.substr(20));
  const auto ignored = run_child(ALLELE_BINARY, {"--other"}, "0.05\n0.95\nu\ne\n");
  const auto plain = run_child(ALLELE_BINARY, {}, "0.05\n0.95\nu\ne\n");
  EXPECT_EQ(ignored.exit_status, 0);
  EXPECT_EQ(ignored.out, plain.out);
  EXPECT_THAT(plain.out, HasSubstr("without assuming H-W-E\t= 117"));
}

// Known frequencies from the command line and from files: the worked
// example of a pilot's counts, a panel read from a file and from standard
// input, and a bad file refused by its line with nothing written.
TEST(SampleTable, KnownFrequencies) {
  const auto one = table({"--counts", "30,12,5,2,1", "-c", "0.95", "-f", "csv"});
  EXPECT_EQ(one.exit_status, 0) << one.err;
  const auto rows = csv_rows(one.out);
  ASSERT_EQ(rows.size(), 2U) << one.out;
  EXPECT_EQ(rows[1][0], "profile");
  EXPECT_EQ(rows[1][3], "5");    // required alleles
  EXPECT_EQ(rows[1][4], "151");  // gene copies
  EXPECT_EQ(rows[1][7], "1");    // loci

  const std::string panel = ALLELE_EXAMPLES "/microsatellite-panel.csv";
  const auto from_file = table({"--profile", panel, "-c", "0.95", "-f", "csv"});
  EXPECT_EQ(from_file.exit_status, 0) << from_file.err;
  EXPECT_EQ(csv_rows(from_file.out).at(1).at(7), "12");
  const auto from_input = run_child(ALLELE_TABLE_BINARY, {"--profile", "-", "-c", "0.95", "-f", "csv"},
                                    allele::testing::read_file(panel));
  EXPECT_EQ(from_input.out, from_file.out);
  // Two files make one panel of all their loci.
  const std::string snps = ALLELE_EXAMPLES "/snp-panel.csv";
  const auto both = table({"--profile", panel, "--profile", snps, "-c", "0.95", "-f", "csv"});
  EXPECT_EQ(both.exit_status, 0) << both.err;
  EXPECT_EQ(csv_rows(both.out).at(1).at(7), "412");

  const auto bad = run_child(ALLELE_TABLE_BINARY, {"--profile", "-"},
                             "locus,allele,count\nA,1,4\nA,2,x\n");
  EXPECT_EQ(bad.exit_status, 2);
  EXPECT_EQ(bad.out, "");
  EXPECT_EQ(bad.err, "allele-sample-table: --profile: standard input line 3: 'x' is not a number\n");
}

// A bad argument gives exit status 2, one line on standard error naming it
// and nothing on standard output: one case for each way an argument is
// checked (CLI11's own rules, the query layer's checks run by CLI11, the
// request builder's fields). The messages themselves are tested in-process
// (query_test.cpp).
TEST(SampleTable, BadArguments) {
  struct Case {
    std::vector<std::string> args;
    const char* message;  // a part of the one line on standard error
  };
  const Case cases[] = {
      {{}, "--alpha is required"},
      {{"-a", "0.05", "--bogus"}, "--bogus"},
      {{"-a", "0.05", "-n", "10", "-c", "0.9"}, "--confidence excludes --sample-size"},
      {{"-a", "0.05", "-m", "triallelic"},
       "--model: 'triallelic' is not one of uniform, biallelic, both"},
      {{"-a", "0.05", "-f", "xml"}, "--format: 'xml' is not one of table, csv, json"},
      {{"-a", "0.05", "--limit", "0"}, "--limit: '0' is not a whole number from 1 to 1000000000"},
      {{"-a", "1.5"}, "--alpha: '1.5' is not strictly between 0 and 1"},
      {{"-a", "0.05", "-c", "1"}, "--confidence: '1' is not strictly between 0 and 1"},
      // An empty list of sample sizes still asks the reverse question.
      {{"-a", "0.05", "-n", ""}, "--sample-size: the list is empty"},
      // Allele counts are instead of a model, and checked against alpha.
      {{"-a", "0.05", "--alleles", "3", "-m", "uniform"}, "--model excludes --alleles"},
      {{"-a", "0.05", "--alleles", "21"},
       "--alleles: '21' is more than alpha 0.05 allows (at most 20 alleles)"},
      {{"-a", "0.05", "--loci", "0"}, "--loci: '0' is not a whole number from 1 to 1000000000"},
      // The mating system.
      {{"-a", "0.05", "--inbreeding", "1.5"}, "--inbreeding: '1.5' is not a number from 0 to 1"},
      {{"-a", "0.05", "--selfing", "0.5", "--inbreeding", "0.1"},
       "--inbreeding excludes --selfing"},
      {{"-a", "0.05", "--ploidy", "17"}, "--ploidy: '17' is not a whole number from 1 to 16"},
      {{"-a", "0.05", "--ploidy", "4", "--selfing", "0.5"},
       "--ploidy: '4': inbreeding and selfing are modelled for diploids only (ploidy 2)"},
      {{"-a", "0.05", "--individuals", "10", "-n", "10"}, "--sample-size excludes --individuals"},
      {{"-a", "0.05", "--individuals", "10", "-c", "0.9"}, "--confidence excludes --individuals"},
      {{"-a", "0.05", "-n", "10", "--ploidy", "4"},
       "--sample-size: a mating system applies to individuals"},
      {{"-a", "0.05", "--ploidy", "16", "--limit", "268435456"},
       "--limit: '268435456' individuals of ploidy 16 carry more than 4294967295 gene copies"},
      // Known frequencies: instead of a model, alleles or loci; checked.
      {{"--counts", "3,2", "-m", "uniform"}, "--model excludes --counts"},
      {{"--counts", "3,2", "--alleles", "3"}, "--alleles excludes --counts"},
      {{"--counts", "3,2", "--frequencies", "0.5"}, "--counts excludes --frequencies"},
      {{"--counts", "3,2", "--loci", "4"}, "--loci: the profile gives the loci"},
      {{"--counts", "3,0"}, "--counts: '0' is not a whole number of 1 or more"},
      {{"--counts", "3,,2"}, "--counts: the list '3,,2' has an empty item"},
      {{"--frequencies", "0.5,0.25,0.3"}, "--frequencies: the frequencies sum to 1.05, more than 1"},
      {{"--frequencies", "0.5,-0.1"}, "--frequencies: '-0.1' is not a frequency above 0"},
      {{"--counts", "3,2", "--inbreeding", "0.5"},
       "--inbreeding: known frequencies take random mating or complete inbreeding"},
      {{"--profile", "/nonexistent/panel.csv"}, "--profile: /nonexistent/panel.csv: cannot be read"},
      {{"--profile", "/"}, "--profile: /: is a directory, not a CSV file"},
  };
  for (const Case& c : cases) {
    const auto result = table(c.args);
    std::string shown;
    for (const auto& arg : c.args) shown += " '" + arg + "'";
    EXPECT_EQ(result.exit_status, 2) << shown;
    EXPECT_EQ(result.out, "") << shown;
    EXPECT_THAT(result.err, StartsWith("allele-sample-table: ")) << shown;
    EXPECT_THAT(result.err, HasSubstr(c.message)) << shown;
    EXPECT_EQ(std::count(result.err.begin(), result.err.end(), '\n'), 1) << shown;
  }
}

}  // namespace
