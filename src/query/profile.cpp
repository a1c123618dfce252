/*
 * Turns known allele counts or frequencies into checked loci, from a comma-separated list, a
 * vector of doubles or CSV text, and merges several panels into one. The list and vector routes
 * check their values one by one and then hand the finished locus to check_locus for the limits
 * that concern the whole. The CSV route holds that last check back until the final row, since the
 * rows of a locus may be scattered. A refused value leaves as a FieldError, which the outer steps
 * catch and throw again with the item's index or with the source and line added.
 */
#include "query/profile.h"

#include <cmath>
#include <map>
#include <set>
#include <utility>

#include "query/numbers.h"
#include "query/query.h"
#include "query/text.h"

namespace allele::query {

namespace {

const std::string kProfile = "profile";

// Written as a negated conjunction so that NaN, for which both >= and <= are false, is refused
// too. Infinity fails the upper limit and 2.5 fails the trunc test.
void check_count(const std::string& field, double value, std::string_view shown) {
  if (!(value >= 1.0 && value <= kMaxCountTotal && std::trunc(value) == value)) {
    throw FieldError(field, quoted(shown) + " is not a whole number of 1 or more");
  }
}

// The ends differ: 0 is refused, while 1 is accepted, so a locus may consist of a single allele of
// frequency 1. NaN fails the comparisons and is refused.
void check_frequency(const std::string& field, double value, std::string_view shown) {
  if (!(value > 0.0 && value <= 1.0)) {
    throw FieldError(field, quoted(shown) + " is not a frequency above 0 and at most 1");
  }
}

// The locus's checks as a whole: not empty, not too many alleles, and the
// total of counts or the sum of frequencies.
void check_locus(const std::string& field, const ProfileLocus& locus, bool counts) {
  // Emptiness and size come before the adding up, so the sums below run over 1 to kMaxLocusAlleles
  // values.
  if (locus.values.empty()) throw FieldError(field, "the locus has no alleles");
  if (locus.values.size() > kMaxLocusAlleles) {
    throw FieldError(field, "the locus has " + std::to_string(locus.values.size()) +
                                " alleles, more than the " + std::to_string(kMaxLocusAlleles) +
                                " counted");
  }
  if (counts) {
    double total = 0.0;
    for (const double c : locus.values) total += c;  // exact while at most 2^53
    if (!(total <= kMaxCountTotal)) {
      throw FieldError(field, "the counts total more than " + format_whole(kMaxCountTotal));
    }
  } else {
    // above_one decides, not nearest, because an excess can be too small to show in a double. 0.75
    // and 0.5 give nearest 1.25 and the message with the number. A sum below 1 passes.
    const FrequencySum sum = frequency_sum(locus.values);
    if (sum.above_one) {
      // A sum such as 0.9 + 0.1 is 1 in decimal but a little more as the
      // binary numbers stored: say so rather than "1, more than 1".
      throw FieldError(field, sum.nearest > 1.0
                                  ? "the frequencies sum to " + format_shortest(sum.nearest) +
                                        ", more than 1"
                                  : "the frequencies sum to a little more than 1 as stored in "
                                    "binary: lower one of them slightly, or give counts");
    }
  }
}

ProfileLocus parse_list(const std::string& field, std::string_view text, bool counts) {
  ProfileLocus locus;
  const std::vector<std::string_view> items = split_list(field, text);
  for (std::size_t i = 0; i < items.size(); ++i) {
    try {
      const double value = parse_number(field, items[i]);
      counts ? check_count(field, value, items[i]) : check_frequency(field, value, items[i]);
      locus.values.push_back(value);
    } catch (const FieldError& error) {
      // Thrown again with the item's index, counted from 0: in 3,x,5 the failure at x carries
      // index 1. The check of the whole locus stays outside the try block, since its failures
      // belong to no single item.
      throw FieldError(field, error.problem(), i);
    }
  }
  check_locus(field, locus, counts);
  return locus;
}

// The counterpart of parse_list for values that were never text, so messages quote the shortest
// spelling. The locus is filled before the checks and is dropped if one throws.
ProfileLocus checked(const std::string& field, const std::vector<double>& values, bool counts) {
  ProfileLocus locus{values};
  each_item(values, [&](double value) {
    const std::string shown = format_shortest(value);
    counts ? check_count(field, value, shown) : check_frequency(field, value, shown);
  });
  check_locus(field, locus, counts);
  return locus;
}

// The fields of one CSV row: split at commas, each trimmed, a name in
// double quotes taken without them ("" inside stands for one quote).
std::vector<std::string> csv_fields(std::string_view line, const std::string& where) {
  std::vector<std::string> fields;
  std::size_t at = 0;
  // Each turn reads one field and stops at a comma or at the end. The comma is stepped over before
  // the next turn, so a line that ends in a comma yields a last, empty field: A,1, has three
  // fields.
  for (;;) {
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
    std::string field;
    if (at < line.size() && line[at] == '"') {
      ++at;
      for (;;) {
        if (at >= line.size()) throw FieldError(kProfile, where + "a quoted field is not closed");
        if (line[at] == '"') {
          // A doubled quote is one literal quote and the field goes on; a lone one closes it.
          // Commas and blanks between the quotes are kept as they are.
          if (at + 1 < line.size() && line[at + 1] == '"') {
            field += '"';
            at += 2;
            continue;
          }
          ++at;
          break;
        }
        field += line[at++];
      }
      while (at < line.size() && (line[at] == ' ' || line[at] == '\t')) ++at;
      // Without this test the character after the closing quote would be skipped as if it were the
      // comma: "A"x,1 would silently lose its x.
      if (at < line.size() && line[at] != ',') {
        throw FieldError(kProfile, where + "text follows a quoted field");
      }
    } else {
      const auto comma = line.find(',', at);
      // npos as the length makes substr run to the end of the line, which is the case of the last
      // field.
      field = std::string(trim(line.substr(at, comma == std::string_view::npos ? comma : comma - at)));
      at = comma == std::string_view::npos ? line.size() : comma;
    }
    fields.push_back(std::move(field));
    if (at >= line.size()) return fields;
    ++at;  // the comma
  }
}

}  // namespace

ProfileLocus parse_count_list(const std::string& field, std::string_view text) {
  return parse_list(field, text, true);
}

ProfileLocus parse_frequency_list(const std::string& field, std::string_view text) {
  return parse_list(field, text, false);
}

ProfileLocus checked_counts(const std::string& field, const std::vector<double>& values) {
  return checked(field, values, true);
}

ProfileLocus checked_frequencies(const std::string& field, const std::vector<double>& values) {
  return checked(field, values, false);
}

Panel parse_profile_csv(std::string_view text, const std::string& source) {
  // Left in place, the mark would become part of the first header field, which would then not
  // equal "locus".
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  Panel panel;
  // Maps a locus name to its position. That one position indexes allele_names, first_line, the
  // profile's loci and locus_names, so all four must grow together.
  std::map<std::string, std::size_t> locus_index;
  std::vector<std::set<std::string>> allele_names;
  std::vector<std::size_t> first_line;
  bool header_seen = false;
  std::size_t line_number = 0;
  std::size_t start = 0;
  // An unended last line sets start to size + 1, which ends the loop. Text that ends in a line
  // feed gives one more, empty line, skipped as blank.
  while (start <= text.size()) {
    const auto end = text.find('\n', start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    start = end == std::string_view::npos ? text.size() + 1 : end + 1;
    // Counted before blank lines are skipped, so that the numbers in messages match the lines of
    // the file.
    ++line_number;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (trim(line).empty()) continue;
    const std::string where = source + " line " + std::to_string(line_number) + ": ";
    if (line.find('\0') != std::string_view::npos) {
      throw FieldError(kProfile, where + "the line holds a NUL byte: not a text file");
    }
    // Lines are cut before quotes are looked at, so a quoted name cannot span two lines: its first
    // part is refused as not closed.
    const std::vector<std::string> fields = csv_fields(line, where);
    if (!header_seen) {
      header_seen = true;
      if (fields.size() == 3 && fields[0] == "locus" && fields[1] == "allele" &&
          (fields[2] == "count" || fields[2] == "frequency")) {
        // The third column's name settles for the whole file which check a value gets. Names are
        // compared exactly, so Count is refused.
        panel.profile.counts = fields[2] == "count";
        continue;
      }
      throw FieldError(kProfile, where +
                                     "the header must be locus,allele,count or "
                                     "locus,allele,frequency");
    }
    if (fields.size() != 3) {
      throw FieldError(kProfile, where + "a row has 3 fields (locus, allele, " +
                                     (panel.profile.counts ? "count" : "frequency") + "), not " +
                                     std::to_string(fields.size()));
    }
    if (fields[0].empty()) throw FieldError(kProfile, where + "the locus has no name");
    if (fields[1].empty()) throw FieldError(kProfile, where + "the allele has no name");
    double value = 0.0;
    try {
      value = parse_number(kProfile, fields[2]);
      panel.profile.counts ? check_count(kProfile, value, fields[2])
                           : check_frequency(kProfile, value, fields[2]);
    } catch (const FieldError& error) {
      throw FieldError(kProfile, where + error.problem());
    }
    // The index is the size before the locus is added, hence the position it is about to take. For
    // a known name emplace changes nothing and found points at the earlier entry.
    auto [found, added] = locus_index.emplace(fields[0], panel.profile.loci.size());
    if (added) {
      if (panel.profile.loci.size() >= kMaxProfileLoci) {
        throw FieldError(kProfile, where + "more than " + format_whole(kMaxProfileLoci) +
                                       " loci, the most a panel may hold");
      }
      panel.profile.loci.emplace_back();
      panel.locus_names.push_back(fields[0]);
      allele_names.emplace_back();
      first_line.push_back(line_number);
    }
    const std::size_t l = found->second;
    // A set per locus, so the same allele name may occur at different loci but not twice at one.
    if (!allele_names[l].insert(fields[1]).second) {
      throw FieldError(kProfile, where + "allele " + quoted(fields[1]) + " of locus " +
                                     quoted(fields[0]) + " is listed twice");
    }
    if (panel.profile.loci[l].values.size() >= kMaxLocusAlleles) {
      throw FieldError(kProfile, where + "locus " + quoted(fields[0]) + " has more than " +
                                     std::to_string(kMaxLocusAlleles) + " alleles, the most counted");
    }
    panel.profile.loci[l].values.push_back(value);
  }
  if (!header_seen) throw FieldError(kProfile, source + ": the file is empty");
  if (panel.profile.loci.empty()) throw FieldError(kProfile, source + ": the file has no rows");
  // Only now is each locus complete, so totals and sums are checked here. A failure is reported at
  // the line where the locus first appeared.
  for (std::size_t l = 0; l < panel.profile.loci.size(); ++l) {
    try {
      check_locus(kProfile, panel.profile.loci[l], panel.profile.counts);
    } catch (const FieldError& error) {
      throw FieldError(kProfile, source + " line " + std::to_string(first_line[l]) + ": locus " +
                                     quoted(panel.locus_names[l]) + ": " + error.problem());
    }
  }
  return panel;
}

// Keeps the first panel's loci and appends the others in order. sources must run parallel to
// panels, because messages take the name at the same index. A single panel comes back unchanged.
Panel combine_panels(std::vector<Panel> panels, const std::vector<std::string>& sources) {
  if (panels.empty()) throw FieldError(kProfile, "no profile is given");
  Panel all = std::move(panels.front());
  std::set<std::string> names(all.locus_names.begin(), all.locus_names.end());
  for (std::size_t i = 1; i < panels.size(); ++i) {
    Panel& next = panels[i];
    if (next.profile.counts != all.profile.counts) {
      throw FieldError(kProfile, sources.at(i) + ": gives " +
                                     (next.profile.counts ? "counts" : "frequencies") +
                                     " where " + sources.front() + " gives " +
                                     (all.profile.counts ? "counts" : "frequencies"));
    }
    for (std::size_t l = 0; l < next.profile.loci.size(); ++l) {
      if (!names.insert(next.locus_names[l]).second) {
        throw FieldError(kProfile, sources.at(i) + ": locus " + quoted(next.locus_names[l]) +
                                       " is also in an earlier file");
      }
      if (all.profile.loci.size() >= kMaxProfileLoci) {
        throw FieldError(kProfile, sources.at(i) + ": more than " +
                                       format_whole(kMaxProfileLoci) +
                                       " loci, the most a panel may hold");
      }
      all.profile.loci.push_back(std::move(next.profile.loci[l]));
      all.locus_names.push_back(next.locus_names[l]);
    }
  }
  return all;
}

}  // namespace allele::query
