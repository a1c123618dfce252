#include "calculation/engines/level.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace allele::internal {

namespace {

// Where t is computed in doubles (0 < e < 1, t normal), below() and
// above() lie this far either side of it, relatively: far above the
// libm results' errors (docs/design.md, "Many loci and chosen counts").
constexpr double kBracketSlack = 0x1p-40;
// Elsewhere the doubles around t come from an enclosure at this precision,
// enough that they are t's neighbouring doubles but for a few e and L.
constexpr mpfr_prec_t kDoubleBracketBits = 128;
// exceeded_by() tries enclosures of t from this precision on.
constexpr mpfr_prec_t kFirstTieBits = 256;

}  // namespace

Level::Level(double error_level, double loci)
    : e_(error_level),
      loci_(loci),
      never_(std::isnan(error_level) || (loci > 1.0 && error_level >= 1.0)),
      below_(error_level),
      above_(error_level),
      approximately_(error_level) {
  if (single()) return;
  if (never_) {
    below_ = above_ = approximately_ = std::numeric_limits<double>::quiet_NaN();
    return;
  }
  approximately_ = -std::expm1(std::log1p(-e_) / loci_);
  if (e_ > 0.0 && e_ < 1.0 && approximately_ >= 0x1p-1000) {
    const double slack = approximately_ * kBracketSlack;
    below_ = approximately_ - slack;
    above_ = approximately_ + slack;
    return;
  }
  Mpfr low(kDoubleBracketBits), high(kDoubleBracketBits);
  enclose(low, high);
  below_ = mpfr_get_d(low, MPFR_RNDD);
  above_ = mpfr_get_d(high, MPFR_RNDU);
}

void Level::enclose(mpfr_ptr low, mpfr_ptr high) const {
  if (single()) {
    mpfr_set_d(low, e_, MPFR_RNDD);
    mpfr_set_d(high, e_, MPFR_RNDU);
    return;
  }
  // t = -expm1(log1p(-e) / L) falls as its argument rises: each step rounded
  // down gives an upper end, rounded up a lower end.
  const mpfr_prec_t p = std::max(mpfr_get_prec(low), mpfr_get_prec(high)) + 64;
  const auto loci = static_cast<unsigned long>(loci_);
  Mpfr x(p);
  for (const bool upper : {true, false}) {
    const mpfr_rnd_t inward = upper ? MPFR_RNDD : MPFR_RNDU;
    mpfr_set_d(x, -e_, MPFR_RNDN);  // exact
    mpfr_log1p(x, x, inward);
    mpfr_div_ui(x, x, loci, inward);
    mpfr_expm1(x, x, inward);
    mpfr_neg(upper ? high : low, x, upper ? MPFR_RNDU : MPFR_RNDD);
  }
}

std::optional<bool> Level::exceeded_by(mpfr_srcptr s, double max_bits) const {
  if (never_) return false;
  if (single()) return mpfr_cmp_d(s, e_) > 0;
  if (mpfr_cmp_ui(s, 1) >= 0) return true;  // t < 1 <= s
  // Exactly, where the power fits in max_bits: s > t where
  // (1 - s)^L < 1 - e; equal is a tie, which counts as not above.
  const mpfr_prec_t rest_bits =
      mpfr_zero_p(s) ? 2 : mpfr_get_prec(s) + std::max<mpfr_exp_t>(0, -mpfr_get_exp(s)) + 2;
  Mpfr rest(rest_bits);
  if (mpfr_ui_sub(rest, 1, s, MPFR_RNDN) == 0) {
    const double power_bits = static_cast<double>(mpfr_min_prec(rest.get())) * loci_;
    if (power_bits <= max_bits) {
      Mpfr power(static_cast<mpfr_prec_t>(power_bits) + 64), level(kExactDoubleBits);
      if (mpfr_pow_ui(power, rest, static_cast<unsigned long>(loci_), MPFR_RNDN) == 0) {
        mpfr_set_d(level, e_, MPFR_RNDN);
        mpfr_ui_sub(level, 1, level, MPFR_RNDN);  // exact
        return mpfr_cmp(power.get(), level.get()) < 0;
      }
    }
  }
  // Else enclosures of t at rising precision part s from t, unless they
  // are equal.
  for (mpfr_prec_t p = kFirstTieBits; static_cast<double>(p) <= max_bits; p *= 2) {
    Mpfr low(p), high(p);
    enclose(low, high);
    if (mpfr_cmp(s, high.get()) > 0) return true;
    if (mpfr_cmp(s, low.get()) < 0) return false;
  }
  return std::nullopt;
}

}  // namespace allele::internal
