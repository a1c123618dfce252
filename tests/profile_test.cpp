// Known allele frequencies against an independent exact evaluation: the
// inclusion-exclusion sum over every subset of the required alleles, one
// allele at a time (no grouping), in whole numbers: S(N) at a locus is
// sum_A (-1)^(|A|+1) (D - n_A)^N / D^N for counts n over their total D, or
// the frequencies scaled to whole numbers by a power of two. Decisions
// compare exact rationals; values are the quotient rounded once by MPFR.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "calculation/engines/profile_contour.h"
#include "calculation/sample_size.h"

namespace {

using allele::LossBoundValue;
using allele::Profile;
using allele::ProfileLocus;
using allele::ProfilePlan;

struct Z {
  Z() { mpz_init(v); }
  ~Z() { mpz_clear(v); }
  Z(const Z&) = delete;
  Z& operator=(const Z&) = delete;
  mpz_t v;
};

// M(N) = num / den exactly, and 1 - M = seen / den.
struct Exact {
  Z num, seen, den;
};

bool required(const Profile& profile, const ProfileLocus& locus, double value) {
  if (profile.threshold <= 0.0) return true;
  if (!profile.counts) return value >= profile.threshold;
  double total = 0.0;
  for (double v : locus.values) total += v;
  // value / total >= alpha, exactly, with rationals.
  mpq_t a, b;
  mpq_init(a);
  mpq_init(b);
  mpq_set_d(a, profile.threshold);
  mpq_set_d(b, value);
  mpq_t t;
  mpq_init(t);
  mpq_set_d(t, total);
  mpq_div(b, b, t);
  const bool result = mpq_cmp(b, a) >= 0;
  mpq_clear(a);
  mpq_clear(b);
  mpq_clear(t);
  return result;
}

// One locus: the chance that all required alleles are seen, seen / den.
void locus_seen(const Profile& profile, const ProfileLocus& locus, unsigned long n, Z& seen,
                Z& den) {
  // Whole numbers: counts as they are; frequencies times 2^scale.
  std::vector<Z> weights(locus.values.size());
  Z total;
  int scale = 0;
  if (!profile.counts) {
    for (double v : locus.values) {
      int exponent = 0;
      std::frexp(v, &exponent);
      scale = std::max(scale, 53 - exponent);
    }
    mpz_set_ui(total.v, 1);
    mpz_mul_2exp(total.v, total.v, static_cast<unsigned long>(scale));
  }
  std::vector<std::size_t> needed;
  for (std::size_t i = 0; i < locus.values.size(); ++i) {
    mpz_set_d(weights[i].v, std::ldexp(locus.values[i], scale));
    if (profile.counts) mpz_add(total.v, total.v, weights[i].v);
    if (required(profile, locus, locus.values[i])) needed.push_back(i);
  }
  mpz_pow_ui(den.v, total.v, n);
  mpz_set_ui(seen.v, 0);
  Z mass, term;
  for (std::uint64_t subset = 0; subset < (std::uint64_t{1} << needed.size()); ++subset) {
    mpz_set(mass.v, total.v);
    int size = 0;
    for (std::size_t b = 0; b < needed.size(); ++b) {
      if (subset >> b & 1U) {
        mpz_sub(mass.v, mass.v, weights[needed[b]].v);
        ++size;
      }
    }
    mpz_pow_ui(term.v, mass.v, n);
    if (size % 2 == 0) {
      mpz_add(seen.v, seen.v, term.v);
    } else {
      mpz_sub(seen.v, seen.v, term.v);
    }
  }
}

void exact_joint(const Profile& profile, unsigned long n, Exact& out) {
  mpz_set_ui(out.seen.v, 1);
  mpz_set_ui(out.den.v, 1);
  for (const ProfileLocus& locus : profile.loci) {
    Z seen, den;
    locus_seen(profile, locus, n, seen, den);
    mpz_mul(out.seen.v, out.seen.v, seen.v);
    mpz_mul(out.den.v, out.den.v, den.v);
  }
  mpz_sub(out.num.v, out.den.v, out.seen.v);
}

// num / den <= e exactly.
bool exact_not_above(const Exact& m, double e) {
  mpq_t q, r;
  mpq_init(q);
  mpq_init(r);
  mpz_set(mpq_numref(q), m.num.v);
  mpz_set(mpq_denref(q), m.den.v);
  mpq_canonicalize(q);
  mpq_set_d(r, e);
  const bool result = mpq_cmp(q, r) <= 0;
  mpq_clear(q);
  mpq_clear(r);
  return result;
}

double rounded(mpz_srcptr num, mpz_srcptr den) {
  mpfr_t a, b;
  mpfr_init2(a, static_cast<mpfr_prec_t>(mpz_sizeinbase(num, 2) + 2));
  mpfr_init2(b, static_cast<mpfr_prec_t>(mpz_sizeinbase(den, 2) + 2));
  mpfr_set_z(a, num, MPFR_RNDN);
  mpfr_set_z(b, den, MPFR_RNDN);
  mpfr_t q;
  mpfr_init2(q, 53);
  mpfr_div(q, a, b, MPFR_RNDN);
  const double result = mpfr_get_d(q, MPFR_RNDN);
  mpfr_clears(a, b, q, static_cast<mpfr_ptr>(nullptr));
  return result == 0.0 ? 0.0 : result;
}

std::string describe(const Profile& profile, double n) {
  std::ostringstream out;
  out.precision(17);
  out << (profile.counts ? "counts" : "frequencies") << " threshold " << profile.threshold
      << " N " << n << " loci:";
  for (const ProfileLocus& locus : profile.loci) {
    out << " [";
    for (double v : locus.values) out << v << ' ';
    out << ']';
  }
  return out.str();
}

Profile counts(std::vector<std::vector<double>> loci, double threshold = 0.0) {
  Profile profile;
  profile.counts = true;
  profile.threshold = threshold;
  for (auto& values : loci) profile.loci.push_back(ProfileLocus{std::move(values)});
  return profile;
}

Profile frequencies(std::vector<std::vector<double>> loci, double threshold = 0.0) {
  Profile profile = counts(std::move(loci), threshold);
  profile.counts = false;
  return profile;
}

// The search's answer checked against the exact decisions either side.
void check_search(const Profile& profile, const ProfilePlan& plan, double e, double limit) {
  const double n = plan.minimal_sample_size(e, limit);
  Exact at;
  exact_joint(profile, static_cast<unsigned long>(n), at);
  const std::string where = describe(profile, n) + " e " + std::to_string(e);
  if (n < limit) {
    EXPECT_TRUE(exact_not_above(at, e)) << where;
  }
  if (n > 0) {
    Exact before;
    exact_joint(profile, static_cast<unsigned long>(n - 1), before);
    EXPECT_FALSE(exact_not_above(before, e)) << where;
  }
}

void check_value(const Profile& profile, const ProfilePlan& plan, double n) {
  Exact exact;
  exact_joint(profile, static_cast<unsigned long>(n), exact);
  const LossBoundValue value = plan.loss_value(n);
  EXPECT_EQ(value.miss_probability, rounded(exact.num.v, exact.den.v)) << describe(profile, n);
  EXPECT_EQ(value.confidence, rounded(exact.seen.v, exact.den.v)) << describe(profile, n);
}

TEST(Profile, PilotCountsOfTheWorkedExample) {
  // Counts 30, 12, 5, 2, 1 at one locus, 95 %: 151 copies.
  const Profile profile = counts({{30, 12, 5, 2, 1}});
  const ProfilePlan plan(profile);
  EXPECT_EQ(plan.required_alleles(), 5);
  EXPECT_EQ(plan.minimal_sample_size(1.0 - 0.95), 151.0);
  check_search(profile, plan, 1.0 - 0.95, 100000);
  for (double n : {0.0, 4.0, 5.0, 6.0, 50.0, 150.0, 151.0, 1000.0}) check_value(profile, plan, n);
}

TEST(Profile, RandomProfilesAgreeWithTheExactSum) {
  std::mt19937_64 random(20261216);
  for (int round = 0; round < 120; ++round) {
    const bool by_counts = round % 3 != 0;
    const int loci = 1 + static_cast<int>(random() % 3);
    std::vector<std::vector<double>> values(static_cast<std::size_t>(loci));
    for (auto& locus : values) {
      const int alleles = 1 + static_cast<int>(random() % (loci == 1 ? 12 : 6));
      if (by_counts) {
        // Repeated small counts, as pilots give them, and a few large.
        for (int a = 0; a < alleles; ++a) {
          locus.push_back(random() % 4 == 0 ? 1.0 + static_cast<double>(random() % 60)
                                            : 1.0 + static_cast<double>(random() % 4));
        }
      } else {
        // Dyadic frequencies (exact in the reference's scaling) summing to at most 1.
        double left = 1.0;
        for (int a = 0; a < alleles && left > 0.0; ++a) {
          const double f = std::ldexp(1.0 + static_cast<double>(random() % 31), -8);
          if (f > left) break;
          locus.push_back(f);
          left -= f;
        }
        if (locus.empty()) locus.push_back(0.5);
      }
    }
    const double threshold = random() % 2 == 0 ? 0.0 : std::ldexp(1.0, -3 - int(random() % 4));
    const Profile profile =
        by_counts ? counts(std::move(values), threshold) : frequencies(std::move(values), threshold);
    const ProfilePlan plan(profile);
    const double e = std::ldexp(1.0 + static_cast<double>(random() % 1000) / 1000.0,
                                -1 - static_cast<int>(random() % 20));
    check_search(profile, plan, e, 2000);
    const double n = plan.minimal_sample_size(e, 2000);
    for (double at : {n, n / 2.0, n + 7.0, 1.0 + static_cast<double>(random() % 300)}) {
      check_value(profile, plan, std::floor(at));
    }
  }
}

TEST(Profile, NearTiesAreDecidedExactly) {
  // The error level at S(N)'s own nearest double and its neighbours.
  const std::vector<Profile> profiles = {
      counts({{30, 12, 5, 2, 1}}), counts({{3, 3, 3, 1, 1, 7}, {5, 2, 2}}),
      frequencies({{0.375, 0.25, 0.125, 0.0625}}), counts({{1, 1, 1, 1}})};
  for (const Profile& profile : profiles) {
    const ProfilePlan plan(profile);
    for (double n : {4.0, 9.0, 40.0, 151.0}) {
      Exact exact;
      exact_joint(profile, static_cast<unsigned long>(n), exact);
      const double nearest = rounded(exact.num.v, exact.den.v);
      for (double e : {std::nextafter(nearest, 0.0), nearest, std::nextafter(nearest, 2.0)}) {
        EXPECT_EQ(plan.bound_not_above(e, n), exact_not_above(exact, e))
            << describe(profile, n) << " e " << e;
      }
    }
  }
}

TEST(Profile, ManyAllelesExpectedUnseenTakeThePowerSeries) {
  // 18 distinct counts at sizes where most are still unseen: the
  // inclusion-exclusion sum would need all 2^18 sets.
  std::vector<double> values;
  for (int c = 1; c <= 18; ++c) values.push_back(c);
  const Profile profile = counts({values});
  const ProfilePlan plan(profile);
  for (double n : {18.0, 25.0, 60.0}) {
    check_value(profile, plan, n);
    Exact exact;
    exact_joint(profile, static_cast<unsigned long>(n), exact);
    const double nearest = rounded(exact.num.v, exact.den.v);
    EXPECT_EQ(plan.bound_not_above(nearest, n), exact_not_above(exact, nearest)) << n;
  }
}

TEST(Profile, JointValuesHalfwayBetweenDoublesRoundToEven) {
  // Counts over 32 = 2^5 at one locus and a single allele at another: M(13)
  // is a dyadic number exactly halfway between two doubles, which only an
  // exact product settles (found by the fuzz target).
  const Profile profile = counts({{5, 1, 13, 9, 1, 3}, {3}});
  const ProfilePlan plan(profile);
  check_value(profile, plan, 13);
  const Profile five = counts({{5, 1, 13, 9, 1, 3}, {3}, {4}, {7}, {11}});
  check_value(five, ProfilePlan(five), 13);
}

TEST(Profile, ExactTiesCountAsNotAbove) {
  // Two alleles of frequency 1/2: two draws see both with chance 1/2.
  const ProfilePlan plan(counts({{1, 1}}));
  EXPECT_TRUE(plan.bound_not_above(0.5, 2));
  EXPECT_FALSE(plan.bound_not_above(std::nextafter(0.5, 0.0), 2));
  EXPECT_EQ(plan.minimal_sample_size(0.5), 2.0);
  const LossBoundValue value = plan.loss_value(2);
  EXPECT_EQ(value.miss_probability, 0.5);
  EXPECT_EQ(value.confidence, 0.5);
}

TEST(Profile, OneAlleleIsOneMinusItsFrequencyToTheN) {
  for (double p : {0.3, 1e-3, 0.999, 1.0 / 3.0}) {
    const ProfilePlan plan(frequencies({{p}}));
    for (double n : {1.0, 10.0, 1000.0, 123456789.0}) {
      mpfr_t x;
      mpfr_init2(x, 4000);
      mpfr_set_d(x, p, MPFR_RNDN);
      mpfr_ui_sub(x, 1, x, MPFR_RNDN);  // exact at 4000 bits
      mpfr_t y;
      mpfr_init2(y, 53);
      mpfr_pow_ui(y, x, static_cast<unsigned long>(n), MPFR_RNDN);
      const double expected = mpfr_get_d(y, MPFR_RNDN);
      mpfr_clears(x, y, static_cast<mpfr_ptr>(nullptr));
      if (expected < 0x1p-1000) continue;  // the subnormal range is the formula's own test
      EXPECT_EQ(plan.loss_value(n).miss_probability, expected) << "p " << p << " N " << n;
    }
  }
}

TEST(Profile, EqualFrequenciesGiveTheChosenCountNumbers) {
  // k - 1 alleles at alpha and one at 1 - (k - 1) alpha, both exact doubles.
  for (auto [alpha, k] : {std::pair{0.0625, 5}, std::pair{0.03125, 20}, std::pair{0.125, 2},
                          std::pair{0.0078125, 100}}) {
    std::vector<double> values(static_cast<std::size_t>(k - 1), alpha);
    values.push_back(1.0 - (k - 1) * alpha);
    const ProfilePlan plan(frequencies({values}));
    for (double e : {0.05, 0.01, 1e-6}) {
      EXPECT_EQ(plan.minimal_sample_size(e),
                allele::minimal_sample_size(alpha, e, static_cast<std::int32_t>(k)))
          << "alpha " << alpha << " k " << k << " e " << e;
    }
    for (double n : {static_cast<double>(k), 50.0, 400.0, 5000.0}) {
      const LossBoundValue a = plan.loss_value(n);
      const LossBoundValue b = allele::loss_bound_value(alpha, static_cast<std::int32_t>(k), n);
      EXPECT_EQ(a.miss_probability, b.miss_probability) << "alpha " << alpha << " N " << n;
      EXPECT_EQ(a.confidence, b.confidence) << "alpha " << alpha << " N " << n;
    }
  }
}

TEST(Profile, TheThresholdLeavesRareAllelesOut) {
  // Counts 30, 12, 5, 2, 1 of 50: 2 / 50 is 0.04 as a real number, but the
  // double 0.04 lies above it, so only 30, 12 and 5 are required.
  const Profile profile = counts({{30, 12, 5, 2, 1}}, 0.04);
  const ProfilePlan plan(profile);
  EXPECT_EQ(plan.required_alleles(), 3);
  check_search(profile, plan, 0.05, 100000);
  EXPECT_EQ(ProfilePlan(counts({{30, 12, 5, 2, 1}}, 0.1)).required_alleles(), 2);
  EXPECT_EQ(ProfilePlan(counts({{30, 12, 5, 2, 1}}, 0.0390625)).required_alleles(), 4);
  EXPECT_EQ(ProfilePlan(frequencies({{0.5, 0.25, 0.125}}, 0.25)).required_alleles(), 2);
}

TEST(Profile, EmptyRequirementsAndTinySamples) {
  const ProfilePlan none(counts({{10, 1}}, 0.99));
  EXPECT_EQ(none.required_alleles(), 0);
  EXPECT_EQ(none.minimal_sample_size(0.05), 0.0);
  EXPECT_EQ(none.loss_value(3).miss_probability, 0.0);
  const ProfilePlan three(counts({{1, 1, 1}}));
  EXPECT_EQ(three.loss_value(2).miss_probability, 1.0);  // fewer draws than alleles
  EXPECT_EQ(three.loss_value(0).confidence, 0.0);
  EXPECT_EQ(three.minimal_sample_size(std::nan("")), 0.0);
  EXPECT_EQ(three.minimal_sample_size(0.05, 3), 3.0);  // the limit, not reached
  EXPECT_FALSE(three.bound_not_above(0.05, 3));
}

}  // namespace

namespace {

// The contour integral's enclosure of 1 - S holds the exact value, at
// random profiles and sizes where it applies (N above the required
// alleles), and is narrow enough to decide with.
TEST(ProfileContour, EnclosesTheExactValue) {
  std::mt19937_64 random(26);
  int enclosed = 0;
  for (int round = 0; round < 150; ++round) {
    const bool by_counts = round % 3 != 0;
    std::vector<double> values;
    const int alleles = 1 + static_cast<int>(random() % 12);
    double left = 1.0;
    for (int a = 0; a < alleles; ++a) {
      if (by_counts) {
        values.push_back(1.0 + static_cast<double>(random() % (round % 2 == 0 ? 5 : 80)));
      } else {
        const double f = std::ldexp(1.0 + static_cast<double>(random() % 40), -9);
        if (f > left) break;
        values.push_back(f);
        left -= f;
      }
    }
    const Profile profile = by_counts ? counts({values}) : frequencies({values});
    allele::internal::PreparedLocus locus;
    double total = 0.0;
    for (double v : values) total += v;
    locus.denominator = by_counts ? total : 1.0;
    std::vector<double> sorted = values;
    std::sort(sorted.begin(), sorted.end());
    for (double v : sorted) {
      if (!locus.groups.empty() && locus.groups.back().numerator == v) {
        ++locus.groups.back().count;
      } else {
        locus.groups.push_back({v, 1});
      }
    }
    locus.required = static_cast<std::int64_t>(values.size());
    for (const double n : {static_cast<double>(values.size()) + 1.0,
                           static_cast<double>(values.size()) * 3.0, 40.0, 200.0, 1500.0}) {
      if (n <= static_cast<double>(values.size())) continue;
      for (const bool extended : {false, true}) {
      allele::internal::LocusEnclosure e(128);
      if (!allele::internal::enclose_locus_all_seen_contour(locus, n, e, extended)) continue;
      Exact exact;
      exact_joint(profile, static_cast<unsigned long>(n), exact);
      mpfr_t seen;
      mpfr_init2(seen, 512);
      mpfr_set_z(seen, exact.seen.v, MPFR_RNDN);
      mpfr_t den;
      mpfr_init2(den, static_cast<mpfr_prec_t>(mpz_sizeinbase(exact.den.v, 2) + 2));
      mpfr_set_z(den, exact.den.v, MPFR_RNDN);
      mpfr_div(seen, seen, den, MPFR_RNDN);
      // The exact value, to 256 bits, inside the enclosure by more than
      // that rounding.
      EXPECT_GE(mpfr_cmp(seen, e.seen_low), 0) << describe(profile, n) << " extended " << extended << " low " << mpfr_get_d(e.seen_low, MPFR_RNDN) << " exact " << mpfr_get_d(seen, MPFR_RNDN);
      EXPECT_LE(mpfr_cmp(seen, e.seen_high), 0) << describe(profile, n);
      // And the enclosure narrow: 2^-28 relatively at most in double,
      // 2^-80 in double-double.
      mpfr_t width;
      mpfr_init2(width, 64);
      mpfr_sub(width, e.seen_high, e.seen_low, MPFR_RNDU);
      mpfr_div(width, width, seen, MPFR_RNDU);
      EXPECT_LT(mpfr_get_d(width, MPFR_RNDU), extended ? 0x1p-80 : 0x1p-28)
          << describe(profile, n) << (extended ? " double-double" : " double");
      mpfr_clears(seen, den, width, static_cast<mpfr_ptr>(nullptr));
      ++enclosed;
      }
    }
  }
  EXPECT_GT(enclosed, 600);  // the rule applied to most of them
}

}  // namespace
