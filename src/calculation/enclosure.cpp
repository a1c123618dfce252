#include "calculation/enclosure.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>

#include "calculation/domain.h"

namespace allele::internal {

namespace {

// S(N) is a polynomial in alpha of degree N with whole coefficients, so
// S(N) 2^(f N) is a whole number when alpha 2^f is (f = fraction_bits), and
// every double is a multiple of 2^-1074: S(N) and e lie on the grid of
// multiples of 2^-bits, bits the larger exponent. Grids finer than
// kMaxGridBits are not used: an enclosure that is not a single point is
// never that narrow (docs/design.md).
constexpr double kMaxGridBits = 1 << 20;

double grid_bits(double alpha, double n) {
  return std::max(1074.0, std::max(0, fraction_bits(alpha)) * n);
}

// Whether [low, high] holds a single point of the grid (and S is it).
bool narrower_than_grid(const Enclosure& s, double bits) {
  Mpfr width(64);
  mpfr_sub(width, s.high.get(), s.low.get(), MPFR_RNDU);
  return mpfr_zero_p(width.get()) ||
         (bits <= kMaxGridBits &&
          mpfr_cmp_ui_2exp(width.get(), 1, -static_cast<mpfr_exp_t>(bits)) < 0);
}

// log x for x > 0, to about 2^-50 relative: enough to aim with, and far
// cheaper than mpfr_log.
double rough_log(mpfr_srcptr x) {
  long exponent = 0;
  const double mantissa = mpfr_get_d_2exp(&exponent, x, MPFR_RNDN);
  return std::log(mantissa) + static_cast<double>(exponent) * std::numbers::ln2;
}

}  // namespace

double nearest_double(mpfr_srcptr x) {
  const double value = mpfr_get_d(x, MPFR_RNDN);
  return value == 0.0 ? 0.0 : value;
}

Verdict decide_enclosure(const Enclosure& s, double e, double alpha, double n, bool last) {
  if (mpfr_cmp_d(s.low.get(), e) > 0) return Verdict::Above;
  if (mpfr_cmp_d(s.high.get(), e) <= 0) return Verdict::NotAbove;
  if (last || narrower_than_grid(s, grid_bits(alpha, n))) return Verdict::NotAbove;
  return Verdict::Unknown;
}

ProbeDecision decision_from(bool above, const Enclosure& s) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  ProbeDecision decision{above, kNaN, kNaN, 0.0};
  Mpfr width(64), relative(64), rest(mpfr_get_prec(s.high.get()));
  mpfr_sub(width, s.high.get(), s.low.get(), MPFR_RNDU);
  mpfr_ui_sub(rest, 1, s.high.get(), MPFR_RNDD);
  // |log x - log y| <= 2 |x - y| / x when |x - y| <= x / 100.
  if (mpfr_sgn(s.low.get()) > 0) {
    mpfr_div(relative, width, s.low.get(), MPFR_RNDU);
    const double spread = mpfr_get_d(relative, MPFR_RNDU);
    if (spread <= kAimAccuracy) {
      decision.log_error = 2.0 * spread;
      decision.log_s = rough_log(s.low.get());
    }
  }
  if (mpfr_sgn(rest.get()) > 0) {
    mpfr_div(relative, width, rest, MPFR_RNDU);
    const double spread = mpfr_get_d(relative, MPFR_RNDU);
    if (spread <= kAimAccuracy) {
      decision.log_error = std::max(decision.log_error, 2.0 * spread);
      decision.log_rest = rough_log(rest.get());
    }
  }
  return decision;
}

std::optional<LossBoundValue> round_enclosure(Enclosure& s, double alpha, double n, bool last) {
  if (mpfr_sgn(s.low.get()) < 0) mpfr_set_zero(s.low, 1);
  if (mpfr_cmp_ui(s.high.get(), 1) > 0) mpfr_set_ui(s.high, 1, MPFR_RNDN);
  const mpfr_prec_t p = mpfr_get_prec(s.low.get());
  Mpfr rest_low(p), rest_high(p);
  mpfr_ui_sub(rest_low, 1, s.high.get(), MPFR_RNDD);
  mpfr_ui_sub(rest_high, 1, s.low.get(), MPFR_RNDU);
  const double miss = nearest_double(s.low.get());
  const double rest = nearest_double(rest_low.get());
  if (miss == nearest_double(s.high.get()) && rest == nearest_double(rest_high.get())) {
    return LossBoundValue{miss, rest};
  }
  const double bits = grid_bits(alpha, n);
  if (narrower_than_grid(s, bits)) {
    // The one multiple of 2^-bits in [low, high] is S.
    const auto exact_bits = static_cast<mpfr_prec_t>(bits) + 64;
    Mpfr exact(exact_bits), exact_rest(exact_bits);
    mpfr_mul_2ui(exact, s.low.get(), static_cast<unsigned long>(bits), MPFR_RNDU);
    mpfr_ceil(exact, exact);
    mpfr_div_2ui(exact, exact, static_cast<unsigned long>(bits), MPFR_RNDN);  // exact
    mpfr_ui_sub(exact_rest, 1, exact, MPFR_RNDN);                            // exact
    return LossBoundValue{nearest_double(exact), nearest_double(exact_rest)};
  }
  if (last) {
    Mpfr middle(p);
    mpfr_add(middle, s.low.get(), s.high.get(), MPFR_RNDN);
    mpfr_div_2ui(middle, middle, 1, MPFR_RNDN);
    mpfr_ui_sub(rest_low, 1, middle, MPFR_RNDN);
    return LossBoundValue{nearest_double(middle), nearest_double(rest_low)};
  }
  return std::nullopt;
}

}  // namespace allele::internal
