#include "calculation/sample_size.h"

#include <cmath>
#include <functional>
#include <limits>

#include "calculation/internal.h"

namespace allele {

namespace internal {
namespace {

// The search behind minimal_sample_size; at_decision sees each probe and
// its decision. It aims its probes where the bound never increases and the
// error level lies strictly between 0 and 1 (outside, every probe is
// settled at once and halving is as quick), and halves otherwise.
double search(double alpha, std::int32_t allele_count, double error_level, double limit,
              const std::function<void(double, bool)>& at_decision) {
  if (bound_never_increases(alpha, allele_count) && error_level > 0.0 && error_level < 1.0) {
    return search_never_increasing(alpha, allele_count, error_level, limit, at_decision);
  }
  return bisect_sample_size(
      limit,
      [&](double n) {
        const bool above = loss_bound_exceeds(alpha, allele_count, n, error_level);
        at_decision(n, above);
        return above;
      },
      [](double) {});
}

}  // namespace
}  // namespace internal

std::int32_t allele_count(double alpha, MarkerModel model) {
  if (model == MarkerModel::Biallelic) return 2;
  const double quotient = 1.0 / alpha;
  // Saturate instead of wrapping: alpha 0 (an infinite quotient) or a tiny
  // alpha means "more alleles than can be counted", never a small count.
  constexpr double kTwoTo31 = 2147483648.0;
  if (quotient >= kTwoTo31) return std::numeric_limits<std::int32_t>::max();
  if (quotient <= -kTwoTo31) return std::numeric_limits<std::int32_t>::min();
  if (std::isnan(quotient)) return 0;
  return static_cast<std::int32_t>(quotient);
}

double hwe_sample_size(double n) { return std::trunc(n / 2.0) + 1.0; }

double minimal_sample_size(double alpha, double error_level, std::int32_t allele_count,
                           double limit) {
  return internal::search(alpha, allele_count, error_level, limit, [](double, bool) {});
}

SampleSizes calculate_sample_sizes(double alpha, double confidence, MarkerModel model) {
  const double error_level = 1.0 - confidence;
  const std::int32_t k = allele_count(alpha, model);
  const double n = minimal_sample_size(alpha, error_level, k);
  return {n, hwe_sample_size(n)};
}

namespace internal {

std::vector<Probe> sample_size_decisions(double alpha, double error_level,
                                         std::int32_t allele_count) {
  std::vector<Probe> probes;
  (void)search(alpha, allele_count, error_level, kSearchLimit,
               [&](double n, bool above) { probes.push_back({n, above}); });
  return probes;
}

std::vector<double> sample_size_probes(double alpha, double error_level,
                                       std::int32_t allele_count) {
  std::vector<double> sizes;
  for (const Probe& probe : sample_size_decisions(alpha, error_level, allele_count)) {
    sizes.push_back(probe.n);
  }
  return sizes;
}

}  // namespace internal
}  // namespace allele
