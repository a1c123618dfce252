// The contour integral's evaluation of 1 - S and the double-double
// arithmetic under it: the elementary functions against MPFR, within the
// bounds the evaluation's error terms are built on, and the enclosures of
// 1 - S against the independent reference, from a few alleles to ten
// million, from 1 - S near 1 to the subnormal range. Shrinking the nodes
// or the window without counting what they leave out must show up.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "calculation/arithmetic/double_double.h"
#include "calculation/engines/contour.h"
#include "calculation/engines/contour_settings.h"
#include "calculation/engines/saddle_point.h"
#include "calculation/ladder/ladder.h"
#include "calculation/sample_size.h"
#include "reference_bound.h"
#include "reference_data.h"

namespace {

namespace dd = allele::internal::dd;
using allele::internal::AllSeenEnclosure;
using allele::internal::ContourSettings;
using allele::internal::enclose_all_seen;
using allele::testing::digits17;
using allele::testing::ReferenceBound;
using dd::DD;

constexpr mpfr_prec_t kBits = 400;

class Big {
 public:
  Big() { mpfr_init2(value_, kBits); }
  explicit Big(DD x) : Big() { set(x); }
  ~Big() { mpfr_clear(value_); }
  Big(const Big&) = delete;
  Big& operator=(const Big&) = delete;
  operator mpfr_ptr() { return value_; }  // NOLINT: an MPFR argument
  void set(DD x) {
    mpfr_set_d(value_, x.hi, MPFR_RNDN);
    mpfr_add_d(value_, value_, x.lo, MPFR_RNDN);  // exact at 400 bits
  }

 private:
  mpfr_t value_;
};

// |x - exact|, rounded up.
double distance(DD x, mpfr_ptr exact) {
  Big d(x);
  mpfr_sub(d, d, exact, MPFR_RNDU);
  mpfr_abs(d, d, MPFR_RNDU);
  return mpfr_get_d(d, MPFR_RNDU);
}

double magnitude(mpfr_ptr x) { return std::fabs(mpfr_get_d(x, MPFR_RNDN)); }

std::string text(DD x) {
  std::string out = digits17(x.hi);
  out += " + ";
  out += digits17(x.lo);
  return out;
}

// A double-double with a random low part.
DD with_low(std::mt19937_64& random, double hi) {
  std::uniform_real_distribution<double> unit(-0.5, 0.5);
  const DD x = dd::two_sum(hi, unit(random) * std::ldexp(std::fabs(hi), -53));
  return x;
}

// Tracks the worst error over bound seen, for the message.
struct Worst {
  double ratio = 0.0;
  std::string where;
  void see(double error, double bound, const std::string& what) {
    EXPECT_LE(error, bound) << what << ": error " << error << " above its bound " << bound;
    if (error / bound > ratio) {
      ratio = error / bound;
      where = what;
    }
  }
};

constexpr double E = dd::kFunctionError;

TEST(DoubleDouble, ExpAndExpm1WithinTheirBounds) {
  std::mt19937_64 random(19);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> arguments = {0.0, 1e-300, -1e-300, 0x1p-40, 0.34657359027997264,
                                   -0.34657359027997264, 700.0, -600.0, 1.0 / 128, -1.0 / 64};
  for (int i = 0; i < 20000; ++i) {
    const double sign = unit(random) < 0.5 ? -1.0 : 1.0;
    arguments.push_back(i % 2 == 0 ? (sign > 0 ? 700.0 : 600.0) * sign * unit(random)
                                   : sign * std::exp(-69.0 * unit(random)));
  }
  Worst exp_worst, expm1_worst;
  Big exact;
  for (const double hi : arguments) {
    const DD x = hi == 0.0 ? DD{} : with_low(random, hi);
    Big arg(x);
    mpfr_exp(exact, arg, MPFR_RNDN);
    if (hi >= -600.0) {
      exp_worst.see(distance(dd::exp(x), exact), E * magnitude(exact), "exp " + text(x));
    }
    mpfr_expm1(exact, arg, MPFR_RNDN);
    expm1_worst.see(distance(dd::expm1(x), exact), E * magnitude(exact), "expm1 " + text(x));
  }
  RecordProperty("exp_worst_ratio", std::to_string(exp_worst.ratio));
  std::printf("exp: worst %.3g of its bound (%s); expm1: %.3g (%s)\n", exp_worst.ratio,
              exp_worst.where.c_str(), expm1_worst.ratio, expm1_worst.where.c_str());
}

TEST(DoubleDouble, SinAndCosWithinTheirBounds) {
  std::mt19937_64 random(20);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> arguments = {0.0, 1e-300, 0.78539816339744828, -0.78539816339744828,
                                   1.0 / 64, 3.1415926535897931, 0x1p26 - 1.0};
  for (int i = 0; i < 20000; ++i) {
    const double sign = unit(random) < 0.5 ? -1.0 : 1.0;
    switch (i % 3) {
      case 0: arguments.push_back(sign * 7.0 * unit(random)); break;
      case 1: arguments.push_back(sign * std::ldexp(unit(random), 26)); break;
      default: arguments.push_back(sign * std::exp(-60.0 * unit(random)) / 64.0); break;
    }
  }
  Worst sin_worst, cos_worst;
  Big s, c;
  for (const double hi : arguments) {
    const DD x = hi == 0.0 ? DD{} : with_low(random, hi);
    Big arg(x);
    mpfr_sin_cos(s, c, arg, MPFR_RNDN);
    DD sx{}, cx{};
    dd::sincos(x, sx, cx);
    // Relative alone below 1/64, E more absolutely above.
    const double absolute = std::fabs(hi) < 1.0 / 64 ? 0.0 : E;
    sin_worst.see(distance(sx, s), E * magnitude(s) + absolute, "sin " + text(x));
    cos_worst.see(distance(cx, c), E * magnitude(c) + absolute, "cos " + text(x));
  }
  std::printf("sin: worst %.3g of its bound (%s); cos: %.3g (%s)\n", sin_worst.ratio,
              sin_worst.where.c_str(), cos_worst.ratio, cos_worst.where.c_str());
}

// The four operators against MPFR's exact results, each within the bound
// double_double.h states (relative to the exact result): random operands
// of every size, sums that cancel to a few bits, and the same signs and
// opposite ones.
TEST(DoubleDouble, OperatorsWithinTheirBounds) {
  constexpr double u2 = 0x1p-106, u3 = 0x1p-159;
  std::mt19937_64 random(21);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Worst add, add_double, times_double, times, divide;
  Big a, b, exact;
  const auto relative_distance = [&](DD computed) {
    const double d = distance(computed, exact);
    return d / magnitude(exact);
  };
  for (int i = 0; i < 20000; ++i) {
    const double sign = unit(random) < 0.5 ? -1.0 : 1.0;
    const double hx = std::ldexp(0.5 + 0.5 * unit(random), static_cast<int>(unit(random) * 200) - 100);
    double hy = sign * std::ldexp(0.5 + 0.5 * unit(random), static_cast<int>(unit(random) * 200) - 100);
    // A third of the sums cancel: y within a few ulps of -x.
    if (i % 3 == 0) hy = -hx * (1.0 + std::ldexp(unit(random) - 0.5, -50));
    const DD x = with_low(random, hx), y = with_low(random, hy);
    const std::string what = text(x) + ", " + text(y);
    a.set(x);
    b.set(y);
    mpfr_add(exact, a, b, MPFR_RNDN);  // exact at 400 bits
    if (!mpfr_zero_p(exact)) {
      add.see(relative_distance(x + y), 3.0 * u2 + 13.0 * u3, "+ " + what);
    }
    mpfr_add_d(exact, a, y.hi, MPFR_RNDN);
    if (!mpfr_zero_p(exact)) {
      add_double.see(relative_distance(x + y.hi), 2.0 * u2, "+ double " + what);
    }
    mpfr_mul_d(exact, a, y.hi, MPFR_RNDN);
    times_double.see(relative_distance(x * y.hi), 3.0 * u2 + 6.0 * u3, "x double " + what);
    mpfr_mul(exact, a, b, MPFR_RNDN);
    times.see(relative_distance(x * y), 8.0 * u2 + 24.0 * u3, "x " + what);
    mpfr_div(exact, a, b, MPFR_RNDN);
    divide.see(relative_distance(x / y), 5.0 * u2 + 64.0 * u3, "/ " + what);
  }
  // kOpError bounds them all.
  EXPECT_LE(8.0 * u2 + 24.0 * u3, dd::kOpError);
  std::printf("in u^2: + %.2f (%s); + double %.2f; x double %.2f; x %.2f (%s); / %.2f (%s)\n",
              add.ratio * (3.0 + 13.0 * 0x1p-53), add.where.c_str(), add_double.ratio * 2.0,
              times_double.ratio * (3.0 + 6.0 * 0x1p-53), times.ratio * (8.0 + 24.0 * 0x1p-53),
              times.where.c_str(), divide.ratio * (5.0 + 64.0 * 0x1p-53), divide.where.c_str());
}

TEST(DoubleDouble, LogsWithinTheirBounds) {
  std::mt19937_64 random(21);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Worst log_worst, clog_worst, factorial_worst;
  Big exact, im_exact, re_big, im_big;
  for (int i = 0; i < 20000; ++i) {
    const double hi = i == 0 ? 1.0 : std::exp(1400.0 * unit(random) - 700.0);
    const DD x = with_low(random, hi);
    Big arg(x);
    mpfr_log(exact, arg, MPFR_RNDN);
    log_worst.see(distance(dd::log(x), exact), E + 0x1p-104 * magnitude(exact),
                  "log " + text(x));
    // log z for z = x + iy, |z| from e^-300 to e^300, any angle.
    const double modulus = std::exp(600.0 * unit(random) - 300.0);
    const double angle = (2.0 * unit(random) - 1.0) * 3.141592653589793;
    const DD re = with_low(random, modulus * std::cos(angle));
    const DD im = with_low(random, modulus * std::sin(angle));
    re_big.set(re);
    im_big.set(im);
    mpfr_hypot(exact, re_big, im_big, MPFR_RNDN);
    mpfr_log(exact, exact, MPFR_RNDN);
    mpfr_atan2(im_exact, im_big, re_big, MPFR_RNDN);
    DD log_re{}, log_im{};
    ASSERT_TRUE(dd::clog(re, im, log_re, log_im)) << text(re) << " + i " << text(im);
    const double bound = 8.0 * E + 0x1p-104 * magnitude(exact);
    const std::string what = "clog " + text(re) + " + i " + text(im);
    clog_worst.see(distance(log_re, exact), bound, what + " (real part)");
    clog_worst.see(distance(log_im, im_exact), bound, what + " (angle)");
  }
  std::vector<double> sizes;
  for (double n = 0; n <= 200; ++n) sizes.push_back(n);
  for (int i = 0; i < 2000; ++i) sizes.push_back(std::floor(std::exp(8.0 + 20.0 * unit(random))));
  for (const double n : sizes) {
    Big arg;
    mpfr_set_d(arg, n + 1.0, MPFR_RNDN);
    mpfr_lngamma(exact, arg, MPFR_RNDN);
    factorial_worst.see(distance(dd::log_factorial(n), exact),
                        E + 0x1p-103 * magnitude(exact), "log " + digits17(n) + "!");
  }
  // log(n! / y^p) within the bound it reports: p = n with y about the
  // saddle radius, and p = n - 1 - d with y = 1 / alpha, as the evaluation
  // asks for them.
  Worst scaled_worst;
  for (int i = 0; i < 4000; ++i) {
    const double n = i < 200 ? i : std::floor(std::exp(27.0 * unit(random) * unit(random)) + 1);
    const bool saddle = i % 2 == 0;
    const double p = saddle ? n : std::max(0.0, n - 1.0 - std::floor(64.0 * unit(random)));
    const double y = saddle ? (n + 1.0) * std::exp(4.0 * unit(random) - 2.0)
                            : (n + 1.0) / std::exp(-3.0 * unit(random));
    const DD ratio = dd::DD{n + 1.0, 0.0} / dd::DD{y, 0.0};
    Big x_big, y_big, ratio_big(ratio), term;
    // The exact value for the ratio given: log n! - p log(n + 1) + p log(ratio).
    mpfr_set_d(x_big, n + 1.0, MPFR_RNDN);
    mpfr_lngamma(exact, x_big, MPFR_RNDN);
    mpfr_log(term, x_big, MPFR_RNDN);
    mpfr_mul_d(term, term, p, MPFR_RNDN);
    mpfr_sub(exact, exact, term, MPFR_RNDN);
    mpfr_log(term, ratio_big, MPFR_RNDN);
    mpfr_mul_d(term, term, p, MPFR_RNDN);
    mpfr_add(exact, exact, term, MPFR_RNDN);
    double bound = 0.0;
    const DD value = dd::log_factorial_over_power(n, p, ratio, 0.0, bound);
    scaled_worst.see(distance(value, exact), bound,
                     "log(" + digits17(n) + "! / y^" + digits17(p) + "), ratio " + text(ratio));
  }
  std::printf("log(n! / y^p): worst %.3g of its bound (%s)\n", scaled_worst.ratio,
              scaled_worst.where.c_str());
  std::printf("log: worst %.3g of its bound (%s); clog: %.3g (%s); log n!: %.3g (%s)\n",
              log_worst.ratio, log_worst.where.c_str(), clog_worst.ratio,
              clog_worst.where.c_str(), factorial_worst.ratio, factorial_worst.where.c_str());
}

// A point (alpha, k, N) and 1 - S there.
struct Point {
  double alpha;
  std::int32_t k;
  double n;
  std::string what;
};

std::string describe(const Point& p) {
  return p.what + ": alpha " + digits17(p.alpha) + ", " + std::to_string(p.k) + " alleles, N " +
         digits17(p.n);
}

// The evaluation at chosen settings, by the copy the calculation takes.
bool enclose_with(const Point& p, AllSeenEnclosure& c, const ContourSettings& settings) {
  return allele::internal::enclose_all_seen_with(allele::internal::fused_contour_available(),
                                                 p.alpha, p.k - 1, p.n, c, settings);
}

// 1 - S = N! alpha^m r [z^d] h(alpha z)^m h(r z), d = N - k and h(x) =
// (e^x - 1) / x, near N = k, by powering the series of h itself, truncated
// after z^d, in MPFR at 400 bits (by squaring, not the rule for powers the
// calculation uses), widened by 2^-300.
void near_count_reference(const Point& p, mpfr_ptr low, mpfr_ptr high) {
  const long m = p.k - 1;
  const auto d = static_cast<std::size_t>(p.n - p.k);
  using Series = std::deque<Big>;  // Big is neither copied nor moved
  const auto make = [&](Series& series) {
    for (std::size_t i = 0; i <= d; ++i) mpfr_set_zero(series.emplace_back(), 1);
  };
  const auto multiply = [&](Series& into, Series& a, Series& b) {
    Series product;
    make(product);
    Big term;
    for (std::size_t i = 0; i <= d; ++i) {
      for (std::size_t j = 0; i + j <= d; ++j) {
        mpfr_mul(term, a[i], b[j], MPFR_RNDN);
        mpfr_add(product[i + j], product[i + j], term, MPFR_RNDN);
      }
    }
    for (std::size_t i = 0; i <= d; ++i) mpfr_set(into[i], product[i], MPFR_RNDN);
  };
  // h(alpha z): alpha^j / (j + 1)!; and h(r z).
  Series base, power, single;
  make(base);
  make(power);
  make(single);
  Big a, r;
  mpfr_set_d(a, p.alpha, MPFR_RNDN);
  mpfr_mul_si(r, a, m, MPFR_RNDN);
  mpfr_ui_sub(r, 1, r, MPFR_RNDN);  // exact at 400 bits
  mpfr_set_ui(base[0], 1, MPFR_RNDN);
  mpfr_set_ui(single[0], 1, MPFR_RNDN);
  for (std::size_t j = 1; j <= d; ++j) {
    mpfr_mul(base[j], base[j - 1], a, MPFR_RNDN);
    mpfr_div_ui(base[j], base[j], static_cast<unsigned long>(j + 1), MPFR_RNDN);
    mpfr_mul(single[j], single[j - 1], r, MPFR_RNDN);
    mpfr_div_ui(single[j], single[j], static_cast<unsigned long>(j + 1), MPFR_RNDN);
  }
  mpfr_set_ui(power[0], 1, MPFR_RNDN);
  for (unsigned long e = static_cast<unsigned long>(m); e > 0; e >>= 1) {
    if ((e & 1) != 0) multiply(power, power, base);
    multiply(base, base, base);
  }
  multiply(power, power, single);
  Big value, factor;
  mpfr_fac_ui(value, static_cast<unsigned long>(p.n), MPFR_RNDN);
  mpfr_pow_ui(factor, a, static_cast<unsigned long>(m), MPFR_RNDN);
  mpfr_mul(value, value, factor, MPFR_RNDN);
  mpfr_mul(value, value, r, MPFR_RNDN);
  mpfr_mul(value, value, power[d], MPFR_RNDN);
  mpfr_set_d(factor, 0x1p-300, MPFR_RNDN);
  mpfr_mul(factor, factor, value, MPFR_RNDU);
  mpfr_sub(low, value, factor, MPFR_RNDD);
  mpfr_add(high, value, factor, MPFR_RNDU);
}

// 1 - S in [low, high] from the reference: the alternating sum where it is
// within reach, else the closed forms of N = k (k! alpha^m r) and N = k + 1
// ((k + 1)! alpha^m r / 2, as m alpha + r = 1), each a handful of
// correctly rounded MPFR operations, widened by 2^-300.
void reference_complement(const Point& p, double log2_all_seen, mpfr_ptr low, mpfr_ptr high) {
  const long m = p.k - 1;
  if (p.n > p.k + 1.0 && p.n - p.k <= 64 && m > 600) {
    near_count_reference(p, low, high);
    return;
  }
  if (p.n <= p.k + 1.0 && m > 600) {
    Big value, factor;
    mpfr_fac_ui(value, static_cast<unsigned long>(p.n), MPFR_RNDN);
    mpfr_set_d(factor, p.alpha, MPFR_RNDN);
    mpfr_pow_ui(factor, factor, static_cast<unsigned long>(m), MPFR_RNDN);
    mpfr_mul(value, value, factor, MPFR_RNDN);
    mpfr_set_d(factor, p.alpha, MPFR_RNDN);
    mpfr_mul_si(factor, factor, m, MPFR_RNDN);  // exact at 400 bits
    mpfr_ui_sub(factor, 1, factor, MPFR_RNDN);  // r, exact
    mpfr_mul(value, value, factor, MPFR_RNDN);
    if (p.n == p.k + 1.0) mpfr_div_2ui(value, value, 1, MPFR_RNDN);
    mpfr_set_d(factor, 0x1p-300, MPFR_RNDN);
    mpfr_mul(factor, factor, value, MPFR_RNDU);
    mpfr_sub(low, value, factor, MPFR_RNDD);
    mpfr_add(high, value, factor, MPFR_RNDU);
    return;
  }
  const long extra = std::max(0L, static_cast<long>(-log2_all_seen)) + 64;
  const ReferenceBound reference(p.alpha, p.k, p.n, extra);
  reference.complement_interval(low, high);
}

// The points: alpha = 1 / (k + 0.37) (so that the last allele's frequency r
// lies between alpha and 2 alpha, as for the uniform model), and k - 1
// alleles of frequency 0.95 / (k - 1) beside one of 0.05; sizes where
// lambda = m (1 - alpha)^N alleles are expected unseen from 1e-3 to 800,
// N = k and N = k + 1, and 1 - S near 2^-1000 and in the subnormal range.
std::vector<Point> contour_points() {
  std::vector<Point> points;
  const std::int32_t counts[] = {3, 12, 57, 573, 5000, 120000, 2000000};
  const double unseen[] = {1e-3, 0.5, 8.0, 60.0, 300.0, 800.0};
  for (const std::int32_t k : counts) {
    const double m = k - 1.0;
    // The reference's cost grows with k: fewer points for the most alleles.
    const bool many = k >= 100000;
    for (const double alpha : {1.0 / (k + 0.37), 0.95 / m}) {
      if (many && alpha == 0.95 / m) continue;
      for (const double lambda : unseen) {
        if (many && (lambda == 1e-3 || lambda == 8.0 || lambda == 300.0)) continue;
        const double n = std::round(std::log(lambda / m) / std::log1p(-alpha));
        if (n <= k + 1.0) continue;
        points.push_back({alpha, k, n, "lambda " + digits17(lambda)});
      }
      points.push_back({alpha, k, static_cast<double>(k), "N = k"});
      points.push_back({alpha, k, k + 1.0, "N = k + 1"});
    }
  }
  // Just above N = k, where the coefficient is summed directly (up to 64
  // more draws than alleles) and just beyond.
  for (const std::int32_t k : {57, 573}) {
    for (const double excess : {2.0, 5.0, 20.0, 56.0, 64.0, 65.0, 90.0}) {
      if (excess >= k) continue;
      points.push_back({1.0 / (k + 0.37), k, k + excess, "N = k + " + digits17(excess)});
    }
  }
  // Just above N = k with a hundred thousand alleles and with a tiny alpha
  // (29 rare alleles of 1e-11): the direct sum's coefficients, alpha^d and
  // its powers, would leave the double range unscaled.
  for (const double excess : {1.0, 30.0, 64.0}) {
    points.push_back({1.0 / (1e5 + 0.37), 100000, 1e5 + excess,
                      "a hundred thousand alleles, N = k + " + digits17(excess)});
  }
  points.push_back({1e-11, 30, 59, "29 rare alleles of 1e-11, N = k + 29"});
  points.push_back({2e-200, 12, 20, "11 rare alleles of 2e-200, N = k + 8"});
  // Alpha far below 1 / N (chosen counts, or biallelic markers, with N up
  // to a billion): every rare allele likely unseen, the saddle near N, far
  // from the many-alleles guess n / (m alpha); down to a subnormal alpha.
  points.push_back({1e-20, 2, 1e9, "alpha far below 1 / N"});
  points.push_back({1e-260, 2, 395932231, "alpha near 2^-900"});
  points.push_back({3.9258570234291941e-40, 6, 1e9, "five rare alleles far below 1 / N"});
  points.push_back({1e-12, 6, 1e9, "five rare alleles, N alpha 1e-3"});
  // Twenty million alleles, beyond the 2^24 of m Phi's phase within
  // sincos's range: the phase loses whole turns first.
  {
    const double alpha = 1.0 / (2e7 + 0.37);
    points.push_back({alpha, 20000000, std::round(std::log(40.0 / (2e7 - 1)) / std::log1p(-alpha)),
                      "twenty million alleles, lambda 40"});
  }
  // Ten million alleles.
  {
    const double alpha = 1.0 / (1e7 + 0.37);
    points.push_back({alpha, 10000000, std::round(std::log(40.0 / (1e7 - 1)) / std::log1p(-alpha)),
                      "ten million alleles, lambda 40"});
  }
  // 1 - S about 2^-1000 and 2^-1060 (subnormal), by bisection on the
  // saddle-point estimate.
  for (const std::int32_t k : {500, 5000, 120000}) {
    const double alpha = 1.0 / (k + 0.37);
    for (const double target : {-1000.0, -1060.0}) {
      double low = k + 2.0, high = 40.0 * k;
      while (high - low > 1.0) {
        const double mid = std::floor((low + high) / 2.0);
        const double log2_value =
            allele::internal::saddle_log_all_seen(alpha, k - 1.0, mid) / std::log(2.0);
        (log2_value < target ? low : high) = mid;
      }
      points.push_back({alpha, k, high, "1 - S near 2^" + digits17(target)});
    }
  }
  return points;
}

// 1 - S: the enclosure holds the reference's value, narrow enough to round
// (below 2^-60 of itself), and the reverse value from it is the reference's
// nearest double.
TEST(Contour, EnclosesTheReferenceNarrowly) {
  int subnormal = 0, below_2_1000 = 0;
  for (const Point& p : contour_points()) {
    const std::string where = describe(p);
    AllSeenEnclosure c;
    ASSERT_TRUE(enclose_all_seen(p.alpha, p.k - 1, p.n, c)) << where;
    long exponent = 0;
    (void)mpfr_get_d_2exp(&exponent, c.high.get(), MPFR_RNDN);
    Big low, high;
    reference_complement(p, static_cast<double>(exponent), low, high);
    EXPECT_LE(mpfr_cmp(c.low.get(), high), 0) << where << ": the enclosure lies above the value";
    EXPECT_GE(mpfr_cmp(c.high.get(), low), 0) << where << ": the enclosure lies below the value";
    Big width;
    mpfr_sub(width, c.high.get(), c.low.get(), MPFR_RNDU);
    mpfr_div(width, width, c.low.get(), MPFR_RNDU);
    EXPECT_LE(mpfr_get_d(width, MPFR_RNDU), 0x1p-60) << where << ": too wide to round";
    // The reverse value: the double nearest to 1 - S, where the reference
    // rounds alike at both ends.
    const double nearest_low = mpfr_get_d(low, MPFR_RNDN), nearest_high = mpfr_get_d(high, MPFR_RNDN);
    if (nearest_low == nearest_high) {
      const auto value = allele::loss_bound_value(p.alpha, p.k, p.n);
      EXPECT_PRED_FORMAT2(allele::testing::SameDouble, value.confidence, nearest_low + 0.0)
          << where;
    }
    if (exponent < -1000) ++below_2_1000;
    if (exponent < -1021) ++subnormal;
  }
  EXPECT_GE(below_2_1000, 3);
  EXPECT_GE(subnormal, 2);
}

// Too few nodes (aliasing) or too narrow a window, with what they leave out
// not counted, give enclosures that miss the value: the reference catches
// both. Counted, the same window gives an enclosure that holds the value
// but is too wide to round, and the evaluation refuses it at its own
// settings.
TEST(Contour, TooFewNodesOrTooNarrowAWindowIsCaught) {
  const Point p{1.0 / 573.37, 573, std::round(std::log(60.0 / 572.0) / std::log1p(-1.0 / 573.37)),
                "lambda 60"};
  Big low, high;
  reference_complement(p, -200.0, low, high);
  const auto holds = [&](const AllSeenEnclosure& c) {
    return mpfr_cmp(c.low.get(), high) <= 0 && mpfr_cmp(c.high.get(), low) >= 0;
  };
  AllSeenEnclosure c;
  ContourSettings few_nodes;
  few_nodes.nodes_per_sigma = 4.0;
  few_nodes.bound_neglected = false;
  ASSERT_TRUE(enclose_with(p, c, few_nodes));
  EXPECT_FALSE(holds(c)) << "4 sigma nodes, aliasing not counted";
  ContourSettings narrow;
  narrow.node_limit = 4;
  narrow.bound_neglected = false;
  ASSERT_TRUE(enclose_with(p, c, narrow));
  EXPECT_FALSE(holds(c)) << "4 nodes, the rest not counted";
  narrow.bound_neglected = true;
  ASSERT_TRUE(enclose_with(p, c, narrow));
  EXPECT_TRUE(holds(c)) << "4 nodes, the rest counted";
  Big width;
  mpfr_sub(width, c.high.get(), c.low.get(), MPFR_RNDU);
  mpfr_div(width, width, c.low.get(), MPFR_RNDU);
  EXPECT_GT(mpfr_get_d(width, MPFR_RNDU), 0x1p-20) << "4 nodes, the rest counted";
  ASSERT_TRUE(enclose_all_seen(p.alpha, p.k - 1, p.n, c));
  EXPECT_TRUE(holds(c)) << "the evaluation's own settings";
  EXPECT_GT(c.nodes, 4);
}

// Forward probes at N = k, where the alternating sum cancels as many bits as
// there are alleles, go to the contour integral's closed form: decided
// against 1 - S = k! alpha^m r in MPFR, at error levels a hair either side
// of S (for a few alleles) and at 1 - 1e-16 (for up to a hundred thousand,
// where the sums took seconds).
TEST(Contour, DecidesProbesAtTheAlleleCount) {
  for (const std::int32_t k : {12, 20, 40, 1000, 100000}) {
    const double alpha = 1.0 / (k + 0.37);
    const double n = k;
    Big all_seen, factor;
    mpfr_fac_ui(all_seen, static_cast<unsigned long>(k), MPFR_RNDN);
    mpfr_set_d(factor, alpha, MPFR_RNDN);
    mpfr_pow_ui(factor, factor, static_cast<unsigned long>(k - 1), MPFR_RNDN);
    mpfr_mul(all_seen, all_seen, factor, MPFR_RNDN);
    mpfr_set_d(factor, alpha, MPFR_RNDN);
    mpfr_mul_si(factor, factor, k - 1, MPFR_RNDN);  // exact
    mpfr_ui_sub(factor, 1, factor, MPFR_RNDN);      // r, exact
    mpfr_mul(all_seen, all_seen, factor, MPFR_RNDN);
    std::vector<double> levels = {1.0 - 1e-16};
    const double c = mpfr_get_d(all_seen, MPFR_RNDN);
    if (c > 1e-12) {
      // 1 - e just above and just below 1 - S: S > e in the first case.
      levels.push_back(1.0 - c * (1.0 + 1e-9));
      levels.push_back(1.0 - c * (1.0 - 1e-9));
    }
    for (const double e : levels) {
      // S > e exactly when 1 - S < 1 - e (1 - e exact for these doubles).
      Big rest;
      mpfr_set_d(rest, e, MPFR_RNDN);
      mpfr_ui_sub(rest, 1, rest, MPFR_RNDN);
      const bool expected = mpfr_cmp(all_seen, rest) < 0;
      const auto decision = allele::internal::decide_probe(alpha, k, n, allele::internal::Level(e));
      EXPECT_EQ(decision.above, expected)
          << k << " alleles at N = k, error level " << digits17(e);
    }
  }
}

// The build with fused multiply-adds, where the processor has them, gives
// the same enclosures bit for bit as the one without (the product's error
// term is exact either way): over random points of every kind, the direct
// sum near N = k included.
TEST(Contour, FusedAndUnfusedAgreeBitForBit) {
  if (!allele::internal::fused_contour_available()) {
    GTEST_SKIP() << "this build or processor has no fused multiply-add";
  }
  std::mt19937_64 random(4);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int compared = 0;
  for (int i = 0; i < 3000; ++i) {
    const double alpha = allele::testing::log_uniform(random, 1e-7, 0.6);
    const auto k = static_cast<std::int32_t>(
        std::round(allele::testing::log_uniform(random, 2.0, std::floor(1.0 / alpha) + 1.0)));
    if (k < 2 || (k - 1) * alpha >= 1.0) continue;
    const double lambda = allele::testing::log_uniform(random, 1e-3, 800.0);
    const double n = i % 5 == 0 ? k + std::floor(100.0 * unit(random))
                                : std::max<double>(k, std::round(std::log(lambda / (k - 1.0)) /
                                                                 std::log1p(-alpha)));
    AllSeenEnclosure plain, fused;
    const bool plain_ok = allele::internal::enclose_all_seen_with(false, alpha, k - 1, n, plain);
    const bool fused_ok = allele::internal::enclose_all_seen_with(true, alpha, k - 1, n, fused);
    const std::string where = describe({alpha, k, n, "random"});
    ASSERT_EQ(plain_ok, fused_ok) << where;
    if (!plain_ok) continue;
    EXPECT_TRUE(mpfr_equal_p(plain.low.get(), fused.low.get())) << where;
    EXPECT_TRUE(mpfr_equal_p(plain.high.get(), fused.high.get())) << where;
    EXPECT_EQ(plain.nodes, fused.nodes) << where;
    ++compared;
  }
  EXPECT_GE(compared, 2500);
}

}  // namespace
