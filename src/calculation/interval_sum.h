// Interval arithmetic in MPFR, for S(N) outside the probabilistic reading
// (negative alpha, or allele counts allele_count never forms), where terms
// may have either sign and nothing bounds S: every term enclosed from
// below and above by directed rounding (docs/design.md, "Intervals").
#pragma once

#include <cstdint>

#include "calculation/level.h"
#include "calculation/sample_size.h"

namespace allele::internal {

// S(N) > t exactly, for m = k - 1 >= 1, N >= 1 and a finite alpha: the
// enclosure at 256 bits and more, until it decides or proves a tie (which
// counts as not above).
[[nodiscard]] bool exceeds_by_intervals(double alpha, std::int64_t m, double n,
                                        const Level& level);

// min(S, 1) and 1 - that from the lower end of a 2300-bit enclosure,
// clamped to [0, 1], and for several loci M and 1 - M from it: not
// rounded correctly, as no front end asks for these.
[[nodiscard]] LossBoundValue value_by_intervals(double alpha, std::int64_t m, double n,
                                                double loci);

}  // namespace allele::internal
