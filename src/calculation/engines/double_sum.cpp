#include "calculation/engines/double_sum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "calculation/arithmetic/double_errors.h"
#include "calculation/engines/saddle_point.h"
#include "calculation/engines/tail_bound.h"

namespace allele::internal {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// The sum stops once its tail is below this fraction of its scale.
constexpr double kTruncation = 0x1p-70;
// A term whose log is known only to this absolute error is not summed: the
// sum could not decide anything the precise sums cannot.
constexpr double kMaxLogError = 1e-3;
// From an error d <= kMaxLogError in a log to the relative error of its
// exp: e^d - 1 <= d (1 + d) <= 1.001 d.
constexpr double kLogToRelative = 1.001;
// The terms summed lie within kMaxLogError * kLogToRelative + kLibm of
// their values, relatively, and the sum of two parts rounds once more.
constexpr TailRule kTail = tail_rule(kMaxLogError * kLogToRelative + kLibm + 2 * kUnit);
// Absolute floor on the tail, for terms computed in the subnormal range.
constexpr double kTailFloor = 0x1p-1020;
// Rounding of x / (1 - x) in the error of log1p(-x), computed in doubles.
constexpr double kRatioRounding = 1.01;
// Absolute error of a term computed in the subnormal range.
constexpr double kTermFloor = 0x1p-1021;
// Below this log a value lies below 2^-1075; kLogSlack covers the
// roundings of a log computed from a few libm results (far above them).
constexpr double kLogBelowDoubles = -745.2;
constexpr double kLogSlack = 0x1p-40;
// Recursive summation of n terms errs by at most (n - 1) u times the sum of
// their magnitudes, to first order; n + 2 and this factor cover the rest.
constexpr double kSummationSlack = 1.01;

// compare(): the error bound's own rounding is far below this fraction of it.
constexpr double kErrorBoundRounding = 0x1p-20;
// compare(): the two roundings of value -/+ error, relative to the value.
constexpr double kComparisonRounding = 4 * kUnit;
// compare(): absolute floor for results in the subnormal range.
constexpr double kSubnormalFloor = 0x1p-1060;

}  // namespace

SumScan double_sum(double alpha, std::int64_t m, double n, double scale) {
  SumScan scan;
  // The v-parts together are at most sum_i C(m, i) i alpha (m alpha)^(N - 1)
  // = 2^(m - 1) (m alpha)^N. Where that lies below the double range (alpha
  // far below 1 / m, N large) they are left out, with that bound, below
  // 2^-1021, as their error: their logs would carry errors of N times
  // their size's, and stop the pass for nothing.
  const auto md = static_cast<double>(m);
  const double log_all_v = (md - 1.0) * std::numbers::ln2 + n * std::log(md * alpha);
  const bool without_v =
      log_all_v + (std::fabs(log_all_v) + n + md) * kLogSlack < kLogBelowDoubles;
  double log_c = 0.0;  // log C(m, i)
  double log_c_error = 0.0;
  double sum = 0.0;
  double magnitude = 0.0;  // sum of |terms| added
  double term_error = 0.0;
  double previous_t = kInf;
  double previous_v = kInf;
  std::int64_t added = 0;
  for (std::int64_t i = 1; i <= m; ++i) {
    const double log_ratio = std::log(static_cast<double>(m - i + 1) / static_cast<double>(i));
    log_c += log_ratio;  // C(m, i) = C(m, i - 1) * (m - i + 1) / i
    log_c_error += kUnit + kLibm * std::fabs(log_ratio) + kUnit * std::fabs(log_c);
    const double x = static_cast<double>(i) * alpha;  // i * alpha, relative error <= u
    if (x >= 1.0) return scan;                        // 1 - i * alpha may be 0: leave it
    const bool x_exact = std::fma(static_cast<double>(i), alpha, -x) == 0.0;
    const double log_base = std::log1p(-x);
    const double log_base_error =
        (x_exact ? 0.0 : kUnit * x / (1.0 - x) * kRatioRounding) + kLibm * std::fabs(log_base);
    const double n_log_base = n * log_base;
    const double log_t = log_c + n_log_base;
    const double log_t_error = log_c_error + n * log_base_error +
                               kUnit * (std::fabs(n_log_base) + std::fabs(log_t));

    double log_v = -kInf;
    double log_v_error = 0.0;
    if (!without_v) {
      const double w = alpha * static_cast<double>(m + 1 - i);
      const double log_w = std::log(w);
      const double log_x = std::log(x);
      const double head = log_c + log_x;
      const double tail_power = (n - 1.0) * log_w;
      log_v = head + tail_power;
      log_v_error = log_c_error + ((x_exact ? 0.0 : kUnit) + kLibm * std::fabs(log_x)) +
                    (n - 1.0) * (kUnit + kLibm * std::fabs(log_w)) +
                    kUnit * (std::fabs(tail_power) + std::fabs(head) + std::fabs(log_v));
    }

    scan.log_max_term = std::max({scan.log_max_term, log_t, log_v});
    scan.terms = i;
    if (!(log_t_error < kMaxLogError && log_v_error < kMaxLogError)) return scan;
    const double t = std::exp(log_t);
    const double v = std::exp(log_v);
    const double t_relative = log_t_error * kLogToRelative + kLibm;
    const double v_relative = log_v_error * kLogToRelative + kLibm;

    if (i > 1 && t <= kTail.fall_ratio * previous_t && v <= kTail.fall_ratio * previous_v) {
      const double tail = kTail.tail_factor * (t + v) + kTailFloor;
      // Terms that have fallen out of the double range add nothing but
      // their floors: the tail's bound, once, is the smaller error then,
      // where the sum itself lies near the bottom of the range.
      if (tail <= kTruncation * scale || t + v == 0.0) {
        term_error += tail;
        break;
      }
    }
    sum += (i % 2 == 1) ? (t + v) : -(t + v);
    magnitude += t + v;
    term_error += t * t_relative + v * v_relative + kTermFloor;
    previous_t = t;
    previous_v = v;
    if (i == 1) scale = std::max(scale, t + v);
    ++added;
  }
  const double sum_error = static_cast<double>(added + 2) * kUnit * kSummationSlack * magnitude;
  if (without_v) term_error += kTermFloor;  // the v-parts left out
  scan.estimate = Estimate{sum, term_error + sum_error};
  return scan;
}

Verdict compare(const Estimate& estimate, const Level& level) {
  const double widened = estimate.error * (1.0 + kErrorBoundRounding) +
                         std::fabs(estimate.value) * kComparisonRounding + kSubnormalFloor;
  if (estimate.value - widened > level.above()) return Verdict::Above;
  if (estimate.value + widened <= level.below()) return Verdict::NotAbove;
  return Verdict::Unknown;
}

namespace {

// The pass's terms come from logs of size about n alpha lambda at the
// largest term (the log of its power), so their relative errors are about
// kLibm times that, and that term is about e^lambda / sqrt(2 pi lambda):
// the error is predicted as their product, taken kPredictionSlack lower
// (the prediction's spread is in docs/performance.md).
constexpr double kHopelessLambda = 12.0;    // below this the pass mostly decides
constexpr double kHopelessMarginLog = 1.0;  // a factor of e
constexpr double kPredictionSlack = 2.0;    // e^-2
// The saddle point's 1 - S is taken no closer to the error level than this
// fraction of 1 - e, for its own error.
constexpr double kSaddleErrorFloor = 0.01;

}  // namespace

std::optional<SumScan> hopeless_for_doubles(double alpha, double m, double n, double lambda,
                                            double t) {
  if (!(lambda > kHopelessLambda) || !(t < 1.0)) return std::nullopt;
  const double log_double_error = lambda - 0.5 * std::log(2.0 * std::numbers::pi * lambda) +
                                  std::log(kUnit + kLibm * n * alpha * lambda) -
                                  kPredictionSlack;
  // The distance to decide is at most the larger of 1 - S (at most
  // e^-lambda) and 1 - t; where that does not show the pass hopeless, the
  // saddle point's 1 - S near the crossing may.
  const double rest = 1.0 - t;
  double log_distance = std::max(-lambda, std::log(rest));
  if (!(log_double_error > log_distance + kHopelessMarginLog)) {
    const double all_seen = std::exp(saddle_log_all_seen(alpha, m, n));
    log_distance = std::log(std::max(std::fabs(all_seen - rest), kSaddleErrorFloor * rest));
    if (!(log_double_error > log_distance + kHopelessMarginLog)) return std::nullopt;
  }
  // The terms fall like lambda^i / i! from the largest, about e^lambda.
  SumScan scan;
  scan.log_max_term = lambda;
  scan.terms =
      static_cast<std::int64_t>(std::ceil(std::numbers::e * std::numbers::e * lambda)) + 16;
  return scan;
}

}  // namespace allele::internal
