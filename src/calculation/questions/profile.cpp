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
#include "calculation/engines/profile_contour.h"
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
// and the power series beyond this many multiplications: they bound the
// work of one enclosure where the other ways (the contour integral first)
// have not settled it.
constexpr long kTermBudget = 1L << 16;
constexpr double kSeriesBudget = 0x1p23;
// Panels of at most this many loci aim the search's probes by a model
// solved on the double bounds; larger ones by a secant.
constexpr std::size_t kModelLoci = 64;
// A locus whose sum would take more terms than this is first enclosed by
// the contour integral: in double to decide a probe, in double-double for
// the first precision's enclosures (docs/performance.md measures them).
constexpr long kContourFromTerms = 32;
constexpr long kExtendedContourFromTerms = 128;
// A branch of the sum is left out when its bound is this many bits below
// the width the locus may have: the left-out bounds add up to a small part
// of it.
constexpr int kLog2PruneBelowWidth = -12;
// The first precision, and the bits below the level (or the value) that
// its enclosure is asked to resolve.
constexpr mpfr_prec_t kFirstPrecision = 64;
constexpr double kResolvedBits = 8.0;
// Values of M at most 2^-1075 round to 0 (and 1 - M to 1).
constexpr double kLog2Underflow = -1075.0;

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
  for (const FrequencyGroup& group : prepared.groups) {
    prepared.log_unseen_once.push_back(
        internal::log_unseen_once(group.numerator, prepared.denominator));
  }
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
    // A subnormal result errs by up to half the smallest double, absolutely.
    const double tiniest = std::numeric_limits<double>::denorm_min();
    const double low = std::max(0.0, -std::expm1(log_low * (1.0 - kPanelSlack)) *
                                         (1.0 - kPanelSlack) - tiniest);
    const double high = std::min(
        1.0, -std::expm1(log_high * (1.0 + kPanelSlack)) * (1.0 + kPanelSlack) + tiniest);
    return {low, high};
  }

  // log2 of an upper bound on M from the loci's union bounds.
  [[nodiscard]] static double joint_log2_high(const std::vector<QuickBounds>& bounds) {
    double high = -std::numeric_limits<double>::infinity();
    for (const QuickBounds& b : bounds) {
      if (b.log2_high == -std::numeric_limits<double>::infinity()) continue;
      const double a = std::max(high, b.log2_high), c = std::min(high, b.log2_high);
      high = a + std::log2(1.0 + std::exp2(c - a)) * (1.0 + 0x1p-30) + 0x1p-30;
    }
    return std::min(0.0, high);
  }

  // Every locus enclosed so that M is known within about 2^log2_width, at
  // precision p; nothing where a locus can be enclosed by neither sum.
  [[nodiscard]] bool enclose(double n, const std::vector<QuickBounds>& bounds, double log2_width,
                             mpfr_prec_t p, JointEnclosure& joint, bool coarse = false) const {
    internal::WideExponents wide;
    const double per_locus = log2_width - std::log2(loci_count());
    Mpfr log_low(p + 64), log_high(p + 64), t(p + 64);
    mpfr_set_ui(log_low, 0, MPFR_RNDN);
    mpfr_set_ui(log_high, 0, MPFR_RNDN);
    mpfr_set_ui(joint.seen_low, 1, MPFR_RNDN);
    mpfr_set_ui(joint.seen_high, 1, MPFR_RNDN);
    LocusEnclosure locus_enclosure(p);
    for (std::size_t l = 0; l < loci.size(); ++l) {
      const QuickBounds& b = bounds[l];
      LocusEnclosure& e = locus_enclosure;
      // The double bounds alone where they are narrow enough: for the width
      // asked, or, where `coarse`, narrower than the contour in double for
      // both S and 1 - S.
      if (b.high - b.low <= std::ldexp(1.0, static_cast<int>(std::max(-1100.0, per_locus)) +
                                                 kLog2PruneBelowWidth) ||
          (coarse && b.high - b.low <= std::min(b.high, 1.0 - b.low) * 0x1p-36)) {
        // The double bounds alone are narrow enough here.
        mpfr_set_d(e.low, b.low, MPFR_RNDD);
        mpfr_set_d(e.high, b.high, MPFR_RNDU);
        mpfr_ui_sub(e.seen_low, 1, e.high, MPFR_RNDD);
        mpfr_ui_sub(e.seen_high, 1, e.low, MPFR_RNDU);
      } else if (!enclose_locus(loci[l], n, b, per_locus + kLog2PruneBelowWidth, e, coarse)) {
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
    // And M = 1 - prod (1 - S), from the product: exact where the loci's
    // values are (dyadic frequencies or counts over a power of two, at a
    // precision that holds them), so that an M exactly halfway between two
    // doubles, which the logs can never pin down, is settled; the logs keep
    // a tiny M's digits. Both are rigorous: keep the tighter ends.
    mpfr_ui_sub(t, 1, joint.seen_high, MPFR_RNDD);
    if (mpfr_cmp(t, joint.low) > 0) mpfr_set(joint.low, t, MPFR_RNDD);
    mpfr_ui_sub(t, 1, joint.seen_low, MPFR_RNDU);
    if (mpfr_cmp(t, joint.high) < 0) mpfr_set(joint.high, t, MPFR_RNDU);
    return true;
  }

  // One locus by the sum or the series: where more than one required
  // allele is expected unseen the sum cancels and needs many terms, so the
  // series goes first there.
  // One locus by the sum or the series, or where the sum would take many
  // terms, by the contour integral: in double where `coarse` (an
  // enclosure some 2^-30 wide, enough to decide most probes), else in
  // double-double at the first precision.
  static bool enclose_locus(const PreparedLocus& locus, double n, const QuickBounds& b,
                            double log2_prune_below, LocusEnclosure& e, bool coarse) {
    // The sum's terms, counted up to a cap; the series' multiplications:
    // (k + 1) N^2 / 2, each about a tenth of a term's cost.
    const double terms = static_cast<double>(internal::count_terms(
        locus, b, log2_prune_below, coarse ? kContourFromTerms : kExtendedContourFromTerms));
    // The contour integral in double-double resolves some 85 bits: the
    // first two precisions' rounds (the second settles the values the
    // first left within 2^-64 of a rounding boundary).
    if (terms > (coarse ? kContourFromTerms : kExtendedContourFromTerms) &&
        (coarse || mpfr_get_prec(e.low) <= 2 * kFirstPrecision) &&
        enclose_locus_all_seen_contour(locus, n, e, !coarse)) {
      return true;
    }
    // A count at its cap says only "at least": the sum may need far more.
    const double cap = static_cast<double>(coarse ? kContourFromTerms : kExtendedContourFromTerms);
    const double series = (static_cast<double>(locus.required) + 1.0) * (n + 1.0) * (n + 1.0) / 2.0;
    const bool series_first = terms > cap || 10.0 * terms > series;
    if (series_first && enclose_locus_all_seen_series(locus, n, kSeriesBudget, e)) return true;
    if (enclose_locus_miss(locus, n, b, log2_prune_below, kTermBudget, e)) return true;
    return !series_first && enclose_locus_all_seen_series(locus, n, kSeriesBudget, e);
  }

  [[nodiscard]] bool trivially_missed(double n) const {
    return required > 0 && n < static_cast<double>(most_required);
  }

  // M(n) not above e, decided exactly; `estimate`, where given, receives
  // M(n) to some digits where an enclosure settled it (to aim the search's
  // next probe with, never to decide), else stays as it was.
  [[nodiscard]] bool not_above(double e, double n, double* estimate = nullptr) const {
    double ignored = 0.0;
    double& rough = estimate != nullptr ? *estimate : ignored;
    if (std::isnan(e)) return true;
    if (required == 0) return 0.0 <= e;
    if (trivially_missed(n)) return 1.0 <= e;
    const std::vector<QuickBounds> bounds = bounds_at(n);
    const Quick quick = joint_quick(bounds);
    if (quick.high <= e) return true;
    if (quick.low > e) return false;
    // e is a positive double here (quick.high, at least 0, is above it).
    const double scale = std::log2(e);
    {
      // First the loci that the sum would take long over by the contour
      // integral: most probes are settled there.
      JointEnclosure joint(kFirstPrecision);
      if (enclose(n, bounds, scale - kFirstPrecision + kResolvedBits, kFirstPrecision, joint,
                  true)) {
        rough = mpfr_get_d(joint.low, MPFR_RNDN);
        if (mpfr_cmp_d(joint.high, e) <= 0) return true;
        if (mpfr_cmp_d(joint.low, e) > 0) return false;
      }
    }
    for (mpfr_prec_t p = kFirstPrecision;; p *= 2) {
      const double log2_width = scale - static_cast<double>(p) + kResolvedBits;
      JointEnclosure joint(p);
      if (!enclose(n, bounds, log2_width, p, joint)) break;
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
    // M at most 2^-1075: 0 and 1 (ties go to the even 0 and 1).
    const double log2_high = joint_log2_high(bounds);
    if (log2_high <= kLog2Underflow) return {0.0, 1.0};
    // The scale of the smaller of M and 1 - M, from below: the rarest
    // allele's chance to stay unseen, and 1 minus the union bound.
    double low = -std::numeric_limits<double>::infinity();
    for (const QuickBounds& b : bounds) low = std::max(low, b.log2_low);
    // Where the union bound reaches 1, nothing bounds 1 - M from below yet:
    // 2^-64 is a first guess, the rounds below find it.
    const double high = joint_quick(bounds).high;
    double scale = std::max(std::min(low, high < 1.0 ? std::log2(1.0 - high) : -64.0), -1200.0);
    for (mpfr_prec_t p = kFirstPrecision;; p *= 2) {
      const double log2_width = scale - static_cast<double>(p) - kResolvedBits;
      JointEnclosure joint(p);
      if (!enclose(n, bounds, log2_width, p, joint)) break;
      clamp(joint);
      const double miss = internal::nearest_double(joint.low.get());
      const double seen = internal::nearest_double(joint.seen_low.get());
      if (miss == internal::nearest_double(joint.high.get()) &&
          seen == internal::nearest_double(joint.seen_high.get())) {
        return {miss, seen};
      }
      // The next round asks for a width relative to what this one found.
      const auto log2_of = [](mpfr_srcptr x) {
        return mpfr_sgn(x) > 0 ? static_cast<double>(mpfr_get_exp(x)) - 1.0 : -1e300;
      };
      const double found = std::min(log2_of(joint.low.get()), log2_of(joint.seen_low.get()));
      scale = std::max(found > -1200.0 ? found : scale - 64.0, -1200.0);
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
  const auto line_of = [](double m) {
    return std::log(-std::log1p(-std::clamp(m, 1e-300, 1.0 - 0x1p-53)));
  };
  const double target = line_of(error_level);
  // The bracket by the double bounds: the smallest n whose upper bound is
  // not above the level, and the largest whose lower bound is above it.
  // Each bound falls with n, and log(-log(1 - bound)) nearly on a line,
  // so regula falsi finds each edge in a few passes over the loci (the
  // Illinois step halves a stale end's value; a bisection follows two
  // probes that did not halve the interval). Only the predicate at the
  // edges counts, so the way they are found does not matter.
  const auto edge = [&](double a, double b, auto value, auto holds) {
    // holds(n) is false at a, true at b; returns the smallest n where it
    // holds, b where no probe between finds one.
    double fa = line_of(value(quick_at(a))), fb = line_of(value(quick_at(b)));
    int side = 0, slow = 0;
    while (b - a > 1.0) {
      double mid = std::floor(a + (b - a) / 2.0);
      if (slow < 2 && fa > fb && std::isfinite(fa) && std::isfinite(fb)) {
        const double aimed = a + (fa - target) / (fa - fb) * (b - a);
        if (std::isfinite(aimed)) mid = std::clamp(std::round(aimed), a + 1.0, b - 1.0);
      } else {
        slow = 0;
      }
      const double before = b - a;
      const Prepared::Quick quick = quick_at(mid);
      const double f_mid = line_of(value(quick));
      if (holds(quick)) {
        b = mid;
        fb = f_mid;
        if (side == 1) fa = target + (fa - target) / 2.0;
        side = 1;
      } else {
        a = mid;
        fa = f_mid;
        if (side == -1) fb = target + (fb - target) / 2.0;
        side = -1;
      }
      slow = b - a > before / 2.0 ? slow + 1 : 0;
    }
    return b;
  };
  const auto high = [](const Prepared::Quick& q) { return q.high; };
  const auto low = [](const Prepared::Quick& q) { return q.low; };
  if (quick_at(hi).high <= error_level) {
    hi = edge(lo, hi, high, [&](const Prepared::Quick& q) { return q.high <= error_level; });
  }
  if (quick_at(lo).low > error_level) {
    lo = edge(lo, hi, low, [&](const Prepared::Quick& q) { return !(q.low > error_level); }) - 1.0;
  }
  // Exact probes, aimed where log(-log(1 - M)), close to a straight line
  // in N (the rarest alleles' chances to stay unseen fall geometrically),
  // crosses the level's, every other probe halving the bracket where
  // aiming did not (docs/design.md, "Known allele frequencies").
  // The model: -log(1 - M) is close to the expected number of required
  // alleles unseen, the union bound's sum, so log of that sum follows
  // line_of(M) closely. Each probe aims where the model, moved by the
  // offset the last settled probe found, meets the level; a bisection
  // after three probes that did not halve the bracket. The model is
  // solved by bisection on the double bounds, too slow for panels of many
  // loci: there the secant through the last two settled probes aims.
  const auto model = [&](double n) {
    double unseen = 0.0;
    for (const QuickBounds& b : plan.bounds_at(n)) unseen += b.expected_unseen;
    return std::log(unseen);
  };
  const bool by_model = plan.loci.size() <= kModelLoci;
  const auto solve = [&](double offset) {
    double a = lo, b = hi;  // model(a) + offset above the target, model(b) not
    while (b - a > 1.0) {
      const double mid = std::floor(a + (b - a) / 2.0);
      (model(mid) + offset > target ? a : b) = mid;
    }
    return b;
  };
  double offset = 0.0;
  double n1 = std::nan(""), g1 = 0.0, n2 = std::nan(""), g2 = 0.0;
  int slow = 0;
  while (hi - lo > 1.0) {
    double aimed = std::nan("");
    if (by_model) {
      aimed = solve(offset);
    } else if (!std::isnan(n1) && g1 != g2) {
      aimed = n2 + (target - g2) * (n2 - n1) / (g2 - g1);
    }
    double mid = std::floor(lo + (hi - lo) / 2.0);
    if (slow < 3 && std::isfinite(aimed)) {
      mid = std::clamp(std::round(aimed), lo + 1.0, hi - 1.0);
    } else {
      slow = 0;
    }
    const double before = hi - lo;
    double estimate = std::nan("");
    if (plan.not_above(error_level, mid, &estimate)) {
      hi = mid;
    } else {
      lo = mid;
    }
    if (!std::isnan(estimate)) {
      const double settled = line_of(estimate);
      if (by_model) offset = settled - model(mid);
      n1 = n2;
      g1 = g2;
      n2 = mid;
      g2 = settled;
    }
    slow = hi - lo > before / 2.0 ? slow + 1 : 0;
  }
  return hi;
}

}  // namespace allele
