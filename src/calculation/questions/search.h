// The search for the smallest sample size whose bound is not above the
// error level: bisection where the bound may grow with N, and elsewhere an
// aimed search that lands on the crossing in a few probes (docs/design.md,
// "The search").
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>

#include "calculation/engines/level.h"
#include "calculation/ladder/probe.h"

namespace allele::internal {

// Called with each probe and its decision (with the rung that decided),
// in order.
using AtDecision = std::function<void(double n, const ProbeDecision& decision)>;

// The search behind minimal_sample_size: aimed (search_never_increasing)
// where the bound never increases and the error level lies strictly
// between 0 and 1, bisection (bisect_sample_size) otherwise, where every
// probe is settled at once or the bound may grow.
[[nodiscard]] double search_sample_size(double alpha, std::int32_t allele_count,
                                        const Level& level, double limit,
                                        const AtDecision& at_decision);

// Bisection over 0..limit. bound_is_above(N) says whether the bound at N
// is above the error level; at_probe(N) sees each probe first. While the
// width hi - lo is 2 or more every probe lies strictly inside (lo, hi), so
// the width shrinks and the loop ends (after 17 or 18 probes for the limit
// 100000) whatever the decisions are.
template <typename IsAbove, typename AtProbe>
[[nodiscard]] double bisect_sample_size(double limit, IsAbove bound_is_above, AtProbe at_probe) {
  double lo = 0.0;
  double hi = limit;
  for (;;) {
    const double width = hi - lo;
    const double n = std::trunc(hi - width / 2.0);
    at_probe(n);
    const bool above = bound_is_above(n);
    if (width <= 1.0) return above ? n + 1.0 : n;
    (above ? lo : hi) = n;
  }
}

// The aimed search, for an alpha and allele count where the bound never
// increases (bound_never_increases) and an error level in (0, 1): then the
// smallest N from 0 to limit whose bound is not above the error level (or
// limit, when there is none) is the same whichever sizes are probed, and it
// is bisection's answer. It aims at S(N) = t (level.h). A hard probe's
// precise sum is kept for the next.
[[nodiscard]] double search_never_increasing(double alpha, std::int32_t allele_count,
                                             const Level& level, double limit,
                                             const AtDecision& at_decision);

// The aimed search's loop. It follows y = log S, or y = log(-log(1 - S))
// (by_rest), which never increase with N, through a cheap model of it,
// model(n), nearly straight in N, corrected by the values the decisions
// return: by their offset from the model, constant through the last value
// or a straight line through the last two (where their errors leave its
// slope known to a tenth of the model's). The aim is where the corrected
// model reaches the level, by a few secant steps. An aimed probe on the
// same side as the one before is pushed further: once values correct the
// model, from the fourth in a row, by 1, 2, 4, ... sizes; before, by
// kUnvaluedPush, twice that, ... of the sizes over which the model changes
// by 1. Without a value the search aims only until both ends of the
// bracket are found, and then halves it. Each probe lies strictly inside
// the bracket, so the search ends; after kMaxAimedProbes aimed probes it
// only halves.
inline constexpr int kMaxAimedProbes = 16;
inline constexpr int kSecantSteps = 4;
inline constexpr double kUnvaluedPush = 0.05;

template <typename Decide, typename Model>
[[nodiscard]] double guided_search(double limit, double error_level, bool by_rest, Decide decide,
                                   Model model) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double target =
      by_rest ? std::log(-std::log1p(-error_level)) : std::log(error_level);
  struct Point {
    double n = kNaN;
    double offset = kNaN;  // y - model(n)
    double error = 0.0;
  };
  Point older, newer;
  double lo = -1.0;   // the bound is above the error level at lo (or lo is -1)
  double hi = limit;  // the answer is at most hi
  int aimed = 0;
  int same_side = 0;
  bool last_above = false;
  while (hi - lo > 1.0) {
    double n = std::trunc(hi - (hi - lo) / 2.0);
    // Aim once a value corrects the model, or while one end of the bracket
    // is still open; with both ends found and no value, halve.
    const bool open = lo < 0.0 || hi >= limit;
    const bool aiming = aimed < kMaxAimedProbes && (open || !std::isnan(newer.n));
    if (aiming) {
      const double model_slope = std::fabs(model(n + 1.0) - model(n));
      double offset_at = 0.0, offset_slope = 0.0;
      if (!std::isnan(newer.offset)) {
        offset_at = newer.offset;
        // The offset's slope, where it is known to a tenth of the model's.
        if (!std::isnan(older.offset) && older.n != newer.n &&
            (newer.error + older.error) / std::fabs(newer.n - older.n) <= 0.1 * model_slope) {
          offset_slope = (newer.offset - older.offset) / (newer.n - older.n);
        }
      }
      const auto excess = [&](double size) {
        const double offset =
            std::isnan(newer.n) ? 0.0 : offset_at + offset_slope * (size - newer.n);
        return model(size) + offset - target;
      };
      // Where the corrected model reaches the level: secant steps from the
      // bracket's middle and a size beside it, kept inside the bracket.
      const double first = lo + 1.0, last = hi - 1.0;
      double a = n, b = std::min(n + 1.0, last);
      double fa = excess(a), fb = excess(b);
      for (int step = 0; step < kSecantSteps && fa != fb && std::isfinite(fa) && std::isfinite(fb);
           ++step) {
        const double c = std::clamp(b - fb * (b - a) / (fb - fa), first, last);
        a = b;
        fa = fb;
        b = c;
        fb = excess(b);
      }
      double aim = std::isfinite(b) ? std::ceil(b) : n;
      // Pushes: where the last value is recent the aim is close and misses
      // by a size or so; without a value, by as much as the model misses,
      // so the push starts at a twentieth of the sizes over which the model
      // changes by 1.
      const double push =
          !std::isnan(newer.n)
              ? (same_side > 2 ? std::ldexp(1.0, std::min(same_side - 3, 40)) : 0.0)
              : (same_side > 0 ? std::ldexp(kUnvaluedPush / model_slope, std::min(same_side - 1, 40))
                               : 0.0);
      if (std::isfinite(push)) aim += (last_above ? 1.0 : -1.0) * std::ceil(push);
      n = std::clamp(aim, lo + 1.0, hi - 1.0);
      ++aimed;
    }
    const ProbeDecision decision = decide(n);
    same_side = (aiming && decision.above == last_above) ? same_side + 1 : 0;
    last_above = decision.above;
    (decision.above ? lo : hi) = n;
    // |d log(-x)| = |dx| / |x|: the error of log(-log(1 - S)).
    const double y = by_rest ? std::log(-decision.log_rest) : decision.log_s;
    const double error =
        by_rest ? decision.log_error / std::fabs(decision.log_rest) : decision.log_error;
    const double offset = y - model(n);
    if (std::isfinite(offset) && std::isfinite(error)) {
      older = newer;
      newer = Point{n, offset, error};
    }
  }
  return hi;
}

}  // namespace allele::internal
