// The independent reference of the calculation's tests: the loss-bound
// formula summed term by term in MPFR, every term that matters, with 256
// bits beyond the largest term's size, so that nothing is lost to
// cancellation.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace allele::testing {

// log2 of the sizes of the two parts of term i of the formula, from logs
// in doubles (lgamma for the coefficient): only to size the reference's
// precision and to leave out terms far below its resolution. They are
// log C(m, i) + N log(1 - i alpha)
// and log C(m, i) + log(i alpha) + (N - 1) log(alpha (k - i)), each concave
// in i, so once both fall they fall for good.
inline std::pair<double, double> term_parts_log2(double alpha, long m, double n, long i) {
  const double log_c = std::lgamma(m + 1.0) - std::lgamma(i + 1.0) - std::lgamma(m - i + 1.0);
  const double log_t = log_c + n * std::log(std::fabs(1.0 - i * alpha));
  const double log_v = log_c + std::log(std::fabs(i * alpha)) +
                       (n == 0 ? 0.0 : (n - 1) * std::log(std::fabs(alpha * (m + 1 - i))));
  return {log_t / std::log(2.0), log_v / std::log(2.0)};
}

inline double largest_term_log2(double alpha, long m, double n) {
  double largest = -std::numeric_limits<double>::infinity();
  std::pair<double, double> before{largest, largest};
  for (long i = 1; i <= m; ++i) {
    const auto parts = term_parts_log2(alpha, m, n, i);
    largest = std::max({largest, parts.first, parts.second});
    // Both parts falling (alpha in (0, 1 / m]): every later term is smaller.
    if (alpha > 0.0 && alpha * m <= 1.0 && i > 1 && parts.first < before.first &&
        parts.second < before.second) {
      break;
    }
    before = parts;
  }
  return largest;
}

// The reference value of S(N): the formula summed term by term in MPFR,
// with 256 bits beyond the largest term's size (estimated in doubles, with
// 64 bits to spare), plus as many as alpha lies below 1 in binary orders,
// so that every base 1 - i * alpha is exact. Every operation rounds once,
// so the error is at most a few dozen roundings of the sum of the terms'
// magnitudes, which is kept alongside; the comparisons below allow 2^32 of
// them. Terms more than the precision and 24 bits below the largest (by
// their estimated sizes) are left out: fewer than 2^31 of them sum to less
// than 2^-7 of one rounding.
class ReferenceBound {
 public:
  // extra_bits: more precision, where S or 1 - S is far below the terms.
  ReferenceBound(double alpha, std::int32_t k, double n, long extra_bits = 0) {
    const long m = std::max<long>(k - 1, 0);
    int exponent = 0;
    (void)std::frexp(alpha, &exponent);
    const double largest = largest_term_log2(alpha, m, n);
    bits_ = static_cast<long>(std::ceil(std::clamp(largest, 0.0, static_cast<double>(m)))) + 64 + 256 +
            std::max(0, -exponent) + extra_bits;
    mpfr_init2(sum_, bits_);
    mpfr_init2(magnitude_, bits_);
    mpfr_set_zero(sum_, 1);
    mpfr_set_zero(magnitude_, 1);
    mpfr_t a, term, base, tail, coefficient;
    for (mpfr_ptr x : {a, term, base, tail, coefficient}) mpfr_init2(x, bits_);
    mpfr_set_d(a, alpha, MPFR_RNDN);
    const auto big_n = static_cast<unsigned long>(n);
    std::pair<double, double> before{largest, largest};
    for (long i = 1; i <= m; ++i) {
      const auto parts = term_parts_log2(alpha, m, n, i);
      const bool falling = i > 1 && parts.first < before.first && parts.second < before.second;
      before = parts;
      if (std::max(parts.first, parts.second) < largest - static_cast<double>(bits_) - 24.0) {
        // Past the largest term, with both parts falling, the rest are
        // smaller still (fewer than 2^31 of them, as above).
        if (alpha > 0.0 && alpha * m <= 1.0 && falling) break;
        continue;
      }
      mpz_t c;
      mpz_init(c);
      mpz_bin_uiui(c, static_cast<unsigned long>(m), static_cast<unsigned long>(i));
      mpfr_set_z(coefficient, c, MPFR_RNDN);
      mpz_clear(c);
      // (1 - i * alpha)^N
      mpfr_mul_si(base, a, i, MPFR_RNDN);
      mpfr_si_sub(base, 1, base, MPFR_RNDN);
      mpfr_pow_ui(term, base, big_n, MPFR_RNDN);
      // i * alpha * (alpha * (k - i))^(N - 1), the power 1 when N is 0
      mpfr_mul_si(base, a, k - i, MPFR_RNDN);
      if (big_n == 0) {
        mpfr_set_ui(tail, 1, MPFR_RNDN);
      } else {
        mpfr_pow_ui(tail, base, big_n - 1, MPFR_RNDN);
      }
      mpfr_mul(tail, tail, a, MPFR_RNDN);
      mpfr_mul_si(tail, tail, i, MPFR_RNDN);
      mpfr_add(term, term, tail, MPFR_RNDN);
      mpfr_mul(term, term, coefficient, MPFR_RNDN);
      mpfr_abs(tail, term, MPFR_RNDN);
      mpfr_add(magnitude_, magnitude_, tail, MPFR_RNDN);
      if (i % 2 == 1) {
        mpfr_add(sum_, sum_, term, MPFR_RNDN);
      } else {
        mpfr_sub(sum_, sum_, term, MPFR_RNDN);
      }
    }
    for (mpfr_ptr x : {a, term, base, tail, coefficient}) mpfr_clear(x);
  }
  ~ReferenceBound() {
    mpfr_clear(sum_);
    mpfr_clear(magnitude_);
  }
  ReferenceBound(const ReferenceBound&) = delete;
  ReferenceBound& operator=(const ReferenceBound&) = delete;

  double nearest_double() const { return mpfr_get_d(sum_, MPFR_RNDN) + 0.0; }

  // The double nearest to 1 - S, where the sum is exact (dyadic alpha).
  double nearest_complement() const {
    mpfr_t rest;
    mpfr_init2(rest, bits_ + 64);
    mpfr_ui_sub(rest, 1, sum_, MPFR_RNDN);
    const double value = mpfr_get_d(rest, MPFR_RNDN) + 0.0;
    mpfr_clear(rest);
    return value;
  }

  // The reverse question's values, min(S, 1) (or 1 - min(S, 1)), each the
  // double nearest to the exact value, a zero +0: where the reference's
  // error cannot change the rounding.
  std::optional<double> rounded(bool complement) const {
    mpfr_t low, high, margin;
    for (mpfr_ptr x : {low, high, margin}) mpfr_init2(x, bits_ + 64);
    mpfr_div_2si(margin, magnitude_, bits_ - 32, MPFR_RNDU);
    mpfr_sub(low, sum_, margin, MPFR_RNDD);
    mpfr_add(high, sum_, margin, MPFR_RNDU);
    for (mpfr_ptr x : {low, high}) {
      if (mpfr_cmp_ui(x, 1) > 0) mpfr_set_ui(x, 1, MPFR_RNDN);
    }
    if (complement) {
      mpfr_ui_sub(low, 1, low, MPFR_RNDU);
      mpfr_ui_sub(high, 1, high, MPFR_RNDD);
    }
    const double a = mpfr_get_d(low, MPFR_RNDN) + 0.0;  // + 0.0 turns -0 into +0
    const double b = mpfr_get_d(high, MPFR_RNDN) + 0.0;
    for (mpfr_ptr x : {low, high, margin}) mpfr_clear(x);
    if (a != b) return std::nullopt;
    return a;
  }

  // Over L loci: M = 1 - (1 - min(S, 1))^L in [low, high] (or, with
  // complement, 1 - M), from the reference's error, by MPFR's correctly
  // rounded powers with directed rounding.
  void joint_interval(unsigned long loci, bool complement, mpfr_ptr low, mpfr_ptr high) const {
    mpfr_t s_low, s_high, margin, rest;
    for (mpfr_ptr x : {s_low, s_high, margin, rest}) mpfr_init2(x, bits_ + 64);
    mpfr_div_2si(margin, magnitude_, bits_ - 32, MPFR_RNDU);
    mpfr_sub(s_low, sum_, margin, MPFR_RNDD);
    mpfr_add(s_high, sum_, margin, MPFR_RNDU);
    for (mpfr_ptr x : {s_low, s_high}) {
      if (mpfr_cmp_ui(x, 1) > 0) mpfr_set_ui(x, 1, MPFR_RNDN);
    }
    // (1 - S)^L falls as S rises.
    mpfr_ui_sub(rest, 1, s_high, MPFR_RNDD);
    mpfr_pow_ui(complement ? low : high, rest, loci, MPFR_RNDD);
    mpfr_ui_sub(rest, 1, s_low, MPFR_RNDU);
    mpfr_pow_ui(complement ? high : low, rest, loci, MPFR_RNDU);
    if (!complement) {  // low and high hold the powers the other way round
      mpfr_ui_sub(low, 1, low, MPFR_RNDD);
      mpfr_ui_sub(high, 1, high, MPFR_RNDU);
    }
    for (mpfr_ptr x : {s_low, s_high, margin, rest}) mpfr_clear(x);
  }

  // M > e over L loci, where the reference's error cannot change it.
  std::optional<bool> joint_exceeds(double e, unsigned long loci) const {
    mpfr_t low, high;
    mpfr_inits2(bits_ + 64, low, high, static_cast<mpfr_ptr>(nullptr));
    joint_interval(loci, false, low, high);
    std::optional<bool> result;
    if (mpfr_cmp_d(low, e) > 0) {
      result = true;
    } else if (mpfr_cmp_d(high, e) <= 0) {
      result = false;
    }
    mpfr_clears(low, high, static_cast<mpfr_ptr>(nullptr));
    return result;
  }

  // The doubles nearest to M (or 1 - M) over L loci, a zero +0, where the
  // reference's error cannot change the rounding.
  std::optional<double> joint_rounded(bool complement, unsigned long loci) const {
    mpfr_t low, high;
    mpfr_inits2(bits_ + 64, low, high, static_cast<mpfr_ptr>(nullptr));
    joint_interval(loci, complement, low, high);
    const double a = mpfr_get_d(low, MPFR_RNDN) + 0.0;
    const double b = mpfr_get_d(high, MPFR_RNDN) + 0.0;
    mpfr_clears(low, high, static_cast<mpfr_ptr>(nullptr));
    if (a != b) return std::nullopt;
    return a;
  }

  // 1 - S in [low, high] (each at this reference's precision or more),
  // from the reference's error.
  void complement_interval(mpfr_ptr low, mpfr_ptr high) const {
    mpfr_t margin;
    mpfr_init2(margin, bits_ + 64);
    mpfr_div_2si(margin, magnitude_, bits_ - 32, MPFR_RNDU);
    mpfr_ui_sub(low, 1, sum_, MPFR_RNDD);
    mpfr_sub(low, low, margin, MPFR_RNDD);
    mpfr_ui_sub(high, 1, sum_, MPFR_RNDU);
    mpfr_add(high, high, margin, MPFR_RNDU);
    mpfr_clear(margin);
  }

  [[nodiscard]] mpfr_prec_t bits() const { return bits_; }

  // S in [low, high] (each at this reference's precision or more), from
  // the reference's error.
  void interval(mpfr_ptr low, mpfr_ptr high) const {
    mpfr_t margin;
    mpfr_init2(margin, bits_ + 64);
    mpfr_div_2si(margin, magnitude_, bits_ - 32, MPFR_RNDU);
    mpfr_sub(low, sum_, margin, MPFR_RNDD);
    mpfr_add(high, sum_, margin, MPFR_RNDU);
    mpfr_clear(margin);
  }

  // S > e: nullopt when |S - e| is within 2^-(bits - 32) of the terms'
  // magnitude but not 0, which this precision cannot call.
  std::optional<bool> exceeds(double e) const {
    mpfr_t diff, margin;
    mpfr_init2(diff, bits_);
    mpfr_init2(margin, bits_);
    mpfr_sub_d(diff, sum_, e, MPFR_RNDN);
    mpfr_div_2si(margin, magnitude_, bits_ - 32, MPFR_RNDN);
    std::optional<bool> result;
    if (mpfr_zero_p(diff)) {
      result = false;  // a tie
    } else if (mpfr_cmpabs(diff, margin) > 0) {
      result = mpfr_sgn(diff) > 0;
    }
    mpfr_clear(diff);
    mpfr_clear(margin);
    return result;
  }

 private:
  mpfr_prec_t bits_;
  mpfr_t sum_;
  mpfr_t magnitude_;
};

}  // namespace allele::testing
