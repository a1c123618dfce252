#include "calculation/engines/saddle_point.h"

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
  const double d = -std::expm1(-x);
  return x * (d - x * std::exp(-x)) / (d * d);
}

}  // namespace

Saddle saddle(double alpha, double m, double n, double start_log_radius) {
  const double r = 1.0 - m * alpha;
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  if (!(r > 0.0) || !(n > m + 1.0)) return {kNaN, kNaN};
  // The saddle rho = e^t: m mean(alpha rho) + mean(r rho) = n, by Newton's
  // method in t (the left side grows with t, and is convex enough that a
  // few steps from the many-alleles guess settle it).
  double t = std::isnan(start_log_radius) ? std::log(n / (m * alpha)) : start_log_radius;
  for (int step = 0; step < kSaddleSteps; ++step) {
    const double rho = std::exp(t);
    const double g = m * mean(alpha * rho) + mean(r * rho);
    const double b = m * spread(alpha * rho) + spread(r * rho);
    const double change = (g - n) / b;
    t -= change;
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
