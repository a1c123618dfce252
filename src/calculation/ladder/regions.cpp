/*
 * Classifies an entry from alpha, k and N alone, with both functions using one helper for the (k -
 * 1) alpha limit so that they agree.
 */
#include "calculation/ladder/regions.h"

#include <cmath>

#include "calculation/arithmetic/alpha_bits.h"

namespace allele::internal {

Region region_of(double alpha, std::int32_t allele_count, double n) {
  const std::int64_t k = allele_count;
  if (k <= 1) return Region::NoTerms;
  if (std::isnan(alpha)) return Region::UnknownAlpha;
  if (n == 0.0) return Region::EmptySample;
  // N = 0 would match too, so its test comes first; for k = 3, n = 2 stops here.
  if (n <= static_cast<double>(k - 1) || alpha == 0.0) return Region::CertainMiss;
  if (std::isinf(alpha)) return Region::InfiniteAlpha;
  if (alpha > 0.0 && within_unit_mass(alpha, k - 1)) return Region::Probabilistic;
  return Region::Outside;
}

bool bound_never_increases(double alpha, std::int32_t allele_count) {
  // A NaN alpha fails alpha > 0 and gives false.
  return allele_count >= 2 && alpha > 0.0 && std::isfinite(alpha) &&
         within_unit_mass(alpha, allele_count - 1);
}

}  // namespace allele::internal
