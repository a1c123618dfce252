// Inside the calculation: the pieces the public functions are built from,
// exposed for the tests and the benchmark only. Front ends use
// sample_size.h.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

#include "calculation/sample_size.h"

namespace allele::internal {

// The bisection behind minimal_sample_size, over 0..limit.
// bound_is_above(N) says whether the bound at N is above the error level;
// at_probe(N) sees each probe first. While the width hi - lo is 2 or more
// every probe lies strictly inside (lo, hi), so the width shrinks and the
// loop ends (after 17 or 18 probes for the limit 100000) whatever the
// decisions are.
template <typename IsAbove, typename AtProbe>
[[nodiscard]] double bisect_sample_size(double limit, IsAbove bound_is_above, AtProbe at_probe) {
  double lo = 0.0;
  double hi = limit;
  for (;;) {
    const double width = hi - lo;
    const double n = std::trunc(hi - width / 2.0);
    at_probe(n);
    const bool above = bound_is_above(n);
    if (width <= 1.0) return above ? n + 1.0 : n;
    (above ? lo : hi) = n;
  }
}

// The sizes minimal_sample_size probes for the limit 100000, in order.
[[nodiscard]] std::vector<double> sample_size_probes(double alpha, double error_level,
                                                     std::int32_t allele_count);

// True when the exact S(N) > error_level; a tie, and a NaN error_level,
// count as not above. N is a whole number from 0 to 2^32. alpha is finite,
// or the allele count is at most 2 (an infinite alpha then gives
// S = +infinity for N >= 2, its limit). NaN alpha counts as not above.
[[nodiscard]] bool loss_bound_exceeds(double alpha, std::int32_t allele_count, double n,
                                      double error_level);

// The textbook double arithmetic, kept as the reference the exact
// decisions replaced (the benchmark times both).
//
// S(N) evaluated term by term exactly in the order of the formula: k - 1
// terms, each with its own binomial_coefficient, pow(1 - i * alpha, N) and
// tail product. It overflows (NaN) for k > 1030 and cancels badly at low
// confidences; it costs about k^2 / 4 + k * N operations.
[[nodiscard]] double loss_bound(double alpha, std::int32_t allele_count, double n);

// C(k - 1, i) as a product of rounded quotients, for 1 <= i <= k - 1; the
// result need not be a whole number (k = 20, i = 5 gives
// 11627.999999999998) and is +infinity for the middle i once k > 1030.
[[nodiscard]] double binomial_coefficient(std::int32_t k, std::int32_t i);

}  // namespace allele::internal
