// Known allele frequencies as front ends give them: one locus's counts or
// frequencies as a list, or a panel as CSV (columns locus,allele,count or
// locus,allele,frequency), read and checked with messages that name the
// item or the line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "calculation/sample_size.h"

namespace allele::query {

// The most loci a panel may hold, and alleles a locus.
inline constexpr std::size_t kMaxProfileLoci = 100000;
inline constexpr std::size_t kMaxLocusAlleles = 1000;
// The largest total of counts at a locus (whole numbers stay exact).
inline constexpr double kMaxCountTotal = 9007199254740992.0;  // 2^53

// A panel as read: the calculation's profile and each locus's name.
struct Panel {
  Profile profile;
  std::vector<std::string> locus_names;
};

// One locus from a comma-separated list: counts (whole numbers from 1,
// their total at most 2^53) or frequencies (numbers above 0 and at most 1
// whose exact sum is at most 1). FieldError names the item or the sum.
[[nodiscard]] ProfileLocus parse_count_list(const std::string& field, std::string_view text);
[[nodiscard]] ProfileLocus parse_frequency_list(const std::string& field, std::string_view text);
// The same checks on values.
[[nodiscard]] ProfileLocus checked_counts(const std::string& field,
                                          const std::vector<double>& values);
[[nodiscard]] ProfileLocus checked_frequencies(const std::string& field,
                                               const std::vector<double>& values);

// A panel from CSV text: a header row "locus,allele,count" or
// "locus,allele,frequency", then one row per allele (blank lines, a byte
// order mark, CR LF line ends and double-quoted names allowed). A locus's
// rows may be anywhere; an allele named twice at a locus, an empty name,
// a bad number, a row without three fields, or more than kMaxProfileLoci
// loci or kMaxLocusAlleles alleles at a locus is refused by a FieldError
// (field "profile") whose message starts with `source` and the line's
// number ("pilot.csv line 4: ..."). A file with no rows is refused too.
[[nodiscard]] Panel parse_profile_csv(std::string_view text, const std::string& source);

// Several panels' loci as one: all counts or all frequencies, no locus
// named in two of them.
[[nodiscard]] Panel combine_panels(std::vector<Panel> panels,
                                   const std::vector<std::string>& sources);

}  // namespace allele::query
