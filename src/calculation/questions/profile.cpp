// Known allele frequencies: the search, its probes and the values for a
// panel of loci (docs/design.md, "Known allele frequencies").
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

#include "calculation/arithmetic/mpfr_values.h"
#include "calculation/engines/enclosure.h"
#include "calculation/engines/profile_sum.h"
#include "calculation/sample_size.h"

namespace allele {

using internal::enclose_locus_all_seen_series;
using internal::enclose_locus_miss;
using internal::FrequencyGroup;
using internal::LocusEnclosure;
using internal::Mpfr;
using internal::PreparedLocus;
using internal::QuickBounds;

namespace {

// Slack on the double bounds over the panel: the sums of up to 10^5 logs
// and their libm errors stay far below it.
constexpr double kPanelSlack = 0x1p-30;
// The inclusion-exclusion sum gives up beyond this many terms at a locus,
// and the power series beyond this many multiplications (each about 50 ns
// at the first precisions): together they keep every entry well within a
// second.
constexpr long kTermBudget = 1L << 16;
constexpr double kSeriesBudget = 0x1p23;
// The series goes first at a locus where more required alleles than this
// are expected unseen.
constexpr double kSeriesFirstUnseen = 1.0;
// A branch of the sum is left out when its bound is this far below the
// width the locus may have: the left-out bounds add up to a small part of
// it.
constexpr double kPruneBelowWidth = 0x1p-12;
// The first precision, and the bits below the level (or the value) that
// its enclosure is asked to resolve.
constexpr mpfr_prec_t kFirstPrecision = 64;
constexpr double kResolvedBits = 8.0;
// The smallest width asked for: values below 2^-1075 round to 0.
constexpr double kSmallestWidth = 0x1p-1074;

PreparedLocus prepare_locus(const ProfileLocus& locus, bool counts, double threshold) {
  PreparedLocus prepared;
  double total = 0.0;
  for (const double value : locus.values) total += value;  // exact for counts
  prepared.denominator = counts ? total : 1.0;
  std::vector<double> required;
  Mpfr product(128);
  for (const double value : locus.values) {
    bool is_required = true;
    if (threshold > 0.0) {
      if (counts) {
        // count / total >= alpha exactly: alpha times the total needs 106 bits.
        mpfr_set_d(product, threshold, MPFR_RNDN);
        mpfr_mul_d(product, product, total, MPFR_RNDN);
        is_required = mpfr_cmp_d(product, value) <= 0;
      } else {
        is_required = value >= threshold;
      }
    }
    if (is_required) required.push_back(value);
  }
  std::sort(required.begin(), required.end());
  for (const double value : required) {
    if (!prepared.groups.empty() && prepared.groups.back().numerator == value) {
      ++prepared.groups.back().count;
    } else {
      prepared.groups.push_back(FrequencyGroup{value, 1});
    }
  }
  prepared.required = static_cast<std::int64_t>(required.size());
  return prepared;
}

// M and 1 - M in [low, high] each.
struct JointEnclosure {
  explicit JointEnclosure(mpfr_prec_t p) : low(p), high(p), seen_low(p), seen_high(p) {}
  Mpfr low, high, seen_low, seen_high;
};

}  // namespace

struct ProfilePlan::Prepared {
  std::vector<PreparedLocus> loci;
  std::int64_t required = 0;
  std::int64_t most_required = 0;  // at one locus
  double threshold = 0.0;

  [[nodiscard]] double loci_count() const { return static_cast<double>(loci.size()); }

  [[nodiscard]] std::vector<QuickBounds> bounds_at(double n) const {
    std::vector<QuickBounds> bounds;
    bounds.reserve(loci.size());
    for (const PreparedLocus& locus : loci) bounds.push_back(internal::quick_bounds(locus, n));
    return bounds;
  }

  // M in [low, high] in double from the loci's bounds.
  struct Quick {
    double low, high;
  };
  [[nodiscard]] static Quick joint_quick(const std::vector<QuickBounds>& bounds) {
    if (bounds.size() == 1) return {bounds[0].low, bounds[0].high};
    double log_low = 0.0, log_high = 0.0;
    for (const QuickBounds& b : bounds) {
      log_low += std::log1p(-b.low);
      log_high += std::log1p(-b.high);
    }
    const double low = std::max(0.0, -std::expm1(log_low * (1.0 - kPanelSlack)) *
                                         (1.0 - kPanelSlack));
    const double high =
        std::min(1.0, -std::expm1(log_high * (1.0 + kPanelSlack)) * (1.0 + kPanelSlack));
    return {low, high};
  }

  // Every locus enclosed so that M is known within about `width`, at
  // precision p; nothing where a locus can be enclosed by neither sum.
  [[nodiscard]] bool enclose(double n, const std::vector<QuickBounds>& bounds, double width,
                             mpfr_prec_t p, JointEnclosure& joint) const {
    internal::WideExponents wide;
    const double per_locus = width / loci_count();
    Mpfr log_low(p + 64), log_high(p + 64), t(p + 64);
    mpfr_set_ui(log_low, 0, MPFR_RNDN);
    mpfr_set_ui(log_high, 0, MPFR_RNDN);
    mpfr_set_ui(joint.seen_low, 1, MPFR_RNDN);
    mpfr_set_ui(joint.seen_high, 1, MPFR_RNDN);
    LocusEnclosure locus_enclosure(p);
    for (std::size_t l = 0; l < loci.size(); ++l) {
      const QuickBounds& b = bounds[l];
      LocusEnclosure& e = locus_enclosure;
      if (b.high - b.low <= per_locus * kPruneBelowWidth) {
        // The double bounds alone are narrow enough here.
        mpfr_set_d(e.low, b.low, MPFR_RNDD);
        mpfr_set_d(e.high, b.high, MPFR_RNDU);
        mpfr_ui_sub(e.seen_low, 1, e.high, MPFR_RNDD);
        mpfr_ui_sub(e.seen_high, 1, e.low, MPFR_RNDU);
      } else if (!enclose_locus(loci[l], n, b, per_locus * kPruneBelowWidth, e)) {
        return false;
      }
      // Both are rigorous: keep the tighter ends.
      if (mpfr_cmp_d(e.low, b.low) < 0) mpfr_set_d(e.low, b.low, MPFR_RNDD);
      if (mpfr_cmp_d(e.high, b.high) > 0) mpfr_set_d(e.high, b.high, MPFR_RNDU);
      if (mpfr_cmp_ui(e.seen_low, 0) < 0) mpfr_set_ui(e.seen_low, 0, MPFR_RNDN);
      if (mpfr_cmp_ui(e.seen_high, 1) > 0) mpfr_set_ui(e.seen_high, 1, MPFR_RNDN);
      if (loci.size() == 1) {
        mpfr_set(joint.low, e.low, MPFR_RNDD);
        mpfr_set(joint.high, e.high, MPFR_RNDU);
        mpfr_set(joint.seen_low, e.seen_low, MPFR_RNDD);
        mpfr_set(joint.seen_high, e.seen_high, MPFR_RNDU);
        return true;
      }
      // M = -expm1(sum log1p(-S)), increasing in every S.
      mpfr_neg(t, e.low, MPFR_RNDN);
      mpfr_log1p(t, t, MPFR_RNDU);
      mpfr_add(log_low, log_low, t, MPFR_RNDU);
      mpfr_neg(t, e.high, MPFR_RNDN);
      mpfr_log1p(t, t, MPFR_RNDD);
      mpfr_add(log_high, log_high, t, MPFR_RNDD);
      mpfr_mul(joint.seen_low, joint.seen_low, e.seen_low, MPFR_RNDD);
      mpfr_mul(joint.seen_high, joint.seen_high, e.seen_high, MPFR_RNDU);
    }
    mpfr_expm1(joint.low, log_low, MPFR_RNDU);
    mpfr_neg(joint.low, joint.low, MPFR_RNDN);
    mpfr_expm1(joint.high, log_high, MPFR_RNDD);
    mpfr_neg(joint.high, joint.high, MPFR_RNDN);
    return true;
  }

  // One locus by the sum or the series: where more than one required
  // allele is expected unseen the sum cancels and needs many terms, so the
  // series goes first there.
  static bool enclose_locus(const PreparedLocus& locus, double n, const QuickBounds& b,
                            double prune_below, LocusEnclosure& e) {
    const bool many_unseen = b.expected_unseen > kSeriesFirstUnseen;
    if (many_unseen && enclose_locus_all_seen_series(locus, n, kSeriesBudget, e)) return true;
    if (enclose_locus_miss(locus, n, b, prune_below, kTermBudget, e)) return true;
    return !many_unseen && enclose_locus_all_seen_series(locus, n, kSeriesBudget, e);
  }

  [[nodiscard]] bool trivially_missed(double n) const {
    return required > 0 && n < static_cast<double>(most_required);
  }

  [[nodiscard]] bool not_above(double e, double n) const {
    if (std::isnan(e)) return true;
    if (required == 0) return 0.0 <= e;
    if (trivially_missed(n)) return 1.0 <= e;
    const std::vector<QuickBounds> bounds = bounds_at(n);
    const Quick quick = joint_quick(bounds);
    if (quick.high <= e) return true;
    if (quick.low > e) return false;
    const double scale = std::max(std::fabs(e), kSmallestWidth);
    for (mpfr_prec_t p = kFirstPrecision;; p *= 2) {
      const double width =
          std::max(std::ldexp(scale, -static_cast<int>(p) + static_cast<int>(kResolvedBits)),
                   kSmallestWidth);
      JointEnclosure joint(p);
      if (!enclose(n, bounds, width, p, joint)) break;
      if (mpfr_cmp_d(joint.high, e) <= 0) return true;
      if (mpfr_cmp_d(joint.low, e) > 0) return false;
      if (p >= internal::kMaxPrecisionBits) break;
    }
    throw UndecidedError(threshold, saturated_required(), n, e, loci_count());
  }

  [[nodiscard]] LossBoundValue value(double n) const {
    if (required == 0) return {0.0, 1.0};
    if (trivially_missed(n)) return {1.0, 0.0};
    const std::vector<QuickBounds> bounds = bounds_at(n);
    const Quick quick = joint_quick(bounds);
    double scale = std::max(std::min(quick.low, 1.0 - quick.high), kSmallestWidth);
    for (mpfr_prec_t p = kFirstPrecision;; p *= 2) {
      const double width =
          std::max(std::ldexp(scale, -static_cast<int>(p) - static_cast<int>(kResolvedBits)),
                   kSmallestWidth);
      JointEnclosure joint(p);
      if (!enclose(n, bounds, width, p, joint)) break;
      clamp(joint);
      const double miss = internal::nearest_double(joint.low.get());
      const double seen = internal::nearest_double(joint.seen_low.get());
      if (miss == internal::nearest_double(joint.high.get()) &&
          seen == internal::nearest_double(joint.seen_high.get())) {
        return {miss, seen};
      }
      // The next round asks for a width relative to what this one found.
      const double found_miss = mpfr_get_d(joint.low.get(), MPFR_RNDD);
      const double found_seen = mpfr_get_d(joint.seen_low.get(), MPFR_RNDD);
      scale = std::max({std::min(found_miss, found_seen), scale, kSmallestWidth});
      if (p >= internal::kMaxPrecisionBits) break;
    }
    throw UndecidedError(threshold, saturated_required(), n,
                         std::numeric_limits<double>::quiet_NaN(), loci_count());
  }

  static void clamp(JointEnclosure& joint) {
    for (Mpfr* x : {&joint.low, &joint.high, &joint.seen_low, &joint.seen_high}) {
      if (mpfr_cmp_ui(*x, 0) < 0) mpfr_set_ui(*x, 0, MPFR_RNDN);
      if (mpfr_cmp_ui(*x, 1) > 0) mpfr_set_ui(*x, 1, MPFR_RNDN);
    }
  }

  [[nodiscard]] std::int32_t saturated_required() const {
    return static_cast<std::int32_t>(
        std::min<std::int64_t>(required, std::numeric_limits<std::int32_t>::max()));
  }
};

FrequencySum frequency_sum(const std::vector<double>& frequencies) {
  // Doubles from 2^-1074 up, up to 2^32 of them: exact in this many bits.
  Mpfr sum(internal::kExactDoubleBits + 64);
  mpfr_set_ui(sum, 0, MPFR_RNDN);
  for (const double f : frequencies) mpfr_add_d(sum, sum, f, MPFR_RNDN);
  return {internal::nearest_double(sum.get()), mpfr_cmp_ui(sum, 1) > 0};
}

ProfilePlan::ProfilePlan(const Profile& profile) : prepared_(std::make_unique<Prepared>()) {
  prepared_->threshold = profile.threshold;
  for (const ProfileLocus& locus : profile.loci) {
    prepared_->loci.push_back(prepare_locus(locus, profile.counts, profile.threshold));
    const std::int64_t required = prepared_->loci.back().required;
    prepared_->required += required;
    prepared_->most_required = std::max(prepared_->most_required, required);
  }
}

ProfilePlan::~ProfilePlan() = default;
ProfilePlan::ProfilePlan(ProfilePlan&&) noexcept = default;
ProfilePlan& ProfilePlan::operator=(ProfilePlan&&) noexcept = default;

std::int64_t ProfilePlan::required_alleles() const { return prepared_->required; }

double ProfilePlan::loci() const { return prepared_->loci_count(); }

bool ProfilePlan::bound_not_above(double error_level, double n) const {
  return prepared_->not_above(error_level, n);
}

LossBoundValue ProfilePlan::loss_value(double n) const { return prepared_->value(n); }

double ProfilePlan::minimal_sample_size(double error_level, double limit) const {
  const Prepared& plan = *prepared_;
  if (plan.not_above(error_level, 0.0)) return 0.0;
  if (!plan.not_above(error_level, limit)) return limit;
  // M(lo) above, M(hi) not: M never increases, so the answer is in
  // (lo, hi]. The double bounds narrow that first, then exact probes.
  double lo = std::max(0.0, static_cast<double>(plan.most_required) - 1.0), hi = limit;
  if (lo >= hi) lo = 0.0;
  const auto quick_at = [&](double n) { return Prepared::joint_quick(plan.bounds_at(n)); };
  for (double a = lo, b = hi; b - a > 1.0;) {  // the smallest n whose upper bound is below
    const double mid = std::floor(a + (b - a) / 2.0);
    if (quick_at(mid).high <= error_level) {
      b = mid;
      hi = std::min(hi, mid);
    } else {
      a = mid;
    }
  }
  for (double a = lo, b = hi; b - a > 1.0;) {  // the largest n whose lower bound is above
    const double mid = std::floor(a + (b - a) / 2.0);
    if (quick_at(mid).low > error_level) {
      a = mid;
      lo = std::max(lo, mid);
    } else {
      b = mid;
    }
  }
  while (hi - lo > 1.0) {
    const double mid = std::floor(lo + (hi - lo) / 2.0);
    if (plan.not_above(error_level, mid)) {
      hi = mid;
    } else {
      lo = mid;
    }
  }
  return hi;
}

}  // namespace allele
