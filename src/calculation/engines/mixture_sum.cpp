#include "calculation/engines/mixture_sum.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "calculation/arithmetic/alpha_bits.h"
#include "calculation/arithmetic/double_double.h"

namespace allele::internal {

double mixture_grid_bits(double alpha, double n, const Inbreeding& f) {
  if (f.from_selfing && f.value != 0.0 && f.value != 1.0) {
    return std::numeric_limits<double>::infinity();
  }
  const double a = std::max(0, fraction_bits(alpha));
  const double b = f.value == 0.0 ? 0.0 : std::max(0, fraction_bits(f.value));
  return std::max(1074.0, n * (2.0 * a + b));
}

namespace {

// log(e^x + e^y), either of them -infinity.
double log_add(double x, double y) {
  const double high = std::max(x, y);
  if (high == -std::numeric_limits<double>::infinity()) return high;
  return high + std::log1p(std::exp(std::min(x, y) - high));
}

}  // namespace

// The most terms the look in doubles takes before it gives up: more mean
// so many alleles expected unseen that the doubles could not tell S anyway.
constexpr std::int64_t kEstimateTerms = 1 << 16;

MixtureEstimate estimate_mixture(double alpha, std::int64_t m, double n, double f) {
  const double md = static_cast<double>(m);
  const double log_m_factorial = std::lgamma(md + 1.0);
  double sum = 0.0;
  double error = 0.0;  // about the sum's error: each log's size times 2^-50
  double log_max = -std::numeric_limits<double>::infinity();
  double previous_t = std::numeric_limits<double>::infinity();
  double previous_v = std::numeric_limits<double>::infinity();
  double terms = 0.0;
  bool cut = false;
  for (std::int64_t i = 1; i <= m; ++i) {
    if (i > kEstimateTerms) {
      cut = true;
      break;
    }
    const double id = static_cast<double>(i);
    const double log_ci = std::lgamma(id + 1.0) + std::lgamma(md - id + 1.0);
    const double log_c = log_m_factorial - log_ci;
    const double y = 1.0 - id * alpha;
    const double z = alpha * (md + 1.0 - id);
    const double log_g = n * (std::log(y) + std::log(f + (1.0 - f) * y));
    const double log_gz = n * (std::log(z) + std::log(f + (1.0 - f) * z));
    const double log_t = log_c + log_g;
    const double log_v = log_c + std::log(id * alpha) + log_gz - std::log(z);
    const double log_term = log_add(log_t, log_v);
    log_max = std::max(log_max, log_term);
    const double term = std::exp(log_term);
    sum += (i % 2 == 1 ? 1.0 : -1.0) * term;
    error += term * (log_m_factorial + log_ci + std::fabs(log_g) + std::fabs(log_gz) + 1.0) *
             0x1p-50;
    terms = id;
    const bool fallen = log_t <= previous_t - std::numbers::ln2 &&
                        log_v <= previous_v - std::numbers::ln2;
    if (fallen && log_term <= std::log(std::fabs(sum)) - 60.0 * std::numbers::ln2) break;
    previous_t = log_t;
    previous_v = log_v;
  }
  const bool lost = cut || !std::isfinite(sum) || !(error <= std::fabs(sum) * 0x1p-8);
  return {lost ? std::numeric_limits<double>::quiet_NaN() : sum, log_max / std::numbers::ln2,
          terms};
}

namespace {

// A nonnegative quantity between two MPFR numbers, the low one rounded
// down and the high one up at every step.
struct Bounds {
  explicit Bounds(mpfr_prec_t p) : low(p), high(p) {}
  Mpfr low, high;
};

// x^n * y^n' and the like for nonnegative bounds.
void multiply(Bounds& out, const Bounds& x, const Bounds& y) {
  mpfr_mul(out.low, x.low.get(), y.low.get(), MPFR_RNDD);
  mpfr_mul(out.high, x.high.get(), y.high.get(), MPFR_RNDU);
}

// x^n: the low end by MPFR's power, rounded down; the high end from it
// where x's bounds lie within a factor 1 + d with n d <= 1, since
// (1 + d)^n <= e^(n d) <= 1 + 2 n d there, and a correctly rounded power is
// within 2^(1-p) of its value: one product instead of a second power.
void power(Bounds& out, const Bounds& x, unsigned long n) {
  const mpfr_prec_t p = mpfr_get_prec(out.low.get());
  mpfr_pow_ui(out.low, x.low.get(), n, MPFR_RNDD);
  if (mpfr_sgn(out.low.get()) > 0) {
    Mpfr ratio(64);
    mpfr_sub(ratio, x.high.get(), x.low.get(), MPFR_RNDU);
    mpfr_div(ratio, ratio.get(), x.low.get(), MPFR_RNDU);
    mpfr_mul_ui(ratio, ratio.get(), n, MPFR_RNDU);
    if (mpfr_cmp_ui(ratio.get(), 1) <= 0) {
      Mpfr factor(p);
      mpfr_mul_2ui(factor, ratio.get(), 1, MPFR_RNDU);
      mpfr_add_ui(factor, factor.get(), 1, MPFR_RNDU);
      Mpfr rounding(64);
      mpfr_set_ui_2exp(rounding, 1, 2 - p, MPFR_RNDN);
      mpfr_add(factor, factor.get(), rounding.get(), MPFR_RNDU);
      mpfr_mul(out.high, out.low.get(), factor.get(), MPFR_RNDU);
      return;
    }
  }
  mpfr_pow_ui(out.high, x.high.get(), n, MPFR_RNDU);
}

// h(y) = F + (1 - F) y.
void mating_factor(Bounds& out, const Bounds& f, const Bounds& rest, const Bounds& y) {
  multiply(out, rest, y);
  mpfr_add(out.low, out.low.get(), f.low.get(), MPFR_RNDD);
  mpfr_add(out.high, out.high.get(), f.high.get(), MPFR_RNDU);
}

// Whether a part, between `now`, has fallen to at most half of the one
// before, whose low bound is `before` (positive).
bool fallen_by_half(const Bounds& now, mpfr_srcptr before, mpfr_ptr scratch) {
  if (mpfr_sgn(before) <= 0) return false;
  mpfr_div_2ui(scratch, before, 1, MPFR_RNDD);
  return mpfr_cmp(now.high.get(), scratch) <= 0;
}

}  // namespace

void enclose_mixture(double alpha, std::int64_t m, unsigned long n, const Inbreeding& f,
                     mpfr_prec_t p, double log2_resolution, Enclosure& s) {
  const WideExponents wide;
  Mpfr a(64), one(64);
  mpfr_set_d(a, alpha, MPFR_RNDN);  // exact
  mpfr_set_ui(one, 1, MPFR_RNDN);
  // F and 1 - F.
  Bounds inbreeding(p), rest(p);
  if (f.from_selfing) {
    Mpfr selfing(64), denominator(p);
    mpfr_set_d(selfing, f.value, MPFR_RNDN);  // exact
    mpfr_ui_sub(denominator, 2, selfing.get(), MPFR_RNDU);
    mpfr_div(inbreeding.low, selfing.get(), denominator.get(), MPFR_RNDD);
    mpfr_ui_sub(denominator, 2, selfing.get(), MPFR_RNDD);
    mpfr_div(inbreeding.high, selfing.get(), denominator.get(), MPFR_RNDU);
  } else {
    mpfr_set_d(inbreeding.low, f.value, MPFR_RNDN);  // exact: p >= 64
    mpfr_set_d(inbreeding.high, f.value, MPFR_RNDN);
  }
  mpfr_ui_sub(rest.low, 1, inbreeding.high.get(), MPFR_RNDD);
  mpfr_ui_sub(rest.high, 1, inbreeding.low.get(), MPFR_RNDU);

  Bounds coefficient(p), share(p), y(p), z(p), factor(p), t(p), v(p), scratch(p);
  mpfr_set_ui(coefficient.low, 1, MPFR_RNDN);
  mpfr_set_ui(coefficient.high, 1, MPFR_RNDN);
  Mpfr previous_t(p), previous_v(p), half(p), tail(p);
  mpfr_set_zero(previous_t, 1);
  mpfr_set_zero(previous_v, 1);
  mpfr_set_zero(tail, 1);
  Mpfr low(p + 64), high(p + 64);
  mpfr_set_zero(low, 1);
  mpfr_set_zero(high, 1);
  Mpfr resolution(64);
  mpfr_set_ui_2exp(resolution, 1, static_cast<mpfr_exp_t>(std::floor(log2_resolution)),
                   MPFR_RNDN);

  for (std::int64_t i = 1; i <= m; ++i) {
    const auto iu = static_cast<unsigned long>(i);
    // C(m, i) from C(m, i - 1): the product is a whole multiple of i.
    mpfr_mul_ui(coefficient.low, coefficient.low.get(), static_cast<unsigned long>(m - i + 1),
                MPFR_RNDD);
    mpfr_div_ui(coefficient.low, coefficient.low.get(), iu, MPFR_RNDD);
    mpfr_mul_ui(coefficient.high, coefficient.high.get(), static_cast<unsigned long>(m - i + 1),
                MPFR_RNDU);
    mpfr_div_ui(coefficient.high, coefficient.high.get(), iu, MPFR_RNDU);
    // i alpha, y = 1 - i alpha and z = alpha (m + 1 - i).
    mpfr_mul_ui(share.low, a.get(), iu, MPFR_RNDD);
    mpfr_mul_ui(share.high, a.get(), iu, MPFR_RNDU);
    mpfr_sub(y.low, one.get(), share.high.get(), MPFR_RNDD);
    if (mpfr_sgn(y.low.get()) < 0) mpfr_set_zero(y.low, 1);
    mpfr_sub(y.high, one.get(), share.low.get(), MPFR_RNDU);
    mpfr_mul_ui(z.low, a.get(), static_cast<unsigned long>(m + 1 - i), MPFR_RNDD);
    mpfr_mul_ui(z.high, a.get(), static_cast<unsigned long>(m + 1 - i), MPFR_RNDU);
    // t = C(m, i) (y h(y))^n.
    mating_factor(factor, inbreeding, rest, y);
    multiply(scratch, y, factor);
    power(t, scratch, n);
    multiply(t, t, coefficient);
    // v = C(m, i) i alpha z^(n - 1) h(z)^n = C(m, i) i alpha g(z)^n / z.
    mating_factor(factor, inbreeding, rest, z);
    multiply(scratch, z, factor);
    power(v, scratch, n);
    multiply(v, v, share);
    mpfr_div(v.low, v.low.get(), z.high.get(), MPFR_RNDD);
    mpfr_div(v.high, v.high.get(), z.low.get(), MPFR_RNDU);
    multiply(v, v, coefficient);
    // Into the sum with its sign.
    if (i % 2 == 1) {
      mpfr_add(low, low.get(), t.low.get(), MPFR_RNDD);
      mpfr_add(low, low.get(), v.low.get(), MPFR_RNDD);
      mpfr_add(high, high.get(), t.high.get(), MPFR_RNDU);
      mpfr_add(high, high.get(), v.high.get(), MPFR_RNDU);
    } else {
      mpfr_sub(low, low.get(), t.high.get(), MPFR_RNDD);
      mpfr_sub(low, low.get(), v.high.get(), MPFR_RNDD);
      mpfr_sub(high, high.get(), t.low.get(), MPFR_RNDU);
      mpfr_sub(high, high.get(), v.low.get(), MPFR_RNDU);
    }
    // Both parts fallen by half: each later one falls at least as fast, so
    // the terms after this one sum to at most this one's parts.
    if (i < m && fallen_by_half(t, previous_t.get(), half) &&
        fallen_by_half(v, previous_v.get(), half)) {
      mpfr_add(tail, t.high.get(), v.high.get(), MPFR_RNDU);
      if (mpfr_cmp(tail.get(), resolution.get()) <= 0) break;
    }
    mpfr_set_zero(tail, 1);
    mpfr_set(previous_t, t.low.get(), MPFR_RNDD);
    mpfr_set(previous_v, v.low.get(), MPFR_RNDD);
  }
  mpfr_sub(s.low, low.get(), tail.get(), MPFR_RNDD);
  mpfr_add(s.high, high.get(), tail.get(), MPFR_RNDU);
}

namespace {

using dd::DD;
using dd::kOpError;

// The sum runs in plain double-doubles between these: terms above the
// ceiling are too large for the bounds to resolve anything, and terms below
// the floor count only by their bound (a resolution below it is the MPFR
// sum's). Powers and coefficients carry their own binary exponent, so that
// no intermediate value leaves the doubles' range.
constexpr double kFastFloor = 0x1p-900;
constexpr long kNegligibleExponent = -950;
constexpr long kCeilingExponent = 900;

// mantissa 2^exponent, the mantissa's high part in [1/2, 1) (or 0), and a
// bound on the relative error.
struct Scaled {
  DD mantissa;
  long exponent;
  double error;
};

// x with its high part moved into [1/2, 1): exact, a power of two.
Scaled normalized(DD x, long exponent, double error) {
  if (x.hi == 0.0) return {x, 0, error};
  int shift = 0;
  (void)std::frexp(x.hi, &shift);
  return {dd::scale(x, -shift), exponent + shift, error};
}

Scaled times(const Scaled& a, const Scaled& b) {
  return normalized(a.mantissa * b.mantissa, a.exponent + b.exponent,
                    a.error + b.error + kOpError);
}

// log2 of a positive scaled value, about: to compare sizes with.
double log2_of(const Scaled& x) { return std::log2(x.mantissa.hi) + static_cast<double>(x.exponent); }

// x^n by squaring, on a base within (1 + e) of its value: each product
// rounds within kOpError, and a squaring's rounding is raised to the power
// of the squarings after it, so all of them together count at most 2n
// times, the products into the result once each: within
// (1 + e)^n (1 + kOpError)^(2n + k) - 1 for k products, at most
// 1.01 (n e + (2n + k) kOpError) where that is at most 1/100 (so the
// exponential is near its tangent). NaN error where it is not.
Scaled power(const Scaled& x, unsigned long n) {
  Scaled result{{0.5, 0.0}, 1, 0.0};
  Scaled square = x;
  double products = 0.0;
  for (unsigned long k = n;;) {
    if ((k & 1UL) != 0) {
      result = times(result, square);
      products += 1.0;
    }
    k >>= 1;
    if (k == 0) break;
    square = times(square, square);
    products += 1.0;
  }
  const auto count = static_cast<double>(n);
  const double growth = count * x.error + (2.0 * count + products) * kOpError;
  result.error = growth <= 0.01 ? 1.01 * growth : std::numeric_limits<double>::quiet_NaN();
  return result;
}

// h(y) y = (F + (1 - F) y) y, from F and 1 - F each within their bounds:
// a product adds its operands' errors and kOpError, a sum of two positive
// values the larger error and kOpError (first order, 1% to spare).
Scaled mating_power_base(const Scaled& f, const Scaled& rest, const DD& y, double y_error) {
  const DD fv = dd::scale(f.mantissa, static_cast<int>(f.exponent));
  const DD rv = dd::scale(rest.mantissa, static_cast<int>(rest.exponent));
  const DD h = fv + rv * y;
  const double h_error = std::max(f.error, rest.error + y_error + kOpError) + kOpError;
  return normalized(h * y, 0, 1.01 * (h_error + y_error + kOpError));
}

// A term's part as a plain double-double where it lies in the sum's range:
// false above the ceiling; below the floor 0, its size going to `bound`.
bool plain(const Scaled& x, DD& value, double& bound) {
  bound = 0.0;
  if (x.mantissa.hi == 0.0 || x.exponent < kNegligibleExponent) {
    value = {0.0, 0.0};
    if (x.mantissa.hi != 0.0) bound = std::ldexp(1.0, static_cast<int>(kNegligibleExponent));
    return true;
  }
  if (x.exponent > kCeilingExponent) return false;
  value = dd::scale(x.mantissa, static_cast<int>(x.exponent));
  return true;
}

}  // namespace

bool enclose_mixture_fast(double alpha, std::int64_t m, unsigned long n, const Inbreeding& f,
                          double log2_resolution, Enclosure& s) {
  if (!dd::contract_holds() || !(alpha >= kFastFloor) || !(log2_resolution >= -900.0) ||
      n == 0) {
    return false;
  }
  // F and 1 - F: exact for a given F; from a selfing rate s, F = s / (2 - s)
  // and 1 - F = 2 (1 - s) / (2 - s), one quotient each.
  DD f_value{f.value, 0.0};
  DD rest_value = dd::two_sum(1.0, -f.value);
  double f_error = 0.0;
  if (f.from_selfing) {
    const DD two_minus = dd::two_sum(2.0, -f.value);
    f_value = DD{f.value, 0.0} / two_minus;
    const DD one_minus = dd::two_sum(1.0, -f.value);
    rest_value = DD{2.0 * one_minus.hi, 2.0 * one_minus.lo} / two_minus;
    f_error = kOpError;
  }
  const Scaled inbreeding = normalized(f_value, 0, f_error);
  const Scaled rest = normalized(rest_value, 0, f_error);
  const double resolution = std::ldexp(1.0, static_cast<int>(std::floor(log2_resolution)));
  DD sum{0.0, 0.0};
  double error = 0.0;      // the terms' errors, the additions' and the bounds of tiny parts
  double magnitude = 0.0;  // the sum of the terms' sizes
  Scaled coefficient{{0.5, 0.0}, 1, 0.0};
  double previous_t = -std::numeric_limits<double>::infinity();
  double previous_v = -std::numeric_limits<double>::infinity();
  double previous_error = 0.0;
  double tail = 0.0;
  for (std::int64_t i = 1; i <= m; ++i) {
    const auto id = static_cast<double>(i);
    // C(m, i) = C(m, i - 1) (m - i + 1) / i, two roundings a step.
    coefficient = normalized((coefficient.mantissa * static_cast<double>(m - i + 1)) / DD{id, 0.0},
                             coefficient.exponent, coefficient.error + 2.0 * kOpError);
    // i alpha and z = alpha (m + 1 - i), exact products; y = 1 - i alpha.
    const DD share = dd::two_prod(alpha, id);
    const DD y = DD{1.0, 0.0} - share;
    const DD z = dd::two_prod(alpha, static_cast<double>(m + 1 - i));
    if (!(y.hi >= kFastFloor)) return false;
    const Scaled t = times(coefficient, power(mating_power_base(inbreeding, rest, y, kOpError), n));
    // v = C(m, i) i alpha g(z)^n / z: the ratio i alpha / z = i / (m + 1 - i)
    // from two exact products, one quotient.
    const Scaled v = times(times(coefficient, power(mating_power_base(inbreeding, rest, z, 0.0), n)),
                           normalized(share / z, 0, 0.0));
    if (std::isnan(t.error) || std::isnan(v.error)) return false;
    DD t_part, v_part;
    double t_bound = 0.0, v_bound = 0.0;
    if (!plain(t, t_part, t_bound) || !plain(v, v_part, v_bound)) return false;
    const DD term = t_part + v_part;
    const double term_error = std::max(t.error, v.error) + kOpError;
    sum = i % 2 == 1 ? sum + term : sum - term;
    magnitude += term.hi + t_bound + v_bound;
    error += term.hi * term_error * 1.01 + std::fabs(sum.hi) * kOpError * 1.01 + t_bound + v_bound;
    // Both parts fallen by half, exactly (their bounds say so, with a
    // margin for the logs): the terms after this one sum to at most this
    // one's parts.
    const double log2_t = log2_of(t), log2_v = log2_of(v);
    const double grow = std::log2(1.0 + std::max(term_error, previous_error) + 0x1p-50);
    const auto fallen = [&](double now, double before) {
      const double margin = 1e-9 * (std::fabs(now) + std::fabs(before)) + 1e-12;
      return now + 2.0 * grow + margin <= before - 1.0;
    };
    if (i < m && fallen(log2_t, previous_t) && fallen(log2_v, previous_v)) {
      tail = (t_part.hi + v_part.hi + t_bound + v_bound) * (1.0 + 0x1p-40);
      if (tail <= resolution) break;
    }
    tail = 0.0;
    previous_t = log2_t;
    previous_v = log2_v;
    previous_error = term_error;
  }
  // The bound in doubles, rounded up by a margin far above their roundings.
  const double widen = (error + tail + magnitude * 0x1p-100) * (1.0 + 0x1p-40);
  mpfr_set_d(s.low, sum.hi, MPFR_RNDN);  // exact: p + 64 >= 128 bits hold hi + lo
  mpfr_add_d(s.low, s.low.get(), sum.lo, MPFR_RNDN);
  mpfr_set(s.high, s.low.get(), MPFR_RNDN);
  mpfr_sub_d(s.low, s.low.get(), widen, MPFR_RNDD);
  mpfr_add_d(s.high, s.high.get(), widen, MPFR_RNDU);
  return true;
}

}  // namespace allele::internal
