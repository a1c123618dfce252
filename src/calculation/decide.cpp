#include "calculation/decide.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "calculation/contour.h"
#include "calculation/domain.h"
#include "calculation/double_errors.h"
#include "calculation/double_sum.h"
#include "calculation/enclosure.h"
#include "calculation/interval_sum.h"
#include "calculation/miss_bounds.h"

namespace allele::internal {

namespace {

// A fresh precise decision resolves this many bits beyond the smaller of t
// and 1 - t, and beyond the double pass's error bound where it ran.
constexpr double kBitsBeyondLevel = 16;
constexpr double kBitsBeyondDoubles = 8;
// A fresh wide sum first stops with a tail this many bits coarser than the
// resolution: most decisions need no more.
constexpr double kWideCoarseBits = 12;
// A search's kept sums serve probes up to this far from their own size.
constexpr double kMaxKeptDistance = 512;
// A kept wide sum is anchored this far below a size it moves to, so that
// the search's next probes, mostly a size or two either way, are a few
// products from it; it serves sizes up to kWideSteps above its anchor
// without the double pass (further ones pay for their powers like a fresh
// sum, and the double pass may settle them for less). It sums to
// kWideKeptBits beyond a fresh sum's resolution.
constexpr unsigned long kWideBelow = 1;
constexpr unsigned long kWideSteps = 12;
constexpr double kWideKeptBits = 8;
// A search's kept MPFR sum gets these bits to spare for later sizes.
constexpr mpfr_prec_t kKeptSpareBits = 64;
// From this many expected unseen alleles (and at N = k) a probe the double
// pass cannot decide goes to the contour integral before the sums, which
// cancel about 2.9 bits for each (docs/design.md, "How a probe is
// decided").
constexpr double kContourFromUnseen = 32;

ProbeDecision plain(bool above) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  return {above, kNaN, kNaN, 0.0};
}

// The double pass's verdict, with log S and log(1 - S) where its estimate
// knows them to aim by (1 - value rounds once more, by at most 2^-53).
std::optional<ProbeDecision> decide_by_doubles(const Estimate& estimate, const Level& level) {
  const Verdict verdict = compare(estimate, level);
  if (verdict == Verdict::Unknown) return std::nullopt;
  ProbeDecision decision = plain(verdict == Verdict::Above);
  const double value = estimate.value;
  const double error = estimate.error;
  if (error <= kAimAccuracy * value) {
    decision.log_s = std::log(value);
    decision.log_error = 2.0 * error / value;
  }
  if (error + kUnit <= kAimAccuracy * (1.0 - value)) {
    decision.log_rest = std::log1p(-value);
    decision.log_error = std::max(decision.log_error, 2.0 * (error + kUnit) / (1.0 - value));
  }
  return decision;
}

// S > t by a wide sum at n, if it can decide: first with a tail
// 2^coarser_bits coarser, then (after the same terms and more) at the
// resolution itself.
std::optional<ProbeDecision> decide_by_wide(WideSum& sum, double alpha, double n,
                                            double log2_resolution, const Level& level,
                                            double coarser_bits) {
  for (const double coarser : {coarser_bits, 0.0}) {
    Enclosure s(192);
    if (!sum.enclose(static_cast<unsigned long>(n), log2_resolution, s, coarser)) continue;
    const Verdict verdict = decide_enclosure(s, level, alpha, n, false);
    if (verdict != Verdict::Unknown) return decision_from(verdict == Verdict::Above, s);
  }
  return std::nullopt;
}

// S > t by an MPFR sum at its own size, if it can decide.
std::optional<ProbeDecision> decide_by_mpfr(MpfrSum& sum, double alpha, const Level& level) {
  Enclosure s(sum.precision());
  sum.enclose(s);
  const double n = static_cast<double>(sum.n());
  const Verdict verdict =
      decide_enclosure(s, level, alpha, n, sum.precision() >= kMaxPrecisionBits);
  if (verdict == Verdict::Unknown) return std::nullopt;
  return decision_from(verdict == Verdict::Above, s);
}

// The search's kept wide sum, where n lies a few sizes above its anchor.
std::optional<ProbeDecision> decide_by_kept_wide(ProbeCache* cache, double alpha, double n,
                                                 const Level& level) {
  if (cache == nullptr || !cache->wide) return std::nullopt;
  const double anchor = static_cast<double>(cache->wide->n());
  if (!(n >= anchor && n - anchor <= kWideSteps)) return std::nullopt;
  const WideExponents wide;
  const double t = level.approximately();
  const double log2_resolution = std::log2(std::min(t, 1.0 - t)) - kBitsBeyondLevel - kWideKeptBits;
  // The first try stops where a fresh sum's does.
  return decide_by_wide(*cache->wide, alpha, n, log2_resolution, level,
                        kWideCoarseBits + kWideKeptBits);
}

// The search's kept MPFR sum, moved to n where that is near.
std::optional<ProbeDecision> decide_by_kept_mpfr(ProbeCache& cache, double alpha, double n,
                                                 const Level& level) {
  if (std::fabs(n - static_cast<double>(cache.mpfr->n())) > kMaxKeptDistance) return std::nullopt;
  const WideExponents wide;
  cache.mpfr->move_to(static_cast<unsigned long>(n));
  return decide_by_mpfr(*cache.mpfr, alpha, level);
}

// A fresh wide sum at n (or the search's kept one, moved up), where its
// roundings leave room for the resolution.
std::optional<ProbeDecision> decide_by_fresh_wide(double alpha, std::int64_t m, double n,
                                                  const Level& level, const SumScan& scan,
                                                  double log2_resolution, ProbeCache* cache) {
  if (!wide_serves(alpha, scan.log_max_term * std::numbers::log2e, log2_resolution, n,
                   scan.terms)) {
    return std::nullopt;
  }
  const WideExponents wide;
  const auto size = static_cast<unsigned long>(n);
  ProbeCache local;
  ProbeCache& kept = cache != nullptr ? *cache : local;
  WideSum* sum = kept.wide.get();
  if (sum != nullptr && size >= sum->n() &&
      static_cast<double>(size - sum->n()) <= kMaxKeptDistance) {
    if (size - sum->n() > kWideSteps) sum->move_anchor(size - kWideBelow);
  } else {
    kept.wide = std::make_unique<WideSum>(alpha, m, size > kWideBelow ? size - kWideBelow : size,
                                          kMaxKeptDistance);
    sum = kept.wide.get();
    sum->reserve(scan.terms);
  }
  return decide_by_wide(*sum, alpha, n, log2_resolution, level, kWideCoarseBits);
}

// A fresh MPFR sum at n, at the precision the scan calls for and then more
// until it decides; a search keeps it.
ProbeDecision decide_by_fresh_mpfr(double alpha, std::int64_t m, double n, const Level& level,
                                   const SumScan& scan, double log2_resolution,
                                   ProbeCache* cache) {
  mpfr_prec_t p =
      precision_for(scan.log_max_term * std::numbers::log2e, log2_resolution, scan.terms);
  if (cache != nullptr) p += kKeptSpareBits;
  const WideExponents wide;
  return with_rising_precision(
      p, log2_resolution,
      [&](mpfr_prec_t precision, double resolution, bool) -> std::optional<ProbeDecision> {
        auto sum = std::make_unique<MpfrSum>(alpha, m, static_cast<unsigned long>(n), precision,
                                             resolution);
        auto decision = decide_by_mpfr(*sum, alpha, level);
        if (decision && cache != nullptr) cache->mpfr = std::move(sum);
        return decision;
      });
}

// The contour integral's enclosure of 1 - S decides where it settles the
// probe. Below 2^-1100, S lies above every t the levels can hold (1 - t is
// at least 2^-53), without an exact difference of that many bits.
std::optional<ProbeDecision> decide_by_contour(double alpha, std::int64_t m, double n,
                                               const Level& level) {
  AllSeenEnclosure all_seen;
  if (!enclose_all_seen(alpha, m, n, all_seen)) return std::nullopt;
  if (mpfr_sgn(all_seen.high.get()) <= 0) return std::nullopt;
  if (mpfr_get_exp(all_seen.high.get()) < -1100) {
    long exponent = 0;
    const double mantissa = mpfr_get_d_2exp(&exponent, all_seen.high.get(), MPFR_RNDN);
    const double log_rest = std::log(mantissa) + static_cast<double>(exponent) * std::numbers::ln2;
    // log S = log(1 - (1 - S)), within the double range of 0; log(1 - S)
    // from the upper end, within the enclosure's width (below 2^-40).
    return ProbeDecision{true, 0.0, log_rest, 0x1p-30};
  }
  std::optional<Enclosure> s;
  enclose_miss(all_seen, s);
  const Verdict verdict = decide_enclosure(*s, level, alpha, n, false);
  if (verdict == Verdict::Unknown) return std::nullopt;
  return decision_from(verdict == Verdict::Above, *s);
}

// The probabilistic reading: S is a positive probability, and M too; the
// ladder's every step applies, comparing S with t.
ProbeDecision decide_probabilistic(double alpha, std::int64_t m, double n, const Level& level,
                                   ProbeCache* cache) {
  const double e = level.error_level();
  if (e >= 1.0) return plain(false);  // M is a probability
  if (e <= 0.0) return plain(true);   // and a positive one
  const double t = level.approximately();
  // 1. The rigorous bounds.
  const MissBounds bounds = miss_bounds(alpha, static_cast<double>(m), n);
  if (bounds.upper <= level.below()) return plain(false);
  if (bounds.lower > level.above()) return plain(true);
  // 2. A search's kept sums, where the probe is near them.
  if (const auto decision = decide_by_kept_wide(cache, alpha, n, level)) return *decision;
  const bool near_crossing = cache != nullptr && cache->mpfr;
  if (near_crossing) {
    if (const auto decision = decide_by_kept_mpfr(*cache, alpha, n, level)) return *decision;
  }
  // 3. The double pass, unless its error must be too wide (near the
  // crossing, where a kept MPFR sum lives, it only measures the terms);
  // where it must, and the sums would cancel most, the contour integral.
  SumScan scan;
  if (const auto skipped =
          hopeless_for_doubles(alpha, static_cast<double>(m), n, bounds.expected_misses, t)) {
    if ((n == static_cast<double>(m) + 1.0 || bounds.expected_misses >= kContourFromUnseen) &&
        contour_applies(alpha, m, n)) {
      if (const auto decision = decide_by_contour(alpha, m, n, level)) return *decision;
    }
    scan = *skipped;
  } else {
    scan = double_sum(alpha, m, n, t);
    if (scan.estimate && !near_crossing) {
      if (const auto decision = decide_by_doubles(*scan.estimate, level)) return *decision;
    }
  }
  // 4. The precise sums, at a resolution finer than the margin wanted:
  // wide numbers where they serve, then MPFR.
  double log2_resolution = std::log2(std::min(t, 1.0 - t)) - kBitsBeyondLevel;
  if (scan.estimate) {
    log2_resolution =
        std::min(log2_resolution, std::log2(scan.estimate->error) - kBitsBeyondDoubles);
  }
  if (const auto decision =
          decide_by_fresh_wide(alpha, m, n, level, scan, log2_resolution, cache)) {
    return *decision;
  }
  return decide_by_fresh_mpfr(alpha, m, n, level, scan, log2_resolution, cache);
}

}  // namespace

ProbeDecision decide_probe(double alpha, std::int32_t allele_count, double n, const Level& level,
                           ProbeCache* cache) {
  if (level.never_exceeded()) return plain(false);
  const double e = level.error_level();
  const std::int64_t m = static_cast<std::int64_t>(allele_count) - 1;
  // With several loci, e < 1 here: S = 1 (or more) always exceeds t < 1,
  // and S = 0 exceeds it exactly where e < 0, as for one locus.
  switch (region_of(alpha, allele_count, n)) {
    case Region::NoTerms: return plain(0.0 > e);
    case Region::UnknownAlpha: return plain(false);
    case Region::EmptySample: return plain(m == 1 ? one_plus_exceeds(alpha, level) : 1.0 > e);
    case Region::CertainMiss: return plain(1.0 > e);
    case Region::InfiniteAlpha: return plain(true);
    case Region::Probabilistic: return decide_probabilistic(alpha, m, n, level, cache);
    case Region::Outside:
      // Two alleles and alpha < 0: S = (1 + |alpha|)^N + (-|alpha|)^N > 1
      // for N >= 2; else intervals.
      if (m == 1 && alpha < 0.0 && e <= 1.0) return plain(true);
      return plain(exceeds_by_intervals(alpha, m, n, level));
  }
  return plain(false);
}

bool loss_bound_exceeds(double alpha, std::int32_t allele_count, double n, const Level& level) {
  return decide_probe(alpha, allele_count, n, level).above;
}

bool loss_bound_exceeds(double alpha, std::int32_t allele_count, double n, double e) {
  return loss_bound_exceeds(alpha, allele_count, n, Level(e));
}

}  // namespace allele::internal
