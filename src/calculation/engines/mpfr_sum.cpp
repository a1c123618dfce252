#include "calculation/engines/mpfr_sum.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "calculation/arithmetic/alpha_bits.h"
#include "calculation/engines/tail_bound.h"

namespace allele::internal {

namespace {

// Every term computed lies within 2^-40 of its value, relatively (each is
// a few roundings at 64 bits or more away from it, after at most 2^16
// steps).
constexpr TailRule kTail = tail_rule(0x1p-40);
// Bits each term keeps beyond the resolution wanted of the sum.
constexpr double kTermGuardBits = 12;
// The sum stops once its tail is below 2^-kTailBits of the resolution.
constexpr long kTailBits = 8;
// move_to() goes up to this many sizes one step at a time.
constexpr unsigned long kSingleSteps = 4;
// Extra bits beyond the largest term's size over the resolution wanted.
constexpr double kPrecisionGuardBits = 8;

// Bits that hold 1 - i alpha exactly for 0 <= i alpha <= 1: from 2^0 down
// to alpha's last bit.
mpfr_prec_t exact_base_precision(double alpha) {
  return std::max<mpfr_prec_t>(64, fraction_bits(alpha) + 3);
}

}  // namespace

mpfr_prec_t precision_for(double log2_max_term, double log2_resolution, std::int64_t terms) {
  double bits = log2_max_term - log2_resolution + std::log2(static_cast<double>(terms) + 2.0) +
                kPrecisionGuardBits;
  if (!(bits >= 64.0)) bits = 64.0;  // also NaN, from an empty scan
  if (bits > static_cast<double>(kMaxPrecisionBits)) bits = kMaxPrecisionBits;
  return static_cast<mpfr_prec_t>(std::ceil(bits / 64.0) * 64.0);
}

MpfrSum::MpfrSum(double alpha, std::int64_t m, unsigned long n, mpfr_prec_t p,
                 double log2_resolution)
    : alpha_(alpha),
      m_(m),
      n_(n),
      p_(p),
      log2_resolution_(log2_resolution),
      a_(64),
      coefficient_(m) {
  mpfr_set_d(a_, alpha, MPFR_RNDN);  // exact
}

void MpfrSum::step_up() {
  for (Term& term : terms_) {
    term.exact = mpfr_mul(term.power_t, term.power_t, term.base, MPFR_RNDN) == 0 && term.exact;
    term.exact = mpfr_mul(term.power_v, term.power_v, term.w, MPFR_RNDN) == 0 && term.exact;
  }
  ++n_;
  ++steps_;
}

// A base of 0 (1 - m alpha = 0) leaves its power at 0.
void MpfrSum::step_down() {
  for (Term& term : terms_) {
    if (!mpfr_zero_p(term.base.get())) {
      term.exact = mpfr_div(term.power_t, term.power_t, term.base, MPFR_RNDN) == 0 && term.exact;
    }
    term.exact = mpfr_div(term.power_v, term.power_v, term.w, MPFR_RNDN) == 0 && term.exact;
  }
  --n_;
  ++steps_;
}

void MpfrSum::move_to(unsigned long n) {
  const unsigned long distance = n > n_ ? n - n_ : n_ - n;
  if (distance <= kSingleSteps) {
    while (n_ < n) step_up();
    while (n_ > n) step_down();
    return;
  }
  const auto scale = n > n_ ? mpfr_mul : mpfr_div;
  for (Term& term : terms_) {
    Mpfr factor(mpfr_get_prec(term.power_t.get()));
    if (!mpfr_zero_p(term.base.get())) {
      term.exact = mpfr_pow_ui(factor, term.base, distance, MPFR_RNDN) == 0 && term.exact;
      term.exact = scale(term.power_t, term.power_t, factor, MPFR_RNDN) == 0 && term.exact;
    }
    term.exact = mpfr_pow_ui(factor, term.w, distance, MPFR_RNDN) == 0 && term.exact;
    term.exact = scale(term.power_v, term.power_v, factor, MPFR_RNDN) == 0 && term.exact;
  }
  n_ = n;
  steps_ += 2;
}

void MpfrSum::enclose(Enclosure& s) {
  Mpfr value(p_), t(p_), v(p_), term(p_);
  Mpfr magnitude(64), term_errors(64), scratch(64), tail(64), falls_t(64), falls_v(64);
  mpfr_set_zero(value, 1);
  mpfr_set_zero(magnitude, 1);
  mpfr_set_zero(term_errors, 1);
  mpfr_set_zero(tail, 1);
  const auto tail_exponent = static_cast<mpfr_exp_t>(std::floor(log2_resolution_)) - kTailBits;
  long added = 0;
  bool sum_exact = true;
  for (std::size_t i = 1; static_cast<std::int64_t>(i) <= m_; ++i) {
    if (i > terms_.size()) append();
    Term& current = terms_[i - 1];
    bool exact = current.exact;
    exact = mpfr_mul(t, current.coefficient, current.power_t, MPFR_RNDN) == 0 && exact;
    exact = mpfr_mul(v, current.power_v, current.x, MPFR_RNDN) == 0 && exact;
    exact = mpfr_mul(v, v, current.coefficient, MPFR_RNDN) == 0 && exact;
    if (i > 1 && mpfr_lessequal_p(t, falls_t) && mpfr_lessequal_p(v, falls_v)) {
      mpfr_add(tail, t, v, MPFR_RNDU);
      mpfr_mul_d(tail, tail, kTail.tail_factor, MPFR_RNDU);
      if (mpfr_cmp_ui_2exp(tail, 1, tail_exponent) <= 0) {
        while (terms_.size() > i) terms_.pop_back();
        break;
      }
      mpfr_set_zero(tail, 1);
    }
    exact = mpfr_add(term, t, v, MPFR_RNDN) == 0 && exact;
    const int summed = i % 2 == 1 ? mpfr_add(value, value, term, MPFR_RNDN)
                                  : mpfr_sub(value, value, term, MPFR_RNDN);
    sum_exact = sum_exact && summed == 0;
    mpfr_add(magnitude, magnitude, term, MPFR_RNDU);
    if (!exact) {  // an exact term adds no error
      mpfr_mul_2si(scratch, term, -static_cast<long>(mpfr_get_prec(current.power_t.get())),
                   MPFR_RNDU);
      mpfr_add(term_errors, term_errors, scratch, MPFR_RNDU);
    }
    ++added;
    mpfr_mul_d(falls_t, t, kTail.fall_ratio, MPFR_RNDD);
    mpfr_mul_d(falls_v, v, kTail.fall_ratio, MPFR_RNDD);
  }
  Mpfr error(64);
  mpfr_mul_d(error, term_errors, (static_cast<double>(steps_) + 5.0) * 1.001, MPFR_RNDU);
  if (!sum_exact) {  // exact additions add no error
    mpfr_mul_ui(scratch, magnitude, static_cast<unsigned long>(added + 1), MPFR_RNDU);
    mpfr_div_2ui(scratch, scratch, static_cast<unsigned long>(p_), MPFR_RNDU);
    mpfr_add(error, error, scratch, MPFR_RNDU);
  }
  mpfr_add(error, error, tail, MPFR_RNDU);
  mpfr_sub(s.low, value, error, MPFR_RNDD);
  mpfr_add(s.high, value, error, MPFR_RNDU);
  long exponent = 0;
  const double mantissa = mpfr_get_d_2exp(&exponent, magnitude, MPFR_RNDU);
  magnitude_log2_ = static_cast<double>(exponent) + std::log2(mantissa);
  terms_used_ = added;
}

void MpfrSum::append() {
  const std::size_t i = terms_.size() + 1;
  coefficient_.move_to(static_cast<std::int64_t>(i));
  // The term's size, roughly, from logs in doubles: it only sets the
  // precision, never the error bound.
  long exponent = 0;
  const double mantissa = mantissa_and_exponent(&exponent, coefficient_.value());
  const double log_c = (static_cast<double>(exponent) + std::log2(mantissa)) * std::numbers::ln2;
  const double x = static_cast<double>(i) * alpha_;
  const double log_t = log_c + static_cast<double>(n_) * std::log1p(-x);
  const double w = alpha_ * static_cast<double>(m_ + 1 - static_cast<std::int64_t>(i));
  const double log_v = log_c + std::log(x) + static_cast<double>(n_ - 1) * std::log(w);
  double bits =
      std::max(log_t, log_v) * std::numbers::log2e - log2_resolution_ + kTermGuardBits;
  if (!(bits >= 64.0)) bits = 64.0;
  const mpfr_prec_t precision =
      std::min(p_, static_cast<mpfr_prec_t>(std::ceil(bits / 64.0) * 64.0));
  Term& term = terms_.emplace_back(precision, exact_base_precision(alpha_));
  term.exact = mpfr_set_z(term.coefficient, coefficient_.value(), MPFR_RNDN) == 0;
  mpfr_mul_ui(term.x, a_, i, MPFR_RNDN);         // exact
  mpfr_ui_sub(term.base, 1, term.x, MPFR_RNDN);  // exact
  mpfr_mul_ui(term.w, a_, static_cast<unsigned long>(m_ + 1) - i, MPFR_RNDN);  // exact
  term.exact = mpfr_pow_ui(term.power_t, term.base, n_, MPFR_RNDN) == 0 && term.exact;
  term.exact = mpfr_pow_ui(term.power_v, term.w, n_ - 1, MPFR_RNDN) == 0 && term.exact;
}

}  // namespace allele::internal
