#include "calculation/ladder/ladder.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>

#include "calculation/arithmetic/double_errors.h"
#include "calculation/arithmetic/mpfr_values.h"
#include "calculation/engines/contour.h"
#include "calculation/engines/double_sum.h"
#include "calculation/engines/enclosure.h"
#include "calculation/engines/interval_sum.h"
#include "calculation/engines/miss_bounds.h"
#include "calculation/engines/mpfr_sum.h"
#include "calculation/engines/wide_sum.h"
#include "calculation/ladder/regions.h"

namespace allele::internal {

struct KeptSums::Sums {
  std::unique_ptr<WideSum> wide;
  std::unique_ptr<MpfrSum> mpfr;
  ContourNodes contour;
  long summed = 0;  // a curve's sizes that came to a precise sum so far
};

KeptSums::KeptSums() : sums_(std::make_unique<Sums>()) {}
KeptSums::~KeptSums() = default;
KeptSums::KeptSums(KeptSums&&) noexcept = default;
KeptSums& KeptSums::operator=(KeptSums&&) noexcept = default;

const char* rung_name(Rung rung) {
  switch (rung) {
    case Rung::ClosedForm: return "closed form";
    case Rung::Bounds: return "bounds";
    case Rung::KeptSum: return "kept sum";
    case Rung::DoublePass: return "double pass";
    case Rung::Contour: return "contour integral";
    case Rung::WideSum: return "wide sum";
    case Rung::MpfrSum: return "MPFR sum";
    case Rung::Intervals: return "intervals";
  }
  return "?";
}

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Rung 5 serves at N = k and where the bounds put 1 - S below e^-from, the
// question's threshold (rungs.h); below alpha 2^-900, where the contour
// integral does not apply, two alleles take 1 - S's own series.
bool contour_serves(double alpha, std::int64_t m, double n, const MissBounds& bounds,
                    double from) {
  if (m == 1 && alpha < 0x1p-900) return true;
  if (!contour_applies(alpha, m, n)) return false;
  if (n == static_cast<double>(m) + 1.0) return true;
  return bounds.log_rest_upper <= -from;
}

// Rung 5's enclosure of 1 - S: the contour integral, or for two alleles
// with alpha below 2^-900 the series.
bool enclose_rest(double alpha, std::int64_t m, double n, AllSeenEnclosure& all_seen,
                  ContourNodes* keep) {
  if (m == 1 && alpha < 0x1p-900) return enclose_all_seen_tiny_alpha(alpha, m, n, all_seen);
  return enclose_all_seen(alpha, m, n, all_seen, keep);
}

// log x for x > 0, to about 2^-50 relative: enough to aim with, and far
// cheaper than mpfr_log.
double rough_log(mpfr_srcptr x) {
  long exponent = 0;
  const double mantissa = mpfr_get_d_2exp(&exponent, x, MPFR_RNDN);
  return std::log(mantissa) + static_cast<double>(exponent) * std::numbers::ln2;
}

// The relative width of [low, high] as a double rounded up, for low > 0.
double relative_width(mpfr_srcptr low, mpfr_srcptr high) {
  Mpfr width(64);
  mpfr_sub(width, high, low, MPFR_RNDU);
  mpfr_div(width, width.get(), low, MPFR_RNDU);
  return mpfr_get_d(width.get(), MPFR_RNDU);
}

// ---------------------------------------------------------------------------
// The probe: S(N) > t.

// How the probe's precise sums are set; they change what a probe costs,
// never what it decides.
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

class ProbeQuestion {
 public:
  using Outcome = ProbeDecision;

  ProbeQuestion(const Level& level, KeptSums* kept) : level_(level), kept_(kept) {}

  static Outcome plain(bool above, Rung rung) { return {above, kNaN, kNaN, 0.0, rung, 0}; }

  // Rung 1 outside the reading's own sums: the closed forms.
  Outcome closed_form(Region region, double alpha, std::int64_t m) const {
    const double e = level_.error_level();
    // With several loci, e < 1 here: S = 1 (or more) always exceeds t < 1,
    // and S = 0 exceeds it exactly where e < 0, as for one locus.
    switch (region) {
      case Region::NoTerms: return plain(0.0 > e, Rung::ClosedForm);
      case Region::EmptySample:
        return plain(m == 1 ? one_plus_exceeds(alpha) : 1.0 > e, Rung::ClosedForm);
      case Region::CertainMiss: return plain(1.0 > e, Rung::ClosedForm);
      case Region::InfiniteAlpha: return plain(true, Rung::ClosedForm);
      default: return plain(false, Rung::ClosedForm);  // alpha NaN
    }
  }

  // Two alleles and alpha < 0: S = (1 + |alpha|)^N + (-|alpha|)^N > 1 for
  // N >= 2, so above wherever e <= 1.
  std::optional<Outcome> outside_by_closed_form(double alpha, std::int64_t m) const {
    if (m == 1 && alpha < 0.0 && level_.error_level() <= 1.0) return plain(true, Rung::ClosedForm);
    return std::nullopt;
  }

  // In the reading M is a probability, and a positive one.
  std::optional<Outcome> by_level() const {
    const double e = level_.error_level();
    if (e >= 1.0) return plain(false, Rung::ClosedForm);
    if (e <= 0.0) return plain(true, Rung::ClosedForm);
    return std::nullopt;
  }

  std::optional<Outcome> by_bounds(const MissBounds& bounds) const {
    if (bounds.upper <= level_.below()) return plain(false, Rung::Bounds);
    if (bounds.lower > level_.above()) return plain(true, Rung::Bounds);
    // 1 - S below 1 - t: for t >= 1/2 the difference 1 - above() is exact,
    // where the lower bound's own rounding (2^-50) hides it.
    const double above = level_.above();
    if (above >= 0.5 && bounds.rest_upper < 1.0 - above) return plain(true, Rung::Bounds);
    return std::nullopt;
  }

  // The search's kept wide sum, where n lies a few sizes above its anchor;
  // its kept MPFR sum, moved to n where that is near.
  std::optional<Outcome> by_kept(double alpha, double n) {
    if (kept_ == nullptr) return std::nullopt;
    KeptSums::Sums& sums = kept_->sums();
    if (sums.wide) {
      const double anchor = static_cast<double>(sums.wide->n());
      if (n >= anchor && n - anchor <= kWideSteps) {
        // The first try stops where a fresh sum's does.
        if (auto decision = by_wide(*sums.wide, alpha, n,
                                    level_resolution() - kWideKeptBits,
                                    kWideCoarseBits + kWideKeptBits, Rung::KeptSum)) {
          return decision;
        }
      }
    }
    near_crossing_ = static_cast<bool>(sums.mpfr);
    if (sums.mpfr &&
        std::fabs(n - static_cast<double>(sums.mpfr->n())) <= kMaxKeptDistance) {
      sums.mpfr->move_to(static_cast<unsigned long>(n));
      return by_mpfr(*sums.mpfr, alpha, Rung::KeptSum);
    }
    return std::nullopt;
  }

  // The double pass, unless its error must be too wide (then a scan made
  // up for the precise sums instead); near the crossing, where a kept MPFR
  // sum lives, it only measures the terms for them.
  std::optional<Outcome> by_double_pass(double alpha, std::int64_t m, double n,
                                        const MissBounds& bounds) {
    const double t = level_.approximately();
    if (auto skipped =
            hopeless_for_doubles(alpha, static_cast<double>(m), n, bounds.expected_misses, t)) {
      scan_ = *skipped;
      return std::nullopt;
    }
    scan_ = double_sum(alpha, m, n, t);
    if (!scan_.estimate || near_crossing_) return std::nullopt;
    return by_doubles(*scan_.estimate);
  }

  std::optional<Outcome> by_contour(const AllSeenEnclosure& all_seen, double alpha, double n) {
    std::optional<Enclosure> s;
    enclose_miss(all_seen, s);
    auto decision = settle(*s, alpha, n, Rung::Contour);
    // log(1 - S) to aim by straight from the enclosure of 1 - S, also
    // where S's enclosure is only [1 - 2^-1075, 1].
    if (decision && std::isnan(decision->log_rest) &&
        relative_width(all_seen.low.get(), all_seen.high.get()) <= kAimAccuracy &&
        mpfr_sgn(all_seen.low.get()) > 0) {
      decision->log_rest = rough_log(all_seen.low.get());
      decision->log_error = std::max(decision->log_error, 2.0 * kAimAccuracy);
    }
    return decision;
  }

  static double contour_from(std::int64_t m) {
    return m >= kContourManyAlleles ? kProbeContourFromRestMany : kProbeContourFromRest;
  }

  // A search keeps its contour integral's nodes for its next probes.
  ContourNodes* contour_nodes() const { return kept_ != nullptr ? &kept_->sums().contour : nullptr; }

  const SumScan& scan(double, std::int64_t, double) const { return scan_; }

  // A precise decision resolves the smaller of t and 1 - t to 16 bits, and
  // the double pass's error bound, where it ran, to 8.
  double log2_resolution(const SumScan& scan, const MissBounds&) const {
    double resolution = level_resolution();
    if (scan.estimate) {
      resolution = std::min(resolution, std::log2(scan.estimate->error) - kBitsBeyondDoubles);
    }
    return resolution;
  }

  // A fresh wide sum at n (or the search's kept one, moved up), where its
  // roundings leave room for the resolution.
  std::optional<Outcome> by_wide_sum(double alpha, std::int64_t m, double n, const SumScan& scan,
                                     double log2_resolution) {
    if (!wide_serves(alpha, scan.log_max_term * std::numbers::log2e, log2_resolution, n,
                     scan.terms)) {
      return std::nullopt;
    }
    const auto size = static_cast<unsigned long>(n);
    KeptSums local;
    KeptSums::Sums& kept = (kept_ != nullptr ? *kept_ : local).sums();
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
    return by_wide(*sum, alpha, n, log2_resolution, kWideCoarseBits, Rung::WideSum);
  }

  // A fresh MPFR sum at n, at the precision the scan calls for and then
  // more until it decides; a search keeps it.
  std::optional<Outcome> by_mpfr_sum(double alpha, std::int64_t m, double n, const SumScan& scan,
                                     double log2_resolution) {
    mpfr_prec_t p =
        precision_for(scan.log_max_term * std::numbers::log2e, log2_resolution, scan.terms);
    if (kept_ != nullptr) p += kKeptSpareBits;
    return with_rising_precision(
        p, log2_resolution, [&](mpfr_prec_t precision, double resolution) -> std::optional<Outcome> {
          auto sum = std::make_unique<MpfrSum>(alpha, m, static_cast<unsigned long>(n), precision,
                                               resolution);
          auto decision = by_mpfr(*sum, alpha, Rung::MpfrSum);
          if (decision && kept_ != nullptr) kept_->sums().mpfr = std::move(sum);
          return decision;
        });
  }

  std::optional<Outcome> settle(const Enclosure& s, double alpha, double n, Rung rung) const {
    const Verdict verdict = decide_enclosure(s, level_, alpha, n);
    if (verdict == Verdict::Unknown) return std::nullopt;
    Outcome decision = decision_from(verdict == Verdict::Above, s, rung);
    decision.bits = mpfr_get_prec(s.low.get());
    return decision;
  }

  [[noreturn]] void undecided(double alpha, std::int64_t m, double n) const {
    throw UndecidedError(alpha, static_cast<std::int32_t>(m + 1), n, level_.error_level(),
                         level_.loci());
  }

 private:
  double level_resolution() const {
    const double t = level_.approximately();
    return std::log2(std::min(t, 1.0 - t)) - kBitsBeyondLevel;
  }

  // 1 + alpha > t, exactly (S(0) with two alleles); a tie counts as not
  // above.
  bool one_plus_exceeds(double alpha) const {
    Mpfr sum(kExactDoubleBits);
    mpfr_set_d(sum, alpha, MPFR_RNDN);
    mpfr_add_ui(sum, sum, 1, MPFR_RNDN);  // exact
    return level_.exceeded_by(sum, kMaxExactBits).value_or(false);
  }

  // The double pass's verdict, with log S and log(1 - S) where its estimate
  // knows them to aim by (1 - value rounds once more, by at most 2^-53).
  std::optional<Outcome> by_doubles(const Estimate& estimate) const {
    const Verdict verdict = compare(estimate, level_);
    if (verdict == Verdict::Unknown) return std::nullopt;
    Outcome decision = plain(verdict == Verdict::Above, Rung::DoublePass);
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
  std::optional<Outcome> by_wide(WideSum& sum, double alpha, double n, double log2_resolution,
                                 double coarser_bits, Rung rung) const {
    for (const double coarser : {coarser_bits, 0.0}) {
      Enclosure s(192);
      if (!sum.enclose(static_cast<unsigned long>(n), log2_resolution, s, coarser)) continue;
      if (auto decision = settle(s, alpha, n, rung)) return decision;
    }
    return std::nullopt;
  }

  // S > t by an MPFR sum at its own size, if it can decide.
  std::optional<Outcome> by_mpfr(MpfrSum& sum, double alpha, Rung rung) const {
    Enclosure s(sum.precision());
    sum.enclose(s);
    return settle(s, alpha, static_cast<double>(sum.n()), rung);
  }

  // The decision `above`, with log S and log(1 - S) where the enclosure
  // knows them well enough to aim by (to 1% relative).
  static Outcome decision_from(bool above, const Enclosure& s, Rung rung) {
    Outcome decision = plain(above, rung);
    Mpfr rest(mpfr_get_prec(s.high.get()));
    mpfr_ui_sub(rest, 1, s.high.get(), MPFR_RNDD);
    // |log x - log y| <= 2 |x - y| / x when |x - y| <= x / 100.
    if (mpfr_sgn(s.low.get()) > 0) {
      const double spread = relative_width(s.low.get(), s.high.get());
      if (spread <= kAimAccuracy) {
        decision.log_error = 2.0 * spread;
        decision.log_s = rough_log(s.low.get());
      }
    }
    if (mpfr_sgn(rest.get()) > 0) {
      Mpfr width(64), relative(64);
      mpfr_sub(width, s.high.get(), s.low.get(), MPFR_RNDU);
      mpfr_div(relative, width.get(), rest.get(), MPFR_RNDU);
      const double spread = mpfr_get_d(relative.get(), MPFR_RNDU);
      if (spread <= kAimAccuracy) {
        decision.log_error = std::max(decision.log_error, 2.0 * spread);
        decision.log_rest = rough_log(rest.get());
      }
    }
    return decision;
  }

  const Level& level_;
  KeptSums* kept_;
  bool near_crossing_ = false;
  SumScan scan_;
};

// ---------------------------------------------------------------------------
// The value: M = 1 - (1 - min(S, 1))^L and 1 - M, each the nearest double.

// Below 2^-1075 (about e^-745.13) a value rounds to 0.
constexpr double kLogRoundsToZero = -745.2;
// Bits by which the first precision of a value resolves beyond the smaller
// of S and 1 - S: a rounding then stays undecided only for values within
// 2^-(72 - 53) of a midpoint between two doubles.
constexpr double kBitsBeyondValue = 72;
// Extra bits beyond the largest term's size over the resolution wanted
// (as precision_for adds), for the test below of a sum's excess bits.
constexpr double kPrecisionGuardBits = 8;
// A curve's MPFR sum is made with these bits beyond what its first size
// needs, so that the roundings of many steps and the shrinking of S or
// 1 - S along the curve leave it enough.
constexpr mpfr_prec_t kCurveSpareBits = 64;
// A curve's MPFR sum serves sizes up to this far beyond its own.
constexpr double kMaxCurveSteps = 1 << 16;

constexpr LossBoundValue kCertainMiss{1.0, 0.0};
constexpr LossBoundValue kNoMiss{0.0, 1.0};

class ValueQuestion {
 public:
  using Outcome = ValueOutcome;

  ValueQuestion(double loci, KeptSums* kept) : loci_(loci), kept_(kept) {}

  Outcome closed_form(Region region, double alpha, std::int64_t m) const {
    switch (region) {
      case Region::NoTerms: return {kNoMiss, Rung::ClosedForm};
      case Region::UnknownAlpha: return {{kNaN, kNaN}, Rung::ClosedForm};
      case Region::EmptySample: return {empty_sample(alpha, m), Rung::ClosedForm};
      default: return {kCertainMiss, Rung::ClosedForm};
    }
  }

  // Two alleles outside the reading (alpha < 0 or above 1): S > 1.
  std::optional<Outcome> outside_by_closed_form(double, std::int64_t m) const {
    if (m == 1) return Outcome{kCertainMiss, Rung::ClosedForm};
    return std::nullopt;
  }

  static std::optional<Outcome> by_level() { return std::nullopt; }

  // Zero or one where M or 1 - M lies below 2^-1075 (M <= L S,
  // 1 - M = (1 - S)^L).
  std::optional<Outcome> by_bounds(const MissBounds& bounds) const {
    if (bounds.log_upper + std::log(loci_) < kLogRoundsToZero) return Outcome{kNoMiss, Rung::Bounds};
    if (bounds.log_rest_upper * loci_ < kLogRoundsToZero) {
      return Outcome{kCertainMiss, Rung::Bounds};
    }
    return std::nullopt;
  }

  // A curve's carried sum, moved to n (not below its own size, and near),
  // and rounded there; dropped where it has more than twice the bits n
  // needs (the next size then gets a fresh one at its own precision,
  // cheaper to move).
  std::optional<Outcome> by_kept(double alpha, double n) {
    if (kept_ == nullptr) return std::nullopt;
    KeptSums::Sums& sums = kept_->sums();
    if (!sums.mpfr || n < static_cast<double>(sums.mpfr->n()) ||
        n - static_cast<double>(sums.mpfr->n()) > kMaxCurveSteps) {
      return std::nullopt;
    }
    MpfrSum& sum = *sums.mpfr;
    sum.move_to(static_cast<unsigned long>(n));
    Enclosure s(sum.precision());
    sum.enclose(s);
    const auto value = settle(s, alpha, n, Rung::KeptSum);
    if (value) {
      const double smaller = std::min(value->value.miss_probability, value->value.confidence);
      const double needed = sum.magnitude_log2() -
                            std::max(std::log2(smaller), kLogRoundsToZero * std::numbers::log2e) +
                            kBitsBeyondValue +
                            std::log2(static_cast<double>(sum.terms_used()) + 2.0) +
                            kPrecisionGuardBits;
      if (static_cast<double>(sum.precision()) > 2.0 * needed + kCurveSpareBits) sums.mpfr.reset();
    }
    return value;
  }

  // The double pass cannot give a correctly rounded value; its scan only
  // sizes the precise sums (below).
  static std::optional<Outcome> by_double_pass(double, std::int64_t, double, const MissBounds&) {
    return std::nullopt;
  }

  std::optional<Outcome> by_contour(const AllSeenEnclosure& all_seen, double alpha, double n) {
    std::optional<Enclosure> s;
    enclose_miss(all_seen, s);
    return settle(*s, alpha, n, Rung::Contour);
  }

  static double contour_from(std::int64_t m) {
    return m >= kContourManyAlleles ? kValueContourFromRestMany : kValueContourFromRest;
  }

  // A curve keeps its contour integral's nodes for its next sizes.
  ContourNodes* contour_nodes() const { return kept_ != nullptr ? &kept_->sums().contour : nullptr; }

  SumScan scan(double alpha, std::int64_t m, double n) const { return double_sum(alpha, m, n, 0.0); }

  // A resolution 72 bits finer than the smaller of S and 1 - S (for L loci,
  // of M and 1 - S, over L), their sizes from the double pass where it
  // knows them to a factor of two, else from the bounds (upper bounds, so
  // perhaps too large: the precision then rises).
  double log2_resolution(const SumScan& scan, const MissBounds& bounds) const {
    double log_s = bounds.log_upper;
    double log_rest = bounds.log_rest_upper;
    if (scan.estimate) {
      const double s = scan.estimate->value;
      const double error = scan.estimate->error + kUnit;
      if (s > 2.0 * error) log_s = std::log(s);
      if (1.0 - s > 2.0 * error) log_rest = std::log(1.0 - s);
    }
    if (loci_ == 1.0) {
      return std::max(std::min(log_s, log_rest), kLogRoundsToZero) * std::numbers::log2e -
             kBitsBeyondValue;
    }
    // M = 1 - (1 - S)^L moves by at most L (1 - S)^(L - 1) times S, and
    // (1 - S)^L by L / (1 - S) of itself times S.
    const double log_m = std::log(-std::expm1(loci_ * log_rest));
    return std::max(std::min(log_m, log_rest), kLogRoundsToZero) * std::numbers::log2e -
           std::log2(loci_) - kBitsBeyondValue;
  }

  // The wide sum, for a single value or a curve's first size: later sizes
  // of a curve are cheaper carried in MPFR than summed afresh.
  std::optional<Outcome> by_wide_sum(double alpha, std::int64_t m, double n, const SumScan& scan,
                                     double log2_resolution) {
    const bool single = kept_ == nullptr || kept_->sums().summed++ == 0;
    if (!single || !wide_serves(alpha, scan.log_max_term * std::numbers::log2e, log2_resolution,
                                n, scan.terms)) {
      return std::nullopt;
    }
    WideSum sum(alpha, m, static_cast<unsigned long>(n), 0.0);
    sum.reserve(scan.terms);
    Enclosure s(192);
    if (!sum.enclose(static_cast<unsigned long>(n), log2_resolution, s)) return std::nullopt;
    return settle(s, alpha, n, Rung::WideSum);
  }

  // MPFR with rising precision; a curve carries the sum (made with spare
  // bits) to its next sizes.
  std::optional<Outcome> by_mpfr_sum(double alpha, std::int64_t m, double n, const SumScan& scan,
                                     double log2_resolution) {
    mpfr_prec_t p =
        precision_for(scan.log_max_term * std::numbers::log2e, log2_resolution, scan.terms);
    if (kept_ != nullptr) {
      p += kCurveSpareBits;
      log2_resolution -= static_cast<double>(kCurveSpareBits);
    }
    return with_rising_precision(
        p, log2_resolution, [&](mpfr_prec_t precision, double resolution) -> std::optional<Outcome> {
          auto sum = std::make_unique<MpfrSum>(alpha, m, static_cast<unsigned long>(n), precision,
                                               resolution);
          Enclosure s(precision);
          sum->enclose(s);
          auto value = settle(s, alpha, n, Rung::MpfrSum);
          if (value && kept_ != nullptr) kept_->sums().mpfr = std::move(sum);
          return value;
        });
  }

  std::optional<Outcome> settle(Enclosure& s, double alpha, double n, Rung rung) const {
    if (auto value = round_enclosure(s, alpha, n, loci_)) {
      return Outcome{*value, rung, mpfr_get_prec(s.low.get())};
    }
    return std::nullopt;
  }

  [[noreturn]] void undecided(double alpha, std::int64_t m, double n) const {
    throw UndecidedError(alpha, static_cast<std::int32_t>(m + 1), n, kNaN, loci_);
  }

 private:
  // S(0) is 1 + alpha for two alleles, 1 for more.
  LossBoundValue empty_sample(double alpha, std::int64_t m) const {
    if (m > 1 || alpha >= 0.0) return kCertainMiss;
    if (alpha <= -1.0) return kNoMiss;
    if (loci_ == 1.0) return {1.0 + alpha, -alpha};
    Enclosure s(kExactDoubleBits);
    mpfr_set_d(s.low, alpha, MPFR_RNDN);
    mpfr_add_ui(s.low, s.low, 1, MPFR_RNDN);  // exact
    mpfr_set(s.high, s.low, MPFR_RNDN);
    if (auto value = round_enclosure(s, alpha, 0.0, loci_)) return *value;
    undecided(alpha, m, 0.0);
  }

  double loci_;
  KeptSums* kept_;
};

// ---------------------------------------------------------------------------
// The ladder.

// Outside the reading (alpha < 0, or counts allele_count never forms) the
// terms may have either sign and nothing bounds S: intervals at rising
// precision.
template <typename Question>
typename Question::Outcome by_intervals(double alpha, std::int64_t m, double n, Question& q) {
  auto outcome = with_rising_precision(
      kFirstIntervalBits, 0.0,
      [&](mpfr_prec_t p, double) -> std::optional<typename Question::Outcome> {
        Enclosure s(p);
        enclose_by_intervals(alpha, m, static_cast<unsigned long>(n), p, s);
        return q.settle(s, alpha, n, Rung::Intervals);
      });
  if (!outcome) q.undecided(alpha, m, n);
  return *outcome;
}

// Every rung in order, each only where the ones before cannot settle the
// entry.
template <typename Question>
typename Question::Outcome climb(double alpha, std::int32_t allele_count, double n, Question& q) {
  const std::int64_t m = static_cast<std::int64_t>(allele_count) - 1;
  // 1. The closed forms of the regions outside the reading; outside it,
  // intervals where no closed form applies.
  const Region region = region_of(alpha, allele_count, n);
  if (region == Region::Outside) {
    if (auto outcome = q.outside_by_closed_form(alpha, m)) return *outcome;
    const WideExponents wide;
    return by_intervals(alpha, m, n, q);
  }
  if (region != Region::Probabilistic) return q.closed_form(region, alpha, m);
  if (auto outcome = q.by_level()) return *outcome;
  // 2. The rigorous bounds.
  const MissBounds bounds = miss_bounds(alpha, static_cast<double>(m), n);
  if (auto outcome = q.by_bounds(bounds)) return *outcome;
  const WideExponents wide;
  // 3. A search's kept sums or a curve's carried sum, where n is near them.
  if (auto outcome = q.by_kept(alpha, n)) return *outcome;
  // 4. The double pass, where its error may be narrow enough to decide.
  if (auto outcome = q.by_double_pass(alpha, m, n, bounds)) return *outcome;
  // 5. The contour integral, where the sums would cancel most.
  if (contour_serves(alpha, m, n, bounds, q.contour_from(m))) {
    AllSeenEnclosure all_seen;
    if (enclose_rest(alpha, m, n, all_seen, q.contour_nodes()) &&
        mpfr_sgn(all_seen.high.get()) > 0) {
      if (auto outcome = q.by_contour(all_seen, alpha, n)) return *outcome;
    }
  }
  // 6 and 7. The precise sums, every term positive, at a resolution finer
  // than the margin wanted: wide numbers where they serve, then MPFR at
  // rising precision.
  const SumScan scan = q.scan(alpha, m, n);
  const double log2_resolution = q.log2_resolution(scan, bounds);
  if (auto outcome = q.by_wide_sum(alpha, m, n, scan, log2_resolution)) return *outcome;
  if (auto outcome = q.by_mpfr_sum(alpha, m, n, scan, log2_resolution)) return *outcome;
  q.undecided(alpha, m, n);
}

}  // namespace

ProbeDecision decide_probe(double alpha, std::int32_t allele_count, double n, const Level& level,
                           KeptSums* kept) {
  if (level.never_exceeded()) return ProbeQuestion::plain(false, Rung::ClosedForm);
  ProbeQuestion question(level, kept);
  return climb(alpha, allele_count, n, question);
}

bool loss_bound_exceeds(double alpha, std::int32_t allele_count, double n, const Level& level) {
  return decide_probe(alpha, allele_count, n, level).above;
}

bool loss_bound_exceeds(double alpha, std::int32_t allele_count, double n, double e) {
  return loss_bound_exceeds(alpha, allele_count, n, Level(e));
}

ValueOutcome value_at(double alpha, std::int32_t allele_count, double n, double loci,
                      KeptSums* kept) {
  ValueQuestion question(loci, kept);
  return climb(alpha, allele_count, n, question);
}

}  // namespace allele::internal
