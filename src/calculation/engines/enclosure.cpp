#include "calculation/engines/enclosure.h"

#include <algorithm>
#include <cmath>

#include "calculation/arithmetic/alpha_bits.h"

namespace allele::internal {

namespace {

// S(N) is a polynomial in alpha of degree N with whole coefficients, so
// S(N) 2^(f N) is a whole number when alpha 2^f is (f = fraction_bits), and
// every double is a multiple of 2^-1074: S(N) and e lie on the grid of
// multiples of 2^-bits, bits the larger exponent. Grids finer than
// kMaxExactBits are not used: an enclosure that is not a single point is
// never that narrow (docs/design.md).

}  // namespace

double grid_bits(double alpha, double n) {
  return std::max(1074.0, std::max(0, fraction_bits(alpha)) * n);
}

namespace {

// Whether [low, high] holds a single point of the grid (and S is it).
bool narrower_than_grid(const Enclosure& s, double bits) {
  Mpfr width(64);
  mpfr_sub(width, s.high.get(), s.low.get(), MPFR_RNDU);
  return mpfr_zero_p(width.get()) ||
         (bits <= kMaxExactBits &&
          mpfr_cmp_ui_2exp(width.get(), 1, -static_cast<mpfr_exp_t>(bits)) < 0);
}

// Bits that hold the grid point an enclosure narrower than the grid holds:
// those of the grid, or the enclosure's own where it is a single point.
mpfr_prec_t exact_precision(const Enclosure& s, double bits) {
  if (mpfr_equal_p(s.low.get(), s.high.get())) return mpfr_get_prec(s.low.get()) + 64;
  return static_cast<mpfr_prec_t>(bits) + 64;
}

}  // namespace

double nearest_double(mpfr_srcptr x) {
  const double value = mpfr_get_d(x, MPFR_RNDN);
  return value == 0.0 ? 0.0 : value;
}

namespace {

// S itself, from an enclosure narrower than the grid of multiples of
// 2^-bits: the one multiple of 2^-bits in [low, high] (low itself where
// the enclosure is a single point, whatever the grid).
void snap_to_grid(const Enclosure& s, double bits, mpfr_ptr exact) {
  if (mpfr_equal_p(s.low.get(), s.high.get())) {
    mpfr_set(exact, s.low.get(), MPFR_RNDN);  // exact: precision p + 64 or more
    return;
  }
  mpfr_mul_2ui(exact, s.low.get(), static_cast<unsigned long>(bits), MPFR_RNDU);
  mpfr_ceil(exact, exact);
  mpfr_div_2ui(exact, exact, static_cast<unsigned long>(bits), MPFR_RNDN);  // exact
}

}  // namespace

Verdict decide_enclosure(const Enclosure& s, const Level& level, double alpha, double n) {
  return decide_enclosure_on_grid(s, level, grid_bits(alpha, n));
}

Verdict decide_enclosure_on_grid(const Enclosure& s, const Level& level, double bits) {
  if (level.single()) {
    const double e = level.error_level();
    if (mpfr_cmp_d(s.low.get(), e) > 0) return Verdict::Above;
    if (mpfr_cmp_d(s.high.get(), e) <= 0) return Verdict::NotAbove;
    if (narrower_than_grid(s, bits)) return Verdict::NotAbove;
    return Verdict::Unknown;
  }
  // Several loci: the doubles around t first, then t at the enclosure's
  // precision.
  if (mpfr_cmp_d(s.low.get(), level.above()) > 0) return Verdict::Above;
  if (mpfr_cmp_d(s.high.get(), level.below()) <= 0) return Verdict::NotAbove;
  const mpfr_prec_t p = mpfr_get_prec(s.low.get());
  Mpfr t_low(p), t_high(p);
  level.enclose(t_low, t_high);
  if (mpfr_cmp(s.low.get(), t_high.get()) > 0) return Verdict::Above;
  if (mpfr_cmp(s.high.get(), t_low.get()) <= 0) return Verdict::NotAbove;
  if (narrower_than_grid(s, bits)) {
    Mpfr exact(exact_precision(s, bits));
    snap_to_grid(s, bits, exact);
    if (const auto above = level.exceeded_by(exact, kMaxExactBits)) {
      return *above ? Verdict::Above : Verdict::NotAbove;
    }
  }
  return Verdict::Unknown;
}

namespace {

// The doubles nearest to M = 1 - (1 - S)^L and 1 - M for S in
// [s_low, s_high] within [0, 1], where their enclosures at precision p
// settle them.
std::optional<LossBoundValue> round_joint(mpfr_srcptr s_low, mpfr_srcptr s_high, double loci,
                                          mpfr_prec_t p) {
  const auto power = static_cast<unsigned long>(loci);
  Mpfr rest(p), c_low(p), c_high(p), m_low(p), m_high(p);
  // 1 - (1 - S)^L rises with S.
  mpfr_ui_sub(rest, 1, s_high, MPFR_RNDD);
  mpfr_pow_ui(c_low, rest, power, MPFR_RNDD);
  mpfr_ui_sub(rest, 1, s_low, MPFR_RNDU);
  mpfr_pow_ui(c_high, rest, power, MPFR_RNDU);
  mpfr_ui_sub(m_low, 1, c_high.get(), MPFR_RNDD);
  mpfr_ui_sub(m_high, 1, c_low.get(), MPFR_RNDU);
  const double miss = nearest_double(m_low.get());
  const double rest_value = nearest_double(c_low.get());
  if (miss == nearest_double(m_high.get()) && rest_value == nearest_double(c_high.get())) {
    return LossBoundValue{miss, rest_value};
  }
  return std::nullopt;
}

}  // namespace

std::optional<LossBoundValue> round_enclosure(Enclosure& s, double alpha, double n,
                                              double loci) {
  return round_enclosure_on_grid(s, grid_bits(alpha, n), loci);
}

std::optional<LossBoundValue> round_enclosure_on_grid(Enclosure& s, double bits, double loci) {
  if (mpfr_sgn(s.low.get()) < 0) mpfr_set_zero(s.low, 1);
  if (mpfr_cmp_ui(s.high.get(), 1) > 0) mpfr_set_ui(s.high, 1, MPFR_RNDN);
  const mpfr_prec_t p = mpfr_get_prec(s.low.get());
  if (loci != 1.0) {
    if (const auto value = round_joint(s.low.get(), s.high.get(), loci, p)) return value;
    if (narrower_than_grid(s, bits)) {
      // S is known exactly: its powers, at rising precision up to the most
      // bits an exact computation is given, settle the values.
      Mpfr exact(exact_precision(s, bits));
      snap_to_grid(s, bits, exact);
      for (mpfr_prec_t q = 2 * p; static_cast<double>(q) <= kMaxExactBits; q *= 2) {
        if (const auto value = round_joint(exact, exact, loci, q)) return value;
      }
    }
    return std::nullopt;
  }
  Mpfr rest_low(p), rest_high(p);
  mpfr_ui_sub(rest_low, 1, s.high.get(), MPFR_RNDD);
  mpfr_ui_sub(rest_high, 1, s.low.get(), MPFR_RNDU);
  const double miss = nearest_double(s.low.get());
  const double rest = nearest_double(rest_low.get());
  if (miss == nearest_double(s.high.get()) && rest == nearest_double(rest_high.get())) {
    return LossBoundValue{miss, rest};
  }
  if (narrower_than_grid(s, bits)) {
    const mpfr_prec_t exact_bits = exact_precision(s, bits);
    Mpfr exact(exact_bits), exact_rest(exact_bits);
    snap_to_grid(s, bits, exact);
    mpfr_ui_sub(exact_rest, 1, exact, MPFR_RNDN);  // exact
    return LossBoundValue{nearest_double(exact), nearest_double(exact_rest)};
  }
  return std::nullopt;
}

}  // namespace allele::internal
