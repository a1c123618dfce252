// Inside the calculation: the pieces the public functions are built from,
// exposed for the tests and the benchmark only. Front ends use
// sample_size.h.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <vector>

#include "calculation/sample_size.h"

namespace allele::internal {

// The bisection behind minimal_sample_size where the bound may grow with N
// (see guided_search for the rest), over 0..limit.
// bound_is_above(N) says whether the bound at N is above the error level;
// at_probe(N) sees each probe first. While the width hi - lo is 2 or more
// every probe lies strictly inside (lo, hi), so the width shrinks and the
// loop ends (after 17 or 18 probes for the limit 100000) whatever the
// decisions are.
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

// One probe's decision, with log S(N) and log(1 - S(N)) where the
// evaluation that made it knows them to within log_error each (NaN
// otherwise).
struct ProbeDecision {
  bool above;
  double log_s;
  double log_rest;
  double log_error;
};

// loss_bound_exceeds, with the values its evaluation learnt.
[[nodiscard]] ProbeDecision decide_probe(double alpha, std::int32_t allele_count, double n,
                                         double error_level);

// True where S(N) never increases with N: 0 < alpha and
// (allele_count - 1) * alpha <= 1, exactly (S(N) is then the probability
// that N draws miss an allele, for N >= 1, and S(0) >= 1).
[[nodiscard]] bool bound_never_increases(double alpha, std::int32_t allele_count);

// The search behind minimal_sample_size where the bound never increases:
// then the smallest N from 0 to limit whose bound is not above the error
// level (or limit, when there is none) is the same whichever sizes are
// probed, and it is bisection's answer.
//
// Probes aim at the size where the bound crosses the error level. The
// search follows y = log S, or y = log(-log(1 - S)) (by_rest), which never
// increase with N, through a cheap model of it, model(n), nearly straight
// in N, corrected by the values the decisions return: by their offset
// from the model, constant through the last value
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
  const double target =
      by_rest ? std::log(-std::log1p(-error_level)) : std::log(error_level);
  struct Point {
    double n = std::nan("");
    double offset = std::nan("");  // y - model(n)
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

// guided_search with the decisions of decide_probe, for an allele count and
// alpha where the bound never increases; a hard probe's precise sum is kept
// for the next. at_decision sees each probe and its decision.
[[nodiscard]] double search_never_increasing(
    double alpha, std::int32_t allele_count, double error_level, double limit,
    const std::function<void(double n, bool above)>& at_decision);

// The sizes minimal_sample_size probes for the limit 100000, in order, with
// the decisions the search made at them.
struct Probe {
  double n;
  bool above;
};
[[nodiscard]] std::vector<Probe> sample_size_decisions(double alpha, double error_level,
                                                       std::int32_t allele_count);

// The sizes alone.
[[nodiscard]] std::vector<double> sample_size_probes(double alpha, double error_level,
                                                     std::int32_t allele_count);

// True when the exact S(N) > error_level; a tie, and a NaN error_level,
// count as not above. N is a whole number from 0 to 2^32. alpha is finite,
// or the allele count is at most 2 (an infinite alpha then gives
// S = +infinity for N >= 2, its limit). NaN alpha counts as not above.
[[nodiscard]] bool loss_bound_exceeds(double alpha, std::int32_t allele_count, double n,
                                      double error_level);

// The textbook double arithmetic, kept as the reference the exact
// decisions replaced (the benchmark times both).
//
// S(N) evaluated term by term exactly in the order of the formula: k - 1
// terms, each with its own binomial_coefficient, pow(1 - i * alpha, N) and
// tail product. It overflows (NaN) for k > 1030 and cancels badly at low
// confidences; it costs about k^2 / 4 + k * N operations.
[[nodiscard]] double loss_bound(double alpha, std::int32_t allele_count, double n);

// C(k - 1, i) as a product of rounded quotients, for 1 <= i <= k - 1; the
// result need not be a whole number (k = 20, i = 5 gives
// 11627.999999999998) and is +infinity for the middle i once k > 1030.
[[nodiscard]] double binomial_coefficient(std::int32_t k, std::int32_t i);

}  // namespace allele::internal
