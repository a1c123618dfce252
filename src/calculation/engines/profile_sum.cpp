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

// An upper bound on the product of nonnegative upper bounds, which stays
// positive where they all are (a product rounded to 0 would not bound).
double product_up(double a, double b, double c) {
  const double product = a * b * c * (1.0 + kSlack);
  return a > 0.0 && b > 0.0 && c > 0.0 ? std::max(product, kTiniest) : product;
}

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

}  // namespace

QuickBounds quick_bounds(const PreparedLocus& locus, double n) {
  QuickBounds bounds;
  bounds.unseen_high.resize(locus.groups.size());
  if (locus.required == 0) {
    bounds.high = 0.0;
    return bounds;
  }
  if (n < static_cast<double>(locus.required)) {  // no sample this small sees them all
    bounds.low = 1.0;
    bounds.expected_unseen = static_cast<double>(locus.required);
    std::fill(bounds.unseen_high.begin(), bounds.unseen_high.end(), 1.0);
    return bounds;
  }
  double union_sum = 0.0, log_all_seen = 0.0;
  for (std::size_t j = 0; j < locus.groups.size(); ++j) {
    const FrequencyGroup& group = locus.groups[j];
    const double log_once = log_unseen_once(group.numerator, locus.denominator);
    double high = 0.0, low = 0.0;
    if (log_once != -kInfinity) {
      // n log(1 - p) within 2^-44 relatively; exp within kLibm.
      const double y = n * log_once;
      const double spread = std::fabs(y) * 0x1p-43;
      high = std::min(1.0, std::max(std::exp(y + spread) * (1.0 + kSlack), kTiniest));
      low = std::exp(y - spread) * (1.0 - kSlack);
    }
    bounds.unseen_high[j] = high;
    const double count = static_cast<double>(group.count);
    union_sum += count * high;
    log_all_seen += count * std::log1p(-low);
  }
  bounds.expected_unseen = union_sum * (1.0 + kSlack);
  bounds.high = std::min(1.0, bounds.expected_unseen);
  // The sum of logs taken toward zero (every term is at most 0) makes the
  // product larger, so 1 - product smaller.
  bounds.low = std::max(0.0, -std::expm1(log_all_seen * (1.0 - kSlack)) * (1.0 - kSlack));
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
  Walk(const PreparedLocus& locus, double n, const QuickBounds& bounds, double prune_below,
       long term_budget, LocusEnclosure& result)
      : locus_(locus),
        n_(static_cast<unsigned long>(n)),
        x_(bounds.unseen_high),
        prune_below_(prune_below),
        term_budget_(term_budget),
        result_(result),
        p_(mpfr_get_prec(result.low)) {
    const std::size_t g = locus.groups.size();
    rest_.assign(g + 1, 0.0);
    double log_rest = 0.0;
    for (std::size_t j = g; j-- > 0;) {
      log_rest += static_cast<double>(locus.groups[j].count) * std::log1p(x_[j]);
      rest_[j] = std::expm1(log_rest * (1.0 + kSlack)) * (1.0 + kSlack);
      if (x_[j] > 0.0) rest_[j] = std::max(rest_[j], kTiniest);
    }
    mass_bits_ = locus.denominator == 1.0 ? kExactDoubleBits : 64;
    for (std::size_t j = 0; j < g; ++j) slots_.push_back(std::make_unique<Slot>(p_, mass_bits_));
  }

  bool run() {
    Mpfr mass(mass_bits_), one(p_);
    mpfr_set_ui(mass, 0, MPFR_RNDN);
    mpfr_set_ui(one, 1, MPFR_RNDN);
    mpfr_set_ui(result_.low, 0, MPFR_RNDN);
    mpfr_set_ui(result_.high, 0, MPFR_RNDN);
    if (!explore(0, mass.get(), one.get(), one.get(), 1.0, 1.0, 0)) return false;
    const double pruned = pruned_ * (1.0 + kSlack);
    mpfr_sub_d(result_.low, result_.low, pruned, MPFR_RNDD);
    mpfr_add_d(result_.high, result_.high, pruned, MPFR_RNDU);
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

  // Every set extending A (mass, coefficient in [low, high], (1 - p_A)^N
  // at most unseen, parity of |A|) by alleles of groups j and later.
  bool explore(std::size_t j, mpfr_srcptr mass, mpfr_srcptr coefficient_low,
               mpfr_srcptr coefficient_high, double coefficient_up, double unseen, int parity) {
    if (j == locus_.groups.size()) return true;
    const double branch = product_up(coefficient_up, unseen, rest_[j]);
    if (branch <= prune_below_) {
      pruned_ += branch;
      return true;
    }
    if (!explore(j + 1, mass, coefficient_low, coefficient_high, coefficient_up, unseen, parity)) {
      return false;
    }
    const FrequencyGroup& group = locus_.groups[j];
    Slot& slot = *slots_[j];
    const double x = x_[j];
    const double m = static_cast<double>(group.count);
    mpfr_set(slot.mass, mass, MPFR_RNDN);
    mpfr_set_ui(slot.binomial_low, 1, MPFR_RNDN);
    mpfr_set_ui(slot.binomial_high, 1, MPFR_RNDN);
    double chosen = 1.0;  // C(m, a) x^a, rounded up
    for (std::int64_t a = 1; a <= group.count; ++a) {
      const double ad = static_cast<double>(a);
      chosen = product_up(chosen, (m - ad + 1.0) / ad, x);
      // The terms with a or more alleles of this group and their
      // extensions: their C(m, a') x^a' fall at least by half from a on
      // once (m - a) x / (a + 1) <= 1/2, so sum to at most twice the first.
      if ((m - ad) * x / (ad + 1.0) <= 0.5) {
        const double tail =
            product_up(coefficient_up * 2.0, unseen, product_up(chosen, 1.0 + rest_[j + 1], 1.0));
        if (tail <= prune_below_) {
          pruned_ += tail;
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
      const double unseen_here = mpfr_get_d(slot.power, MPFR_RNDU);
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
                   mpfr_get_d(slot.coefficient_high, MPFR_RNDU), unseen_here,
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
  const std::vector<double>& x_;
  double prune_below_;
  long term_budget_;
  LocusEnclosure& result_;
  mpfr_prec_t p_;
  mpfr_prec_t mass_bits_ = 64;
  std::vector<double> rest_;
  std::vector<std::unique_ptr<Slot>> slots_;
  double pruned_ = 0.0;
  long terms_ = 0;
};

}  // namespace

bool enclose_locus_miss(const PreparedLocus& locus, double n, const QuickBounds& bounds,
                        double prune_below, long term_budget, LocusEnclosure& result) {
  WideExponents wide;
  Walk walk(locus, n, bounds, prune_below, term_budget, result);
  return walk.run();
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
