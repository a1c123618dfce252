/*
 * Answers sample-size questions from the command line, in one of two modes. run parses the options
 * as text, checks them and fills a Request; when that holds sample sizes the reverse question is
 * answered, otherwise the smallest sizes are searched. The rows are computed in full first,
 * ordered by model, then alpha, then confidence or sample size, and the table writers rely on that
 * order because they walk the rows by position. Argument helpers report bad input by throwing
 * UsageError, which run turns into one line on the error stream and status 2.
 */
#include "sample_table.h"

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <ostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "sample_size.h"

#ifndef ALLELE_VERSION
// Used when the build defines no version. A replacement must be a string literal or something else
// that can be both appended to a std::string and streamed.
#define ALLELE_VERSION "unknown"
#endif

namespace allele::table {

namespace {

constexpr const char* kProgram = "allele-sample-table";
// The upper end of the limits search_sample_size accepts. The message in run spells the number
// out, so both must change together.
constexpr double kMaxLimit = 1e9;
// The largest N loss_bound_value accepts. Whole numbers up to here are exact in a double, so the
// conversions and range arithmetic below lose nothing.
constexpr double kMaxSampleSize = 1e9;
// Applies to each range by itself, not to the whole list.
constexpr std::uint64_t kMaxRangeItems = 100000;

enum class Format { Table, Csv, Json };

// The checked arguments. After parsing, exactly one of confidences and sample_sizes is filled, and
// write_results picks the mode by looking at sample_sizes.
struct Request {
  std::vector<double> alphas;
  std::vector<double> confidences;
  std::vector<double> sample_sizes;  // the reverse question when not empty
  std::vector<MarkerModel> models;
  double limit = kSearchLimit;
  Format format = Format::Table;
};

// A bad argument: the option's long name and what is wrong with it.
struct UsageError : std::runtime_error {
  // Builds the whole message here, for example "--alpha: the list is empty"; run only adds the
  // program name in front.
  UsageError(const std::string& option, const std::string& problem)
      : std::runtime_error("--" + option + ": " + problem) {}
};

// One answer of the search. search_rows fills it by position, so the order of the fields matters.
struct SearchRow {
  MarkerModel model;
  double alpha;
  double confidence;
  std::int32_t allele_count;
  double sample_size;
  double hwe_sample_size;
  // Set when the size equals the limit. The need may then be larger, or may be exactly the limit;
  // the search cannot tell these apart.
  bool at_limit;
};

struct ReverseRow {
  MarkerModel model;
  double alpha;
  std::int32_t allele_count;
  double sample_size;
  LossBoundValue value;
};

// ---------------------------------------------------------------------------
// Arguments

std::string_view trim(std::string_view text) {
  // Only spaces and tabs are stripped. The result is a view into the caller's text, and blank text
  // gives an empty view.
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// Splits at commas and trims each item, so "0.1, 0.05" gives "0.1" and "0.05". The items are views
// into text, which must outlive them.
std::vector<std::string_view> split_list(const std::string& option, std::string_view text) {
  std::vector<std::string_view> items;
  if (trim(text).empty()) throw UsageError(option, "the list is empty");
  std::size_t start = 0;
  for (;;) {
    const auto comma = text.find(',', start);
    // Without a further comma the count passed is npos, which takes everything up to the end.
    const auto item = trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (item.empty()) throw UsageError(option, "the list '" + std::string(text) + "' has an empty item");
    items.push_back(item);
    if (comma == std::string_view::npos) return items;
    // After a trailing comma start equals the text's size, which substr still accepts. The next
    // item is then empty, so "0.1," is refused.
    start = comma + 1;
  }
}

// Reads the same way in every locale. The whole text must be used up, so "0.1x" gives nullopt, as
// do a leading plus sign and a value outside the double range. Spellings of infinity and NaN do
// parse, so the caller has to check the range.
std::optional<double> parse_double(std::string_view text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Digits only: "-1", "5.0" and "1e3" give nullopt, and so does a number too large for 64 bits.
std::optional<std::uint64_t> parse_whole(std::string_view text) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// A comma-separated list of numbers strictly between 0 and 1.
std::vector<double> parse_probabilities(const std::string& option, const std::string& text) {
  std::vector<double> values;
  for (const auto item : split_list(option, text)) {
    const auto value = parse_double(item);
    if (!value) throw UsageError(option, "'" + std::string(item) + "' is not a number");
    // Written as a negated "inside" test so that NaN, for which both comparisons are false, is
    // refused too.
    if (!(*value > 0.0 && *value < 1.0)) {
      throw UsageError(option, "'" + std::string(item) + "' is not strictly between 0 and 1");
    }
    // Order and duplicates are kept, so a value given twice appears twice in the results.
    values.push_back(*value);
  }
  return values;
}

// Does not trim, so blanks around the colons of a range are refused. An empty part, as in "0:",
// fails as well.
double parse_sample_size(const std::string& option, std::string_view text) {
  const auto value = parse_whole(text);
  if (!value || static_cast<double>(*value) > kMaxSampleSize) {
    throw UsageError(option,
                     "'" + std::string(text) + "' is not a whole number from 0 to 1000000000");
  }
  return static_cast<double>(*value);
}

// Whole numbers and ranges FROM:TO:STEP (or FROM:TO, step 1).
std::vector<double> parse_sample_sizes(const std::string& option, const std::string& text) {
  std::vector<double> sizes;
  for (const auto item : split_list(option, text)) {
    const auto colon = item.find(':');
    if (colon == std::string_view::npos) {
      sizes.push_back(parse_sample_size(option, item));
      continue;
    }
    const auto second = item.find(':', colon + 1);
    const double from = parse_sample_size(option, item.substr(0, colon));
    // In "0:500:50" the colons are at 1 and 5, so the end is the 5 - 1 - 1 = 3 characters "500".
    // With one colon the rest of the item is the end.
    const double to = parse_sample_size(
        option, item.substr(colon + 1, second == std::string_view::npos ? second
                                                                         : second - colon - 1));
    double step = 1;
    // A third colon stays in the step's text, which then fails to parse as a whole number.
    if (second != std::string_view::npos) step = parse_sample_size(option, item.substr(second + 1));
    const std::string range = "the range '" + std::string(item) + "'";
    // This check and the next must precede the count: a zero step would divide by zero, and a
    // negative quotient cannot in general be converted to an unsigned type.
    if (step == 0) throw UsageError(option, range + " has step 0");
    if (from > to) throw UsageError(option, range + " is empty (it starts above its end)");
    // Both ends count when the step meets them: 0:500:50 gives 500 / 50 + 1 = 11 sizes. Otherwise
    // the last size falls short of the end: 0:10:4 gives 0, 4 and 8.
    const auto count = static_cast<std::uint64_t>((to - from) / step) + 1;
    // Checked before anything is appended, so an oversized range costs no memory. 0:99999 has
    // exactly 100000 items and passes.
    if (count > kMaxRangeItems) throw UsageError(option, range + " has more than 100000 items");
    for (std::uint64_t i = 0; i < count; ++i) sizes.push_back(from + static_cast<double>(i) * step);
  }
  return sizes;
}

// Matches the exact lower-case words. For "both", the order here sets the order of the blocks in
// the output.
std::vector<MarkerModel> parse_models(const std::string& text) {
  if (text == "uniform") return {MarkerModel::Uniform};
  if (text == "biallelic") return {MarkerModel::Biallelic};
  if (text == "both") return {MarkerModel::Uniform, MarkerModel::Biallelic};
  throw UsageError("model", "'" + text + "' is not one of uniform, biallelic, both");
}

Format parse_format(const std::string& text) {
  if (text == "table") return Format::Table;
  if (text == "csv") return Format::Csv;
  if (text == "json") return Format::Json;
  throw UsageError("format", "'" + text + "' is not one of table, csv, json");
}

// ---------------------------------------------------------------------------
// Computation

std::vector<SearchRow> search_rows(const Request& request) {
  std::vector<SearchRow> rows;
  // write_search_table steps through the rows with the same nesting, so changing the order of
  // these loops would put values under the wrong headings.
  for (const MarkerModel model : request.models) {
    for (const double alpha : request.alphas) {
      // The count depends on alpha and the model alone, so one value serves all the confidences.
      // For alpha 0.05 it is 20 with uniform markers and 2 with biallelic ones.
      const std::int32_t k = allele_count(alpha, model);
      for (const double confidence : request.confidences) {
        // The error level is the rounded double difference: confidence 0.9 gives
        // 0.09999999999999998, and the search decides against that value.
        const double n = search_sample_size(alpha, 1.0 - confidence, k, request.limit);
        // Exact comparison is sound because both sides are whole numbers held exactly.
        rows.push_back({model, alpha, confidence, k, n, hwe_sample_size(n), n == request.limit});
      }
    }
  }
  return rows;
}

// The counterpart of search_rows, with sample sizes innermost. The request's confidences and limit
// play no part here.
std::vector<ReverseRow> reverse_rows(const Request& request) {
  std::vector<ReverseRow> rows;
  for (const MarkerModel model : request.models) {
    for (const double alpha : request.alphas) {
      const std::int32_t k = allele_count(alpha, model);
      for (const double n : request.sample_sizes) {
        rows.push_back({model, alpha, k, n, loss_bound_value(alpha, k, n)});
      }
    }
  }
  return rows;
}

// ---------------------------------------------------------------------------
// Output

// The shortest text that reads back as the same double.
std::string shortest(double value) {
  // to_chars writes no terminating zero, hence the string is cut at result.ptr. The longest
  // shortest form of a double has 24 characters, so the buffer suffices.
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

// For whole-number values. It keeps plain digits where shortest would turn to an exponent: 100000
// stays "100000" rather than "1e+05".
std::string whole(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

// Twelve digits keep the table readable; the CSV and JSON writers give the full value through
// shortest instead.
std::string significant(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.12g", value);
  return text;
}

// These words are also the ones parse_models accepts, so a model read from the output can be
// passed back to --model.
const char* model_key(MarkerModel model) {
  return model == MarkerModel::Uniform ? "uniform" : "biallelic";
}

const char* model_title(MarkerModel model) {
  return model == MarkerModel::Uniform ? "Markers with uniformly distributed alleles"
                                       : "Biallelic markers";
}

// Plain text columns: the first left-aligned, the rest right-aligned.
void write_columns(std::ostream& out, const std::vector<std::vector<std::string>>& lines) {
  // The first pass finds each column's widest cell, the second pads to it. Lines may differ in
  // length, as widths grows to the longest. Widths count bytes, so cells have to be ASCII to line
  // up.
  std::vector<std::size_t> widths;
  for (const auto& line : lines) {
    widths.resize(std::max(widths.size(), line.size()));
    for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  }
  for (const auto& line : lines) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
      const std::string padding(widths[i] - line[i].size(), ' ');
      if (i > 0) text += "  ";
      text += i == 0 ? line[i] + padding : padding + line[i];
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
  }
}

void write_search_table(std::ostream& out, const Request& request,
                        const std::vector<SearchRow>& rows) {
  bool any_at_limit = false;
  // Runs on through all the models and is never reset, as rows holds their blocks one after
  // another.
  std::size_t row = 0;
  for (std::size_t m = 0; m < request.models.size(); ++m) {
    if (m > 0) out << '\n';
    out << model_title(request.models[m]) << ": N / N assuming H-W-E\n\n";
    std::vector<std::vector<std::string>> lines;
    std::vector<std::string> header = {"alpha", "alleles"};
    for (const double confidence : request.confidences) header.push_back(shortest(confidence));
    lines.push_back(header);
    for (std::size_t a = 0; a < request.alphas.size(); ++a) {
      // At this point row is the first row of this alpha. Reading it relies on there being at
      // least one confidence, which split_list ensures by refusing an empty list.
      std::vector<std::string> line = {shortest(request.alphas[a]),
                                       std::to_string(rows[row].allele_count)};
      for (std::size_t c = 0; c < request.confidences.size(); ++c, ++row) {
        const SearchRow& r = rows[row];
        // Kept across the models so that the footnote is written once, after the last block.
        any_at_limit = any_at_limit || r.at_limit;
        line.push_back(whole(r.sample_size) + (r.at_limit ? "*" : "") + " / " +
                       whole(r.hwe_sample_size));
      }
      lines.push_back(line);
    }
    write_columns(out, lines);
  }
  if (any_at_limit) {
    out << "\n* reaches the search limit of " << whole(request.limit)
        << "; the true need may be larger (raise it with --limit).\n";
  }
}

void write_reverse_table(std::ostream& out, const Request& request,
                         const std::vector<ReverseRow>& rows) {
  std::size_t row = 0;
  for (std::size_t m = 0; m < request.models.size(); ++m) {
    if (m > 0) out << '\n';
    out << model_title(request.models[m]) << ": chance of missing an allele\n\n";
    std::vector<std::vector<std::string>> lines = {
        {"alpha", "alleles", "N", "miss probability", "confidence"}};
    // The number of rows in one model's block; row carries on from there into the next.
    const std::size_t count = request.alphas.size() * request.sample_sizes.size();
    for (std::size_t i = 0; i < count; ++i, ++row) {
      const ReverseRow& r = rows[row];
      lines.push_back({shortest(r.alpha), std::to_string(r.allele_count), whole(r.sample_size),
                       significant(r.value.miss_probability), significant(r.value.confidence)});
    }
    write_columns(out, lines);
  }
}

// One CSV field, quoted as RFC 4180 asks when it holds a comma, a quote or a
// line break.
std::string csv_field(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (const char c : text) {
    // An inner quote is doubled, so a"b becomes "a""b".
    if (c == '"') quoted += '"';
    quoted += c;
  }
  return quoted + '"';
}

void write_csv_line(std::ostream& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) out << (i > 0 ? "," : "") << csv_field(fields[i]);
  out << '\n';
}

void write_search_csv(std::ostream& out, const std::vector<SearchRow>& rows) {
  // The names must stay in the same order as the fields written in the loop below.
  write_csv_line(out, {"model", "alpha", "confidence", "allele_count", "sample_size",
                       "sample_size_hwe", "at_limit"});
  for (const SearchRow& r : rows) {
    write_csv_line(out, {model_key(r.model), shortest(r.alpha), shortest(r.confidence),
                         std::to_string(r.allele_count), whole(r.sample_size),
                         whole(r.hwe_sample_size), r.at_limit ? "true" : "false"});
  }
}

void write_reverse_csv(std::ostream& out, const std::vector<ReverseRow>& rows) {
  write_csv_line(out, {"model", "alpha", "allele_count", "sample_size", "miss_probability",
                       "confidence"});
  for (const ReverseRow& r : rows) {
    write_csv_line(out, {model_key(r.model), shortest(r.alpha), std::to_string(r.allele_count),
                         whole(r.sample_size), shortest(r.value.miss_probability),
                         shortest(r.value.confidence)});
  }
}

// JSON through nlohmann, except that doubles are spelled by std::to_chars:
// the library's own formatting is not always the shortest round-trip form
// (it writes 0.39905357921110157 for 0.3990535792111016). Each double goes
// in as a placeholder string that no other value can contain, and is
// replaced by its shortest form after dumping.
class JsonWriter {
 public:
  // Returns a string made of the character U+0001 and the value's index in doubles_. The document
  // must be written by the same JsonWriter, or the indices would refer to other values.
  nlohmann::ordered_json number(double value) {
    const std::string placeholder = "\x01" + std::to_string(doubles_.size());
    doubles_.push_back(value);
    return placeholder;
  }

  void write(std::ostream& out, const nlohmann::ordered_json& document) const {
    std::string text = document.dump(2);
    std::string result;
    result.reserve(text.size());
    constexpr std::string_view kMark = "\"\\u0001";
    std::size_t start = 0;
    for (;;) {
      const auto mark = text.find(kMark, start);
      if (mark == std::string::npos) break;
      const auto close = text.find('"', mark + kMark.size());
      const auto index = std::stoul(text.substr(mark + kMark.size(), close - mark - kMark.size()));
      result.append(text, start, mark - start);
      result += shortest(doubles_.at(index));
      // Continues after the closing quote, so both quotes vanish and the value becomes a bare JSON
      // number.
      start = close + 1;
    }
    result.append(text, start, std::string::npos);
    out << result << '\n';
  }

 private:
  std::vector<double> doubles_;
};

void write_search_json(std::ostream& out, const std::vector<SearchRow>& rows) {
  JsonWriter writer;
  auto document = nlohmann::ordered_json::array();
  for (const SearchRow& r : rows) {
    // The list of name and value pairs becomes an object, and ordered_json keeps its members in
    // this order. Sizes are cast to integers because a double would be written with a trailing
    // ".0".
    document.push_back({{"model", model_key(r.model)},
                        {"alpha", writer.number(r.alpha)},
                        {"confidence", writer.number(r.confidence)},
                        {"allele_count", r.allele_count},
                        {"sample_size", static_cast<std::int64_t>(r.sample_size)},
                        {"sample_size_hwe", static_cast<std::int64_t>(r.hwe_sample_size)},
                        {"at_limit", r.at_limit}});
  }
  writer.write(out, document);
}

void write_reverse_json(std::ostream& out, const std::vector<ReverseRow>& rows) {
  JsonWriter writer;
  auto document = nlohmann::ordered_json::array();
  for (const ReverseRow& r : rows) {
    document.push_back({{"model", model_key(r.model)},
                        {"alpha", writer.number(r.alpha)},
                        {"allele_count", r.allele_count},
                        {"sample_size", static_cast<std::int64_t>(r.sample_size)},
                        {"miss_probability", writer.number(r.value.miss_probability)},
                        {"confidence", writer.number(r.value.confidence)}});
  }
  writer.write(out, document);
}

// The switches have no default, so compilers can warn when a new Format lacks a case. A new format
// needs one in each switch and a word in parse_format.
void write_results(std::ostream& out, const Request& request) {
  if (request.sample_sizes.empty()) {
    const auto rows = search_rows(request);
    switch (request.format) {
      case Format::Table: return write_search_table(out, request, rows);
      case Format::Csv: return write_search_csv(out, rows);
      case Format::Json: return write_search_json(out, rows);
    }
  } else {
    const auto rows = reverse_rows(request);
    switch (request.format) {
      case Format::Table: return write_reverse_table(out, request, rows);
      case Format::Csv: return write_reverse_csv(out, rows);
      case Format::Json: return write_reverse_json(out, rows);
    }
  }
}

}  // namespace

int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err) {
  CLI::App app{
      "Minimal sample sizes N of genotypes such that all alleles at a locus with a frequency of\n"
      "at least alpha are detected with a given confidence, with and without assuming\n"
      "Hardy-Weinberg equilibrium; or, with --sample-size, the chance that a sample of N\n"
      "misses such an allele.",
      kProgram};
  // Defaults are held as text and go through the same parsing as typed values. The help texts
  // repeat them in brackets and must be kept in step.
  std::string alphas, confidences = "0.9,0.95,0.99", sample_sizes, model = "both",
                      format = "table", limit = "100000";
  app.add_option("-a,--alpha", alphas, "Minimal allele frequencies, comma-separated, in (0, 1)")
      ->required();
  auto* confidence_option = app.add_option(
      "-c,--confidence", confidences, "Confidences, comma-separated, in (0, 1) [0.9,0.95,0.99]");
  auto* size_option = app.add_option(
      "-n,--sample-size", sample_sizes,
      "Sample sizes for the reverse question: whole numbers from 0 to 1000000000 or ranges\n"
      "FROM:TO:STEP, comma-separated");
  // Giving both options is a parse error, since confidences have no meaning in the reverse
  // question.
  size_option->excludes(confidence_option);
  app.add_option("-m,--model", model, "uniform, biallelic or both [both]");
  app.add_option("--limit", limit, "Largest sample size searched, 1 to 1000000000 [100000]");
  app.add_option("-f,--format", format, "table, csv or json [table]");
  app.set_version_flag("--version", std::string(kProgram) + " " + ALLELE_VERSION);
  app.footer(
      "Examples:\n"
      "  allele-sample-table -a 0.1,0.05,0.01\n"
      "  allele-sample-table -a 0.05 -c 0.95 -m uniform -f csv\n"
      "  allele-sample-table -a 0.01 -n 0:500:50");

  Request request;
  try {
    app.parse(argc, argv);
    request.alphas = parse_probabilities("alpha", alphas);
    // The count also catches an option given with an empty value, which is then refused as an
    // empty list instead of silently starting a search.
    if (!sample_sizes.empty() || size_option->count() > 0) {
      request.sample_sizes = parse_sample_sizes("sample-size", sample_sizes);
    } else {
      request.confidences = parse_probabilities("confidence", confidences);
    }
    request.models = parse_models(model);
    request.format = parse_format(format);
    // Checked in both modes, although only the search uses the limit.
    const auto limit_value = parse_whole(trim(limit));
    if (!limit_value || *limit_value < 1 || static_cast<double>(*limit_value) > kMaxLimit) {
      throw UsageError("limit", "'" + limit + "' is not a whole number from 1 to 1000000000");
    }
    request.limit = static_cast<double>(*limit_value);
  } catch (const CLI::CallForHelp&) {
    // Help and version requests arrive as exceptions derived from ParseError, so their handlers
    // must come before that one or they would end as errors with status 2.
    out << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    out << kProgram << ' ' << ALLELE_VERSION << '\n';
    return 0;
  } catch (const CLI::ParseError& error) {
    err << kProgram << ": " << error.what() << '\n';
    return 2;
  } catch (const UsageError& error) {
    err << kProgram << ": " << error.what() << '\n';
    return 2;
  }

  // Everything is computed before anything is written, so output is whole.
  std::ostringstream results;
  write_results(results, request);
  out << results.str();
  return 0;
}

}  // namespace allele::table
