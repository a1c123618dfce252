#include "calculation/engines/contour.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>


#include "calculation/arithmetic/alpha_bits.h"
#include "calculation/arithmetic/double_double.h"
#include "calculation/engines/contour_settings.h"
#include "calculation/engines/saddle_point.h"

// Every error bound below is absolute unless it says otherwise, carried as
// a double and rounded up by the slack factors written out; E is the
// functions' bound and kOp one double-double operation's (relative), from
// double_double.h. docs/design.md, "The contour integral", derives them.

#ifndef ALLELE_CONTOUR_VARIANT
#define ALLELE_CONTOUR_VARIANT contour_plain
#endif

namespace allele::internal {

namespace ALLELE_CONTOUR_VARIANT {

namespace dd = ::allele::internal::ALLELE_DD_NAMESPACE;

bool enclose(double alpha, std::int64_t m, double n, AllSeenEnclosure& result,
             const ContourSettings& settings, ContourNodes* keep);

namespace {

using dd::DD;
constexpr double E = dd::kFunctionError;
constexpr double kOp = dd::kOpError;
// The largest c = alpha rho or r rho the evaluation takes (the nodes check
// that c sin theta / 2 stays inside the range of sincos).
constexpr double kMaxExponent = 0x1p40;
constexpr double kMaxAngle = 0x1p25;
// Beyond e^kFar the nodes take log(e^w - 1) as w (e^-w below 2^-790), and
// below e^-kFar take e^w - 1 as -1.
constexpr double kFar = 550.0;
constexpr double kFarError = 0x1p-790;
// Up to this c the single factor is evaluated as it is; beyond, by its log.
constexpr double kDirect = 300.0;
constexpr double kMaxNodes = 1 << 30;
// A node's own relative error must stay below this for the first-order
// error terms (and the sums of them) to hold with their 1% slack.
constexpr double kMaxNodeError = 0x1p-40;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

double magnitude(DD x) { return std::fabs(x.hi) * (1.0 + 0x1p-50); }

// |x + iy| within 4 ulps, cheaper than hypot where the squares stay in
// range.
double size_of(double x, double y) {
  const double ax = std::fabs(x), ay = std::fabs(y);
  if (ax < 0x1p500 && ay < 0x1p500 && (ax > 0x1p-500 || ay > 0x1p-500)) {
    return std::sqrt(x * x + y * y);
  }
  return std::hypot(x, y);
}

// r = 1 - m alpha in double-double: m alpha = p + e exactly, and
// 1 - p = s + f exactly, so r = s + (f - e) within one operation.
DD remainder_mass(double alpha, std::int64_t m) {
  const DD product = dd::two_prod(static_cast<double>(m), alpha);
  return dd::two_sum(1.0, -product.hi) + (-product.lo);
}

// log(e^c - 1) for c > 0, within `error`.
struct LogBase {
  DD value;
  double error;
};

LogBase log_base(DD c) {
  // log(e^c - 1) = c + log(1 - e^-c), the second part below e^-550.
  if (c.hi > kFar) return {c, kFarError};
  const DD value = dd::log(dd::expm1(c));
  // expm1's relative error E moves the log by E (1% slack), log's own
  // E + 2^-104 |log|.
  return {value, 2.02 * E + 0x1p-104 * magnitude(value)};
}

// e^(c w) - 1 at w = e^(i theta) (cos and sin of theta within E each), and
// a bound on its error relative to its modulus.
struct NodeValue {
  DD re, im;
  double relative;
  bool far = false;  // e^x beyond e^550: re + i im is w itself, log(e^w - 1)
};

NodeValue exp_minus_one(DD c, DD cos_theta, DD sin_theta) {
  const DD x = c * cos_theta, y = c * sin_theta;
  // The node itself: cos and sin of theta within E each, x and y within
  // kOp, theta within 4 kOp pi: w = c e^(i theta) moves by at most c (2 E +
  // 16 kOp).
  const double node_error = magnitude(c) * (2.0 * E + 16.0 * kOp);
  if (x.hi > kFar) return {x, y, node_error + kFarError, true};
  if (x.hi < -kFar) return {DD{-1.0, 0.0}, DD{}, kFarError};
  if (!(std::fabs(y.hi) < kMaxAngle)) return {x, y, kInfinity};  // refused
  const DD em = dd::expm1(x);
  const DD ex = em + 1.0;  // e^x
  // From sin and cos of y / 2 alone: sin y = 2 sin cos, cos y - 1 =
  // -2 sin^2, so the real part is e^x - 1 + e^x (cos y - 1) with no
  // cancellation where y is small.
  DD sh{}, ch{};
  dd::sincos(dd::scale(y, -1), sh, ch);
  const DD cos_minus_one = -dd::scale(sh * sh, 1);
  const DD sy = dd::scale(sh * ch, 1);
  const DD re = em + ex * cos_minus_one;
  const DD im = ex * sy;
  const double a_em = magnitude(em), a_ex = magnitude(ex), a_sh = magnitude(sh),
               a_ch = magnitude(ch), a_cm1 = magnitude(cos_minus_one), a_sy = magnitude(sy);
  // sin and cos of y / 2: relative E below 1/64, else E more absolutely.
  const double outer = magnitude(y) >= 1.0 / 32.0 ? 1.0 : 0.0;
  const double sh_error = E * (a_sh + outer), ch_error = E * (a_ch + outer);
  const double ex_error = E * a_em + kOp * a_ex;
  const double cm1_error = 4.04 * a_sh * sh_error + kOp * a_cm1;
  const double sy_error = 2.02 * (a_ch * sh_error + a_sh * ch_error) + kOp * a_sy;
  double error = E * a_em + a_cm1 * ex_error + a_ex * cm1_error +
                 2.0 * kOp * (a_em + a_ex * a_cm1) +                     // real part
                 a_sy * ex_error + a_ex * sy_error + kOp * a_ex * a_sy;  // imaginary part
  // The node's own error moves e^w by at most e^x times it.
  error += a_ex * node_error;
  const double modulus = size_of(re.hi, im.hi) * (1.0 - 0x1p-48);
  return {re, im, 1.01 * error / modulus};
}

// Phi = log[(e^(a w) - 1) / (w (e^a - 1))] at w = e^(i theta), its
// imaginary part in [-pi, pi] (m Phi is only needed up to whole turns),
// within `error` in each part.
struct Phi {
  DD re, im;
  double error;
  bool ok;
};

Phi phi(DD a, DD cos_theta, DD sin_theta, DD theta, const LogBase& base, DD two_pi) {
  const NodeValue z = exp_minus_one(a, cos_theta, sin_theta);
  Phi result{};
  if (!(z.relative <= kMaxNodeError)) return result;
  DD log_re = z.re, log_im = z.im;  // far: log(e^w - 1) = w within its error
  if (!z.far && !dd::clog(z.re, z.im, log_re, log_im)) return result;
  result.re = log_re - base.value;
  result.im = log_im - theta;
  const double turns = std::nearbyint(result.im.hi / (2.0 * std::numbers::pi));
  if (turns != 0.0) result.im = result.im - two_pi * turns;
  // clog's 8 E + 2^-104 |log|, z's relative error (1% slack), the base's
  // error, theta's 4 kOp pi, the subtractions and the turns.
  result.error = 1.01 * z.relative + 8.0 * E + 0x1p-104 * magnitude(log_re) + base.error +
                 kOp * (magnitude(log_re) + magnitude(base.value) + 2.0 * magnitude(log_im) +
                        8.0 * std::fabs(turns) + 30.0);
  result.ok = true;
  return result;
}

// log h(x), h(x) = (e^x - 1) / x (h(0) = 1), in double: the majorant's
// building block.
double log_h(double x) {
  if (x == 0.0) return 0.0;
  // log(e^x - 1) = x + log(1 - e^-x) past 1, where e^x could overflow.
  if (x > 1.0) return x + std::log1p(-std::exp(-x)) - std::log(x);
  return std::log(std::expm1(x) / x);
}

// log(e^x - 1) for x > 0, in double.
double log_expm1(double x) {
  return x > 1.0 ? x + std::log1p(-std::exp(-x)) : std::log(std::expm1(x));
}

// The majorant: |(e^(c w) - 1) / (e^c - 1)| <= h(c cos theta) / h(c), as
// (e^(c w) - 1) / (c w) is the mean of e^(t c w) over t in [0, 1] and
// |e^(t c w)| = e^(t c cos theta). It falls as theta grows to pi. In double
// with libm's exp, expm1 and log (within kLibm each, double_errors.h): the
// slack covers their errors, those of cos theta (taken 2^-49 high) and of
// c.
class Majorant {
 public:
  Majorant(double a, double b, double m)
      : a_(a), b_(b), m_(m), la0_(log_h(a)), lb0_(log_h(b)) {}

  [[nodiscard]] double operator()(double theta) const {
    const double cosine = std::cos(theta) + 0x1p-49;
    const double xa = a_ * cosine, xb = b_ * cosine;
    const double la = log_h(xa), lb = log_h(xb);
    const double exponent = m_ * (la - la0_) + (lb - lb0_);
    const double slack = (m_ * (std::fabs(la) + std::fabs(la0_) + std::fabs(xa) + 1.0) +
                          std::fabs(lb) + std::fabs(lb0_) + std::fabs(xb) + 1.0) *
                         0x1p-46;
    return std::exp(exponent + slack) * (1.0 + 0x1p-40);
  }

  // The sum over the nodes j = first .. last of twice the majorant (each
  // node and its mirror M - j), in blocks of doubling length, each bounded
  // by its first node; once a block's bound underflows, every later node
  // is below 2^-1074.
  [[nodiscard]] double tail(long first, long last, double nodes) const {
    double total = 0.0;
    for (long start = first, length = 1; start <= last; start += length, length *= 2) {
      const long count = std::min(length, last - start + 1);
      const double theta = 2.0 * std::numbers::pi * static_cast<double>(start) / nodes;
      const double bound = (*this)(theta);
      if (bound == 0.0) {
        total += 2.0 * static_cast<double>(last - start + 1) * 0x1p-1074;
        break;
      }
      total += 2.0 * static_cast<double>(count) * bound;
    }
    return total * (1.0 + 0x1p-40);
  }

 private:
  double a_, b_, m_, la0_, lb0_;
};

// log F(rho) - n log rho in double, and a bound on its error: F's
// logarithms within kLibm each (double_errors.h), the sums within
// their lengths.
struct LogScaled {
  double value;
  double error;
};

LogScaled log_scaled(double alpha, double r, double m, double n, double log_rho) {
  const double rho = std::exp(log_rho);
  const double la = log_expm1(alpha * rho), lb = log_expm1(r * rho);
  const double value = m * la + lb - n * log_rho;
  const double error =
      (m * (std::fabs(la) + alpha * rho + 1.0) + std::fabs(lb) + r * rho + 1.0 +
       n * (std::fabs(log_rho) + 1.0)) *
      0x1p-48;
  return {value, error};
}

// The aliased coefficients, over F(rho) rho^-n: the rule gives
// sum over l of c_(n + l M) rho^(n + l M) / F(rho), every term >= 0, and
// c_j rho'^j <= F(rho') for any rho' > 0. Above n with rho' > rho, below it
// (only where n - M >= k) with rho' < rho: each side a geometric series.
double alias_bound(double alpha, double r, double m, double n, double log_rho, double spread,
                   double nodes, double k) {
  const LogScaled here = log_scaled(alpha, r, m, n, log_rho);
  double total = 0.0;
  const auto side = [&](double other_n) {
    // Newton's method from the first-order step: d(log rho) / dn is 1 / the
    // spread.
    const Saddle other = saddle(alpha, m, other_n, log_rho + (other_n - n) / spread);
    if (std::isnan(other.log_radius)) return std::numeric_limits<double>::infinity();
    const double shift = other.log_radius - log_rho;  // log(rho' / rho)
    // The series converges only with rho' beyond rho on its own side (as a
    // saddle of N + M or N - M is, where its solver settled it).
    if (!((other_n > n ? shift : -shift) > 0.0)) return std::numeric_limits<double>::infinity();
    const LogScaled there = log_scaled(alpha, r, m, n, other.log_radius);
    // x = (rho / rho')^M above, (rho' / rho)^M below: e^(-M |shift|).
    const double log_x = -nodes * std::fabs(shift);
    if (!(log_x < -0.01)) return std::numeric_limits<double>::infinity();
    const double log_term = there.value - here.value + log_x - std::log(-std::expm1(log_x));
    return std::exp(log_term + there.error + here.error + 1e-12 * std::fabs(log_term)) *
           (1.0 + 0x1p-40);
  };
  total += side(n + nodes);
  if (n - nodes >= k) total += side(std::max(n - nodes, k + 0.5));
  return total;
}

// Up to this excess d = N - k (and no more than m), the coefficient is
// summed directly: about d^2 / 2 products against the contour's tens of
// nodes, many of them where d is small (docs/design.md).
constexpr double kMostDirectExcess = 64.0;

// [z^d] h(alpha z)^m h(r z), h(x) = (e^x - 1) / x, for d <= m, as s^d
// times the value returned, s = max(alpha m, r) >= 1/2 (alpha m + r = 1),
// and the value's relative error. With R_n = (alpha m)^n P_n the
// coefficients of h(alpha z)^m follow J.C.P. Miller's rule for powers:
// P_0 = 1, n P_n = sum over j = 1 .. n of ((m + 1) j - n) g_j P_(n - j),
// g_j = m^-j / (j + 1)!, every term positive as n <= d <= m, and alpha
// drops out, so that nothing underflows with it. Positive sums keep
// relative errors: each P_n within the largest of those it is built from
// plus its own n + 4 operations, g_j within 2 j. Then
//   value = sum over i of P_i (alpha m / s)^i (r / s)^(d - i) / (d - i + 1)!.
// Parts below 2^-800 are left out (g_j from the first such j on, as they
// fall; a ratio's powers likewise): all of them together add at most
// 65 (m + 1) 65 2^-800 e to n P_n (P_n <= h(1/m)^m <= e), and 65 2^-800 e
// to the value, against P_n >= m^-n >= 2^-2048 and a value at least its
// term with the ratio 1, at least 1 / 65! or P_d: below 2^-300 of each.
constexpr double kNegligible = 0x1p-800;

DD excess_coefficient(double alpha, double m, DD r, int d, double& relative) {
  const auto size = static_cast<std::size_t>(d) + 1;
  std::vector<DD> g(size), coefficients(size), ratio_a(size), ratio_r(size);
  std::vector<double> errors(size, 0.0);
  const DD am = dd::two_prod(alpha, m);  // exact: alpha >= 2^-900
  const bool a_larger = am.hi >= r.hi;
  const DD a_ratio = a_larger ? DD{1.0, 0.0} : am / r;
  const DD r_ratio = a_larger ? r / am : DD{1.0, 0.0};
  g[0] = coefficients[0] = ratio_a[0] = ratio_r[0] = DD{1.0, 0.0};
  int last_g = d;
  for (int j = 1; j <= d; ++j) {
    const auto u = static_cast<std::size_t>(j);
    g[u] = g[u - 1] / DD{m * (j + 1.0), 0.0};  // m (j + 1) exact: below 2^53
    if (g[u].hi < kNegligible) {
      last_g = j - 1;
      break;
    }
  }
  for (int j = 1; j <= d; ++j) {
    const auto u = static_cast<std::size_t>(j);
    ratio_a[u] = ratio_a[u - 1].hi < kNegligible ? DD{} : ratio_a[u - 1] * a_ratio;
    // r^l / (l + 1)!, l = j.
    ratio_r[u] =
        ratio_r[u - 1].hi < kNegligible ? DD{} : ratio_r[u - 1] * r_ratio / DD{j + 1.0, 0.0};
  }
  double worst = 0.0;
  for (int n = 1; n <= d; ++n) {
    DD sum{};
    double inherited = 0.0;
    for (int j = 1; j <= std::min(n, last_g); ++j) {
      const double weight = (m + 1.0) * j - n;  // whole, below 2^53
      sum = sum + g[static_cast<std::size_t>(j)] *
                      coefficients[static_cast<std::size_t>(n - j)] * weight;
      inherited = std::max(inherited, errors[static_cast<std::size_t>(n - j)]);
    }
    coefficients[static_cast<std::size_t>(n)] = sum / DD{static_cast<double>(n), 0.0};
    errors[static_cast<std::size_t>(n)] = inherited + (2.0 * n + n + 4.0) * kOp + 0x1p-300;
    worst = std::max(worst, errors[static_cast<std::size_t>(n)]);
  }
  DD total{};
  for (int i = 0; i <= d; ++i) {
    const DD power = ratio_a[static_cast<std::size_t>(i)] * ratio_r[static_cast<std::size_t>(d - i)];
    total = total + coefficients[static_cast<std::size_t>(i)] * power;
  }
  // The products' terms: the coefficients' errors; the ratios' (alpha m
  // exact, r within kOp, the division) and their powers' and factorials',
  // 4 d + 4; the product and the d + 1 additions; the parts left out.
  relative = 1.01 * (worst + (2.0 * d + 4.0 * d + 8.0) * kOp + 0x1p-300);
  return total;
}

// e^log_value times t_value, widened by the errors, into [low, high]:
// e^(l + e) <= e^l (1 + 1.01 e) for e <= 2^-40 (the callers refuse more).
// False where an end leaves MPFR's exponent range.
bool scale_out(DD log_value, double log_error, DD t_value, double t_low_error,
               double t_high_error, AllSeenEnclosure& result) {
  Mpfr t(160), middle(160), factor(160);
  double spread = 1.01 * log_error;
  if (log_value.hi >= -600.0 && log_value.hi <= 700.0) {
    // The double-double exp within E of itself.
    const DD value = dd::exp(log_value);
    mpfr_set_d(middle, value.hi, MPFR_RNDN);
    mpfr_add_d(middle, middle.get(), value.lo, MPFR_RNDN);  // exact at 160 bits
    spread += 1.01 * E;
  } else {
    Mpfr l(160);
    mpfr_set_d(l, log_value.hi, MPFR_RNDN);
    mpfr_add_d(l, l.get(), log_value.lo, MPFR_RNDN);  // exact: 160 bits hold both parts
    mpfr_exp(middle, l.get(), MPFR_RNDN);             // within 2^-160 of itself
    spread += 0x1p-158;
  }
  mpfr_set_d(t, t_value.hi, MPFR_RNDN);
  mpfr_add_d(t, t.get(), t_value.lo, MPFR_RNDD);
  mpfr_sub_d(t, t.get(), t_low_error, MPFR_RNDD);
  if (mpfr_sgn(t.get()) < 0) mpfr_set_zero(t, 1);
  mpfr_mul(result.low, middle.get(), t.get(), MPFR_RNDD);
  mpfr_set_d(factor, spread, MPFR_RNDU);
  mpfr_ui_sub(factor, 1, factor.get(), MPFR_RNDD);
  mpfr_mul(result.low, result.low.get(), factor.get(), MPFR_RNDD);
  mpfr_set_d(t, t_value.hi, MPFR_RNDN);
  mpfr_add_d(t, t.get(), t_value.lo, MPFR_RNDU);
  mpfr_add_d(t, t.get(), t_high_error, MPFR_RNDU);
  mpfr_mul(result.high, middle.get(), t.get(), MPFR_RNDU);
  mpfr_set_d(factor, 2.0 * spread, MPFR_RNDU);
  mpfr_add_ui(factor, factor.get(), 1, MPFR_RNDU);
  mpfr_mul(result.high, result.high.get(), factor.get(), MPFR_RNDU);
  return mpfr_number_p(result.low.get()) && mpfr_number_p(result.high.get());
}

// Close to N = k: 1 - S = N! alpha^m r [z^d] h(alpha z)^m h(r z), d =
// N - k, a sum of positive terms (excess_coefficient).
bool enclose_near_count(double alpha, double md, double n, double d, AllSeenEnclosure& result) {
  const DD r = remainder_mass(alpha, static_cast<std::int64_t>(md));
  // log(N! alpha^m) = log(N! / (1 / alpha)^m) from (N + 1) alpha, exact.
  double scale_error = 0.0;
  const DD scaled =
      dd::log_factorial_over_power(n, md, dd::two_prod(n + 1.0, alpha), 0.0, scale_error);
  const DD log_r = dd::log(r);
  const DD sum = scaled + log_r;
  // log r: log's E and 2^-104 |log|, r's one operation; the sum.
  const double error = scale_error + E + 0x1p-104 * magnitude(log_r) + 2.0 * kOp +
                       kOp * (magnitude(scaled) + magnitude(log_r));
  double relative = 0.0;
  const DD coefficient = excess_coefficient(alpha, md, r, static_cast<int>(d), relative);
  // s^d, s = max(alpha m, r): log's E and 2^-104 |log|, s's own error (r
  // within kOp, alpha m exact), times d; the product and the sum.
  const DD am = dd::two_prod(alpha, md);
  const DD log_s = dd::log(am.hi >= r.hi ? am : r);
  const DD scaled_sum = sum + log_s * d;
  const double scaled_error = error + d * (E + 0x1p-104 * magnitude(log_s) + 2.0 * kOp) +
                              2.0 * kOp * (magnitude(sum) + d * magnitude(log_s));
  result.nodes = 0;
  return scale_out(scaled_sum, scaled_error * 1.01, coefficient, relative * magnitude(coefficient),
                   relative * magnitude(coefficient), result);
}

// The circle through the saddle point: its radius, the points a = alpha
// rho and b = r rho on it where the m-fold and the single factor are
// evaluated, the spread sigma^2 of the distribution it tilts, and the
// size of what may be neglected, 2^-neglected_bits of about the value.
struct Circle {
  DD r;
  double log_rho = 0.0;
  double rho = 0.0;
  DD a, b;
  double spread = 0.0;
  double sigma = 0.0;
  double neglected = 0.0;
};

std::optional<Circle> circle_through_saddle(double alpha, double md, double n,
                                            const ContourSettings& settings) {
  Circle c;
  c.r = remainder_mass(alpha, static_cast<std::int64_t>(md));
  const Saddle point = saddle(alpha, md, n);
  if (!std::isfinite(point.log_radius) || !(point.spread > 0.0)) return std::nullopt;
  c.rho = std::exp(point.log_radius);
  c.log_rho = std::log(c.rho);
  c.a = dd::two_prod(alpha, c.rho);
  c.b = c.r * c.rho;
  if (!(c.a.hi <= kMaxExponent) || !(c.b.hi <= kMaxExponent) || !(c.a.hi > 0.0) ||
      !(c.b.hi > 0.0)) {
    return std::nullopt;
  }
  c.spread = point.spread;
  c.sigma = std::sqrt(point.spread);
  // About the value of the rule, over F(rho) rho^-n: the Gaussian's 1 /
  // (sigma sqrt(2 pi)), at most 1. Only sizes the work; the bounds are
  // checked against the computed value at the end.
  const double t_estimate = std::min(1.0, 1.0 / (c.sigma * std::sqrt(2.0 * std::numbers::pi)));
  c.neglected = std::ldexp(t_estimate, -static_cast<int>(settings.neglected_bits));
  return c;
}

// The nodes M, odd, so that node j and M - j are mirror images, and the
// bound on the aliasing they leave: the aliased coefficient next to the
// value falls like e^(-M^2 / (2 sigma^2)) of the largest, and its
// Chernoff bound lies about sigma sqrt(2 pi) above it. Nothing where no
// node count up to kMaxNodes pushes the aliasing below half the
// neglected part.
struct Nodes {
  double count = 0.0;
  double alias = 0.0;
};

std::optional<Nodes> node_count(double alpha, double md, double n, const Circle& c,
                                const ContourSettings& settings) {
  const double k = md + 1.0;
  const double alias_bits = settings.neglected_bits * std::numbers::ln2 +
                            std::log(c.sigma * std::sqrt(2.0 * std::numbers::pi)) + 1.0;
  const double per_sigma = settings.nodes_per_sigma > 0.0 ? settings.nodes_per_sigma
                                                          : std::sqrt(2.0 * (alias_bits + 2.0));
  Nodes nodes{std::floor(per_sigma * c.sigma / 2.0) * 2.0 + 9.0, 0.0};
  if (!settings.bound_neglected) return nodes;
  for (int tries = 0;; ++tries) {
    nodes.alias = alias_bound(alpha, c.r.hi, md, n, c.log_rho, c.spread, nodes.count, k);
    if (nodes.alias <= 0.5 * c.neglected) return nodes;
    if (tries == 12 || nodes.count > kMaxNodes) return std::nullopt;
    // About a standard deviation more nodes, 2 ceil(sigma / 2) + 2 (the
    // bound falls by about e^-(M / sigma) for each), then faster.
    nodes.count += 2.0 * std::ceil((tries < 4 ? 0.5 : 0.25 * tries) * c.sigma) + 2.0;
  }
}

// The window: nodes 1 .. last are evaluated, the rest bounded by the
// majorant; last starts from the majorant's Gaussian fall and grows by an
// eighth until what it leaves, `tail`, is below half the neglected part.
struct Window {
  long last = 0;
  long half = 0;  // the mirror images of nodes 1 .. half make up the rest
  double tail = 0.0;
};

Window window(double md, const Circle& c, double nodes, const ContourSettings& settings) {
  Window w;
  w.half = static_cast<long>((nodes - 1.0) / 2.0);
  const auto mean_less_one = [](double x) {
    return x < 1e-8 ? x / 2.0 : x / -std::expm1(-x) - 1.0;
  };
  const double fall = md * mean_less_one(c.a.hi) + mean_less_one(c.b.hi);
  const double theta_cut =
      std::sqrt(2.0 * std::numbers::ln2 * (settings.neglected_bits + 2.0) / fall);
  // (Compared as doubles first: a slow fall could ask for more than a long.)
  const double first_window = std::ceil(theta_cut * nodes / (2.0 * std::numbers::pi)) + 1.0;
  w.last = first_window < static_cast<double>(w.half) ? static_cast<long>(first_window) : w.half;
  const Majorant majorant(c.a.hi, c.b.hi, md);
  for (;;) {
    w.tail = w.last < w.half ? majorant.tail(w.last + 1, w.half, nodes) : 0.0;
    if (w.tail <= 0.5 * c.neglected || w.last == w.half) break;
    w.last = std::min(w.half, w.last + w.last / 8 + 1);
  }
  if (settings.node_limit > 0 && w.last > settings.node_limit) {
    w.last = settings.node_limit;
    w.tail = majorant.tail(w.last + 1, w.half, nodes);
  }
  return w;
}

// The nodes 1 .. last of the rule on one circle, at size n: each the
// integrand over its value at angle 0, V_j = e^(m Phi_j) G_j (or
// e^(m Phi_j + Phi_b,j)), times the phase of z^-(n - k), 2 pi ((n - k) j
// mod M) / M (the whole-number part exact), which alone depends on n;
// with a bound on the error of each part, and of the nodes too small to
// keep, counted as 0. Nothing where a node's error grows past
// kMaxNodeError.
std::optional<ContourNodes::Kept> node_values(double md, double n, const Circle& c, double nodes,
                                              long last, const LogBase& base_a,
                                              const LogBase& base_b) {
  const bool direct_b = c.b.hi <= kDirect;
  // 1 / (e^b - 1): expm1's E, the division's kOp.
  const DD inverse_b = direct_b ? DD{1.0, 0.0} / dd::expm1(c.b) : DD{};
  const double inverse_b_error = 1.01 * (E + kOp);
  const DD two_pi = dd::two_pi();
  const DD whole_nodes{nodes, 0.0};
  const auto count = static_cast<std::uint64_t>(nodes);
  const std::uint64_t d_mod = static_cast<std::uint64_t>(n - (md + 1.0)) % count;
  ContourNodes::Kept kept;
  kept.last = last;
  kept.nodes = nodes;
  for (long j = 1; j <= last; ++j) {
    const DD theta = two_pi * static_cast<double>(j) / whole_nodes;
    DD sin_theta{}, cos_theta{};
    dd::sincos(theta, sin_theta, cos_theta);
    // The m-fold factor as e^(m Phi); the single one, G = (e^(b w) - 1) /
    // (w (e^b - 1)), as it is (|G| <= 1).
    const Phi pa = phi(c.a, cos_theta, sin_theta, theta, base_a, two_pi);
    if (!pa.ok) return std::nullopt;
    DD g_re{1.0, 0.0}, g_im{};
    double g_size = 1.0, g_error = 0.0;
    Phi pb{};
    if (direct_b) {
      const NodeValue zb = exp_minus_one(c.b, cos_theta, sin_theta);
      if (!(zb.relative <= kMaxNodeError)) return std::nullopt;
      g_re = (zb.re * cos_theta + zb.im * sin_theta) * inverse_b;
      g_im = (zb.im * cos_theta - zb.re * sin_theta) * inverse_b;
      g_size = size_of(g_re.hi, g_im.hi) * (1.0 + 0x1p-48);
      // z's relative error, w's 2 E, 1 / (e^b - 1)'s, the operations.
      g_error = g_size * (zb.relative + 2.0 * E + inverse_b_error + 6.0 * kOp);
    } else {
      // Far out, the single factor joins the exponent as e^Phi.
      pb = phi(c.b, cos_theta, sin_theta, theta, base_b, two_pi);
      if (!pb.ok) return std::nullopt;
    }
    const auto turn = static_cast<double>((d_mod * static_cast<std::uint64_t>(j)) % count);
    const DD shift = two_pi * turn / whole_nodes;
    const DD exponent = pa.re * md + pb.re;
    const DD phase = pa.im * md + pb.im - shift;
    // m Phi's phase reaches about pi m, far beyond sincos's range with
    // many alleles: whole turns come off (as in phi), each within 8 kOp
    // of its 2 pi (two_pi's own error is below 2^-103 of it), and the
    // subtraction rounds once more.
    const double phase_turns = std::nearbyint(phase.hi / (2.0 * std::numbers::pi));
    const DD reduced = phase_turns != 0.0 ? phase - two_pi * phase_turns : phase;
    const double exponent_error =
        md * pa.error + pb.error + 2.0 * kOp * (md * magnitude(pa.re) + magnitude(pb.re));
    // The shift within 3 kOp of its at most 2 pi (two_pi's own error is
    // below 2^-103 of it), and its subtraction.
    const double phase_error = md * pa.error + pb.error +
                               3.0 * kOp * (md * magnitude(pa.im) + magnitude(pb.im) + 7.0) +
                               3.0 * kOp * 7.0 +
                               kOp * (8.0 * std::fabs(phase_turns) + magnitude(phase) + 4.0);
    if (!(exponent_error + phase_error <= kMaxNodeError)) return std::nullopt;
    if (exponent.hi < -600.0) {
      // e^-600 is far below anything kept: counted as 0 within itself.
      kept.dropped += std::exp(exponent.hi + exponent_error + 1e-9) * g_size;
      kept.values.push_back({0.0, 0.0, 0.0, 0.0, 0.0});
      continue;
    }
    const DD size = dd::exp(exponent);
    DD sin_phase{}, cos_phase{};
    dd::sincos(reduced, sin_phase, cos_phase);
    const DD re = size * (cos_phase * g_re - sin_phase * g_im);
    const DD im = size * (cos_phase * g_im + sin_phase * g_re);
    // Each part: e^E within E (relative) and moved by at most 1.01 times
    // its exponent's error; cos and sin within 2 E absolutely each and
    // moved by at most the phase's error; G within its error; the
    // operations.
    const double error = magnitude(size) * (g_size * (1.01 * exponent_error + E + 2.0 * (2.0 * E) +
                                                      2.0 * phase_error + 4.0 * kOp) +
                                            g_error);
    kept.values.push_back({re.hi, re.lo, im.hi, im.lo, error});
  }
  return kept;
}

// The rule's value T at size n from the nodes made at size n0 on the same
// circle: node 0 (the value 1 exactly) and twice the real part of each
// node j, turned on by the phase of z^-(n - n0), 2 pi ((n - n0) j mod M) / M
// (the whole-number part exact; at n0 itself nothing is turned); with a
// bound on its rounding error.
struct RuleSum {
  DD t;
  double error = 0.0;
};

RuleSum rule_at(const ContourNodes::Kept& kept, double n) {
  const DD two_pi = dd::two_pi();
  const DD whole_nodes{kept.nodes, 0.0};
  const auto count = static_cast<std::int64_t>(kept.nodes);
  const std::int64_t moved = static_cast<std::int64_t>(n - kept.n) % count;
  const auto d_mod = static_cast<std::uint64_t>(moved < 0 ? moved + count : moved);
  DD sum{1.0, 0.0};
  double sum_error = 2.0 * kept.dropped, sum_magnitude = 1.0;
  for (long j = 1; j <= kept.last; ++j) {
    const auto& node = kept.values[static_cast<std::size_t>(j - 1)];
    if (node.re_hi == 0.0 && node.im_hi == 0.0) continue;
    const auto turn = (d_mod * static_cast<std::uint64_t>(j)) % static_cast<std::uint64_t>(count);
    DD value{node.re_hi, node.re_lo};
    double error = 2.0 * node.error;
    if (turn != 0) {
      const DD shift = two_pi * static_cast<double>(turn) / whole_nodes;
      DD sin_shift{}, cos_shift{};
      dd::sincos(shift, sin_shift, cos_shift);
      value = value * cos_shift + DD{node.im_hi, node.im_lo} * sin_shift;
      // The parts' errors; cos and sin within 2 E each; the shift within
      // 3 kOp of its at most 2 pi (two_pi's own error below 2^-103 of it),
      // moving each by as much; the three operations.
      const double parts = std::fabs(node.re_hi) + std::fabs(node.im_hi);
      error += parts * (2.0 * E + 3.0 * kOp * 7.0 + 3.0 * kOp) * (1.0 + 0x1p-50);
    } else {
      error = node.error;
    }
    sum = sum + dd::scale(value, 1);
    sum_error += 2.0 * error;
    sum_magnitude += 2.0 * magnitude(value);
  }
  // The additions: each within kOp of its partial sum, each partial sum at
  // most the sum of the magnitudes.
  sum_error += static_cast<double>(kept.last) * kOp * sum_magnitude;
  RuleSum rule;
  rule.t = sum / whole_nodes;
  rule.error = (sum_error / kept.nodes) * (1.0 + 0x1p-50) + kOp * magnitude(rule.t);
  return rule;
}

// The enclosure at n from nodes made for a circle: the aliasing bounded
// at n (where it is not known already), the neglected parts checked
// against the value found, the scale N! F(rho) rho^-N.
bool enclose_from_nodes(double alpha, double md, double n, const ContourNodes::Kept& kept,
                        bool bound_neglected, double neglected_bits, bool check_neglected,
                        std::optional<double> known_alias, AllSeenEnclosure& result) {
  double alias = 0.0;
  if (known_alias) {
    alias = *known_alias;
  } else if (bound_neglected) {
    alias = alias_bound(alpha, kept.r, md, n, kept.log_rho, kept.spread, kept.nodes, md + 1.0);
  }
  const RuleSum rule = rule_at(kept, n);
  result.nodes = kept.last;
  // The neglected parts must be small against the value found.
  const double found = std::fabs(rule.t.hi) - rule.error;
  if (!(found > 0.0)) return false;
  if (check_neglected &&
      !(kept.tail + alias <= std::ldexp(found, -static_cast<int>(neglected_bits) + 8))) {
    return false;
  }
  // The rule overstates the value by the aliasing (>= 0) and misses the
  // nodes outside the window (either sign).
  const double neglected_low = bound_neglected ? kept.tail + alias : 0.0;
  const double neglected_high = bound_neglected ? kept.tail : 0.0;

  // log of the scale N! F(rho) rho^-N: log(N! / rho^N) from (N + 1) / rho
  // (one division), the bases m times and once.
  double scale_error = 0.0;
  const DD scaled =
      dd::log_factorial_over_power(n, n, DD{n + 1.0, 0.0} / DD{kept.rho, 0.0}, kOp, scale_error);
  const DD base_a{kept.base_a_hi, kept.base_a_lo}, base_b{kept.base_b_hi, kept.base_b_lo};
  const DD log_scale = scaled + (base_a * md + base_b);
  // base_b: log's E and 2^-104 |log|, expm1's E; the product and the sums.
  const double log_error =
      scale_error + md * kept.base_a_error + kept.base_b_error + 0x1p-104 * magnitude(base_b) +
      3.0 * kOp * (magnitude(scaled) + md * magnitude(base_a) + magnitude(base_b));
  if (!(log_error <= kMaxNodeError)) return false;
  return scale_out(log_scale, log_error * 1.01, rule.t, rule.error + neglected_low,
                   rule.error + neglected_high, result);
}

}  // namespace

bool enclose(double alpha, std::int64_t m, double n, AllSeenEnclosure& result,
             const ContourSettings& settings, ContourNodes* keep) {
  const auto md = static_cast<double>(m);
  const double d = n - (md + 1.0);
  if (d <= kMostDirectExcess && d <= md) return enclose_near_count(alpha, md, n, d, result);
  const bool check_neglected = settings.node_limit == 0 && settings.bound_neglected;
  // Nodes kept from a nearby size on the same circle: the integrand at
  // each node does not depend on n, only its phase does.
  if (keep != nullptr && keep->kept && keep->kept->alpha == alpha && keep->kept->m == m &&
      std::fabs(n - keep->kept->n) <= keep->kept->reach) {
    return enclose_from_nodes(alpha, md, n, *keep->kept, settings.bound_neglected,
                              settings.neglected_bits, check_neglected, std::nullopt, result);
  }
  const auto c = circle_through_saddle(alpha, md, n, settings);
  if (!c) return false;
  const auto nodes = node_count(alpha, md, n, *c, settings);
  if (!nodes) return false;
  const Window w = window(md, *c, nodes->count, settings);
  const LogBase base_a = log_base(c->a);
  const LogBase base_b = log_base(c->b);
  auto kept = node_values(md, n, *c, nodes->count, w.last, base_a, base_b);
  if (!kept) return false;
  kept->alpha = alpha;
  kept->m = m;
  kept->n = n;
  // Sizes within a quarter of a standard deviation share the circle: the
  // value there is within e^-(1/32) of its peak, and the aliasing and the
  // window's tail stay far below it (checked at each size).
  kept->reach = std::min(64.0, std::floor(c->sigma / 4.0));
  kept->r = c->r.hi;
  kept->log_rho = c->log_rho;
  kept->rho = c->rho;
  kept->a_hi = c->a.hi;
  kept->a_lo = c->a.lo;
  kept->spread = c->spread;
  kept->tail = w.tail;
  kept->base_a_hi = base_a.value.hi;
  kept->base_a_lo = base_a.value.lo;
  kept->base_a_error = base_a.error;
  kept->base_b_hi = base_b.value.hi;
  kept->base_b_lo = base_b.value.lo;
  kept->base_b_error = base_b.error;
  const bool enclosed =
      enclose_from_nodes(alpha, md, n, *kept, settings.bound_neglected, settings.neglected_bits,
                         check_neglected, nodes->alias, result);
  if (enclosed && keep != nullptr) keep->kept = std::make_unique<ContourNodes::Kept>(*kept);
  return enclosed;
}

}  // namespace ALLELE_CONTOUR_VARIANT

#ifndef ALLELE_CONTOUR_FMA_COPY
#ifdef ALLELE_HAVE_CONTOUR_FMA
namespace contour_fma {
bool enclose(double alpha, std::int64_t m, double n, AllSeenEnclosure& result,
             const ContourSettings& settings, ContourNodes* keep);
}  // namespace contour_fma
namespace dd_fma {
bool contract_holds();
}  // namespace dd_fma
#endif

bool contour_arithmetic_holds() {
#ifdef ALLELE_HAVE_CONTOUR_FMA
  static const bool holds =
      fused_contour_available() ? dd_fma::contract_holds() : dd::contract_holds();
#else
  static const bool holds = dd::contract_holds();
#endif
  return holds;
}

bool contour_applies(double alpha, std::int64_t m, double n) {
  // From 2^-900 on, alpha times any radius or size of 1 or more, and the
  // low parts of those products, stay normal doubles, as the error bounds
  // assume.
  if (!(alpha >= 0x1p-900) || m < 1 || m > (std::int64_t{1} << 31)) return false;
  if (!(n >= static_cast<double>(m) + 1.0) || !(n < 0x1p40)) return false;
  return below_unit_mass(alpha, m) && contour_arithmetic_holds();
}

void enclose_miss(const AllSeenEnclosure& all_seen, std::optional<Enclosure>& s) {
  // Below 2^-1075, S rounds to 1 and 1 - S to 0, and S lies above every
  // level (1 - t is at least 2^-53): [0, 2^-1075] serves as well as the
  // value, without a precision of that many bits.
  constexpr mpfr_exp_t kBelowDoubles = -1075;
  if (mpfr_cmp_ui_2exp(all_seen.high.get(), 1, kBelowDoubles) < 0) {
    s.emplace(-kBelowDoubles + 64);
    mpfr_set_ui_2exp(s->low, 1, kBelowDoubles, MPFR_RNDN);
    mpfr_ui_sub(s->low, 1, s->low.get(), MPFR_RNDN);  // exact
    mpfr_set_ui(s->high, 1, MPFR_RNDN);
    return;
  }
  const mpfr_srcptr smallest =
      mpfr_sgn(all_seen.low.get()) > 0 ? all_seen.low.get() : all_seen.high.get();
  const mpfr_exp_t below_one = std::max<mpfr_exp_t>(0, -mpfr_get_exp(smallest));
  s.emplace(static_cast<mpfr_prec_t>(below_one) + 160);
  mpfr_ui_sub(s->low, 1, all_seen.high.get(), MPFR_RNDD);  // exact
  mpfr_ui_sub(s->high, 1, all_seen.low.get(), MPFR_RNDU);  // exact
}

bool enclose_all_seen_tiny_alpha(double alpha, std::int64_t m, double n,
                                 AllSeenEnclosure& result) {
  if (m != 1 || !(alpha > 0.0 && alpha < 0x1p-900) || !(n >= 2.0 && n < 0x1p40)) return false;
  // N alpha exact in 53 + 40 bits (alpha may be subnormal: its mantissa
  // has fewer bits, never more); the bound (N alpha)^2 + alpha^2 rounded up
  // covers the series' tail after its first term (at most C(N, 2) alpha^2
  // <= (N alpha)^2 / 2) and alpha^N (at most alpha^2).
  Mpfr first(128), bound(128), square(128);
  mpfr_set_d(first, alpha, MPFR_RNDN);
  mpfr_mul_d(first, first.get(), n, MPFR_RNDN);  // exact
  mpfr_sqr(bound, first.get(), MPFR_RNDU);
  mpfr_set_d(square, alpha, MPFR_RNDN);
  mpfr_sqr(square, square.get(), MPFR_RNDU);
  mpfr_add(bound, bound.get(), square.get(), MPFR_RNDU);
  mpfr_sub(result.low, first.get(), bound.get(), MPFR_RNDD);
  mpfr_set(result.high, first.get(), MPFR_RNDU);
  result.nodes = 0;
  return true;
}

bool fused_contour_available() {
#ifdef ALLELE_HAVE_CONTOUR_FMA
  static const bool fused = __builtin_cpu_supports("fma");
  return fused;
#else
  return false;
#endif
}

bool enclose_all_seen_with(bool fused, double alpha, std::int64_t m, double n,
                           AllSeenEnclosure& result, const ContourSettings& settings,
                           ContourNodes* keep) {
  if (!contour_applies(alpha, m, n)) return false;
#ifdef ALLELE_HAVE_CONTOUR_FMA
  if (fused) {
    if (!fused_contour_available()) return false;
    return contour_fma::enclose(alpha, m, n, result, settings, keep);
  }
#else
  if (fused) return false;
#endif
  return contour_plain::enclose(alpha, m, n, result, settings, keep);
}

bool enclose_all_seen(double alpha, std::int64_t m, double n, AllSeenEnclosure& result,
                      ContourNodes* keep) {
  // The same enclosure either way, bit for bit (two_prod's error term is
  // exact in both); the fused one is faster (docs/performance.md).
  return enclose_all_seen_with(fused_contour_available(), alpha, m, n, result, {}, keep);
}

ContourNodes::ContourNodes() = default;
ContourNodes::~ContourNodes() = default;
ContourNodes::ContourNodes(ContourNodes&&) noexcept = default;
ContourNodes& ContourNodes::operator=(ContourNodes&&) noexcept = default;
#endif

}  // namespace allele::internal
