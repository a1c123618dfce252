#include "calculation/engines/miss_bounds.h"

#include <algorithm>
#include <cmath>

#include "calculation/arithmetic/double_errors.h"

namespace allele::internal {

namespace {

// Relative slack on every exponent and every exp result: far above the
// libm errors (2^-47) and the roundings of n * log(...).
constexpr double kBoundSlack = 0x1p-40;
// Absolute slack on 1 - exp(...), which rounds to within 2^-53.
constexpr double kComplementSlack = 0x1p-50;
// Absolute slack on log_upper, a sum of two rounded logs.
constexpr double kLogUpperSlack = 1e-9;

}  // namespace

MissBounds miss_bounds(double alpha, double m, double n) {
  // Each exponent carries kBoundSlack relative plus, for log s, the
  // absolute error of rounding (k - 1) * alpha before the log.
  const double log_q = n * std::log1p(-alpha);
  const double log_s = n * std::log(m * alpha);
  const double slack_q = (std::fabs(log_q) + 1.0) * kBoundSlack;
  const double slack_s = (std::fabs(log_s) + 1.0) * kBoundSlack + n * 2 * kUnit;
  constexpr double up = 1.0 + kBoundSlack;
  constexpr double down = 1.0 - kBoundSlack;
  MissBounds bounds{};
  bounds.upper = (m * (std::exp(log_q + slack_q) * up) + std::exp(log_s + slack_s) * up) * up;
  bounds.expected_misses =
      (m * (std::exp(log_q - slack_q) * down) + std::exp(log_s - slack_s) * down) * down;
  // 1 - S <= (1 - q)^m: log(1 - q) = log(-expm1(log q)), with log q taken
  // low (relatively: log q may be far below 2^-40) so that 1 - q is high;
  // the product with m rounds once more. Far tighter than exp(-m q) where
  // q is near 1 (alpha far below 1 / N).
  const double per_allele = std::log(-std::expm1(log_q * (1.0 + kBoundSlack)));
  const double bound = per_allele + (std::fabs(per_allele) + 1.0) * kBoundSlack;
  const double by_product = m * bound * (bound < 0.0 ? down : up);
  bounds.log_rest_upper = std::min(-bounds.expected_misses, std::min(0.0, by_product)) + kBoundSlack;
  bounds.rest_upper = std::exp(bounds.log_rest_upper) * up;
  bounds.lower = 1.0 - bounds.rest_upper - kComplementSlack;
  bounds.log_upper =
      (std::log(m + 1.0) + std::max(log_q + slack_q, log_s + slack_s)) * down + kLogUpperSlack;
  return bounds;
}

}  // namespace allele::internal
