// Owners of MPFR and GMP numbers, and the exponent range the
// high-precision engines run in.
#pragma once

#include <gmp.h>
#include <mpfr.h>

#include <cmath>
#include <cstddef>

namespace allele::internal {

// Bits that hold the sum or difference of any two doubles exactly, and a
// double times a 32-bit whole number (the doubles span 2^-1074 to 2^1024).
inline constexpr mpfr_prec_t kExactDoubleBits = 2300;

// The most bits an exact computation is given: grids of the values S(N)
// can take, and exact powers, finer than this are not used
// (docs/design.md, "Enclosures, ties and correct rounding").
inline constexpr double kMaxExactBits = 1 << 20;

class Mpfr {
 public:
  explicit Mpfr(mpfr_prec_t precision) { mpfr_init2(value_, precision); }
  ~Mpfr() { mpfr_clear(value_); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
  operator mpfr_ptr() { return value_; }  // NOLINT: used as an MPFR argument
  [[nodiscard]] mpfr_srcptr get() const { return value_; }

 private:
  mpfr_t value_;
};

class Mpz {
 public:
  Mpz() { mpz_init(value_); }
  ~Mpz() { mpz_clear(value_); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
  operator mpz_ptr() { return value_; }  // NOLINT: used as a GMP argument
  [[nodiscard]] mpz_srcptr get() const { return value_; }

 private:
  mpz_t value_;
};

// A positive whole number as mantissa * 2^exponent, the mantissa in
// [0.5, 1) truncated to 53 bits: what GMP's mpz_get_d_2exp gives, which
// mini-gmp (the WebAssembly build's, scripts/web-deps.sh) lacks.
inline double mantissa_and_exponent(long* exponent, mpz_srcptr value) {
  const std::size_t bits = mpz_sizeinbase(value, 2);
  *exponent = static_cast<long>(bits);
  if (bits <= 53) return std::ldexp(mpz_get_d(value), -static_cast<int>(bits));
  Mpz top;
  mpz_tdiv_q_2exp(top, value, bits - 53);
  return std::ldexp(mpz_get_d(top.get()), -53);
}

// Widens MPFR's exponent range while it lives, so that powers with
// exponents up to 2^32 neither overflow nor underflow.
class WideExponents {
 public:
  WideExponents() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
  }
  ~WideExponents() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  WideExponents(const WideExponents&) = delete;
  WideExponents& operator=(const WideExponents&) = delete;

 private:
  mpfr_exp_t emin_;
  mpfr_exp_t emax_;
};

}  // namespace allele::internal
