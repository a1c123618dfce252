// Owners of MPFR and GMP numbers, and the exponent range the
// high-precision engines run in.
#pragma once

#include <gmp.h>
#include <mpfr.h>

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
