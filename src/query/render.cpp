/*
 * Writes the rows of a request as an aligned table, CSV or JSON. write_answer asks the request
 * whether it is a reverse one, computes that kind of rows in full and hands them to the writer for
 * the format. The table writers cut the flat row list into titled blocks by repeating the loops
 * over alleles, loci and mating systems with one running index, so the rows must arrive in that
 * nesting order. The CSV and JSON writers need no such order, because each row carries its own
 * parameters.
 */
#include "query/render.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <ostream>
#include <string>

namespace allele::query {

// The list is built on the first call and lives until the program ends, so callers may keep the
// reference. parse_format does not read it: a new format has to be added here, in parse_format
// with its message, and in both switches of write_answer.
const std::vector<std::string>& format_names() {
  static const std::vector<std::string> names = {"table", "csv", "json"};
  return names;
}

// Matches the whole name exactly, case included, so "CSV" or " csv" throws. For "xml" the problem
// reads: 'xml' is not one of table, csv, json.
Format parse_format(std::string_view name) {
  if (name == "table") return Format::Table;
  if (name == "csv") return Format::Csv;
  if (name == "json") return Format::Json;
  std::string problem(1, '\'');
  problem.append(name);
  problem += "' is not one of table, csv, json";
  throw FieldError("format", problem);
}

namespace {

// A block's heading: the alleles, the number of loci where it is not 1,
// and the mating system where one was given.
std::string block_title(const Alleles& alleles, double loci, const MatingSystem* mating) {
  // A panel takes precedence: model and chosen_count are not looked at. One locus reads "Known
  // allele frequencies at one locus", five read "Known allele frequencies, 5 loci".
  if (alleles.panel) {
    std::string title = "Known allele frequencies" +
                        (loci == 1.0 ? std::string(" at one locus")
                                     : ", " + format_whole(loci) + " loci");
    if (mating) title += ", " + describe_mating(*mating);
    return title;
  }
  // An empty model means the allele count was chosen directly, and it must be tested first because
  // the next condition dereferences the model. Any model other than Uniform gets the biallelic
  // title.
  std::string title = !alleles.model ? "Markers with " + std::to_string(alleles.chosen_count) +
                                           " alleles"
                      : *alleles.model == MarkerModel::Uniform
                          ? "Markers with uniformly distributed alleles"
                          : "Biallelic markers";
  if (loci != 1.0) title += ", " + format_whole(loci) + " independent loci";
  if (mating) title += ", " + describe_mating(*mating);
  return title;
}

// The alpha column: a profile's threshold 0 requires every allele.
std::string alpha_cell(const Request& request, double alpha) {
  // Zero is spelled "all" only for a profile; in other requests it is printed as a number.
  return request.by_profile() && alpha == 0.0 ? "all" : format_shortest(alpha);
}

// A whole number, or nothing where there is none (an empty CSV field).
std::string whole_or_empty(std::optional<double> value) {
  return value && !std::isnan(*value) ? format_whole(*value) : std::string();
}

// Plain text columns: the first left-aligned, the rest right-aligned.
void write_columns(std::ostream& out, const std::vector<std::vector<std::string>>& lines) {
  // Two passes: the first finds each column's widest cell, the second pads to it. Widths count
  // bytes, so columns line up for ASCII text. Lines may differ in length, since widths grows to
  // the longest one.
  std::vector<std::size_t> widths;
  for (const auto& line : lines) {
    widths.resize(std::max(widths.size(), line.size()));
    for (std::size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
  }
  for (const auto& line : lines) {
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
      // The subtraction cannot wrap below zero, because widths[i] is the maximum over these same
      // lines.
      const std::string padding(widths[i] - line[i].size(), ' ');
      if (i > 0) text += "  ";
      // In a column of width 5, "0.05" becomes "0.05 " when it is the first and " 0.05" when it is
      // a later one. The padding this leaves at the end of a line is stripped before writing.
      text += i == 0 ? line[i] + padding : padding + line[i];
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    out << text << '\n';
  }
}

// One CSV line; a field holding a comma, a quote or a line break is quoted
// as RFC 4180 asks.
void write_csv_line(std::ostream& out, const std::vector<std::string>& fields) {
  for (std::size_t i = 0; i < fields.size(); ++i) {
    const std::string& text = fields[i];
    if (i > 0) out << ',';
    // Fields without special characters go out unchanged; the others are wrapped in quotes.
    if (text.find_first_of(",\"\r\n") == std::string::npos) {
      out << text;
      continue;
    }
    out << '"';
    // A quote inside a quoted field is doubled, so a"b is written as "a""b".
    for (const char c : text) out << (c == '"' ? "\"\"" : std::string(1, c));
    out << '"';
  }
  out << '\n';
}

// JSON written directly: every value is a number, a boolean or a model key,
// none of which needs escaping, and format_shortest spells each double in its
// shortest round-trip form (general-purpose JSON libraries do not always:
// one writes 0.39905357921110157 for 0.3990535792111016). The layout is an
// array of objects, two spaces an indentation level.
class JsonArray {
 public:
  // Keeps only a reference, so the stream must outlive the array. The calls must run begin_object,
  // its fields, the next begin_object and so on, then close once; nothing here checks that order.
  explicit JsonArray(std::ostream& out) : out_(out) {}

  void begin_object() {
    // The first object opens the array, each later one first closes the object before it.
    // Resetting fields_ keeps a comma from preceding the new object's first field.
    out_ << (objects_++ == 0 ? "[\n  {" : "\n  },\n  {");
    fields_ = 0;
  }
  void field(const char* name, const std::string& json_value) {
    // The comma goes before every field but the first, so no object ends in a trailing comma. The
    // name and the value are written as given, and json_value must already be valid JSON.
    out_ << (fields_++ == 0 ? "\n" : ",\n") << "    \"" << name << "\": " << json_value;
  }
  void string(const char* name, const char* text) { field(name, '"' + std::string(text) + '"'); }
  void number(const char* name, double value) { field(name, format_shortest(value)); }
  void whole(const char* name, double value) { field(name, format_whole(value)); }
  void boolean(const char* name, bool value) { field(name, value ? "true" : "false"); }
  void whole_or_null(const char* name, std::optional<double> value) {
    // JSON has no NaN, so a NaN is written as null just like an absent value.
    field(name, value && !std::isnan(*value) ? format_whole(*value) : "null");
  }
  // Ends the last object along with the array. With no objects the opening bracket was never
  // written, so the whole output is "[]".
  void close() { out_ << (objects_ == 0 ? "[]\n" : "\n  }\n]\n"); }

 private:
  std::ostream& out_;
  std::size_t objects_ = 0;
  std::size_t fields_ = 0;
};

}  // namespace

// Writes one block per combination of alleles, loci and mating system, with a line per alpha and a
// column per confidence. The index row runs on across blocks: with 2 alphas and 3 confidences each
// block takes 6 rows, and the second starts at row 6. Too few rows make rows.at throw.
void write_search_table(std::ostream& out, const Request& request,
                        const std::vector<SearchRow>& rows) {
  bool any_at_limit = false;
  std::size_t row = 0;
  const std::vector<MatingSystem> systems = mating_systems_of(request);
  const bool individuals = request.mating_given;
  for (const Alleles& alleles : alleles_of(request)) {
    for (const double loci : request.loci) {
      for (const MatingSystem& mating : systems) {
        // A row already consumed means a block came before, so the blank line separates blocks
        // without leading the output.
        if (row > 0) out << '\n';
        out << block_title(alleles, loci, individuals ? &mating : nullptr)
            << (individuals ? ": N / N assuming H-W-E / individuals\n\n"
                            : ": N / N assuming H-W-E\n\n");
        std::vector<std::vector<std::string>> lines;
        std::vector<std::string> header = {"alpha", "alleles"};
        for (const double confidence : request.confidences) {
          header.push_back(format_shortest(confidence));
        }
        lines.push_back(header);
        for (std::size_t a = 0; a < request.alphas.size(); ++a) {
          // The allele count comes from the first row of this alpha, before the confidence loop
          // advances, and stands for the whole line.
          std::vector<std::string> line = {alpha_cell(request, request.alphas[a]),
                                           std::to_string(rows.at(row).allele_count)};
          for (std::size_t c = 0; c < request.confidences.size(); ++c, ++row) {
            const SearchRow& r = rows.at(row);
            any_at_limit = any_at_limit || r.at_limit;
            // The star belongs to the first number alone: sizes 120 and 61 at the limit give "120*
            // / 61".
            std::string cell = format_whole(r.sample_size) + (r.at_limit ? "*" : "") + " / " +
                               format_whole(r.hwe_sample_size);
            if (individuals) {
              // A count equal to the limit is starred only if the target was not reached there;
              // one that just meets it at the limit is a true answer.
              const bool short_of = r.individuals == request.limit && !r.individuals_reached;
              any_at_limit = any_at_limit || short_of;
              cell += " / " + format_whole(r.individuals) + (short_of ? "*" : "");
            }
            line.push_back(cell);
          }
          lines.push_back(line);
        }
        write_columns(out, lines);
      }
    }
  }
  // One footnote serves all blocks, so it waits until every cell has been seen.
  if (any_at_limit) {
    out << "\n* reaches the search limit of " << format_whole(request.limit)
        << "; the true need may be larger (raise it with --limit).\n";
  }
}

void write_reverse_table(std::ostream& out, const Request& request,
                         const std::vector<ReverseRow>& rows) {
  std::size_t row = 0;
  const std::vector<MatingSystem> systems = mating_systems_of(request);
  const bool individuals = request.by_individuals();
  // Lines per block: 3 alphas with 4 sizes make 12. The loop below takes alpha from the row
  // itself, so only this count has to agree with the rows, not the order inside a block.
  const std::size_t count =
      request.alphas.size() *
      (individuals ? request.individuals.size() : request.sample_sizes.size());
  for (const Alleles& alleles : alleles_of(request)) {
    for (const double loci : request.loci) {
      for (const MatingSystem& mating : systems) {
        if (row > 0) out << '\n';
        out << block_title(alleles, loci, individuals ? &mating : nullptr)
            << ": chance of missing an allele\n\n";
        std::vector<std::vector<std::string>> lines = {
            {"alpha", "alleles", individuals ? "individuals" : "N", "miss probability",
             "confidence"}};
        for (std::size_t i = 0; i < count; ++i, ++row) {
          const ReverseRow& r = rows.at(row);
          // individuals is dereferenced unchecked, so every row must hold it when the request is
          // by individuals. The probabilities are shortened for reading here; CSV and JSON keep
          // their full precision.
          lines.push_back({alpha_cell(request, r.alpha), std::to_string(r.allele_count),
                           format_whole(individuals ? *r.individuals : r.sample_size),
                           format_significant(r.value.miss_probability),
                           format_significant(r.value.confidence)});
        }
        write_columns(out, lines);
      }
    }
  }
}

// The header and the fields below are matched by position only, so a column must be added at the
// same place in both. The names and their order are those of write_search_json. Without rows, the
// header is still written.
void write_search_csv(std::ostream& out, const std::vector<SearchRow>& rows) {
  write_csv_line(out, {"model", "alpha", "confidence", "allele_count", "sample_size",
                       "sample_size_hwe", "at_limit", "loci", "ploidy", "inbreeding",
                       "individuals"});
  for (const SearchRow& r : rows) {
    write_csv_line(out, {row_key(r), format_shortest(r.alpha), format_shortest(r.confidence),
                         std::to_string(r.allele_count), format_whole(r.sample_size),
                         format_whole(r.hwe_sample_size), r.at_limit ? "true" : "false",
                         format_whole(r.loci), std::to_string(r.mating.ploidy),
                         format_shortest(r.inbreeding), format_whole(r.individuals)});
  }
}

// Sample size or individuals may be missing from a row and then leave an empty field, where
// write_reverse_json writes null.
void write_reverse_csv(std::ostream& out, const std::vector<ReverseRow>& rows) {
  write_csv_line(out, {"model", "alpha", "allele_count", "sample_size", "miss_probability",
                       "confidence", "loci", "ploidy", "inbreeding", "individuals"});
  for (const ReverseRow& r : rows) {
    write_csv_line(out, {row_key(r), format_shortest(r.alpha), std::to_string(r.allele_count),
                         whole_or_empty(r.sample_size), format_shortest(r.value.miss_probability),
                         format_shortest(r.value.confidence), format_whole(r.loci),
                         std::to_string(r.mating.ploidy), format_shortest(r.inbreeding),
                         whole_or_empty(r.individuals)});
  }
}

void write_search_json(std::ostream& out, const std::vector<SearchRow>& rows) {
  JsonArray array(out);
  for (const SearchRow& r : rows) {
    array.begin_object();
    array.string("model", row_key(r));
    array.number("alpha", r.alpha);
    array.number("confidence", r.confidence);
    array.whole("allele_count", r.allele_count);
    array.whole("sample_size", r.sample_size);
    array.whole("sample_size_hwe", r.hwe_sample_size);
    array.boolean("at_limit", r.at_limit);
    array.whole("loci", r.loci);
    array.whole("ploidy", r.mating.ploidy);
    array.number("inbreeding", r.inbreeding);
    array.whole("individuals", r.individuals);
  }
  array.close();
}

void write_reverse_json(std::ostream& out, const std::vector<ReverseRow>& rows) {
  JsonArray array(out);
  for (const ReverseRow& r : rows) {
    array.begin_object();
    array.string("model", row_key(r));
    array.number("alpha", r.alpha);
    array.whole("allele_count", r.allele_count);
    array.whole_or_null("sample_size", r.sample_size);
    array.number("miss_probability", r.value.miss_probability);
    array.number("confidence", r.value.confidence);
    array.whole("loci", r.loci);
    array.whole("ploidy", r.mating.ploidy);
    array.number("inbreeding", r.inbreeding);
    array.whole_or_null("individuals", r.individuals);
  }
  array.close();
}

// All rows exist before the first byte is written, so an exception while computing them leaves the
// stream untouched. The switches have no default, which lets compilers warn when a Format value is
// not handled.
void write_answer(std::ostream& out, const Request& request, Format format) {
  if (request.is_reverse()) {
    const auto rows = reverse_rows(request);
    switch (format) {
      case Format::Table: return write_reverse_table(out, request, rows);
      case Format::Csv: return write_reverse_csv(out, rows);
      case Format::Json: return write_reverse_json(out, rows);
    }
  } else {
    const auto rows = search_rows(request);
    switch (format) {
      case Format::Table: return write_search_table(out, request, rows);
      case Format::Csv: return write_search_csv(out, rows);
      case Format::Json: return write_search_json(out, rows);
    }
  }
}

}  // namespace allele::query
