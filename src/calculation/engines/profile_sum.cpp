#include "calculation/engines/profile_sum.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

#include "calculation/arithmetic/double_errors.h"

namespace allele::internal {

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Slack on the double bounds: far above the few roundings and libm errors
// (kLibm, 2^-47 each) behind every one of them.
constexpr double kSlack = 0x1p-40;
constexpr double kTiniest = std::numeric_limits<double>::denorm_min();
constexpr double kLog2E = 1.4426950408889634;  // log2(e), rounded to nearest

// log2(2^a + 2^b), rounded up (the logs' errors stay far below kSlack).
double log2_add(double a, double b) {
  if (a < b) std::swap(a, b);
  if (b == -kInfinity) return a;
  return a + std::log1p(std::exp2(b - a)) * kLog2E * (1.0 + kSlack) + 0x1p-40;
}

}  // namespace

namespace {

// Groups up to this many get the second Bonferroni bound.
constexpr std::size_t kPairGroups = 8;

// (1 - p_i - p_j)^N rounded up: the base from the exact difference of the
// numerators (whole counts, or doubles whose difference from 1 needs two
// roundings), rounded up, then its power with the libm allowance.
double pair_unseen_high(const PreparedLocus& locus, std::size_t i, std::size_t j, double n) {
  const double a = locus.groups[i].numerator, b = locus.groups[j].numerator;
  double base = 0.0;
  if (locus.denominator == 1.0) {
    base = ((1.0 - a) - b) + 4.0 * kUnit;  // two roundings of numbers at most 1
  } else {
    base = (locus.denominator - a - b) / locus.denominator * (1.0 + 2.0 * kUnit);  // exact numerator
  }
  if (base <= 0.0) return 0.0;
  if (base >= 1.0) return 1.0;
  const double y = n * std::log(base);
  return std::min(1.0, std::exp(y + std::fabs(y) * 0x1p-43) * (1.0 + kSlack) + kTiniest);
}

}  // namespace

// log(1 - p) for the group's p = numerator / denominator, in double,
// within 2^-45 relatively: log1p(-p) below one half (p rounded once, the
// log's condition at most 1.45), log of 1 - p above (1 - p formed exactly
// and rounded once by the division, the same condition); -inf for p = 1.
double log_unseen_once(double numerator, double denominator) {
  const double p = numerator / denominator;
  if (p < 0.5) return std::log1p(-p);
  const double rest = (denominator - numerator) / denominator;  // exact difference
  return rest == 0.0 ? -kInfinity : std::log(rest);
}


QuickBounds quick_bounds(const PreparedLocus& locus, double n) {
  QuickBounds bounds;
  const std::size_t g = locus.groups.size();
  bounds.log2_unseen_high.assign(g, 0.0);
  if (locus.required == 0) {
    bounds.high = 0.0;
    bounds.log2_low = bounds.log2_high = -kInfinity;
    return bounds;
  }
  if (n < static_cast<double>(locus.required)) {  // no sample this small sees them all
    bounds.low = 1.0;
    bounds.expected_unseen = static_cast<double>(locus.required);
    return bounds;
  }
  double union_sum = 0.0, union_low = 0.0, log_all_seen = 0.0, log2_rarest = -kInfinity;
  const bool kept = locus.log_unseen_once.size() == g;
  for (std::size_t j = 0; j < g; ++j) {
    const FrequencyGroup& group = locus.groups[j];
    const double log_once =
        kept ? locus.log_unseen_once[j] : log_unseen_once(group.numerator, locus.denominator);
    double high = 0.0, low = 0.0, log2_high = -kInfinity, log2_low = -kInfinity;
    if (log_once != -kInfinity) {
      // n log(1 - p) within 2^-44 relatively; exp within kLibm.
      const double y = n * log_once;
      const double spread = std::fabs(y) * 0x1p-43;
      // A subnormal result errs by up to half the smallest double, absolutely.
      high = std::min(1.0, std::exp(y + spread) * (1.0 + kSlack) + kTiniest);
      low = std::max(0.0, std::exp(y - spread) * (1.0 - kSlack) - kTiniest);
      log2_high = std::min(0.0, (y + spread) * kLog2E * (1.0 - kSlack) + 0x1p-40);
      log2_low = (y - spread) * kLog2E * (1.0 + kSlack) - 0x1p-40;
    }
    bounds.log2_unseen_high[j] = log2_high;
    const double count = static_cast<double>(group.count);
    union_sum += count * high;
    union_low += count * low;
    log_all_seen += count * std::log1p(-low);
    log2_rarest = std::max(log2_rarest, log2_low);
  }
  bounds.expected_unseen = union_sum * (1.0 + kSlack) + static_cast<double>(g) * kTiniest;
  // The union bound in logs: from its double where that is normal (log2
  // within 2^-50 absolutely), else summed in logs.
  double log2_union = -kInfinity;
  if (bounds.expected_unseen > 0x1p-1000) {
    log2_union = std::log2(bounds.expected_unseen) + 0x1p-40;
  } else {
    for (std::size_t j = 0; j < g; ++j) {
      log2_union = log2_add(log2_union, std::log2(static_cast<double>(locus.groups[j].count)) *
                                                (1.0 + kSlack) +
                                            bounds.log2_unseen_high[j]);
    }
  }
  bounds.high = std::min(1.0, bounds.expected_unseen);
  // The sum of logs taken toward zero (every term is at most 0) makes the
  // product larger, so 1 - product smaller.
  bounds.low =
      std::max(0.0, -std::expm1(log_all_seen * (1.0 - kSlack)) * (1.0 - kSlack) - kTiniest);
  // Where the pairs are few, the second Bonferroni bound too: S >= sum_i
  // x_i - sum_(i < j) (1 - p_i - p_j)^N, the pairs' powers rounded up. It
  // is tight where the pairs' chances are small (two alleles that make up
  // the whole locus have none).
  if (g <= kPairGroups) {
    double pairs = 0.0;
    for (std::size_t i = 0; i < g; ++i) {
      for (std::size_t j = i; j < g; ++j) {
        const double mi = static_cast<double>(locus.groups[i].count);
        const double ways = i == j ? mi * (mi - 1.0) / 2.0
                                   : mi * static_cast<double>(locus.groups[j].count);
        if (ways == 0.0) continue;
        pairs += ways * pair_unseen_high(locus, i, j, n);
      }
    }
    const double second =
        union_low * (1.0 - kSlack) - pairs * (1.0 + kSlack) - static_cast<double>(g) * kTiniest;
    bounds.low = std::max(bounds.low, second);
  }
  bounds.log2_high = std::min(0.0, log2_union);
  bounds.log2_low = log2_rarest;
  return bounds;
}

namespace {

// The grouped inclusion-exclusion sum, depth first over the groups.
// S = sum over nonempty A of (-1)^(|A| + 1) (1 - p_A)^N. For sets B
// disjoint from A, (1 - p_A - p_B) <= (1 - p_A)(1 - p_B) <= (1 - p_A)
// prod_(i in B) (1 - p_i), so every term extending A by alleles of groups
// j and later is at most (1 - p_A)^N times the term of prod_(j' >= j)
// (1 + x_j')^(count_j') - 1 for them, x = (1 - p)^N: that bounds a whole
// branch.
class Walk {
 public:
  Walk(const PreparedLocus& locus, double n, const QuickBounds& bounds, double log2_prune_below,
       long term_budget, LocusEnclosure& result)
      : locus_(locus),
        n_(static_cast<unsigned long>(n)),
        x_(bounds.log2_unseen_high),
        prune_below_(log2_prune_below),
        term_budget_(term_budget),
        result_(result),
        p_(mpfr_get_prec(result.low)),
        pruned_(64) {
    // rest_[j] bounds log2(prod_(j' >= j) (1 + x_j')^(m_j') - 1): by
    // expm1 of the sum of m log1p(x) where the sum of m x is in the
    // doubles' range, else by sum m x e^(sum m x), in logs.
    const std::size_t g = locus.groups.size();
    rest_.assign(g + 1, -kInfinity);
    double log_rest = 0.0, log2_sum = -kInfinity;
    for (std::size_t j = g; j-- > 0;) {
      const double m = static_cast<double>(locus.groups[j].count);
      log_rest += m * std::log1p(std::exp2(x_[j]));
      log2_sum = log2_add(log2_sum, std::log2(m) * (1.0 + kSlack) + x_[j]);
      if (log2_sum > -900.0) {
        const double v = std::log2(std::expm1(log_rest * (1.0 + kSlack)));
        rest_[j] = v + std::fabs(v) * kSlack + 0x1p-30;
      } else {
        rest_[j] = log2_sum + std::exp2(log2_sum) * kLog2E * (1.0 + kSlack) + 0x1p-30;
      }
    }
    mass_bits_ = locus.denominator == 1.0 ? kExactDoubleBits : 64;
    for (std::size_t j = 0; j < g; ++j) slots_.push_back(std::make_unique<Slot>(p_, mass_bits_));
    mpfr_set_ui(pruned_, 0, MPFR_RNDN);
  }

  bool run() {
    Mpfr mass(mass_bits_), one(p_);
    mpfr_set_ui(mass, 0, MPFR_RNDN);
    mpfr_set_ui(one, 1, MPFR_RNDN);
    mpfr_set_ui(result_.low, 0, MPFR_RNDN);
    mpfr_set_ui(result_.high, 0, MPFR_RNDN);
    if (!explore(0, mass.get(), one.get(), one.get(), 0.0, 0.0, 0)) return false;
    mpfr_sub(result_.low, result_.low, pruned_, MPFR_RNDD);
    mpfr_add(result_.high, result_.high, pruned_, MPFR_RNDU);
    mpfr_ui_sub(result_.seen_low, 1, result_.high, MPFR_RNDD);
    mpfr_ui_sub(result_.seen_high, 1, result_.low, MPFR_RNDU);
    result_.terms = terms_;
    return true;
  }

 private:
  struct Slot {
    Slot(mpfr_prec_t p, mpfr_prec_t mass_bits)
        : mass(mass_bits), difference(mass_bits), coefficient_low(p), coefficient_high(p),
          binomial_low(p), binomial_high(p), base(p), power(p), term(p) {}
    Mpfr mass, difference, coefficient_low, coefficient_high, binomial_low, binomial_high, base,
        power, term;
  };

  // log2 of an upper bound on x >= 0 (-inf for 0): x < 2^exponent.
  static double log2_above(mpfr_srcptr x) {
    return mpfr_zero_p(x) ? -kInfinity : static_cast<double>(mpfr_get_exp(x));
  }

  // A branch left out: 2^log2_bound, rounded up to a power of two, added
  // to the width.
  void leave_out(double log2_bound) {
    if (log2_bound == -kInfinity) return;
    Mpfr bound(8);
    mpfr_set_ui_2exp(bound, 1, static_cast<mpfr_exp_t>(std::ceil(log2_bound)), MPFR_RNDU);
    mpfr_add(pruned_, pruned_, bound, MPFR_RNDU);
  }

  // Every set extending A (mass, coefficient in [low, high] and at most
  // 2^log2_coefficient, (1 - p_A)^N at most 2^log2_unseen, parity of |A|)
  // by alleles of groups j and later.
  bool explore(std::size_t j, mpfr_srcptr mass, mpfr_srcptr coefficient_low,
               mpfr_srcptr coefficient_high, double log2_coefficient, double log2_unseen,
               int parity) {
    if (j == locus_.groups.size()) return true;
    const double branch = log2_coefficient + log2_unseen + rest_[j];
    if (branch <= prune_below_) {
      leave_out(branch);
      return true;
    }
    if (!explore(j + 1, mass, coefficient_low, coefficient_high, log2_coefficient, log2_unseen,
                 parity)) {
      return false;
    }
    const FrequencyGroup& group = locus_.groups[j];
    Slot& slot = *slots_[j];
    const double x = x_[j];
    const double m = static_cast<double>(group.count);
    // log2(1 + rest) of the groups after this one.
    const double rest = rest_[j + 1];
    const double log2_one_plus_rest =
        rest > 0.0 ? rest + std::log1p(std::exp2(-rest)) * kLog2E * (1.0 + kSlack) + 0x1p-40
                   : std::log1p(std::exp2(rest)) * kLog2E * (1.0 + kSlack) + 0x1p-40;
    mpfr_set(slot.mass, mass, MPFR_RNDN);
    mpfr_set_ui(slot.binomial_low, 1, MPFR_RNDN);
    mpfr_set_ui(slot.binomial_high, 1, MPFR_RNDN);
    double chosen = 0.0;  // log2 of C(m, a) x^a, rounded up
    for (std::int64_t a = 1; a <= group.count; ++a) {
      const double ad = static_cast<double>(a);
      const double factor = std::log2((m - ad + 1.0) / ad);
      chosen += factor + std::fabs(factor) * kSlack + 0x1p-40 + x;
      // The terms with a or more alleles of this group and their
      // extensions: their C(m, a') x^a' fall at least by half from a on
      // once (m - a) x / (a + 1) <= 1/2, so sum to at most twice the first.
      if (std::log2((m - ad) / (ad + 1.0)) + x <= -1.0 - 0x1p-30) {
        const double tail = log2_coefficient + log2_unseen + 1.0 + chosen + log2_one_plus_rest;
        if (tail <= prune_below_) {
          leave_out(tail);
          break;
        }
      }
      if (++terms_ > term_budget_) return false;
      mpfr_add_d(slot.mass, slot.mass, group.numerator, MPFR_RNDN);  // exact
      mpfr_mul_d(slot.binomial_low, slot.binomial_low, m - ad + 1.0, MPFR_RNDD);
      mpfr_div_d(slot.binomial_low, slot.binomial_low, ad, MPFR_RNDD);
      mpfr_mul_d(slot.binomial_high, slot.binomial_high, m - ad + 1.0, MPFR_RNDU);
      mpfr_div_d(slot.binomial_high, slot.binomial_high, ad, MPFR_RNDU);
      mpfr_mul(slot.coefficient_low, coefficient_low, slot.binomial_low, MPFR_RNDD);
      mpfr_mul(slot.coefficient_high, coefficient_high, slot.binomial_high, MPFR_RNDU);
      // 1 - p_A = (denominator - mass) / denominator: the difference is
      // exact, its quotient rounded each way, then its power.
      mpfr_d_sub(slot.difference, locus_.denominator, slot.mass, MPFR_RNDN);
      const bool positive = (parity + a) % 2 == 1;  // (-1)^(|A| + 1) > 0
      // The upper ends of power and coefficient go together, and so do
      // the lower ends: a positive term adds them to the sum's high and
      // low end, a negative one subtracts them from its low and high end.
      power(slot, MPFR_RNDU);
      const double log2_unseen_here = log2_above(slot.power);
      mpfr_mul(slot.term, slot.power, slot.coefficient_high, MPFR_RNDU);
      if (positive) {
        mpfr_add(result_.high, result_.high, slot.term, MPFR_RNDU);
      } else {
        mpfr_sub(result_.low, result_.low, slot.term, MPFR_RNDD);
      }
      power(slot, MPFR_RNDD);
      mpfr_mul(slot.term, slot.power, slot.coefficient_low, MPFR_RNDD);
      if (positive) {
        mpfr_add(result_.low, result_.low, slot.term, MPFR_RNDD);
      } else {
        mpfr_sub(result_.high, result_.high, slot.term, MPFR_RNDU);
      }
      if (!explore(j + 1, slot.mass, slot.coefficient_low, slot.coefficient_high,
                   log2_above(slot.coefficient_high), log2_unseen_here,
                   static_cast<int>((parity + a) % 2))) {
        return false;
      }
    }
    return true;
  }

  // (1 - p_A)^N rounded `way` into slot.power.
  void power(Slot& slot, mpfr_rnd_t way) {
    if (locus_.denominator == 1.0) {
      mpfr_set(slot.base, slot.difference, way);
    } else {
      mpfr_div_d(slot.base, slot.difference, locus_.denominator, way);
    }
    mpfr_pow_ui(slot.power, slot.base, n_, way);
  }

  const PreparedLocus& locus_;
  unsigned long n_;
  const std::vector<double>& x_;  // log2 of (1 - p)^N's upper bound, per group
  double prune_below_;            // log2
  long term_budget_;
  LocusEnclosure& result_;
  mpfr_prec_t p_;
  mpfr_prec_t mass_bits_ = 64;
  std::vector<double> rest_;
  std::vector<std::unique_ptr<Slot>> slots_;
  Mpfr pruned_;
  long terms_ = 0;
};

}  // namespace

bool enclose_locus_miss(const PreparedLocus& locus, double n, const QuickBounds& bounds,
                        double log2_prune_below, long term_budget, LocusEnclosure& result) {
  WideExponents wide;
  Walk walk(locus, n, bounds, log2_prune_below, term_budget, result);
  return walk.run();
}

namespace {

// The choices of groups j and later that keep the bound above `floor`,
// from a bound of 2^log2_bound so far, added to `count` up to `most` + 1.
void count_from(const PreparedLocus& locus, const std::vector<double>& x, std::size_t j,
                double log2_bound, double floor, long most, long& count) {
  for (; j < locus.groups.size() && count <= most; ++j) {
    const double m = static_cast<double>(locus.groups[j].count);
    double chosen = log2_bound;
    for (std::int64_t a = 1; a <= locus.groups[j].count && count <= most; ++a) {
      const double ad = static_cast<double>(a);
      chosen += std::log2((m - ad + 1.0) / ad) + x[j];
      if (chosen <= floor) {
        // Further a only lower it once C(m, a) x^a falls.
        if ((m - ad) / (ad + 1.0) * std::exp2(x[j]) <= 1.0) break;
        continue;
      }
      ++count;
      count_from(locus, x, j + 1, chosen, floor, most, count);
    }
  }
}

}  // namespace

long count_terms(const PreparedLocus& locus, const QuickBounds& bounds, double log2_prune_below,
                 long most) {
  long count = 0;
  count_from(locus, bounds.log2_unseen_high, 0, 0.0, log2_prune_below, most, count);
  return count;
}

bool enclose_locus_all_seen_series(const PreparedLocus& locus, double n,
                                   double operation_budget, LocusEnclosure& result) {
  // Degrees 0 .. N of e^(q z) prod_i (e^(p_i z) - 1): each factor's
  // coefficients p^a / a! are nonnegative, so rounding every operation
  // down (up) gives a lower (upper) end for every coefficient.
  const auto degree = static_cast<std::size_t>(n);
  const double alleles = static_cast<double>(locus.required);
  if (!((alleles + 1.0) * (n + 1.0) * (n + 1.0) / 2.0 <= operation_budget)) return false;
  WideExponents wide;
  const mpfr_prec_t p = mpfr_get_prec(result.low);
  const mpfr_prec_t mass_bits = locus.denominator == 1.0 ? kExactDoubleBits : 64;
  struct Ends {
    std::vector<std::unique_ptr<Mpfr>> low, high;
  };
  const auto make = [&](Ends& ends) {
    for (std::size_t d = 0; d <= degree; ++d) {
      ends.low.push_back(std::make_unique<Mpfr>(p));
      ends.high.push_back(std::make_unique<Mpfr>(p));
      mpfr_set_ui(*ends.low.back(), 0, MPFR_RNDN);
      mpfr_set_ui(*ends.high.back(), 0, MPFR_RNDN);
    }
  };
  Ends product, factor, next;
  make(product);
  make(factor);
  make(next);
  mpfr_set_ui(*product.low[0], 1, MPFR_RNDN);
  mpfr_set_ui(*product.high[0], 1, MPFR_RNDN);
  Mpfr mass(mass_bits), p_low(p), p_high(p), t(p);
  mpfr_set_ui(mass, 0, MPFR_RNDN);
  std::size_t lowest = 0;  // the product's lowest nonzero degree
  // Multiplies the product by the series with coefficients q^a / a! (from
  // a = first), q in [q_low, q_high].
  const auto multiply = [&](mpfr_srcptr q_low, mpfr_srcptr q_high, std::size_t first) {
    mpfr_set_ui(*factor.low[0], first == 0 ? 1 : 0, MPFR_RNDN);
    mpfr_set_ui(*factor.high[0], first == 0 ? 1 : 0, MPFR_RNDN);
    Mpfr low(p), high(p);
    mpfr_set_ui(low, 1, MPFR_RNDN);
    mpfr_set_ui(high, 1, MPFR_RNDN);
    for (std::size_t a = 1; a <= degree; ++a) {
      mpfr_mul(low, low, q_low, MPFR_RNDD);
      mpfr_div_ui(low, low, a, MPFR_RNDD);
      mpfr_mul(high, high, q_high, MPFR_RNDU);
      mpfr_div_ui(high, high, a, MPFR_RNDU);
      mpfr_set(*factor.low[a], low, MPFR_RNDD);
      mpfr_set(*factor.high[a], high, MPFR_RNDU);
    }
    for (std::size_t d = 0; d <= degree; ++d) {
      mpfr_set_ui(*next.low[d], 0, MPFR_RNDN);
      mpfr_set_ui(*next.high[d], 0, MPFR_RNDN);
      for (std::size_t i = lowest; i + first <= d; ++i) {
        mpfr_mul(t, *product.low[i], *factor.low[d - i], MPFR_RNDD);
        mpfr_add(*next.low[d], *next.low[d], t, MPFR_RNDD);
        mpfr_mul(t, *product.high[i], *factor.high[d - i], MPFR_RNDU);
        mpfr_add(*next.high[d], *next.high[d], t, MPFR_RNDU);
      }
    }
    std::swap(product, next);
    lowest += first;
  };
  for (const FrequencyGroup& group : locus.groups) {
    mpfr_set_d(p_low, group.numerator, MPFR_RNDD);
    mpfr_div_d(p_low, p_low, locus.denominator, MPFR_RNDD);
    mpfr_set_d(p_high, group.numerator, MPFR_RNDU);
    mpfr_div_d(p_high, p_high, locus.denominator, MPFR_RNDU);
    for (std::int64_t i = 0; i < group.count; ++i) {
      multiply(p_low, p_high, 1);
      mpfr_add_d(mass, mass, group.numerator, MPFR_RNDN);  // exact
    }
  }
  // The others' share q = (denominator - mass) / denominator.
  Mpfr difference(mass_bits);
  mpfr_d_sub(difference, locus.denominator, mass, MPFR_RNDN);
  mpfr_div_d(p_low, difference, locus.denominator, MPFR_RNDD);
  mpfr_div_d(p_high, difference, locus.denominator, MPFR_RNDU);
  multiply(p_low, p_high, 0);
  // 1 - S = N! times the coefficient of z^N.
  Mpfr factorial_low(p), factorial_high(p);
  mpfr_fac_ui(factorial_low, degree, MPFR_RNDD);
  mpfr_fac_ui(factorial_high, degree, MPFR_RNDU);
  mpfr_mul(result.seen_low, factorial_low, *product.low[degree], MPFR_RNDD);
  mpfr_mul(result.seen_high, factorial_high, *product.high[degree], MPFR_RNDU);
  mpfr_ui_sub(result.low, 1, result.seen_high, MPFR_RNDD);
  mpfr_ui_sub(result.high, 1, result.seen_low, MPFR_RNDU);
  result.terms = static_cast<long>(degree);
  return true;
}

}  // namespace allele::internal
