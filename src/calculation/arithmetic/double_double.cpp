#include "calculation/arithmetic/double_double.h"

#include <array>
#include <bit>
#include <cmath>

#include "calculation/arithmetic/mpfr_values.h"

namespace allele::internal::ALLELE_DD_NAMESPACE {

namespace {

constexpr double E_ = kFunctionError;

constexpr mpfr_prec_t kTableBits = 256;
// exp: e^x = 2^n e^(i / 64) e^(j / 4096) e^r, |i| <= 24, |j| <= 32,
// |r| <= 2^-13 (and a little); sin and cos: x = n pi / 2 + i / 32 +
// j / 2048 + r, |i| <= 26, |j| <= 32, |r| <= 2^-12.
constexpr int kExpCoarse = 64, kExpCoarseRange = 24;
constexpr int kExpFine = 4096, kFineRange = 32;
constexpr int kSinCoarse = 32, kSinCoarseRange = 26;
constexpr int kSinFine = 2048;

DD from_mpfr(mpfr_srcptr v) {
  Mpfr rest(kTableBits);
  const double hi = mpfr_get_d(v, MPFR_RNDN);
  mpfr_sub_d(rest, v, hi, MPFR_RNDN);
  return {hi, mpfr_get_d(rest.get(), MPFR_RNDN)};
}

// v split into parts of `bits` bits each (the last one a full double), so
// that a whole number of 53 - bits bits times any part but the last is
// exact.
template <std::size_t Parts>
std::array<double, Parts> split_constant(mpfr_srcptr v, mpfr_prec_t bits) {
  std::array<double, Parts> parts{};
  Mpfr rest(kTableBits), part(bits);
  mpfr_set(rest, v, MPFR_RNDN);
  for (std::size_t i = 0; i + 1 < Parts; ++i) {
    mpfr_set(part, rest.get(), MPFR_RNDN);
    parts[i] = mpfr_get_d(part.get(), MPFR_RNDN);  // exact: bits < 53
    mpfr_sub_d(rest, rest.get(), parts[i], MPFR_RNDN);
  }
  parts[Parts - 1] = mpfr_get_d(rest.get(), MPFR_RNDN);
  return parts;
}

// e^(j / steps) and e^(j / steps) - 1, or sin and cos of j / steps, for
// |j| <= range.
template <int Range>
struct Table {
  std::array<DD, 2 * Range + 1> first{}, second{};
  [[nodiscard]] const DD& a(int j) const { return first[static_cast<std::size_t>(j + Range)]; }
  [[nodiscard]] const DD& b(int j) const { return second[static_cast<std::size_t>(j + Range)]; }

  Table(int steps, bool trigonometric) {
    Mpfr v(kTableBits), t(kTableBits);
    for (int j = -Range; j <= Range; ++j) {
      mpfr_set_si(t, j, MPFR_RNDN);
      mpfr_div_ui(t, t.get(), static_cast<unsigned long>(steps), MPFR_RNDN);
      if (trigonometric) {
        mpfr_sin(v, t.get(), MPFR_RNDN);
      } else {
        mpfr_exp(v, t.get(), MPFR_RNDN);
      }
      first[static_cast<std::size_t>(j + Range)] = from_mpfr(v.get());
      if (trigonometric) {
        mpfr_cos(v, t.get(), MPFR_RNDN);
      } else {
        mpfr_expm1(v, t.get(), MPFR_RNDN);
      }
      second[static_cast<std::size_t>(j + Range)] = from_mpfr(v.get());
    }
  }
};

struct Tables {
  Table<kExpCoarseRange> exp_coarse{kExpCoarse, false};
  Table<kFineRange> exp_fine{kExpFine, false};
  Table<kSinCoarseRange> sin_coarse{kSinCoarse, true};
  Table<kFineRange> sin_fine{kSinFine, true};
  DD sixth;
  std::array<double, 3> ln2{};      // 42-bit parts
  std::array<double, 4> half_pi{};  // 26-bit parts
  DD two_pi, half_log_two_pi;
  std::array<DD, 8> stirling{};  // B_2i / (2i (2i - 1)), i = 1 .. 8

  Tables() {
    Mpfr v(kTableBits), t(kTableBits);
    mpfr_set_ui(v, 1, MPFR_RNDN);
    mpfr_div_ui(v, v.get(), 6, MPFR_RNDN);
    sixth = from_mpfr(v.get());
    mpfr_const_log2(v, MPFR_RNDN);
    ln2 = split_constant<3>(v.get(), 42);
    mpfr_const_pi(v, MPFR_RNDN);
    mpfr_mul_2ui(t, v.get(), 1, MPFR_RNDN);
    two_pi = from_mpfr(t.get());
    mpfr_log(t, t.get(), MPFR_RNDN);
    mpfr_div_2ui(t, t.get(), 1, MPFR_RNDN);
    half_log_two_pi = from_mpfr(t.get());
    mpfr_div_2ui(v, v.get(), 1, MPFR_RNDN);
    half_pi = split_constant<4>(v.get(), 26);
    // Bernoulli numbers B_2 .. B_16 as fractions.
    constexpr std::array<std::array<long, 2>, 8> bernoulli{{{1, 6},
                                                            {-1, 30},
                                                            {1, 42},
                                                            {-1, 30},
                                                            {5, 66},
                                                            {-691, 2730},
                                                            {7, 6},
                                                            {-3617, 510}}};
    for (std::size_t i = 0; i < bernoulli.size(); ++i) {
      const long two_i = 2 * static_cast<long>(i + 1);
      mpfr_set_si(v, bernoulli[i][0], MPFR_RNDN);
      mpfr_div_si(v, v.get(), bernoulli[i][1] * two_i * (two_i - 1), MPFR_RNDN);
      stirling[i] = from_mpfr(v.get());
    }
  }
};

const Tables& tables() {
  static const Tables instance;
  return instance;
}

// e^r - 1 for |r| <= 2^-13 (and 2^-40 more): r + r^2 (1/2 + r (1/6 +
// r (1/24 + t))) with t = r/120 + r^2/720 + r^3/5040 in double from r's
// leading part (t's errors stay below 2^-112 of the value), the rest in
// double-double; the series' remainder is below 2^-119.
DD expm1_small(DD r, const Tables& t) {
  const double x = r.hi;
  const double tail = x * (1.0 / 120 + x * (1.0 / 720 + x / 5040));
  DD q = scale(t.sixth, -2) + tail;  // 1/24 + t
  q = q * r + t.sixth;
  q = q * r + 0.5;
  return r + (r * r) * q;
}

// x - n (p_0 + p_1 + ...), the constant split into parts whose products
// with n are exact (all but the last): x.hi - n p_0 exactly as a pair, then
// the rest in turn.
template <std::size_t Parts>
DD subtract_multiple(DD x, double n, const std::array<double, Parts>& parts) {
  DD r = two_sum(x.hi, -n * parts[0]);
  r = r + x.lo;
  for (std::size_t i = 1; i < Parts; ++i) r = r - n * parts[i];
  return r;
}

// r = i / coarse + j / fine + rest, i and j the nearest whole numbers in
// turn (i / coarse and j / fine are exact).
struct TableSteps {
  int coarse;
  int fine;
  DD rest;
};

inline TableSteps table_steps(DD r, int coarse, int fine) {
  const double i = std::nearbyint(r.hi * coarse);
  r = r - i / coarse;
  const double j = std::nearbyint(r.hi * fine);
  r = r - j / fine;
  return {static_cast<int>(i), static_cast<int>(j), r};
}

// (sin, cos) of an angle turned further by the one whose sine and cosine
// are given.
inline void turn(DD sine_by, DD cosine_by, DD& s, DD& c) {
  const DD turned = sine_by * c + cosine_by * s;
  c = cosine_by * c - sine_by * s;
  s = turned;
}

// e^x = 2^n e^(i/64) e^(j/4096) e^r: n, the table entries and r.
struct ExpReduced {
  int n;
  DD exp;     // e^(i/64 + j/4096)
  DD expm1;   // e^(i/64 + j/4096) - 1
  DD r;
};

ExpReduced reduce_exp(DD x, const Tables& t) {
  const double n = std::nearbyint(x.hi * 1.4426950408889634);
  // n ln2_1 and n ln2_2 are exact (|n| < 2^11, 42-bit parts).
  const DD r = n != 0.0 ? subtract_multiple(x, n, t.ln2) : x;
  const TableSteps steps = table_steps(r, kExpCoarse, kExpFine);
  const DD e1 = t.exp_coarse.a(steps.coarse), m1 = t.exp_coarse.b(steps.coarse);
  const DD e2 = t.exp_fine.a(steps.fine), m2 = t.exp_fine.b(steps.fine);
  // e1 e2 - 1 = e1 (e2 - 1) + (e1 - 1): one sign, or |e2 - 1| < |e1 - 1| / 2.
  return {static_cast<int>(n), e1 * e2, e1 * m2 + m1, steps.rest};
}

}  // namespace

DD exp(DD x) {
  const Tables& t = tables();
  const ExpReduced reduced = reduce_exp(x, t);
  return scale(reduced.exp + reduced.exp * expm1_small(reduced.r, t), reduced.n);
}

DD expm1(DD x) {
  const Tables& t = tables();
  const ExpReduced reduced = reduce_exp(x, t);
  const DD small = expm1_small(reduced.r, t);
  if (reduced.n == 0) {
    // (e^(i/64 + j/4096) - 1) + e^(i/64 + j/4096) (e^r - 1): one sign, or
    // the first at least twice the second.
    return reduced.expm1 + reduced.exp * small;
  }
  // |x| > ln 2 / 2: e^x - 1 loses at most a factor of about 3.4.
  return scale(reduced.exp + reduced.exp * small, reduced.n) - 1.0;
}

void sincos(DD x, DD& sin_x, DD& cos_x) {
  const Tables& t = tables();
  const double n = std::nearbyint(x.hi * 0.63661977236758138);
  // n times each 26-bit part of pi / 2 is exact (|n| < 2^26).
  const TableSteps steps =
      table_steps(n != 0.0 ? subtract_multiple(x, n, t.half_pi) : x, kSinCoarse, kSinFine);
  const DD r = steps.rest;
  // sin r = r - r^3/6 + ..., cos r = 1 - r^2/2 + ...: the terms from r^5/120
  // and r^4/24 (below 2^-67 and 2^-52) in double, remainders below 2^-120.
  const DD r2 = r * r;
  const double x2 = r2.hi;
  const double sin_tail = r.hi * x2 * x2 * (1.0 / 120 - x2 * (1.0 / 5040));
  const double cos_tail = x2 * x2 * (1.0 / 24 - x2 * (1.0 / 720 - x2 / 40320));
  DD s = r - (r2 * r * t.sixth - sin_tail);
  DD c = two_sum(1.0, -0.5 * r2.hi) + (-0.5 * r2.lo + cos_tail);
  if (steps.fine != 0) turn(t.sin_fine.a(steps.fine), t.sin_fine.b(steps.fine), s, c);
  if (steps.coarse != 0) turn(t.sin_coarse.a(steps.coarse), t.sin_coarse.b(steps.coarse), s, c);
  switch (static_cast<long>(n) & 3) {
    case 0: sin_x = s; cos_x = c; break;
    case 1: sin_x = c; cos_x = -s; break;
    case 2: sin_x = -s; cos_x = -c; break;
    default: sin_x = -c; cos_x = s; break;
  }
}

DD log(DD x) {
  const Tables& t = tables();
  int e = std::ilogb(x.hi);
  // x over 2^e, in [1, 2).
  DD f = e >= -1022 && e <= 1022 ? scale(x, -e) : DD{std::ldexp(x.hi, -e), std::ldexp(x.lo, -e)};
  if (f.hi > 1.4142135623730951) {
    f = scale(f, -1);
    ++e;
  }
  double y = std::log(f.hi);
  DD result{};
  // log f = y + log(1 + u) with 1 + u = f e^-y; once |u| <= 2^-40 the
  // series to u^4 / 4 leaves below 2^-200. (A second step is only a
  // safeguard against a poor libm log.)
  for (int step = 0; step < 3; ++step) {
    const DD u = f * exp(DD{-y, 0.0}) - 1.0;
    if (std::fabs(u.hi) <= 0x1p-40) {
      const DD series = u - u * u * (DD{0.5, 0.0} - u * (DD{1.0 / 3.0, 1.850371707708594e-17}));
      result = DD{y, 0.0} + series;
      break;
    }
    y += std::log1p(u.hi);
    result = DD{y, 0.0};
  }
  const double de = e;
  // e ln 2 from 42-bit parts: the first two products are exact.
  DD scaled = two_sum(de * t.ln2[0], de * t.ln2[1]);
  scaled = scaled + de * t.ln2[2];
  return scaled + result;
}

bool clog(DD x, DD y, DD& re, DD& im) {
  const double ax = std::fabs(x.hi), ay = std::fabs(y.hi);
  // A start from libm: its error only costs refinement steps.
  double w_re = ax < 0x1p500 && ay < 0x1p500 && (ax > 0x1p-500 || ay > 0x1p-500)
                    ? 0.5 * std::log(x.hi * x.hi + y.hi * y.hi)
                    : std::log(std::hypot(x.hi, y.hi));
  double w_im = std::atan2(y.hi, x.hi);
  // log z = w + log(1 + u) exactly, with 1 + u = z e^-w; once |u| <= 2^-40,
  // u - u^2/2 (u^2 from the leading parts) leaves below 2^-118. (More than
  // one step only guards against a poor libm.)
  for (int step = 0; step < 3; ++step) {
    const DD scale_back = exp(DD{-w_re, 0.0});
    DD s{}, c{};
    sincos(DD{w_im, 0.0}, s, c);
    const DD u_re = (x * c + y * s) * scale_back - 1.0;
    const DD u_im = (y * c - x * s) * scale_back;
    if (std::fabs(u_re.hi) <= 0x1p-40 && std::fabs(u_im.hi) <= 0x1p-40) {
      re = DD{w_re, 0.0} + (u_re - 0.5 * (u_re.hi * u_re.hi - u_im.hi * u_im.hi));
      im = DD{w_im, 0.0} + (u_im - u_re.hi * u_im.hi);
      return true;
    }
    w_re += std::log1p(u_re.hi);
    w_im += u_im.hi;
  }
  return false;
}

DD log_factorial(double n) {
  if (n < 64.0) {
    DD product{1.0, 0.0};
    for (double i = 2.0; i <= n; i += 1.0) product = product * i;
    return log(product);
  }
  // Stirling's series, as below with no power taken out (log 1 = 0).
  double error = 0.0;
  return log_factorial_over_power(n, 0.0, DD{1.0, 0.0}, 0.0, error);
}

DD log_factorial_over_power(double n, double p, DD ratio, double ratio_error, double& error) {
  const Tables& t = tables();
  const DD log_ratio = log(ratio);
  const double a_p = std::fabs(p), a_lr = std::fabs(log_ratio.hi);
  // p log(ratio): log's E + 2^-104 |log|, the ratio's relative error (1%
  // slack), the product.
  error = a_p * (E_ + 0x1p-104 * a_lr + 1.01 * ratio_error) + kOpError * a_p * a_lr;
  const DD scaled = log_ratio * p;
  if (n < 64.0) {
    // log n! - p log(n + 1) + p log(ratio), from the product.
    const DD factorial = log_factorial(n);
    const DD log_next = log(DD{n + 1.0, 0.0});
    const double a_f = std::fabs(factorial.hi), a_ln = std::fabs(log_next.hi);
    error += E_ + 0x1p-103 * a_f + a_p * (E_ + 0x1p-104 * a_ln) +
             kOpError * (a_p * a_ln + 3.0 * (a_f + a_p * a_ln + a_p * a_lr));
    return factorial - log_next * p + scaled;
  }
  // Stirling's series for log Gamma(x), x = n + 1 >= 65, to the term in
  // B_16 (the remainder below B_18 / (18 17 x^17) < 2^-102), with p log x
  // taken out: log n! - p log y = p log(x / y) + (n - p + 1/2) log x - x +
  // log(2 pi) / 2 + series, ratio = x / y.
  const double x = n + 1.0;
  const DD inverse = DD{1.0, 0.0} / DD{x, 0.0};
  const DD inverse2 = inverse * inverse;
  DD series = t.stirling[7];
  for (int i = 6; i >= 0; --i) series = t.stirling[static_cast<std::size_t>(i)] + series * inverse2;
  series = series * inverse;
  const DD log_x = log(DD{x, 0.0});
  const DD weight = two_sum(n - p, 0.5);  // exact: n - p is whole, below 2^53
  const DD middle = log_x * weight;
  const double a_w = std::fabs(weight.hi), a_lx = std::fabs(log_x.hi), a_s = std::fabs(series.hi);
  // The middle term: log's error times the weight, the product; the series
  // (its 20 operations and remainder); the sums of the five parts.
  error += a_w * (E_ + 0x1p-104 * a_lx) + kOpError * a_w * a_lx + 20.0 * kOpError * a_s +
           0x1p-102 + 0x1p-104 +
           kOpError * 5.0 * (a_p * a_lr + a_w * a_lx + x + 1.0 + a_s);
  error *= 1.01;
  return (scaled + middle) - x + t.half_log_two_pi + series;
}

DD two_pi() { return tables().two_pi; }

}  // namespace allele::internal::ALLELE_DD_NAMESPACE

namespace allele::internal::ALLELE_DD_NAMESPACE {

namespace {

// Operands for the check: a fixed, spread set of doubles with every bit of
// their mantissas in use (a linear congruential sequence, so the same on
// every platform), and a few chosen ones; no product or quotient of two
// leaves the normal range, where the bounds do not hold.
std::array<double, 24> check_operands() {
  std::array<double, 24> values{0.1, 1.0 / 3.0, 3.141592653589793, 0x1.fffffffffffffp-1,
                                 -0.7, 1e100 / 7.0, 1e-100 / 3.0, 123456789.123456789};
  std::uint64_t state = 0x9e3779b97f4a7c15ULL;
  for (std::size_t i = 8; i < values.size(); ++i) {
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const double mantissa = static_cast<double>(state >> 11) * 0x1p-53 + 0.5;  // [0.5, 1)
    const int exponent = static_cast<int>((state >> 3) % 121) - 60;
    values[i] = ((state & 1) != 0 ? -1.0 : 1.0) * std::ldexp(mantissa, exponent);
  }
  return values;
}

// A double-double whose low part uses its bits, about 0.6 u of hi.
DD with_low_part(double hi) { return two_sum(hi, hi * 0x1.3c6ef372fe94fp-54); }

#ifndef ALLELE_FUSED_TWO_PROD
// The significant bits of a double's mantissa.
int significant_bits(double v) {
  if (v == 0.0) return 0;
  int exponent = 0;
  const double mantissa = std::frexp(std::fabs(v), &exponent);  // in [1/2, 1)
  const auto whole = static_cast<std::uint64_t>(std::ldexp(mantissa, 53));
  return 53 - std::countr_zero(whole);
}
#endif

void set_dd(mpfr_ptr x, DD v) {
  mpfr_set_d(x, v.hi, MPFR_RNDN);
  mpfr_add_d(x, x, v.lo, MPFR_RNDN);  // exact at kExactDoubleBits
}

// |computed - exact| <= bound |exact|, with exact != 0 or computed = 0.
bool within(DD computed, mpfr_srcptr exact, double bound) {
  Mpfr difference(kExactDoubleBits), allowed(kExactDoubleBits);
  set_dd(difference, computed);
  mpfr_sub(difference, difference.get(), exact, MPFR_RNDN);
  mpfr_abs(difference, difference.get(), MPFR_RNDN);
  mpfr_abs(allowed, exact, MPFR_RNDN);
  mpfr_mul_d(allowed, allowed.get(), bound, MPFR_RNDU);
  return mpfr_cmp(difference.get(), allowed.get()) <= 0;
}

bool check_contract() {
  constexpr double u2 = 0x1p-106;
  constexpr double u3 = 0x1p-159;
  const auto operands = check_operands();
  Mpfr a(kExactDoubleBits), b(kExactDoubleBits), exact(kExactDoubleBits);
  for (std::size_t i = 0; i < operands.size(); ++i) {
    const double x = operands[i];
    const double y = operands[(i * 7 + 3) % operands.size()];
#ifndef ALLELE_FUSED_TWO_PROD
    // Veltkamp's split: two parts of at most 26 bits each, summing to x.
    double hi = 0.0, lo = 0.0;
    split(x, hi, lo);
    mpfr_set_d(a, hi, MPFR_RNDN);
    mpfr_add_d(a, a.get(), lo, MPFR_RNDN);
    if (mpfr_cmp_d(a.get(), x) != 0 || significant_bits(hi) > 26 || significant_bits(lo) > 26) {
      return false;
    }
#endif
    // two_prod: the rounded product and its exact error.
    const DD p = two_prod(x, y);
    mpfr_set_d(a, x, MPFR_RNDN);
    mpfr_mul_d(exact, a.get(), y, MPFR_RNDN);  // exact at kExactDoubleBits
    mpfr_set_d(b, p.hi, MPFR_RNDN);
    mpfr_add_d(b, b.get(), p.lo, MPFR_RNDN);
    if (p.hi != x * y || mpfr_cmp(b.get(), exact.get()) != 0) return false;
    // The operators, on double-doubles with full low parts.
    const DD dx = with_low_part(x), dy = with_low_part(y);
    set_dd(a, dx);
    set_dd(b, dy);
    mpfr_add(exact, a.get(), b.get(), MPFR_RNDN);
    if (!within(dx + dy, exact.get(), 3.0 * u2 + 13.0 * u3)) return false;
    mpfr_sub(exact, a.get(), b.get(), MPFR_RNDN);
    if (!within(dx - dy, exact.get(), 3.0 * u2 + 13.0 * u3)) return false;
    mpfr_add_d(exact, a.get(), y, MPFR_RNDN);
    if (!within(dx + y, exact.get(), 2.0 * u2)) return false;
    mpfr_mul_d(exact, a.get(), y, MPFR_RNDN);
    if (!within(dx * y, exact.get(), 3.0 * u2 + 6.0 * u3)) return false;
    mpfr_mul(exact, a.get(), b.get(), MPFR_RNDN);
    if (!within(dx * dy, exact.get(), 8.0 * u2 + 24.0 * u3)) return false;
    mpfr_div(exact, a.get(), b.get(), MPFR_RNDN);
    if (!within(dx / dy, exact.get(), 5.0 * u2 + 64.0 * u3)) return false;
  }
  return true;
}

}  // namespace

bool contract_holds() {
  static const bool holds = check_contract();
  return holds;
}

}  // namespace allele::internal::ALLELE_DD_NAMESPACE
