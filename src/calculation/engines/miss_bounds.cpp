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
  bounds.rest_upper = std::exp(-bounds.expected_misses) * up;
  bounds.lower = 1.0 - bounds.rest_upper - kComplementSlack;
  bounds.log_upper =
      (std::log(m + 1.0) + std::max(log_q + slack_q, log_s + slack_s)) * down + kLogUpperSlack;
  return bounds;
}

}  // namespace allele::internal
