/*
 * Adds up an alternating series over i from 1 to k - 1, each term a binomial coefficient times the
 * sum of a power and a tail product.
 */
#include "written_bound.h"

#include <cmath>

namespace allele::written {

double binomial_coefficient(std::int32_t k, std::int32_t i) {
  std::int32_t n = i;
  // C(k - 1, i) is symmetric, so the shorter product is taken: k = 20, i = 15 gives n = 4.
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

double loss_bound(double alpha, std::int32_t allele_count, double n) {
  const std::int32_t k = allele_count;
  double sum = 0.0;
  for (std::int32_t i = 1; i < k; ++i) {
    const double c = binomial_coefficient(k, i);
    const double p = std::pow(1.0 - i * alpha, n);
    // For whole n the loop below multiplies up to n - 1 times, towards i * alpha * (alpha * (k -
    // i))^(n - 1); at n = 1 it does not run.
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

}  // namespace allele::written
