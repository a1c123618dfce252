// The reverse question: min(S(N), 1) and 1 minus that, each the double
// nearest to its exact value, for single sample sizes and along curves
// (docs/design.md, "Values of the reverse question").
#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>

#include "calculation/contour.h"
#include "calculation/domain.h"
#include "calculation/double_errors.h"
#include "calculation/double_sum.h"
#include "calculation/enclosure.h"
#include "calculation/interval_sum.h"
#include "calculation/miss_bounds.h"
#include "calculation/mpfr_sum.h"
#include "calculation/sample_size.h"
#include "calculation/wide_sum.h"

namespace allele {

namespace {

using namespace internal;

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
// The expected number of unseen alleles from which the contour integral
// takes over from the alternating sum, and from which allele count on the
// lower number applies (docs/performance.md).
constexpr double kContourFromUnseen = 16.0;
constexpr double kContourFromUnseenMany = 8.0;
constexpr std::int64_t kManyAlleles = 1000;

// Where the contour integral is cheaper than the alternating sum: where
// the sum cancels (many alleles expected unseen, or N = k); with many
// alleles from fewer unseen, as the sum's terms cost more there
// (docs/performance.md).
bool contour_serves(double alpha, std::int64_t m, double n, double expected_misses) {
  if (!contour_applies(alpha, m, n)) return false;
  if (n == static_cast<double>(m) + 1.0) return true;
  const double from = m >= kManyAlleles ? kContourFromUnseenMany : kContourFromUnseen;
  return expected_misses >= from;
}

constexpr LossBoundValue kCertainMiss{1.0, 0.0};
constexpr LossBoundValue kNoMiss{0.0, 1.0};

// What a curve carries from size to size: its MPFR sum, and how many of
// its sizes came to a precise sum so far.
struct CurveSum {
  std::unique_ptr<MpfrSum> sum;
  long summed = 0;
};

// A carried sum, moved to n (not below its own size, and near), and
// rounded there; dropped where it has more than twice the bits n needs
// (the next size then gets a fresh one at its own precision, cheaper to
// move).
std::optional<LossBoundValue> value_by_carried(CurveSum& curve, double alpha, double n,
                                               double loci) {
  if (!curve.sum || n < static_cast<double>(curve.sum->n()) ||
      n - static_cast<double>(curve.sum->n()) > kMaxCurveSteps) {
    return std::nullopt;
  }
  MpfrSum& sum = *curve.sum;
  sum.move_to(static_cast<unsigned long>(n));
  Enclosure s(sum.precision());
  sum.enclose(s);
  const auto value = round_enclosure(s, alpha, n, sum.precision() >= kMaxPrecisionBits, loci);
  if (value) {
    const double smaller = std::min(value->miss_probability, value->confidence);
    const double needed = sum.magnitude_log2() -
                          std::max(std::log2(smaller), kLogRoundsToZero * std::numbers::log2e) +
                          kBitsBeyondValue + std::log2(static_cast<double>(sum.terms_used()) + 2.0) +
                          kPrecisionGuardBits;
    if (static_cast<double>(sum.precision()) > 2.0 * needed + kCurveSpareBits) curve.sum.reset();
  }
  return value;
}

// The contour integral's enclosure of 1 - S, as an enclosure of S held
// exactly (1 minus it needs the bits from 1 down to its last), rounded;
// nothing where it cannot settle the values.
std::optional<LossBoundValue> value_by_contour(double alpha, std::int64_t m, double n,
                                               double loci) {
  AllSeenEnclosure all_seen;
  if (!enclose_all_seen(alpha, m, n, all_seen)) return std::nullopt;
  if (mpfr_sgn(all_seen.high.get()) <= 0) return std::nullopt;
  // Below 2^-1076 (and so its power over loci) 1 - S rounds to 0 and S to 1.
  if (mpfr_get_exp(all_seen.high.get()) < -1075) return kCertainMiss;
  std::optional<Enclosure> s;
  enclose_miss(all_seen, s);
  return round_enclosure(*s, alpha, n, false, loci);
}

// The probabilistic reading, N >= k: zero or one from the bounds where M or
// 1 - M lies below 2^-1075 (M <= L S, 1 - M = (1 - S)^L); otherwise a
// precise sum's enclosure of S at a resolution 72 bits finer than the
// smaller of S and 1 - S (for L loci, of M and 1 - S, over L; their sizes
// from the double pass, else the bounds), rounded: the wide sum first for
// a single value or a curve's first size, then MPFR with rising precision.
LossBoundValue probabilistic_value(double alpha, std::int64_t m, double n, double loci,
                                   CurveSum* curve) {
  const MissBounds bounds = miss_bounds(alpha, static_cast<double>(m), n);
  const double log_loci = std::log(loci);
  if (bounds.log_upper + log_loci < kLogRoundsToZero) return kNoMiss;
  if (bounds.expected_misses * loci > -kLogRoundsToZero) return kCertainMiss;
  const WideExponents wide;
  if (contour_serves(alpha, m, n, bounds.expected_misses)) {
    if (const auto value = value_by_contour(alpha, m, n, loci)) return *value;
  }
  if (curve != nullptr) {
    if (const auto value = value_by_carried(*curve, alpha, n, loci)) return *value;
  }
  const SumScan scan = double_sum(alpha, m, n, 0.0);
  // Sizes of S and 1 - S: the double estimate where it knows them to a
  // factor of two, else the bounds (upper bounds, so perhaps too large:
  // the precision then rises).
  double log_s = bounds.log_upper;
  double log_rest = -bounds.expected_misses;
  if (scan.estimate) {
    const double s = scan.estimate->value;
    const double error = scan.estimate->error + kUnit;
    if (s > 2.0 * error) log_s = std::log(s);
    if (1.0 - s > 2.0 * error) log_rest = std::log(1.0 - s);
  }
  double log2_resolution =
      std::max(std::min(log_s, log_rest), kLogRoundsToZero) * std::numbers::log2e -
      kBitsBeyondValue;
  if (loci != 1.0) {
    // M = 1 - (1 - S)^L moves by at most L (1 - S)^(L - 1) times S, and
    // (1 - S)^L by L / (1 - S) of itself times S.
    const double log_m = std::log(-std::expm1(loci * log_rest));
    log2_resolution = std::max(std::min(log_m, log_rest), kLogRoundsToZero) *
                          std::numbers::log2e -
                      std::log2(loci) - kBitsBeyondValue;
  }
  // Later sizes of a curve are cheaper carried in MPFR than summed afresh.
  const bool single = curve == nullptr || curve->summed++ == 0;
  const double log2_max_term = scan.log_max_term * std::numbers::log2e;
  if (single && wide_serves(alpha, log2_max_term, log2_resolution, n, scan.terms)) {
    WideSum sum(alpha, m, static_cast<unsigned long>(n), 0.0);
    sum.reserve(scan.terms);
    Enclosure s(192);
    if (sum.enclose(static_cast<unsigned long>(n), log2_resolution, s)) {
      if (const auto value = round_enclosure(s, alpha, n, false, loci)) return *value;
    }
  }
  mpfr_prec_t p = precision_for(log2_max_term, log2_resolution, scan.terms);
  if (curve != nullptr) {
    p += kCurveSpareBits;
    log2_resolution -= static_cast<double>(kCurveSpareBits);
  }
  return with_rising_precision(
      p, log2_resolution,
      [&](mpfr_prec_t precision, double resolution, bool last) -> std::optional<LossBoundValue> {
        auto sum = std::make_unique<MpfrSum>(alpha, m, static_cast<unsigned long>(n), precision,
                                             resolution);
        Enclosure s(precision);
        sum->enclose(s);
        const auto value = round_enclosure(s, alpha, n, last, loci);
        if (value && curve != nullptr) curve->sum = std::move(sum);
        return value;
      });
}

LossBoundValue value_with(double alpha, std::int32_t allele_count, double n, double loci,
                          CurveSum* curve) {
  const std::int64_t m = static_cast<std::int64_t>(allele_count) - 1;
  switch (region_of(alpha, allele_count, n)) {
    case Region::NoTerms: return kNoMiss;
    case Region::UnknownAlpha: {
      constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
      return {kNaN, kNaN};
    }
    case Region::EmptySample:  // S(0) is 1 + alpha for two alleles, 1 for more
      if (m > 1 || alpha >= 0.0) return kCertainMiss;
      if (alpha <= -1.0) return kNoMiss;
      if (loci == 1.0) return {1.0 + alpha, -alpha};
      {
        Enclosure s(kExactDoubleBits);
        mpfr_set_d(s.low, alpha, MPFR_RNDN);
        mpfr_add_ui(s.low, s.low, 1, MPFR_RNDN);  // exact
        mpfr_set(s.high, s.low, MPFR_RNDN);
        return *round_enclosure(s, alpha, n, true, loci);
      }
    case Region::CertainMiss:
    case Region::InfiniteAlpha: return kCertainMiss;
    case Region::Probabilistic: return probabilistic_value(alpha, m, n, loci, curve);
    case Region::Outside:
      // Two alleles with alpha < 0 or > 1: S > 1. Otherwise (counts
      // allele_count never forms) an enclosure at a fixed, generous
      // precision.
      if (m == 1) return kCertainMiss;
      return value_by_intervals(alpha, m, n, loci);
  }
  return kCertainMiss;
}

}  // namespace

struct LossBoundCurve::Carried {
  CurveSum curve;
};

LossBoundValue loss_bound_value(double alpha, std::int32_t allele_count, double n, double loci) {
  return value_with(alpha, allele_count, n, loci, nullptr);
}

LossBoundCurve::LossBoundCurve(double alpha, std::int32_t allele_count, double loci)
    : alpha_(alpha),
      allele_count_(allele_count),
      loci_(loci),
      carried_(std::make_unique<Carried>()) {}
LossBoundCurve::~LossBoundCurve() = default;
LossBoundCurve::LossBoundCurve(LossBoundCurve&&) noexcept = default;
LossBoundCurve& LossBoundCurve::operator=(LossBoundCurve&&) noexcept = default;

LossBoundValue LossBoundCurve::value(double n) {
  if (!carried_) carried_ = std::make_unique<Carried>();  // after a move
  return value_with(alpha_, allele_count_, n, loci_, &carried_->curve);
}

std::vector<LossBoundValue> loss_bound_values(double alpha, std::int32_t allele_count,
                                              const std::vector<double>& sample_sizes,
                                              double loci) {
  LossBoundCurve curve(alpha, allele_count, loci);
  std::vector<LossBoundValue> values;
  values.reserve(sample_sizes.size());
  for (const double n : sample_sizes) values.push_back(curve.value(n));
  return values;
}

}  // namespace allele
