// Positive numbers to 192 bits with a 64-bit exponent, for sums of positive
// terms that need more than a double's precision but far less than MPFR's
// generality: a multiplication is six 64 x 64-bit products.
//
// Every operation truncates: its result is at most the exact result of the
// operation on its arguments, and at least that times 1 - kWideUnit. So a
// value computed by c operations from exact inputs, each operation's error
// carried forward as a factor, lies in [computed, computed / (1 - u)^c]: the
// count c is all an error bound needs. Squaring a value that carries c
// doubles its error: wide_pow() returns the count of its result.
#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace allele::internal {

// Relative error bound of one operation (each is below 2^-187.8).
constexpr double kWideUnit = 0x1p-187;

// mantissa * 2^(exponent - 192), the mantissa (high, middle, low) a 192-bit
// whole number with its top bit set; zero has a zero mantissa.
struct Wide {
  std::uint64_t high = 0;
  std::uint64_t middle = 0;
  std::uint64_t low = 0;
  std::int64_t exponent = 0;

  bool is_zero() const { return high == 0; }
};

__extension__ typedef unsigned __int128 WideCarry;  // a GCC and Clang extension

// v * 2^scale, exactly.
inline Wide wide_from(WideCarry v, std::int64_t scale) {
  Wide x;
  if (v == 0) return x;
  const auto top = static_cast<std::uint64_t>(v >> 64);
  const int zeros = top != 0 ? std::countl_zero(top)
                             : 64 + std::countl_zero(static_cast<std::uint64_t>(v));
  v <<= zeros;
  x.high = static_cast<std::uint64_t>(v >> 64);
  x.middle = static_cast<std::uint64_t>(v);
  x.exponent = scale + 128 - zeros;
  return x;
}

inline Wide wide_one() { return wide_from(1, 0); }

// The limb products and halves the products below are made of.
namespace wide_limbs {
inline WideCarry product(std::uint64_t x, std::uint64_t y) { return static_cast<WideCarry>(x) * y; }
inline std::uint64_t lo(WideCarry x) { return static_cast<std::uint64_t>(x); }
inline std::uint64_t hi(WideCarry x) { return static_cast<std::uint64_t>(x >> 64); }

// The number with limbs r5 r4 r3 r2 (and perhaps more below), the top one
// not 0, times 2^(exponent - 384), cut to 192 bits. For a product of two
// mantissas, r5 >= 2^61, so at most a shift by 2 normalises (the product is
// at least 2^382, and what was left out of it is far smaller).
inline Wide normalised(std::uint64_t r5, std::uint64_t r4, std::uint64_t r3, std::uint64_t r2,
                       std::int64_t exponent) {
  const int shift = std::countl_zero(r5);
  Wide x;
  x.exponent = exponent - shift;
  if (shift == 0) {
    x.high = r5;
    x.middle = r4;
    x.low = r3;
  } else {
    x.high = (r5 << shift) | (r4 >> (64 - shift));
    x.middle = (r4 << shift) | (r3 >> (64 - shift));
    x.low = (r3 << shift) | (r2 >> (64 - shift));
  }
  return x;
}

// The same for a short product's s3 s2 (s1 below them), times
// 2^(exponent - 256), cut to 128 bits (its low limb 0).
inline Wide normalised_short(std::uint64_t s3, std::uint64_t s2, std::uint64_t s1,
                             std::int64_t exponent) {
  Wide x = normalised(s3, s2, s1, 0, exponent);
  x.low = 0;
  return x;
}
}  // namespace wide_limbs

// The product, truncated. Of the exact product P >= 2^382 of the mantissas,
// the partial products below 2^128 * 2^64 are left out (together below
// 2^194) and the rest is cut to 192 bits (below 2^192 more): the result is
// within 2^-187.8 of P, relatively, and never above it.
inline Wide wide_mul(const Wide& a, const Wide& b) {
  using namespace wide_limbs;
  if (a.is_zero() || b.is_zero()) return Wide{};
  const WideCarry p02 = product(a.low, b.high), p11 = product(a.middle, b.middle),
                  p20 = product(a.high, b.low);
  const WideCarry p12 = product(a.middle, b.high), p21 = product(a.high, b.middle);
  const WideCarry p22 = product(a.high, b.high);
  WideCarry acc = static_cast<WideCarry>(lo(p02)) + lo(p11) + lo(p20);
  const std::uint64_t r2 = lo(acc);
  acc = (acc >> 64) + hi(p02) + hi(p11) + hi(p20) + lo(p12) + lo(p21);
  const std::uint64_t r3 = lo(acc);
  acc = (acc >> 64) + hi(p12) + hi(p21) + lo(p22);
  const std::uint64_t r4 = lo(acc);
  return normalised(lo((acc >> 64) + hi(p22)), r4, r3, r2, a.exponent + b.exponent);
}

// Relative error bound of wide_mul_short(), in units of kWideUnit.
constexpr double kShortUnits = 0x1p62;  // 2^-125

// The product of two values whose low limbs are 0, to 128 bits (its low
// limb 0), truncated: of the exact product P >= 2^254 of the 128-bit
// mantissas, the product of the lower halves (below 2^128) is left out and
// the rest cut to 128 bits (below 2^128 more): within 2^-125 of P,
// relatively, and never above it. Half the products of wide_mul().
inline Wide wide_mul_short(const Wide& a, const Wide& b) {
  using namespace wide_limbs;
  if (a.is_zero() || b.is_zero()) return Wide{};
  const WideCarry p01 = product(a.middle, b.high), p10 = product(a.high, b.middle);
  const WideCarry p11 = product(a.high, b.high);
  WideCarry acc = static_cast<WideCarry>(lo(p01)) + lo(p10);
  const std::uint64_t s1 = lo(acc);
  acc = (acc >> 64) + hi(p01) + hi(p10) + lo(p11);
  const std::uint64_t s2 = lo(acc);
  return normalised_short(lo((acc >> 64) + hi(p11)), s2, s1, a.exponent + b.exponent);
}

// The sum, truncated: the smaller addend loses its bits below the larger's
// last place, and a carry out loses one more bit; together below three
// units in the last place of the larger, so within 2^-189 relatively.
inline Wide wide_add(Wide a, Wide b) {
  if (b.is_zero()) return a;
  if (a.is_zero()) return b;
  if (a.exponent < b.exponent) std::swap(a, b);
  const std::int64_t distance = a.exponent - b.exponent;
  if (distance >= 192) return a;
  // b's mantissa shifted right by distance bits.
  std::uint64_t l[3] = {b.low, b.middle, b.high};
  const int limbs = static_cast<int>(distance / 64);
  const int bits = static_cast<int>(distance % 64);
  std::uint64_t s[3] = {0, 0, 0};
  for (int j = 0; j + limbs < 3; ++j) {
    const std::uint64_t here = l[j + limbs];
    const std::uint64_t above = j + limbs + 1 < 3 ? l[j + limbs + 1] : 0;
    s[j] = bits == 0 ? here : (here >> bits) | (above << (64 - bits));
  }
  WideCarry acc = static_cast<WideCarry>(a.low) + s[0];
  const std::uint64_t r0 = static_cast<std::uint64_t>(acc);
  acc = (acc >> 64) + a.middle + s[1];
  const std::uint64_t r1 = static_cast<std::uint64_t>(acc);
  acc = (acc >> 64) + a.high + s[2];
  const std::uint64_t r2 = static_cast<std::uint64_t>(acc);
  const bool carry = (acc >> 64) != 0;
  Wide x;
  x.exponent = a.exponent;
  if (!carry) {
    x.high = r2;
    x.middle = r1;
    x.low = r0;
  } else {
    x.high = (r2 >> 1) | (std::uint64_t{1} << 63);
    x.middle = (r1 >> 1) | (r2 << 63);
    x.low = (r0 >> 1) | (r1 << 63);
    ++x.exponent;
  }
  return x;
}

// A value and its error count: the exact value lies in
// [value, value / (1 - u)^count], u = kWideUnit (for a power of an exact
// base, base^n).
struct WidePower {
  Wide value;
  double count;
};

// The squares: the same products as wide_mul(a, a) and wide_mul_short(a, a),
// and the same results, with the products that appear twice taken once.
inline Wide wide_sqr(const Wide& a) {
  using namespace wide_limbs;
  if (a.is_zero()) return Wide{};
  const WideCarry p02 = product(a.low, a.high), p11 = product(a.middle, a.middle);
  const WideCarry p12 = product(a.middle, a.high), p22 = product(a.high, a.high);
  WideCarry acc = static_cast<WideCarry>(lo(p02)) + lo(p11) + lo(p02);
  const std::uint64_t r2 = lo(acc);
  acc = (acc >> 64) + hi(p02) + hi(p11) + hi(p02) + lo(p12) + lo(p12);
  const std::uint64_t r3 = lo(acc);
  acc = (acc >> 64) + hi(p12) + hi(p12) + lo(p22);
  const std::uint64_t r4 = lo(acc);
  return wide_limbs::normalised(lo((acc >> 64) + hi(p22)), r4, r3, r2, 2 * a.exponent);
}

inline Wide wide_sqr_short(const Wide& a) {
  using namespace wide_limbs;
  if (a.is_zero()) return Wide{};
  const WideCarry p01 = product(a.middle, a.high), p11 = product(a.high, a.high);
  WideCarry acc = static_cast<WideCarry>(lo(p01)) + lo(p01);
  const std::uint64_t s1 = lo(acc);
  acc = (acc >> 64) + hi(p01) + hi(p01) + lo(p11);
  const std::uint64_t s2 = lo(acc);
  return wide_limbs::normalised_short(lo((acc >> 64) + hi(p11)), s2, s1, 2 * a.exponent);
}

// The count of base^n for an exact base by wide_pows(): from the top bit
// of n down, a square doubles the count it squares and adds one
// operation's, a product by the base adds one operation's. It stays below
// n operations' worth.
inline double wide_pow_count(std::uint64_t n, bool short_product) {
  if (n == 0) return 0.0;
  const double unit = short_product ? kShortUnits : 1.0;
  double count = 0.0;
  for (int bit = 62 - std::countl_zero(n); bit >= 0; --bit) {
    count = 2.0 * count + unit;
    if ((n >> bit) & 1) count += unit;
  }
  return count;
}

// bases[j]^n for n >= 0 by squaring and multiplying, from the top bit of n
// down; with wide_mul_short() (kShort) when the bases' low limbs are 0.
// The K powers share the loop.
template <std::size_t K, bool kShort>
inline std::array<Wide, K> wide_pows_of(const std::array<Wide, K>& bases, std::uint64_t n) {
  std::array<Wide, K> r;
  if (n == 0) {
    r.fill(wide_one());
    return r;
  }
  r = bases;
  for (int bit = 62 - std::countl_zero(n); bit >= 0; --bit) {
    for (std::size_t j = 0; j < K; ++j) r[j] = kShort ? wide_sqr_short(r[j]) : wide_sqr(r[j]);
    if ((n >> bit) & 1) {
      for (std::size_t j = 0; j < K; ++j) {
        r[j] = kShort ? wide_mul_short(r[j], bases[j]) : wide_mul(r[j], bases[j]);
      }
    }
  }
  return r;
}

// The powers of exact bases with their counts (the same for each).
template <std::size_t K>
inline std::array<WidePower, K> wide_pows(const std::array<Wide, K>& bases, std::uint64_t n,
                                          bool short_product = false) {
  const std::array<Wide, K> values = short_product ? wide_pows_of<K, true>(bases, n)
                                                   : wide_pows_of<K, false>(bases, n);
  const double count = wide_pow_count(n, short_product);
  std::array<WidePower, K> r;
  for (std::size_t j = 0; j < K; ++j) r[j] = {values[j], count};
  return r;
}

inline WidePower wide_pow(const Wide& base, std::uint64_t n, bool short_product = false) {
  return wide_pows<1>({base}, n, short_product)[0];
}

// A cheap log2 of a non-zero value: the exponent plus the mantissa's
// fraction, so log2(x) - 0.0861 <= wide_rough_log2(x) <= log2(x) + 2^-50
// (log2(1 + f) >= f on [0, 1], with a gap of at most 0.0861).
inline double wide_rough_log2(const Wide& x) {
  return static_cast<double>(x.exponent - 1) + static_cast<double>(x.high << 1) * 0x1p-64;
}

// At least x: within 2^-51 of x, relatively, for x from 2^-1000 to 2^1023;
// 2^-1000 below that range and infinity above it.
inline double wide_to_double_up(const Wide& x) {
  const std::int64_t exponent = x.exponent - 1;  // x in [2^exponent, 2^(exponent + 1))
  if (exponent < -1000) return 0x1p-1000;
  if (exponent > 1023) return HUGE_VAL;
  // The top 53 bits, then the next double up: the bits left out are below
  // one unit of it.
  const std::uint64_t bits = (static_cast<std::uint64_t>(exponent + 1023) << 52) |
                             ((x.high >> 11) & ((std::uint64_t{1} << 52) - 1));
  const std::uint64_t next = bits + 1;
  double up = 0.0;
  std::memcpy(&up, &next, sizeof up);  // std::bit_cast, which not every library has
  return up;
}

}  // namespace allele::internal
