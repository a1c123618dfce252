// allele-sample-table: sample sizes for lists of allele frequencies and
// confidences, both marker models, as an aligned table, CSV or JSON; and the
// reverse question, the chance that a sample of a given size misses an
// allele. Uses the calculation of sample_size.h unchanged.
#pragma once

#include <iosfwd>

namespace allele::table {

// Parses the command line and writes the results to `out`. Help and the
// version go to `out` with status 0. A usage error writes one line to `err`,
// nothing to `out`, and returns 2. A computation never fails.
[[nodiscard]] int run(int argc, const char* const* argv, std::ostream& out, std::ostream& err);

}  // namespace allele::table
