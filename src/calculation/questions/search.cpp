#include "calculation/questions/search.h"

#include "calculation/engines/saddle_point.h"
#include "calculation/ladder/ladder.h"
#include "calculation/ladder/regions.h"

namespace allele::internal {

namespace {

// From this many alleles on, 1 - S behaves like exp(-(k - 1)(1 - alpha)^N),
// and the search follows log(-log(1 - S)) for error levels of 1/2 or more.
constexpr std::int32_t kRestModelFromAlleles = 8;
// The search aims by the saddle point where -log(confidence) is at least
// this: there it is close, and the double pass cannot give values.
constexpr double kSaddleFrom = 5.0;
// Nor where the straight model puts the crossing this far beyond the limit:
// the search then ends at the limit whatever it aims at.
constexpr double kSaddleBeyondLimit = 1.1;

}  // namespace

double search_sample_size(double alpha, std::int32_t allele_count, const Level& level,
                          double limit, const AtDecision& at_decision) {
  const double error_level = level.error_level();
  if (bound_never_increases(alpha, allele_count) && error_level > 0.0 && error_level < 1.0) {
    return search_never_increasing(alpha, allele_count, level, limit, at_decision);
  }
  return bisect_sample_size(
      limit,
      [&](double n) {
        const ProbeDecision decision = decide_probe(alpha, allele_count, n, level);
        at_decision(n, decision);
        return decision.above;
      },
      [](double) {});
}

double search_never_increasing(double alpha, std::int32_t allele_count, const Level& level,
                               double limit, const AtDecision& at_decision) {
  KeptSums kept;
  // The level S(N) is compared with: e itself for one locus.
  const double error_level = level.approximately();
  const double m = static_cast<double>(allele_count) - 1.0;
  // The straight model of y: log of the expected number of unseen alleles
  // among the k - 1 of frequency alpha, (k - 1)(1 - alpha)^N, which is
  // about S where S is small and, with many alleles, about -log(1 - S)
  // where 1 - S is small. The search follows -log(1 - S) for error levels
  // from 1/2 up with kRestModelFromAlleles or more, and S otherwise.
  const double log_m = std::log(m);
  const double slope = std::log1p(-alpha);
  const auto straight_model = [&](double n) { return log_m + n * slope; };
  const bool by_rest = error_level >= 0.5 && allele_count >= kRestModelFromAlleles;
  // Where 1 - S at the crossing is small the straight model misses it
  // widely and no double pass gives a value to correct it; the saddle
  // point's log(-log(1 - S)) near the straight model's crossing, as a line
  // through two sizes, aims far closer (docs/design.md, "The search").
  bool by_line = false;
  double line_at = 0.0, line_value = 0.0, line_slope = 0.0;
  const double log_confidence = by_rest ? std::log1p(-error_level) : 0.0;
  const double target = std::log(-log_confidence);
  const double straight = (target - log_m) / slope;
  if (-log_confidence >= kSaddleFrom && std::isfinite(log_confidence) &&
      straight <= limit * kSaddleBeyondLimit) {
    const auto y = [&](double n) { return std::log(-saddle_log_all_seen(alpha, m, n)); };
    const double step = std::max(1.0, std::ceil(1.0 / -slope));
    const double y0 = y(straight);
    line_slope = (y(straight + step) - y0) / step;
    line_at = straight + (target - y0) / line_slope;
    line_value = y(line_at);
    by_line = std::isfinite(line_value) && std::isfinite(line_slope) && line_slope < 0.0;
  }
  const auto model = [&](double n) {
    return by_line ? line_value + line_slope * (n - line_at) : straight_model(n);
  };
  return guided_search(
      limit, error_level, by_rest,
      [&](double n) {
        const ProbeDecision decision = decide_probe(alpha, allele_count, n, level, &kept);
        at_decision(n, decision);
        return decision;
      },
      model);
}

}  // namespace allele::internal
