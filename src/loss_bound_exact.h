// Exact decisions about the loss bound, for the sample-size search.
//
// S(N) here is the real number that the loss-bound formula gives for the
// double alpha taken exactly, the allele count k and the sample size N (the
// last power counting as 1 when N is 0). The double arithmetic of
// loss_bound() overflows for k > 1030 and cancels catastrophically when the
// terms of its alternating sum are large; these functions never do.
#pragma once

#include <cstdint>

#include "sample_size.h"

namespace allele::detail {

// True when S(N) > error_level exactly; a tie, and a NaN error_level, count
// as not above. N is a whole number from 0 to 2^32. alpha is finite, or the
// allele count is at most 2 (an infinite alpha then gives S = +infinity for
// N >= 2, its limit).
//
// Most probes are settled by cheap rigorous bounds, the rest by the
// alternating sum in double arithmetic with a running error bound; only
// when that bound is wider than the distance to error_level is the sum
// evaluated in interval arithmetic with increasing precision (MPFR), which
// also recognises exact ties.
[[nodiscard]] bool loss_bound_exceeds(double alpha, std::int32_t allele_count, double n,
                                      double error_level);

// S(N) and 1 - S(N) for the reverse question; see allele::loss_bound_value.
[[nodiscard]] LossBoundValue loss_bound_value(double alpha, std::int32_t allele_count, double n);

}  // namespace allele::detail
