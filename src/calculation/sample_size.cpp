/*
 * Turns a threshold frequency and a confidence into sample sizes: the allele count and error level
 * come first, the search then finds N, and the second size follows from N. The search and the
 * single probe pack error level and loci into the same Level.
 */
#include "calculation/sample_size.h"

#include <cmath>
#include <limits>

#include "calculation/engines/contour.h"
#include "calculation/ladder/ladder.h"
#include "calculation/questions/search.h"

namespace allele {

std::int32_t allele_count(double alpha, MarkerModel model) {
  if (model == MarkerModel::Biallelic) return 2;
  const double quotient = 1.0 / alpha;
  // Saturate instead of wrapping: alpha 0 (an infinite quotient) or a tiny
  // alpha means "more alleles than can be counted", never a small count.
  constexpr double kTwoTo31 = 2147483648.0;
  if (quotient >= kTwoTo31) return std::numeric_limits<std::int32_t>::max();
  if (quotient <= -kTwoTo31) return std::numeric_limits<std::int32_t>::min();
  // NaN fails both comparisons above and lands here; the cast below is undefined for NaN or a
  // quotient beyond the integer's range, so all three checks must precede it.
  if (std::isnan(quotient)) return 0;
  return static_cast<std::int32_t>(quotient);
}

bool floating_point_contract_holds() { return internal::contour_arithmetic_holds(); }

double hwe_sample_size(double n) { return std::trunc(n / 2.0) + 1.0; }

bool bound_not_above(double alpha, double error_level, std::int32_t allele_count, double n,
                     double loci) {
  return !internal::loss_bound_exceeds(alpha, allele_count, n, internal::Level(error_level, loci));
}

double minimal_sample_size(double alpha, double error_level, std::int32_t allele_count,
                           double limit, double loci) {
  // The callback that receives each probe does nothing here, as only the final size is wanted.
  return internal::search_sample_size(alpha, allele_count, internal::Level(error_level, loci),
                                      limit, [](double, const internal::ProbeDecision&) {});
}

SampleSizes calculate_sample_sizes(double alpha, double confidence, MarkerModel model) {
  // For 0.95 this gives about 0.05000000000000004, and that double is the level searched.
  const double error_level = 1.0 - confidence;
  const std::int32_t k = allele_count(alpha, model);
  const double n = minimal_sample_size(alpha, error_level, k);
  return {n, hwe_sample_size(n)};
}

}  // namespace allele
