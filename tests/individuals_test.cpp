// Individuals under a mating system, against an independent evaluation:
// the mixture over the number of independent gene copies,
//   S_F(n) = sum_b C(n, b) F^b (1 - F)^(n - b) S(2n - b),
// summed weight by weight in MPFR, each S(D) from the reference formula
// (reference_bound.h), never through the calculation's own sum of powers.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "calculation/engines/mixture_sum.h"
#include "calculation/sample_size.h"
#include "reference_bound.h"
#include "reference_data.h"

namespace {

using allele::LossBoundValue;
using allele::MatingSystem;
using allele::testing::ReferenceBound;

MatingSystem inbred(double f) {
  MatingSystem mating;
  mating.inbreeding = f;
  return mating;
}

MatingSystem selfing(double s) {
  MatingSystem mating;
  mating.from_selfing = true;
  mating.selfing = s;
  return mating;
}

MatingSystem ploidy(int x) {
  MatingSystem mating;
  mating.ploidy = x;
  return mating;
}

std::string describe(double alpha, std::int32_t k, const MatingSystem& mating, double n,
                     double loci) {
  std::ostringstream out;
  out.precision(17);
  out << "alpha " << alpha << ", " << k << " alleles, "
      << (mating.from_selfing ? "selfing " : "F ")
      << (mating.from_selfing ? mating.selfing : mating.inbreeding) << ", ploidy "
      << mating.ploidy << ", n " << n << ", " << loci << " loci";
  return out.str();
}

// The mixture's S_F(n) in [low, high]: each weight at 256 bits more than
// the most precise S(D) reference, each S(D) within its reference's error.
class ReferenceMixture {
 public:
  ReferenceMixture(double alpha, std::int32_t k, const MatingSystem& mating, double n)
      : bits_(std::max(ReferenceBound(alpha, k, n).bits(), ReferenceBound(alpha, k, 2.0 * n).bits()) +
              256) {
    const mpfr_prec_t kBits = bits_;
    mpfr_inits2(kBits, low_, high_, static_cast<mpfr_ptr>(nullptr));
    mpfr_t f, rest, weight, s_low, s_high, term;
    mpfr_inits2(kBits, f, rest, weight, s_low, s_high, term, static_cast<mpfr_ptr>(nullptr));
    if (mating.from_selfing) {
      mpfr_set_d(f, mating.selfing, MPFR_RNDN);
      mpfr_ui_sub(rest, 2, f, MPFR_RNDN);
      mpfr_div(f, f, rest, MPFR_RNDN);
    } else {
      mpfr_set_d(f, mating.inbreeding, MPFR_RNDN);
    }
    mpfr_ui_sub(rest, 1, f, MPFR_RNDN);
    mpfr_set_zero(low_, 1);
    mpfr_set_zero(high_, 1);
    const auto count = static_cast<unsigned long>(n);
    for (unsigned long b = 0; b <= count; ++b) {
      // C(n, b) F^b (1 - F)^(n - b)
      mpz_t c;
      mpz_init(c);
      mpz_bin_uiui(c, count, b);
      mpfr_set_z(weight, c, MPFR_RNDN);
      mpz_clear(c);
      mpfr_pow_ui(term, f, b, MPFR_RNDN);
      mpfr_mul(weight, weight, term, MPFR_RNDN);
      mpfr_pow_ui(term, rest, count - b, MPFR_RNDN);
      mpfr_mul(weight, weight, term, MPFR_RNDN);
      const ReferenceBound s(alpha, k, 2.0 * n - static_cast<double>(b));
      s.interval(s_low, s_high);
      mpfr_mul(term, weight, s_low, MPFR_RNDD);
      mpfr_add(low_, low_, term, MPFR_RNDD);
      mpfr_mul(term, weight, s_high, MPFR_RNDU);
      mpfr_add(high_, high_, term, MPFR_RNDU);
    }
    // Every weight within (3n + 4) roundings of kBits bits, and they sum to 1.
    mpfr_set_ui_2exp(term, 1, -(kBits - 64), MPFR_RNDN);
    mpfr_mul_ui(term, term, 3 * count + 4, MPFR_RNDU);
    mpfr_sub(low_, low_, term, MPFR_RNDD);
    mpfr_add(high_, high_, term, MPFR_RNDU);
    // S_F lies in [0, 1].
    if (mpfr_sgn(low_) < 0) mpfr_set_zero(low_, 1);
    if (mpfr_cmp_ui(high_, 1) > 0) mpfr_set_ui(high_, 1, MPFR_RNDN);
    mpfr_clears(f, rest, weight, s_low, s_high, term, static_cast<mpfr_ptr>(nullptr));
  }
  ~ReferenceMixture() { mpfr_clears(low_, high_, static_cast<mpfr_ptr>(nullptr)); }
  ReferenceMixture(const ReferenceMixture&) = delete;
  ReferenceMixture& operator=(const ReferenceMixture&) = delete;

  // M = 1 - (1 - S)^L in [low, high], or with complement 1 - M.
  void joint(unsigned long loci, bool complement, mpfr_ptr low, mpfr_ptr high) const {
    mpfr_t rest;
    mpfr_init2(rest, bits_);
    mpfr_ui_sub(rest, 1, high_, MPFR_RNDD);
    mpfr_pow_ui(complement ? low : high, rest, loci, MPFR_RNDD);
    mpfr_ui_sub(rest, 1, low_, MPFR_RNDU);
    mpfr_pow_ui(complement ? high : low, rest, loci, MPFR_RNDU);
    if (!complement) {
      mpfr_ui_sub(low, 1, low, MPFR_RNDD);
      mpfr_ui_sub(high, 1, high, MPFR_RNDU);
    }
    mpfr_clear(rest);
  }

  // M > e, where the reference's width does not leave it open.
  [[nodiscard]] std::optional<bool> exceeds(double e, unsigned long loci) const {
    mpfr_t low, high;
    mpfr_inits2(bits_, low, high, static_cast<mpfr_ptr>(nullptr));
    joint(loci, false, low, high);
    std::optional<bool> result;
    if (mpfr_cmp_d(low, e) > 0) result = true;
    if (mpfr_cmp_d(high, e) <= 0) result = false;
    mpfr_clears(low, high, static_cast<mpfr_ptr>(nullptr));
    return result;
  }

  // The doubles nearest to M and 1 - M, where both ends round alike.
  [[nodiscard]] std::optional<LossBoundValue> rounded(unsigned long loci) const {
    mpfr_t low, high;
    mpfr_inits2(bits_, low, high, static_cast<mpfr_ptr>(nullptr));
    joint(loci, false, low, high);
    const double m_low = mpfr_get_d(low, MPFR_RNDN) + 0.0;
    const double m_high = mpfr_get_d(high, MPFR_RNDN) + 0.0;
    joint(loci, true, low, high);
    const double c_low = mpfr_get_d(low, MPFR_RNDN) + 0.0;
    const double c_high = mpfr_get_d(high, MPFR_RNDN) + 0.0;
    mpfr_clears(low, high, static_cast<mpfr_ptr>(nullptr));
    if (m_low != m_high || c_low != c_high) return std::nullopt;
    return LossBoundValue{m_low, c_low};
  }

  // The double nearest to the joint confidence 1 - M.
  [[nodiscard]] double confidence(unsigned long loci) const {
    mpfr_t low, high;
    mpfr_inits2(bits_, low, high, static_cast<mpfr_ptr>(nullptr));
    joint(loci, true, low, high);
    const double value = mpfr_get_d(low, MPFR_RNDN);
    mpfr_clears(low, high, static_cast<mpfr_ptr>(nullptr));
    return value;
  }

 private:
  mpfr_prec_t bits_;
  mpfr_t low_, high_;
};

// The reference's answer: the smallest n from 1 whose M is not above e
// (these entries need at least one individual).
double reference_individuals(double alpha, std::int32_t k, const MatingSystem& mating, double e,
                             double loci) {
  for (double n = 1.0;; n += 1.0) {
    const auto above = ReferenceMixture(alpha, k, mating, n)
                           .exceeds(e, static_cast<unsigned long>(loci));
    if (!above.has_value()) ADD_FAILURE() << "reference undecided: " << n;
    if (above.has_value() && !*above) return n;
  }
}

struct MixtureCase {
  double alpha;
  std::int32_t k;
  MatingSystem mating;
  double confidence;
  double loci;
};

// Every decision near the answer and every value there, against the
// reference: the answer, its neighbours' decisions, and the rounded values.
void check_against_reference(const MixtureCase& c) {
  const double e = 1.0 - c.confidence;
  const double expected = reference_individuals(c.alpha, c.k, c.mating, e, c.loci);
  const double n = allele::minimal_individuals(c.alpha, e, c.k, c.mating, 100000.0, c.loci);
  EXPECT_EQ(n, expected) << describe(c.alpha, c.k, c.mating, n, c.loci);
  for (double at = std::max(1.0, expected - 2.0); at <= expected + 2.0; at += 1.0) {
    const ReferenceMixture reference(c.alpha, c.k, c.mating, at);
    const auto loci = static_cast<unsigned long>(c.loci);
    const auto above = reference.exceeds(e, loci);
    ASSERT_TRUE(above.has_value()) << describe(c.alpha, c.k, c.mating, at, c.loci);
    EXPECT_EQ(allele::individuals_bound_not_above(c.alpha, e, c.k, c.mating, at, c.loci),
              !*above)
        << describe(c.alpha, c.k, c.mating, at, c.loci);
    // Fewer copies than alleles at most: certainly a miss.
    const auto rounded = 2.0 * at < c.k ? std::optional<LossBoundValue>({1.0, 0.0})
                                        : reference.rounded(loci);
    ASSERT_TRUE(rounded.has_value()) << describe(c.alpha, c.k, c.mating, at, c.loci);
    const LossBoundValue value =
        allele::individuals_loss_value(c.alpha, c.k, c.mating, at, c.loci);
    EXPECT_EQ(value.miss_probability, rounded->miss_probability)
        << describe(c.alpha, c.k, c.mating, at, c.loci);
    EXPECT_EQ(value.confidence, rounded->confidence)
        << describe(c.alpha, c.k, c.mating, at, c.loci);
  }
}

// The figures of the mating-system model's worked example: alpha 0.05 at
// 95 %, 20 alleles and two, F from 0 to 1.
TEST(Individuals, InbreedingMovesTheNeedFromHalfTheCopiesToAllOfThem) {
  struct Row {
    std::int32_t k;
    double f;
    double expected;
  };
  for (const Row& row : std::vector<Row>{{20, 0.0, 59},  {20, 0.25, 67}, {20, 0.5, 78},
                                          {20, 0.75, 94}, {20, 1.0, 117}, {2, 0.0, 30},
                                          {2, 0.25, 34},  {2, 0.5, 40},   {2, 0.75, 47},
                                          {2, 1.0, 59}}) {
    EXPECT_EQ(allele::minimal_individuals(0.05, 1.0 - 0.95, row.k, inbred(row.f)), row.expected)
        << row.k << " alleles, F " << row.f;
  }
  // A selfing rate of 0.9 is F = 0.9 / 1.1.
  EXPECT_EQ(allele::minimal_individuals(0.05, 1.0 - 0.95, 20, selfing(0.9)), 99.0);
}

// The published-style grid: 2 and 4 alleles, alpha 0.05, 90 %, one locus
// and ten, F 0, 0.5 and 1; and inbred and selfing entries of other sizes.
TEST(Individuals, DecisionsAndValuesMatchTheMixtureSummedWeightByWeight) {
  std::vector<MixtureCase> cases;
  for (const std::int32_t k : {2, 4}) {
    for (const double loci : {1.0, 10.0}) {
      for (const double f : {0.0, 0.5, 1.0}) cases.push_back({0.05, k, inbred(f), 0.9, loci});
    }
  }
  cases.push_back({0.1, 10, inbred(0.3), 0.95, 1.0});
  cases.push_back({0.125, 8, inbred(0.125), 0.99, 3.0});
  cases.push_back({0.05, 20, selfing(0.9), 0.95, 1.0});
  cases.push_back({0.2, 5, selfing(0.5), 0.999, 1.0});
  cases.push_back({0.05, 2, selfing(0.3), 0.5, 4.0});
  cases.push_back({0.3, 3, inbred(0.9), 1e-6, 1.0});
  for (const MixtureCase& c : cases) check_against_reference(c);
}

// Random entries over small sizes, every one checked in full.
TEST(Individuals, RandomEntriesMatchTheReference) {
  std::mt19937_64 random(20261216);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 40; ++i) {
    MixtureCase c{};
    c.alpha = allele::testing::log_uniform(random, 0.04, 0.5);
    const auto most = static_cast<std::int32_t>(std::min(1.0 / c.alpha, 12.0));
    c.k = 2 + static_cast<std::int32_t>(unit(random) * (most - 1));
    c.mating = unit(random) < 0.5 ? inbred(unit(random)) : selfing(unit(random));
    c.confidence = 1.0 - allele::testing::log_uniform(random, 1e-6, 0.5);
    c.loci = unit(random) < 0.7 ? 1.0 : std::floor(1.0 + 20.0 * unit(random));
    check_against_reference(c);
  }
}

// Joint confidences a few units in the last place from the level: e set
// from the reference's confidence at n and its neighbouring doubles.
TEST(Individuals, DecisionsHoldWithinAFewUlpsOfTheLevel) {
  struct Entry {
    double alpha;
    std::int32_t k;
    MatingSystem mating;
    double n;
    double loci;
  };
  for (const Entry& entry : std::vector<Entry>{{0.05, 20, inbred(0.5), 78, 1},
                                                {0.05, 4, inbred(0.25), 60, 10},
                                                {0.1, 2, selfing(0.6), 25, 3},
                                                {0.25, 4, inbred(0.75), 30, 1}}) {
    const ReferenceMixture reference(entry.alpha, entry.k, entry.mating, entry.n);
    const auto loci = static_cast<unsigned long>(entry.loci);
    double confidence = reference.confidence(loci);
    for (int step = 0; step < 4; ++step) confidence = std::nextafter(confidence, 0.0);
    for (int step = 0; step < 9; ++step, confidence = std::nextafter(confidence, 1.0)) {
      const double e = 1.0 - confidence;
      const auto above = reference.exceeds(e, loci);
      ASSERT_TRUE(above.has_value()) << describe(entry.alpha, entry.k, entry.mating, entry.n,
                                                 entry.loci);
      EXPECT_EQ(allele::individuals_bound_not_above(entry.alpha, e, entry.k, entry.mating,
                                                    entry.n, entry.loci),
                !*above)
          << describe(entry.alpha, entry.k, entry.mating, entry.n, entry.loci)
          << ", confidence " << confidence;
    }
  }
}

// F = 1 is the gene copies' N, F = 0 is ceil(N / 2), ploidy x under
// random mating ceil(N / x); and the values are those at n, 2n and x n
// copies.
TEST(Individuals, RandomMatingAndFullInbreedingAreGeneCopiesCounted) {
  std::mt19937_64 random(25);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 200; ++i) {
    const double alpha = allele::testing::log_uniform(random, 1e-5, 0.5);
    const std::int32_t k = unit(random) < 0.5
                               ? allele::allele_count(alpha, allele::MarkerModel::Uniform)
                               : 2;
    const double e = allele::testing::log_uniform(random, 1e-12, 0.9);
    const double loci = unit(random) < 0.7 ? 1.0 : std::floor(1.0 + 1000.0 * unit(random));
    const double limit = std::floor(allele::testing::log_uniform(random, 10.0, 1e6));
    const int x = 1 + static_cast<int>(unit(random) * 16);
    const double copies = allele::minimal_sample_size(alpha, e, k, x * limit, loci);
    const std::string entry = describe(alpha, k, ploidy(x), limit, loci) + ", e " +
                              std::to_string(e);
    EXPECT_EQ(allele::minimal_individuals(alpha, e, k, ploidy(x), limit, loci),
              std::ceil(copies / x))
        << entry;
    EXPECT_EQ(allele::minimal_individuals(alpha, e, k, inbred(1.0), limit, loci),
              allele::minimal_sample_size(alpha, e, k, limit, loci))
        << entry;
    EXPECT_EQ(allele::minimal_individuals(alpha, e, k, selfing(0.0), limit, loci),
              std::ceil(allele::minimal_sample_size(alpha, e, k, 2 * limit, loci) / 2.0))
        << entry;
    const double n = std::floor(unit(random) * limit);
    const LossBoundValue value = allele::individuals_loss_value(alpha, k, ploidy(x), n, loci);
    const LossBoundValue copies_value = allele::loss_bound_value(alpha, k, x * n, loci);
    EXPECT_EQ(value.miss_probability, copies_value.miss_probability) << entry;
    EXPECT_EQ(value.confidence, copies_value.confidence) << entry;
  }
}

// Between the two: an F strictly inside needs at least the random-mating
// number and at most the fully inbred one, and more as F grows.
TEST(Individuals, TheNeedGrowsWithInbreedingBetweenItsEnds) {
  std::mt19937_64 random(2612);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int i = 0; i < 60; ++i) {
    const double alpha = allele::testing::log_uniform(random, 1e-4, 0.5);
    const std::int32_t k = unit(random) < 0.5
                               ? allele::allele_count(alpha, allele::MarkerModel::Uniform)
                               : 2;
    const double e = allele::testing::log_uniform(random, 1e-9, 0.5);
    double before = allele::minimal_individuals(alpha, e, k, inbred(0.0), 1e6);
    for (const double f : {0.1, 0.4, 0.7, 0.95, 1.0}) {
      const double n = allele::minimal_individuals(alpha, e, k, inbred(f), 1e6);
      EXPECT_GE(n, before) << describe(alpha, k, inbred(f), n, 1.0) << ", e " << e;
      before = n;
    }
  }
}

// The double-double sum's enclosure holds the value the MPFR sum pins
// down to 2^-900, and is narrow: within 2^-80 of the largest term, or the
// resolution asked.
TEST(Individuals, DoubleDoubleSumEnclosesTheMpfrSum) {
  std::mt19937_64 random(1216);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int enclosed = 0;
  for (int i = 0; i < 300; ++i) {
    const double alpha = allele::testing::log_uniform(random, 1e-5, 0.5);
    const auto most = static_cast<std::int64_t>(std::min(1.0 / alpha - 1.0, 3000.0));
    const std::int64_t m = 1 + static_cast<std::int64_t>(unit(random) * static_cast<double>(most));
    const allele::internal::Inbreeding f{unit(random), unit(random) < 0.5};
    // n where the alleles expected unseen among the copies are from 1e-10
    // to 50: the range the double-double sum serves.
    const double value = f.from_selfing ? f.value / (2.0 - f.value) : f.value;
    const double unseen = allele::testing::log_uniform(random, 1e-10, 50.0);
    const auto n = static_cast<unsigned long>(std::max(
        1.0, std::round(std::log(unseen / static_cast<double>(m)) /
                        ((2.0 - value) * std::log1p(-alpha)))));
    const double resolution = -60.0 - 140.0 * unit(random);
    std::ostringstream where;
    where.precision(17);
    where << "alpha " << alpha << ", m " << m << ", n " << n << ", "
          << (f.from_selfing ? "s " : "F ") << f.value << ", resolution " << resolution;
    allele::internal::Enclosure fast(64);
    if (!allele::internal::enclose_mixture_fast(alpha, m, n, f, resolution, fast)) continue;
    ++enclosed;
    allele::internal::Enclosure tight(2048);
    allele::internal::enclose_mixture(alpha, m, n, f, 2048, -900.0, tight);
    EXPECT_LE(mpfr_cmp(fast.low.get(), tight.low.get()), 0) << where.str();
    EXPECT_GE(mpfr_cmp(fast.high.get(), tight.high.get()), 0) << where.str();
    mpfr_t width;
    mpfr_init2(width, 64);
    mpfr_sub(width, fast.high.get(), fast.low.get(), MPFR_RNDU);
    const double log2_max =
        allele::internal::estimate_mixture(alpha, m, static_cast<double>(n), value).log2_max_term;
    const double allowed = std::max(log2_max - 60.0, resolution + 1.0);
    EXPECT_LE(mpfr_get_d(width, MPFR_RNDU), std::ldexp(1.0, static_cast<int>(allowed)))
        << where.str();
    mpfr_clear(width);
  }
  EXPECT_GE(enclosed, 250) << "the double-double sum took too few of the entries";
  // Below its range it leaves the entry to the MPFR sum.
  allele::internal::Enclosure s(64);
  EXPECT_FALSE(allele::internal::enclose_mixture_fast(0x1p-950, 1, 10, {0.5, false}, -60.0, s));
  EXPECT_FALSE(allele::internal::enclose_mixture_fast(0.01, 5, 10, {0.5, false}, -1000.0, s));
}

}  // namespace
