// 1 - S(N) at a profile locus from Cauchy's integral, every rounding,
// function error and left-out term bounded: in double, an enclosure some
// 2^-30 wide relatively; in double-double, some 2^-85; at a cost that does
// not grow with the number of required alleles expected unseen
// (docs/design.md, "Known allele frequencies").
#pragma once

#include "calculation/engines/profile_sum.h"

namespace allele::internal {

// 1 - S(N) = N! [z^N] F(z), F(z) = e^(q z) prod_j (e^(p_j z) - 1)^(m_j),
// enclosed in result.seen_low/high (and S in result.low/high) at the
// result's precision, from the trapezoid rule on the circle through the
// saddle point with as many nodes as the aliasing bound asks for, in
// double or (`extended`) double-double. False where it cannot (N not above
// the required alleles, a node count beyond its cap, a bound that does not
// come out finite, or double-double arithmetic that does not keep its
// contract here).
[[nodiscard]] bool enclose_locus_all_seen_contour(const PreparedLocus& locus, double n,
                                                  LocusEnclosure& result, bool extended = false);

}  // namespace allele::internal
