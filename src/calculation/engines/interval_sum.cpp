/*
 * Sums an alternating series of m terms while keeping a lower and an upper total. Each term's two
 * parts are computed once rounded down and once up, then folded into the totals by the parity of
 * i. The totals live in the caller's Enclosure, so additions round at its precision, not at the
 * precision argument.
 */
#include "calculation/engines/interval_sum.h"

#include "calculation/arithmetic/binomial.h"
#include "calculation/arithmetic/mpfr_values.h"

namespace allele::internal {

void enclose_by_intervals(double alpha, std::int64_t m, unsigned long n, mpfr_prec_t precision,
                          Enclosure& s) {
  mpfr_ptr low = s.low;
  mpfr_ptr high = s.high;
  BinomialRow coefficient(m);
  // 128 bits keep x and w exact: 53 bits of alpha times at most 63 of the integer.
  Mpfr a(64), x(128), base(kExactDoubleBits), w(128);
  Mpfr t_low(precision), t_high(precision), v_low(precision), v_high(precision);
  mpfr_set_d(a, alpha, MPFR_RNDN);  // exact
  mpfr_set_zero(low, 1);
  mpfr_set_zero(high, 1);
  const bool negative_alpha = alpha < 0.0;

  for (std::int64_t i = 1; i <= m; ++i) {
    const auto ui = static_cast<unsigned long>(i);
    coefficient.move_to(i);

    // t_i = C * (1 - i * alpha)^N, the base exact.
    mpfr_mul_ui(x, a, ui, MPFR_RNDN);    // exact
    mpfr_ui_sub(base, 1, x, MPFR_RNDN);  // exact
    mpfr_pow_ui(t_low, base, n, MPFR_RNDD);
    mpfr_pow_ui(t_high, base, n, MPFR_RNDU);
    mpfr_mul_z(t_low, t_low, coefficient.value(), MPFR_RNDD);
    mpfr_mul_z(t_high, t_high, coefficient.value(), MPFR_RNDU);

    // v_i = C * (i * alpha) * (alpha * (m + 1 - i))^(N - 1).
    mpfr_mul_ui(w, a, static_cast<unsigned long>(m + 1 - i), MPFR_RNDN);  // exact
    // For n = 1 the power is 1, leaving v = C * i * alpha.
    mpfr_pow_ui(v_low, w, n - 1, MPFR_RNDD);
    mpfr_pow_ui(v_high, w, n - 1, MPFR_RNDU);
    // For example, [2, 3] times -0.5 is [-1.5, -1]: the new low end comes from the old high one.
    if (negative_alpha) mpfr_swap(v_low, v_high);  // i * alpha < 0 flips the order
    mpfr_mul(v_low, v_low, x, MPFR_RNDD);
    mpfr_mul(v_high, v_high, x, MPFR_RNDU);
    mpfr_mul_z(v_low, v_low, coefficient.value(), MPFR_RNDD);
    mpfr_mul_z(v_high, v_high, coefficient.value(), MPFR_RNDU);

    if (i % 2 == 1) {
      mpfr_add(low, low, t_low, MPFR_RNDD);
      mpfr_add(low, low, v_low, MPFR_RNDD);
      mpfr_add(high, high, t_high, MPFR_RNDU);
      mpfr_add(high, high, v_high, MPFR_RNDU);
    } else {
      // Subtracting the upper end keeps low a lower bound.
      mpfr_sub(low, low, t_high, MPFR_RNDD);
      mpfr_sub(low, low, v_high, MPFR_RNDD);
      mpfr_sub(high, high, t_low, MPFR_RNDU);
      mpfr_sub(high, high, v_low, MPFR_RNDU);
    }
  }
}

}  // namespace allele::internal
