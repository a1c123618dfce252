#include "calculation/engines/saddle_point.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

namespace allele::internal {

namespace {

// Newton steps and tolerance (in log rho) of the saddle point.
constexpr int kSaddleSteps = 40;
constexpr double kSaddleTolerance = 1e-12;

double mean(double x) { return x / -std::expm1(-x); }  // x / (1 - e^-x)
double spread(double x) {  // x times the derivative of mean
  // x / 2 - x^2 / 12 + ...: below 2^-20 the first term alone is within
  // 2^-21 of it, where the formula would cancel (and underflow for a
  // subnormal x).
  if (x < 0x1p-20) return x / 2.0;
  const double d = -std::expm1(-x);
  return x * (d - x * std::exp(-x)) / (d * d);
}

}  // namespace

Saddle saddle(double alpha, double m, double n, double start_log_radius) {
  const double r = 1.0 - m * alpha;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (!(r > 0.0) || !(n > m + 1.0)) return {kNaN, kNaN};
  // The saddle rho = e^t: g(t) = m mean(alpha rho) + mean(r rho) = n, where
  // g grows with t. As max(1, x) <= mean(x) <= 1 + x and m alpha + r = 1,
  // max(m + 1, rho) <= g <= m + 1 + rho, so rho lies in [n - m - 1, n]:
  // Newton's method in t, kept inside that bracket by halving where a step
  // would leave it.
  double low = std::log(n - m - 1.0), high = std::log(n);
  double t = std::isnan(start_log_radius) ? high : std::clamp(start_log_radius, low, high);
  for (int step = 0; step < kSaddleSteps; ++step) {
    const double rho = std::exp(t);
    const double g = m * mean(alpha * rho) + mean(r * rho);
    const double b = m * spread(alpha * rho) + spread(r * rho);
    (g > n ? high : low) = t;
    double next = t - (g - n) / b;
    if (!(next > low && next < high)) next = 0.5 * (low + high);
    const double change = next - t;
    t = next;
    if (!(std::fabs(change) > kSaddleTolerance)) break;
  }
  const double rho = std::exp(t);
  return {t, m * spread(alpha * rho) + spread(r * rho)};
}

double saddle_log_all_seen(double alpha, double m, double n) {
  const Saddle point = saddle(alpha, m, n);
  if (std::isnan(point.log_radius)) return point.log_radius;
  const double r = 1.0 - m * alpha;
  const double t = point.log_radius;
  const double rho = std::exp(t);
  const double log_f = m * std::log(std::expm1(alpha * rho)) + std::log(std::expm1(r * rho));
  return std::lgamma(n + 1.0) + log_f - n * t - 0.5 * std::log(2.0 * std::numbers::pi * point.spread);
}

}  // namespace allele::internal
