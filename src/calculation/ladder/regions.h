// Where an entry (alpha, k, N) lies: the closed forms that give S(N)
// outright, the probabilistic reading in which S(N) is the probability of
// missing an allele, and the rest. The ladder starts here for both
// questions (docs/design.md, "Closed forms and the probabilistic reading").
#pragma once

#include <cstdint>

namespace allele::internal {

enum class Region {
  NoTerms,        // k <= 1: S = 0
  UnknownAlpha,   // alpha is NaN
  EmptySample,    // N = 0: S = 1 + alpha for two alleles, 1 for more
  CertainMiss,    // 1 <= N < k (no sample that small shows k alleles), or
                  // alpha = 0 (every term but C(k - 1, i) vanishes): S = 1
  InfiniteAlpha,  // S grows without bound (two alleles, N >= 2)
  Probabilistic,  // 0 < alpha and (k - 1) alpha <= 1: S is a probability
  Outside,        // the rest: alpha < 0, or (k - 1) alpha > 1
};

// The region of S(N) for a whole n >= 0, in the order listed: the first
// that applies.
[[nodiscard]] Region region_of(double alpha, std::int32_t allele_count, double n);

// True where S(N) never increases with N: 0 < alpha, finite, and
// (allele_count - 1) alpha <= 1 with at least two alleles. S(N) is then
// the probability that N draws miss an allele for N >= 1, and S(0) >= 1.
[[nodiscard]] bool bound_never_increases(double alpha, std::int32_t allele_count);

}  // namespace allele::internal
