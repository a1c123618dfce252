/*
 * Finds the smallest sample size at which a bound on the chance of missing an allele no longer
 * exceeds an error level. calculate_sample_sizes turns confidence into that level and alpha into
 * an allele count, bisects for the size and derives the second size from it. The search decides
 * through the detail functions; loss_bound evaluates the same kind of bound in plain double
 * arithmetic and takes no part in it.
 */
#include "sample_size.h"

#include "loss_bound_exact.h"

#include <cmath>
#include <limits>

namespace allele {

std::int32_t allele_count(double alpha, MarkerModel model) {
  if (model == MarkerModel::Biallelic) return 2;
  // The quotient is cut toward zero: alpha 0.3 gives 3.33 and so 3 alleles.
  const double quotient = 1.0 / alpha;
  // Saturate instead of wrapping: alpha 0 (an infinite quotient) or a tiny
  // alpha means "more alleles than can be counted", never a small count.
  constexpr double kTwoTo31 = 2147483648.0;
  if (quotient >= kTwoTo31) return std::numeric_limits<std::int32_t>::max();
  if (quotient <= -kTwoTo31) return std::numeric_limits<std::int32_t>::min();
  // NaN fails both comparisons above and has to be caught before the cast, which is undefined for
  // it.
  if (std::isnan(quotient)) return 0;
  return static_cast<std::int32_t>(quotient);
}

// Computes (k-1) choose i, using symmetry to shorten the product: k = 5, i = 3 becomes 4 choose 1
// = 4. For k = 7, i = 3 the factors 6/3, 5/2 and 4/1 give 20.
double binomial_coefficient(std::int32_t k, std::int32_t i) {
  std::int32_t n = i;
  if (i > (k - 1) / 2) n = (k - 1) - i;
  if (n == 0) return 1.0;
  if (n == 1) return static_cast<double>(k - 1);
  double c = 1.0;
  for (std::int32_t j = 0; j < n; ++j) {
    const double q = static_cast<double>(k - 1 - j) / static_cast<double>(n - j);
    c = q * c;
  }
  return c;
}

// An alternating sum over i from 1 to k - 1, so fewer than two alleles give 0. With alpha 0.5, k =
// 2 and n = 2 the only term is 0.25 + 0.25 = 0.5.
double loss_bound(double alpha, std::int32_t allele_count, double n) {
  const std::int32_t k = allele_count;
  double sum = 0.0;
  for (std::int32_t i = 1; i < k; ++i) {
    const double c = binomial_coefficient(k, i);
    const double p = std::pow(1.0 - i * alpha, n);
    double t = i * alpha;
    const double k_minus_i = static_cast<double>(k - i);
    // A tail term that has reached 0 stays 0, so the remaining products can
    // be skipped without changing the value.
    for (double step = 1.0; step < n && t != 0.0; step += 1.0) t = (t * alpha) * k_minus_i;
    const double sign = (i % 2 == 1) ? 1.0 : -1.0;
    sum = sum + (sign * c) * (p + t);
  }
  return sum;
}

// The result is always above n / 2: both 10 and 11 give 6.
double hwe_sample_size(double n) { return std::trunc(n / 2.0) + 1.0; }

namespace {

// Decided as the exact value of the bound decides; a tie counts as below.
bool bound_is_above(double alpha, double error_level, std::int32_t allele_count, double n) {
  return detail::loss_bound_exceeds(alpha, allele_count, n, error_level);
}

}  // namespace

double search_sample_size(double alpha, double error_level, std::int32_t allele_count,
                          double limit) {
  return bisect_sample_size(
      limit, [&](double n) { return bound_is_above(alpha, error_level, allele_count, n); },
      [](double) {});
}

double minimal_sample_size(double alpha, double error_level, std::int32_t allele_count) {
  return search_sample_size(alpha, error_level, allele_count, kSearchLimit);
}

// Repeats the search of minimal_sample_size with the same test and limit, recording each size the
// bisection reports and dropping its result.
std::vector<double> sample_size_probes(double alpha, double error_level,
                                       std::int32_t allele_count) {
  std::vector<double> probes;
  (void)bisect_sample_size(
      kSearchLimit,
      [&](double n) { return bound_is_above(alpha, error_level, allele_count, n); },
      [&](double n) { probes.push_back(n); });
  return probes;
}

LossBoundValue loss_bound_value(double alpha, std::int32_t allele_count, double n) {
  return detail::loss_bound_value(alpha, allele_count, n);
}

SampleSizes calculate_sample_sizes(double alpha, double confidence, MarkerModel model) {
  // The subtraction rounds: 0.95 gives slightly more than 0.05, and the search compares against
  // that double.
  const double error_level = 1.0 - confidence;
  const std::int32_t k = allele_count(alpha, model);
  const double n = minimal_sample_size(alpha, error_level, k);
  return {n, hwe_sample_size(n)};
}

}  // namespace allele
