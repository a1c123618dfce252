// Double-double numbers: a value hi + lo with |lo| <= ulp(hi) / 2, about 106
// bits, from error-free transformations of doubles. The contour evaluation
// of 1 - S works in them (docs/design.md, "The contour integral").
//
// Every operation needs each product and sum rounded alone, as written: the
// build keeps the compiler from fusing a * b + c (-ffp-contract=off), and
// where the target has a fused multiply-add, two_prod takes it as std::fma,
// whose single rounding is what it needs. contract_holds() checks both on
// the processor at hand; the contour integral is used only where it holds.
//
// Error bounds, relative, with u = 2^-53 (docs/design.md, "Double-double
// arithmetic", derives them): the sum of two double-doubles within
// 3u^2 + 13u^3 and a double-double plus a double within 2u^2 (Joldes,
// Muller and Popescu, 2017), a double-double times a double within
// 3u^2 + 6u^3, the product of two within 8u^2 + 24u^3 and the quotient
// within 5u^2 + 64u^3; kOpError = 2^-101 = 32u^2 bounds each of them.
#pragma once

// The namespace of this copy: the calculation is built once as it is and,
// on x86-64, once more with fused multiply-add for two_prod in its own
// namespace (dd_fma), chosen at run time (docs/design.md, "The contour
// integral").
#ifndef ALLELE_DD_NAMESPACE
#define ALLELE_DD_NAMESPACE dd
#endif

#include <cmath>
#include <cstdint>
#include <cstring>

namespace allele::internal::ALLELE_DD_NAMESPACE {

// Relative error bound of one double-double addition, multiplication or
// division.
inline constexpr double kOpError = 0x1p-101;

struct DD {
  double hi = 0.0;
  double lo = 0.0;
};

// a + b = s + e exactly.
inline DD two_sum(double a, double b) {
  const double s = a + b;
  const double bb = s - a;
  const double e = (a - (s - bb)) + (b - bb);
  return {s, e};
}

// a + b = s + e exactly, for |a| >= |b| (or a = 0).
inline DD fast_two_sum(double a, double b) {
  const double s = a + b;
  return {s, b - (s - a)};
}

// Veltkamp's split: a = hi + lo, each of at most 26 bits (|a| < 2^996).
inline void split(double a, double& hi, double& lo) {
  const double c = 134217729.0 * a;  // 2^27 + 1
  hi = c - (c - a);
  lo = a - hi;
}

// a b = p + e exactly (Dekker's product, or one fused multiply-add where
// the target has one: the same two doubles), barring underflow. GCC and
// Clang announce a fused multiply-add as __FP_FAST_FMA (every target),
// __FMA__ (x86) or __ARM_FEATURE_FMA (Arm).
#if defined(__FP_FAST_FMA) || defined(__FMA__) || defined(__ARM_FEATURE_FMA)
#define ALLELE_FUSED_TWO_PROD 1
#endif
inline DD two_prod(double a, double b) {
#ifdef ALLELE_FUSED_TWO_PROD
  const double product = a * b;
  return {product, std::fma(a, b, -product)};
#else
  const double p = a * b;
  double ah = 0.0, al = 0.0, bh = 0.0, bl = 0.0;
  split(a, ah, al);
  split(b, bh, bl);
  const double e = ((ah * bh - p) + ah * bl + al * bh) + al * bl;
  return {p, e};
#endif
}

inline DD operator+(DD x, DD y) {
  DD s = two_sum(x.hi, y.hi);
  const DD t = two_sum(x.lo, y.lo);
  s.lo += t.hi;
  s = fast_two_sum(s.hi, s.lo);
  s.lo += t.lo;
  return fast_two_sum(s.hi, s.lo);
}

inline DD operator-(DD x) { return {-x.hi, -x.lo}; }
inline DD operator-(DD x, DD y) { return x + (-y); }

inline DD operator+(DD x, double y) {
  DD s = two_sum(x.hi, y);
  s.lo += x.lo;
  return fast_two_sum(s.hi, s.lo);
}
inline DD operator-(DD x, double y) { return x + (-y); }

inline DD operator*(DD x, DD y) {
  DD p = two_prod(x.hi, y.hi);
  p.lo += x.hi * y.lo + x.lo * y.hi;
  return fast_two_sum(p.hi, p.lo);
}

inline DD operator*(DD x, double y) {
  DD p = two_prod(x.hi, y);
  p.lo += x.lo * y;
  return fast_two_sum(p.hi, p.lo);
}

inline DD operator/(DD x, DD y) {
  const double q1 = x.hi / y.hi;
  DD r = x - y * q1;
  const double q2 = r.hi / y.hi;
  r = r - y * q2;
  const double q3 = r.hi / y.hi;
  return fast_two_sum(q1, q2) + q3;
}

// 2^e for -1022 <= e <= 1023, from its bits.
inline double power_of_two(int e) {
  const std::uint64_t bits = static_cast<std::uint64_t>(e + 1023) << 52;
  double value = 0.0;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// x times 2^e, -1022 <= e <= 1023: exact where the parts stay normal.
inline DD scale(DD x, int e) {
  const double p = power_of_two(e);
  return {x.hi * p, x.lo * p};
}

inline DD abs(DD x) { return x.hi < 0.0 ? -x : x; }

}  // namespace allele::internal::ALLELE_DD_NAMESPACE

namespace allele::internal::ALLELE_DD_NAMESPACE {

// The elementary functions in double-double, each from a small table built
// once in MPFR and a short Taylor series, each remainder stated where it is
// cut (docs/design.md, "Double-double arithmetic"; the tests measure them
// against MPFR).

// e^x, -600 <= x <= 700: relative error at most kFunctionError (further
// down the low part loses bits to underflow).
[[nodiscard]] DD exp(DD x);
// e^x - 1, |x| <= 700: relative error at most kFunctionError.
[[nodiscard]] DD expm1(DD x);
// sin x and cos x, |x| < 2^25: each within kFunctionError of its value
// plus kFunctionError absolutely (relative alone for |x| < 1/64).
void sincos(DD x, DD& sin_x, DD& cos_x);
// log x, x > 0 (a normal double-double): within kFunctionError absolutely
// plus 2^-104 of |log x|.
[[nodiscard]] DD log(DD x);
// log z = re + i im for z = x + iy != 0, im in about (-pi, pi]: each part
// within 8 kFunctionError absolutely plus 2^-104 of |log |z||; false (and
// nothing) where libm's start is too far off to refine.
[[nodiscard]] bool clog(DD x, DD y, DD& re, DD& im);
// log n! for a whole n >= 0 below 2^53: within kFunctionError absolutely
// plus 2^-103 of log n!.
[[nodiscard]] DD log_factorial(double n);
// log(n! / y^p) for a whole n >= 0 below 2^53 and a whole p with |n - p|
// below 2^53, from ratio = (n + 1) / y (within ratio_error of itself,
// relative): p log(ratio) + log n! - p log(n + 1), with the large parts of
// log n! and p log y cancelled before they are summed. `error` receives a
// bound on its absolute error.
[[nodiscard]] DD log_factorial_over_power(double n, double p, DD ratio, double ratio_error,
                                          double& error);
// 2 pi.
[[nodiscard]] DD two_pi();

inline constexpr double kFunctionError = 0x1p-100;

// Whether this copy's arithmetic keeps its contract here: split, two_prod
// and the four operators against exact MPFR results on a fixed set of
// operands chosen to expose a fused or reordered operation (Veltkamp's
// split of 0.1, products whose error term needs every bit, sums that
// cancel), within the bounds above. Computed once, at the first call.
[[nodiscard]] bool contract_holds();

}  // namespace allele::internal::ALLELE_DD_NAMESPACE
