#include "calculation/engines/wide_sum.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "calculation/arithmetic/alpha_bits.h"
#include "calculation/engines/tail_bound.h"

namespace allele::internal {

namespace {


// With alpha = a 2^-f, a whole a below 2^53, the bases 1 - i alpha,
// alpha (m + 1 - i) and i alpha are whole numbers below 2^128 times 2^-f,
// exact, when f <= kMaxFractionBits.
constexpr int kMaxFractionBits = 120;
// A term's parts are at most their values and, as wide_to_double_up gives
// them, within 2^-51 above (or raised to 2^-1000, which the tail rule
// allows): within 2^-50 either way, with the operations' own errors.
constexpr TailRule kTail = tail_rule(0x1p-50);
// The sum stops once its tail is below 2^-kTailBits of the resolution.
constexpr int kTailBits = 8;
// Covers the roundings of the error bound's own double arithmetic (sums of
// fewer than 2^40 positive terms, each product within 2^-51) and
// 1 / (1 - u)^c <= 1 + 1.0001 c u for c u below 2^-100.
constexpr double kErrorSlack = 1.01;
// Absolute floor added to each term's error: covers its rounding where it
// falls below the normal range. The sum serves only resolutions above
// 2^-900 (wide_serves).
constexpr double kErrorFloor = 0x1p-1000;
// Bits a term kept to 128 bits leaves between its error and the resolution.
constexpr double kShortGuardBits = 16;
// Sums below 2^kLeastExponent are left to MPFR, whose exponents have 32
// bits in WebAssembly.
constexpr std::int64_t kLeastExponent = -(std::int64_t{1} << 20);
// Bits the roundings keep below the resolution wanted (wide_serves).
constexpr double kGuardBits = 4;

// x exactly in MPFR, whose precision must be at least 192.
void wide_to_mpfr(const Wide& x, mpfr_ptr out) {
  if (x.is_zero()) {
    mpfr_set_zero(out, 1);
    return;
  }
  const std::uint64_t words[3] = {x.low, x.middle, x.high};
  Mpz mantissa;
  mpz_import(mantissa, 3, -1, sizeof(std::uint64_t), 0, 0, words);
  mpfr_set_z_2exp(out, mantissa, x.exponent - 192, MPFR_RNDN);  // exact
}

// Whether x, taken up to 53 bits as wide_to_double_up takes it, is at most
// kTail.fall_ratio times `previous` so taken, as the double comparison
// t_up <= kTail.fall_ratio * previous_up decides it, but with the numbers'
// own exponents: parts far below the double range (the common allele's
// parts at large N, say) are compared as they are, not as the floor they
// would share as doubles, which would never show them falling.
bool fallen(const Wide& x, const Wide& previous) {
  if (x.is_zero()) return true;
  if (previous.is_zero()) return false;
  // Each in [1, 2] (the top bits, then the next double up), times
  // 2^(exponent - 1).
  const auto mantissa_up = [](const Wide& w) {
    const std::uint64_t bits = (std::uint64_t{1023} << 52) | ((w.high >> 11) & ((std::uint64_t{1} << 52) - 1));
    const std::uint64_t next = bits + 1;
    double up = 0.0;
    std::memcpy(&up, &next, sizeof up);
    return up;
  };
  const std::int64_t below = previous.exponent - x.exponent;
  if (below > 64) return true;    // x < 2^-63 previous
  if (below < -64) return false;  // x > 2^63 previous
  // Exact: the scaled mantissa stays in the normal range.
  const double scaled = std::ldexp(mantissa_up(previous), static_cast<int>(below));
  return mantissa_up(x) <= kTail.fall_ratio * scaled;
}

// x base^distance, base exact.
WidePower times_power(const WidePower& x, const Wide& base, std::uint64_t distance,
                      bool short_product) {
  if (distance == 0) return x;
  const WidePower f = wide_pow(base, distance, short_product);
  if (short_product) {
    return {wide_mul_short(x.value, f.value), x.count + f.count + kShortUnits};
  }
  return {wide_mul(x.value, f.value), x.count + f.count + 1.0};
}

}  // namespace

bool wide_serves(double alpha, double log2_max_term, double log2_resolution, double n,
                 std::int64_t terms) {
  return fraction_bits(alpha) <= kMaxFractionBits && log2_max_term < 900.0 &&
         log2_resolution > -900.0 &&
         log2_max_term + std::log2(n) + std::log2(static_cast<double>(terms) + 2.0) + kGuardBits -
                 187.0 <=
             log2_resolution;
}

WideSum::WideSum(double alpha, std::int64_t m, unsigned long n, double max_move)
    : m_(m),
      n_(n),
      a_(static_cast<std::uint64_t>(std::ldexp(alpha, fraction_bits(alpha)))),  // exact
      scale_(-fraction_bits(alpha)),
      coefficient_(m),
      log2_moved_size_(std::log2(static_cast<double>(n) + max_move)) {}

void WideSum::reserve(std::int64_t terms) {
  terms_.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(terms + 16, 0, m_)));
}

void WideSum::move_anchor(unsigned long to) {
  const std::uint64_t distance = to - n_;
  if (distance == 0) return;
  for (Term& term : terms_) {
    term.t = times_power(term.t, term.base, distance, term.short_t);
    term.v = times_power(term.v, term.w, distance, term.short_v);
  }
  n_ = to;
}

bool WideSum::enclose(unsigned long size, double log2_resolution, Enclosure& s,
                      double coarser_bits) {
  const std::uint64_t distance = size - n_;
  Wide sums[2];  // the even terms, the odd terms
  double term_errors[2] = {0.0, 0.0};
  long adds[2] = {0, 0};
  double tail = 0.0;
  const double tail_limit =
      std::ldexp(1.0, static_cast<int>(std::floor(log2_resolution + coarser_bits)) - kTailBits);
  Wide previous_t, previous_v;
  for (std::size_t i = 1; static_cast<std::int64_t>(i) <= m_; ++i) {
    if (i > terms_.size()) append(log2_resolution);
    const Term& term = terms_[i - 1];
    const WidePower t = times_power(term.t, term.base, distance, term.short_t);
    const WidePower v = times_power(term.v, term.w, distance, term.short_v);
    const double t_up = t.value.is_zero() ? 0.0 : wide_to_double_up(t.value);
    const double v_up = wide_to_double_up(v.value);
    if (i > 1 && fallen(t.value, previous_t) && fallen(v.value, previous_v)) {
      const double bound = kTail.tail_factor * (t_up + v_up);
      if (bound <= tail_limit) {
        tail = bound;
        break;
      }
    }
    if (!(t_up < 0x1p1000 && v_up < 0x1p1000)) return false;
    const std::size_t part = i % 2;
    sums[part] = wide_add(wide_add(sums[part], t.value), v.value);
    adds[part] += 2;
    term_errors[part] += (t_up * t.count + v_up * v.count) * kWideUnit + kErrorFloor;
    previous_t = t.value;
    previous_v = v.value;
  }
  double errors[2];
  for (std::size_t part = 0; part < 2; ++part) {
    const double total = sums[part].is_zero() ? 0.0 : wide_to_double_up(sums[part]);
    if (!(total < 0x1p1000)) return false;
    if (!sums[part].is_zero() && sums[part].exponent < kLeastExponent) return false;
    errors[part] =
        (term_errors[part] + static_cast<double>(adds[part]) * kWideUnit * total) * kErrorSlack;
    errors[part] += tail;
    errors[part] *= 1.0 + 0x1p-52;  // the sum with the tail rounds by 2^-53
  }
  Mpfr odd(192), even(192);
  wide_to_mpfr(sums[1], odd);
  wide_to_mpfr(sums[0], even);
  mpfr_sub(s.low, odd, even, MPFR_RNDD);
  mpfr_sub_d(s.low, s.low.get(), errors[0], MPFR_RNDD);
  mpfr_sub(s.high, odd, even, MPFR_RNDU);
  mpfr_add_d(s.high, s.high.get(), errors[1], MPFR_RNDU);
  return true;
}

// C(m, i) to 192 bits, truncated: within 2^-191 below.
WidePower WideSum::coefficient() {
  const std::size_t bits = mpz_sizeinbase(coefficient_.value(), 2);
  std::uint64_t words[3] = {0, 0, 0};
  const std::size_t shift = bits > 192 ? bits - 192 : 0;
  if (shift > 0) mpz_tdiv_q_2exp(scratch_, coefficient_.value(), shift);
  mpz_export(words, nullptr, -1, sizeof(std::uint64_t), 0, 0,
             shift > 0 ? scratch_.get() : coefficient_.value());
  const Wide high_part =
      wide_from((WideCarry{words[2]} << 64) | words[1], static_cast<std::int64_t>(shift) + 64);
  const Wide low_part = wide_from(words[0], static_cast<std::int64_t>(shift));
  // The sum is exact: the parts' bits do not overlap and fit in 192.
  return {wide_add(high_part, low_part), shift > 0 ? 1.0 : 0.0};
}

// factors[0] bases[0]^n and factors[1] bases[1]^(n - 1), n = n(), the
// powers to n - 1 side by side and the first times its base once more; to
// 128 bits (short) or 192.
std::array<WidePower, 2> WideSum::powered(const std::array<WidePower, 2>& factors,
                                          const std::array<Wide, 2>& bases,
                                          bool short_product) const {
  std::array<WidePower, 2> r = wide_pows<2>(bases, n_ - 1, short_product);
  if (short_product) {
    r[0] = {wide_mul_short(r[0].value, bases[0]), r[0].count + kShortUnits};
    // A product drops the factor's low limb (below 2^-127 of it) and
    // rounds once: two short operations' worth.
    for (std::size_t j = 0; j < 2; ++j) {
      r[j] = {wide_mul_short(factors[j].value, r[j].value),
              factors[j].count + r[j].count + 2.0 * kShortUnits};
    }
  } else {
    r[0] = {wide_mul(r[0].value, bases[0]), r[0].count + 1.0};
    for (std::size_t j = 0; j < 2; ++j) {
      r[j] = {wide_mul(factors[j].value, r[j].value), factors[j].count + r[j].count + 1.0};
    }
  }
  return r;
}

// A part is kept to 128 bits where that leaves kShortGuardBits between its
// error (about n 2^-125 of it, allowing for moves) and the resolution, by
// its size so computed; else it is computed again to 192 bits.
void WideSum::append(double log2_resolution) {
  const std::size_t i = terms_.size() + 1;
  coefficient_.move_to(static_cast<std::int64_t>(i));
  const WidePower c = coefficient();
  const WideCarry x = WideCarry{a_} * i;
  const WideCarry one = WideCarry{1} << -scale_;
  Term term;
  term.base = wide_from(one - x, scale_);
  term.w = wide_from(WideCarry{a_} * (static_cast<std::uint64_t>(m_ + 1) - i), scale_);
  const WidePower cx{wide_mul(c.value, wide_from(x, scale_)), c.count + 1.0};  // C(m, i) i alpha
  const std::array<WidePower, 2> factors{c, cx};
  const std::array<Wide, 2> bases{term.base, term.w};
  std::array<WidePower, 2> parts = powered(factors, bases, true);
  bool short_product[2];
  for (std::size_t j = 0; j < 2; ++j) {
    short_product[j] = parts[j].value.is_zero() ||
                       wide_rough_log2(parts[j].value) + log2_moved_size_ - 125.0 +
                               kShortGuardBits <=
                           log2_resolution;
  }
  if (!short_product[0] && !short_product[1]) {
    parts = powered(factors, bases, false);
  } else {
    for (std::size_t j = 0; j < 2; ++j) {
      if (short_product[j]) continue;
      const WidePower power = wide_pow(bases[j], j == 0 ? n_ : n_ - 1, false);
      parts[j] = {wide_mul(factors[j].value, power.value), factors[j].count + power.count + 1.0};
    }
  }
  term.t = parts[0];
  term.v = parts[1];
  term.short_t = short_product[0];
  term.short_v = short_product[1];
  terms_.push_back(term);
}

}  // namespace allele::internal
