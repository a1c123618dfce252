// The 192-bit numbers of the precise sum against MPFR: every operation at
// most its exact result and within its stated error below it, and the
// counts of powers covering their errors.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstdint>
#include <ios>
#include <ostream>
#include <random>
#include <string>

#include "calculation/arithmetic/mpfr_values.h"
#include "calculation/arithmetic/wide_number.h"

namespace {

using allele::internal::Wide;
using allele::internal::WideCarry;
using allele::internal::kShortUnits;
using allele::internal::kWideUnit;

// x exactly, in an MPFR number of 600 bits.
class Exact {
 public:
  explicit Exact(const Wide& x) {
    mpfr_init2(value_, 600);
    const std::uint64_t words[3] = {x.low, x.middle, x.high};
    mpz_t mantissa;
    mpz_init(mantissa);
    mpz_import(mantissa, 3, -1, sizeof(std::uint64_t), 0, 0, words);
    mpfr_set_z_2exp(value_, mantissa, x.exponent - 192, MPFR_RNDN);
    mpz_clear(mantissa);
  }
  ~Exact() { mpfr_clear(value_); }
  Exact(const Exact&) = delete;
  Exact& operator=(const Exact&) = delete;
  mpfr_ptr get() { return value_; }

 private:
  mpfr_t value_;
};

std::string show(const Wide& x) {
  return std::to_string(x.high) + ":" + std::to_string(x.middle) + ":" + std::to_string(x.low) +
         " e" + std::to_string(x.exponent);
}

// An MPFR value in hexadecimal, every bit shown (mpfr_get_str, which
// MPFR on mini-gmp has too, unlike its printf functions).
std::string show(mpfr_srcptr x) {
  mpfr_exp_t exponent = 0;
  char* digits = mpfr_get_str(nullptr, &exponent, 16, 0, x, MPFR_RNDN);
  if (digits == nullptr) return "?";
  std::string shown = std::string("0.") + digits + " x 16^" + std::to_string(exponent);
  mpfr_free_str(digits);
  return shown;
}

}  // namespace

namespace allele::internal {

// For EXPECT_EQ on wide numbers: the same limbs and exponent; a failure
// prints both.
bool operator==(const Wide& a, const Wide& b) {
  return a.high == b.high && a.middle == b.middle && a.low == b.low && a.exponent == b.exponent;
}
void PrintTo(const Wide& x, std::ostream* out) { *out << show(x); }

}  // namespace allele::internal

namespace {

// A normalised random value; low limb 0 when short.
Wide random_wide(std::mt19937_64& random, bool short_value) {
  Wide x;
  x.high = random() | (std::uint64_t{1} << 63);
  x.middle = random();
  x.low = short_value ? 0 : random();
  x.exponent = static_cast<std::int64_t>(random() % 200) - 100;
  return x;
}

// computed <= exact and exact - computed <= exact * relative, at 600 bits
// (exact where the operands are).
void expect_below_within(const Wide& computed, mpfr_ptr exact, double relative,
                         const std::string& what) {
  Exact c(computed);
  mpfr_t gap, allowed;
  mpfr_inits2(600, gap, allowed, static_cast<mpfr_ptr>(nullptr));
  mpfr_sub(gap, exact, c.get(), MPFR_RNDU);
  mpfr_mul_d(allowed, exact, relative, MPFR_RNDD);  // relative is a power of two
  const bool above = mpfr_sgn(gap) < 0;
  const bool too_far = mpfr_cmp(gap, allowed) > 0;
  EXPECT_FALSE(above) << what << ": " << show(c.get()) << " above the exact " << show(exact);
  EXPECT_FALSE(too_far) << what << ": " << show(c.get()) << " further below the exact "
                        << show(exact) << " than allowed";
  mpfr_clears(gap, allowed, static_cast<mpfr_ptr>(nullptr));
}

TEST(WideNumber, FromIsExact) {
  for (const WideCarry v : {WideCarry{1}, WideCarry{3}, (WideCarry{1} << 127) + 5,
                            ~WideCarry{0}, WideCarry{0x8000000000000000u}}) {
    const Wide x = allele::internal::wide_from(v, -7);
    EXPECT_EQ(x.high >> 63, 1u);
    Exact e(x);
    // v / 2^7 through GMP's own import (unsigned long has 32 bits in
    // WebAssembly).
    const std::uint64_t words[2] = {static_cast<std::uint64_t>(v),
                                    static_cast<std::uint64_t>(v >> 64)};
    mpz_t whole;
    mpz_init(whole);
    mpz_import(whole, 2, -1, sizeof(std::uint64_t), 0, 0, words);
    mpfr_t expected;
    mpfr_init2(expected, 600);
    mpfr_set_z_2exp(expected, whole, -7, MPFR_RNDN);
    EXPECT_EQ(mpfr_cmp(e.get(), expected), 0)
        << show(x) << " is " << show(e.get()) << ", not " << show(expected);
    mpfr_clear(expected);
    mpz_clear(whole);
  }
  EXPECT_TRUE(allele::internal::wide_from(0, 5).is_zero());
}

TEST(WideNumber, ProductsTruncate) {
  std::mt19937_64 random(1);
  for (int sample = 0; sample < 3000; ++sample) {
    const bool short_product = sample % 2 == 1;
    Wide a = random_wide(random, short_product);
    Wide b = random_wide(random, short_product);
    if (sample % 5 == 0) {  // mantissas of 2^191 and just above: the normalising shifts
      a.middle = a.low = 0;
      a.high = std::uint64_t{1} << 63;
    }
    Exact ea(a), eb(b);
    mpfr_t exact;
    mpfr_init2(exact, 600);
    mpfr_mul(exact, ea.get(), eb.get(), MPFR_RNDN);  // exact
    const Wide product =
        short_product ? allele::internal::wide_mul_short(a, b) : allele::internal::wide_mul(a, b);
    EXPECT_EQ(product.high >> 63, 1u) << show(a) << " * " << show(b);
    if (short_product) {
      EXPECT_EQ(product.low, 0u);
    }
    expect_below_within(product, exact, short_product ? kShortUnits * kWideUnit : kWideUnit,
                        show(a) + " * " + show(b));
    mpfr_clear(exact);
  }
  EXPECT_TRUE(allele::internal::wide_mul(Wide{}, allele::internal::wide_one()).is_zero());
}

// Squares take the products that appear twice once: the same bits as the
// product of a value with itself, and as close to the exact square.
TEST(WideNumber, SquaresMatchProducts) {
  std::mt19937_64 random(5);
  for (int sample = 0; sample < 3000; ++sample) {
    const bool short_product = sample % 2 == 1;
    Wide a = random_wide(random, short_product);
    if (sample % 5 == 0) {  // 2^191 and just above: no normalising shift
      a.middle = a.low = 0;
      a.high = std::uint64_t{1} << 63;
    } else if (sample % 5 == 1) {  // all ones: carries through every limb
      a.high = a.middle = ~std::uint64_t{0};
      if (!short_product) a.low = ~std::uint64_t{0};
    }
    const Wide square =
        short_product ? allele::internal::wide_sqr_short(a) : allele::internal::wide_sqr(a);
    const Wide product =
        short_product ? allele::internal::wide_mul_short(a, a) : allele::internal::wide_mul(a, a);
    EXPECT_EQ(square, product) << show(a) << (short_product ? " squared short" : " squared");
    Exact ea(a);
    mpfr_t exact;
    mpfr_init2(exact, 600);
    mpfr_sqr(exact, ea.get(), MPFR_RNDN);  // exact
    expect_below_within(square, exact, short_product ? kShortUnits * kWideUnit : kWideUnit,
                        show(a) + " squared");
    mpfr_clear(exact);
  }
  EXPECT_TRUE(allele::internal::wide_sqr(Wide{}).is_zero());
}

TEST(WideNumber, SumsTruncate) {
  std::mt19937_64 random(2);
  for (int sample = 0; sample < 3000; ++sample) {
    Wide a = random_wide(random, false);
    Wide b = random_wide(random, false);
    // Distances from 0 to past 192 bits, carries out of the top limb.
    b.exponent = a.exponent - static_cast<std::int64_t>(random() % 260);
    if (sample % 4 == 0) a.high = b.high = ~std::uint64_t{0};
    Exact ea(a), eb(b);
    mpfr_t exact;
    mpfr_init2(exact, 600);
    mpfr_add(exact, ea.get(), eb.get(), MPFR_RNDN);  // exact at 600 bits
    const Wide sum = allele::internal::wide_add(a, b);
    EXPECT_EQ(sum.high >> 63, 1u);
    expect_below_within(sum, exact, kWideUnit, show(a) + " + " + show(b));
    const Wide swapped = allele::internal::wide_add(b, a);
    EXPECT_EQ(swapped, sum) << show(b) << " + " << show(a);
    mpfr_clear(exact);
  }
  const Wide one = allele::internal::wide_one();
  const Wide two = allele::internal::wide_add(one, one);
  EXPECT_EQ(two.exponent, one.exponent + 1);
  EXPECT_EQ(two.high, one.high);
}

// Powers of bases just below 1, as the sums' bases are, for exponents up to
// 2^20: the result at most base^n and within count * u of it.
TEST(WideNumber, PowersStayWithinTheirCounts) {
  std::mt19937_64 random(3);
  for (int sample = 0; sample < 400; ++sample) {
    const bool short_product = sample % 2 == 0;
    // 1 - i * alpha, exactly: alpha = a * 2^-70 with a below 2^53.
    const WideCarry a = random() >> 11;
    const WideCarry i = 1 + random() % 5000;
    const WideCarry one = WideCarry{1} << 70;
    if (a * i >= one) continue;
    const Wide base = allele::internal::wide_from(one - a * i, -70);
    const std::uint64_t n =
        sample < 10 ? static_cast<std::uint64_t>(sample) : 1 + random() % (1u << 20);
    const auto power = allele::internal::wide_pow(base, n, short_product);
    // Side by side with another base, each power comes out the same.
    const Wide other = allele::internal::wide_from(one - a * (i + 1) / 2, -70);
    const auto pair = allele::internal::wide_pows<2>({other, base}, n, short_product);
    EXPECT_EQ(pair[1].value, power.value) << "base " << show(base) << " ^ " << n << " beside "
                                          << show(other);
    EXPECT_EQ(pair[1].count, power.count) << "base " << show(base) << " ^ " << n;
    EXPECT_LT(power.count, static_cast<double>(n) * (short_product ? kShortUnits : 1.0) + 1.0);
    Exact eb(base);
    mpfr_t high, low;
    mpfr_inits2(600, high, low, static_cast<mpfr_ptr>(nullptr));
    mpfr_pow_ui(high, eb.get(), n, MPFR_RNDU);
    mpfr_pow_ui(low, eb.get(), n, MPFR_RNDD);
    Exact computed(power.value);
    const std::string what = "base " + show(base) + " ^ " + std::to_string(n);
    EXPECT_LE(mpfr_cmp(computed.get(), high), 0)
        << what << ": " << show(computed.get()) << " above " << show(high);
    // base^n (1 - count u) <= computed, u = 2^-187
    mpfr_t slack;
    mpfr_init2(slack, 600);
    mpfr_mul_d(slack, high, power.count, MPFR_RNDU);
    mpfr_mul_2si(slack, slack, -187, MPFR_RNDU);
    mpfr_sub(low, low, slack, MPFR_RNDD);
    EXPECT_GE(mpfr_cmp(computed.get(), low), 0)
        << what << ": " << show(computed.get()) << " below " << show(low);
    mpfr_clears(high, low, slack, static_cast<mpfr_ptr>(nullptr));
  }
  const auto zero = allele::internal::wide_pow(allele::internal::wide_one(), 0);
  EXPECT_EQ(zero.count, 0.0);
  Exact e(zero.value);
  EXPECT_EQ(mpfr_cmp_ui(e.get(), 1), 0) << show(e.get());
}

TEST(WideNumber, DoublesAndLogsBracketTheValue) {
  std::mt19937_64 random(4);
  for (int sample = 0; sample < 2000; ++sample) {
    Wide x = random_wide(random, false);
    x.exponent = static_cast<std::int64_t>(random() % 2100) - 1050;  // across both ends
    Exact e(x);
    const double up = allele::internal::wide_to_double_up(x);
    EXPECT_LE(mpfr_cmp_d(e.get(), up), 0) << show(x) << " = " << show(e.get()) << " above "
                                          << std::hexfloat << up << std::defaultfloat;
    if (x.exponent >= -999 && x.exponent <= 1024) {  // the range it is close in
      mpfr_t bound;
      mpfr_init2(bound, 600);
      mpfr_mul_d(bound, e.get(), 1.0 + 0x1p-51, MPFR_RNDU);
      EXPECT_GE(mpfr_cmp_d(bound, up), 0) << show(x) << " = " << show(e.get()) << ": "
                                          << std::hexfloat << up << std::defaultfloat
                                          << " too far above";
      mpfr_clear(bound);
    }
    mpfr_t log2x;
    mpfr_init2(log2x, 100);
    mpfr_log2(log2x, e.get(), MPFR_RNDN);
    const double exact_log = mpfr_get_d(log2x, MPFR_RNDN);
    const double rough = allele::internal::wide_rough_log2(x);
    EXPECT_GE(rough, exact_log - 0.0861) << show(x) << ": log2 " << exact_log;
    EXPECT_LE(rough, exact_log + 0x1p-50 * std::fabs(exact_log) + 0x1p-50)
        << show(x) << ": log2 " << exact_log;
    mpfr_clear(log2x);
  }
}

}  // namespace

// The leading 53 bits of a whole number, truncated, against MPFR's
// rounding toward zero to 53 bits: the same with GMP and with mini-gmp.
TEST(WholeNumbers, MantissaAndExponentTruncateTo53Bits) {
  std::mt19937_64 random(20261216);
  for (int trial = 0; trial < 2000; ++trial) {
    allele::internal::Mpz value;
    // 1 to 40 random 64-bit words, and the edges of 53 bits.
    const int words = 1 + static_cast<int>(random() % 40);
    std::uint64_t digits[40];
    for (int i = 0; i < words; ++i) digits[i] = random();
    mpz_import(value, static_cast<std::size_t>(words), -1, sizeof(std::uint64_t), 0, 0, digits);
    if (trial % 4 == 1) mpz_set_ui(value, 1);
    if (trial % 4 == 2) mpz_tdiv_q_2exp(value, value, mpz_sizeinbase(value.get(), 2) - 53);
    if (trial % 4 == 3) mpz_tdiv_q_2exp(value, value, mpz_sizeinbase(value.get(), 2) - 54);
    if (mpz_sizeinbase(value.get(), 2) < 1 || mpz_cmp_ui(value.get(), 0) == 0) mpz_set_ui(value, 3);
    long exponent = 0;
    const double mantissa = allele::internal::mantissa_and_exponent(&exponent, value.get());
    allele::internal::Mpfr truncated(53);
    mpfr_set_z(truncated, value.get(), MPFR_RNDZ);
    long expected_exponent = 0;
    const double expected = mpfr_get_d_2exp(&expected_exponent, truncated.get(), MPFR_RNDN);
    EXPECT_EQ(mantissa, expected) << "trial " << trial;
    EXPECT_EQ(exponent, expected_exponent) << "trial " << trial;
  }
}
