// The calculation against the reference data and worked values: sample
// sizes, allele counts, the written double arithmetic and the exact value
// at the worked points, the search's probes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "calculation/ladder/ladder.h"
#include "calculation/ladder/regions.h"
#include "calculation/sample_size.h"
#include "calculation/questions/search.h"
#include "reference_data.h"
#include "search_probes.h"
#include "written/written_bound.h"

namespace {

using allele::MarkerModel;
using allele::testing::describe;
using allele::testing::digits17;
using allele::testing::log_uniform;
constexpr auto U = MarkerModel::Uniform;
constexpr auto B = MarkerModel::Biallelic;

TEST(SampleSizes, MatchTheReferenceData) {
  for (const auto& row : allele::testing::reference_sample_sizes()) {
    const std::int32_t k = allele::allele_count(row.alpha, row.model);
    EXPECT_EQ(k, row.allele_count) << describe(row);
    double n = 0;
    double hwe = 0;
    if (row.limit == allele::kSearchLimit) {
      const auto sizes = allele::calculate_sample_sizes(row.alpha, row.confidence, row.model);
      n = sizes.sample_size;
      hwe = sizes.hwe_sample_size;
    } else {
      n = allele::minimal_sample_size(row.alpha, 1.0 - row.confidence, k, row.limit);
      hwe = allele::hwe_sample_size(n);
    }
    EXPECT_EQ(n, row.sample_size) << describe(row);
    EXPECT_EQ(hwe, row.hwe_sample_size) << describe(row);
    EXPECT_EQ(n == row.limit, row.at_limit) << describe(row);
  }
}

TEST(AlleleCount, TruncatesAndSaturates) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double alpha;
    MarkerModel model;
    std::int32_t count;
  };
  const Case cases[] = {
      {0.05, U, 20},      {0.1, U, 10},       {0.25, U, 4},         {0.3, U, 3},
      {0.001, U, 1000},   {0.51, U, 1},       {0.99, U, 1},         {-0.2, U, -5},
      {0.0, U, kMax},     {-0.0, U, kMin},    {1e-10, U, kMax},     {-1e-10, U, kMin},
      {4.6566128730773926e-10, U, kMax},  // 1 / 2^31 exactly
      {4.6566128752457969e-10, U, 2147483647},
      {-4.6566128752457969e-10, U, -2147483647},
      {5e-324, U, kMax},  {-kInf, U, 0},      {std::nan(""), U, 0}, {0.05, B, 2},
      {0.0, B, 2},        {-7.0, B, 2},       {std::nan(""), B, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(allele::allele_count(c.alpha, c.model), c.count)
        << "alpha " << digits17(c.alpha) << (c.model == U ? " uniform" : " biallelic");
  }
}

TEST(BinomialCoefficient, RoundsQuotientsOneAtATime) {
  // C(29, i) for k = 30, worked out by the same sequence of rounded
  // quotients in an independent implementation (Python's IEEE doubles).
  // The middle index 14 takes the shorter product of 14 quotients.
  const double k30[] = {29.0,
                        406.0,
                        3653.9999999999995,
                        23751.000000000004,
                        118755.00000000001,
                        475020.0,
                        1560780.0000000007,
                        4292145.0,
                        10015005.000000002,
                        20030010.0,
                        34597289.99999999,
                        51895935.0,
                        67863914.99999999,
                        77558759.99999999,
                        77558759.99999999,
                        67863914.99999999,
                        51895935.0,
                        34597289.99999999,
                        20030010.0,
                        10015005.000000002,
                        4292145.0,
                        1560780.0000000007,
                        475020.0,
                        118755.00000000001,
                        23751.000000000004,
                        3653.9999999999995,
                        406.0,
                        29.0,
                        1.0};
  for (int i = 1; i <= 29; ++i) {
    EXPECT_EQ(allele::written::binomial_coefficient(30, i), k30[i - 1]) << "k 30, i " << i;
  }
  const double five[] = {4, 6, 4, 1};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(allele::written::binomial_coefficient(5, i), five[i - 1]) << "k 5, i " << i;
  }
  EXPECT_EQ(allele::written::binomial_coefficient(20, 5), 11627.999999999998);
  EXPECT_EQ(allele::written::binomial_coefficient(20, 8), 75582.00000000003);
  EXPECT_TRUE(std::isfinite(allele::written::binomial_coefficient(1030, 515)));
  EXPECT_TRUE(std::isinf(allele::written::binomial_coefficient(1031, 515)));
}

// Worked values of S(N), each to its stated relative tolerance: the
// written double arithmetic meets them, and so does the exact value's
// min(S, 1).
TEST(LossBound, KnownValues) {
  struct Case {
    double alpha;
    std::int32_t k;
    double n;
    double expected;
    double tolerance;  // relative; 0 for an exact value
  };
  const Case cases[] = {
      {0.05, 20, 116, 0.0511879, 1e-5},  {0.05, 20, 117, 0.0486745, 1e-5},
      {0.05, 2, 58, 0.0510469, 1e-5},    {0.05, 2, 59, 0.0484945, 1e-5},
      {0.3, 3, 10, 0.062425, 1e-5},      {0.3, 3, 11, 0.0431290, 1e-5},
      {0.5, 2, 5, 0.0625, 0},            {0.5, 2, 6, 0.03125, 0},
      {0.00001, 2, 99999, 0.368, 1e-3},  {0.05, 2, 0, 1.05, 0},
      {0.05, 2, 1, 1.0, 0},              {0.3, 2, 1, 1.0, 0},
      {0.5, 2, 1, 1.0, 0},               {0.6, 1, 50000, 0.0, 0},
      {-0.2, -5, 50000, 0.0, 0},
  };
  const auto expect_near = [](double got, double expected, double tolerance,
                              const std::string& where) {
    if (tolerance == 0) {
      EXPECT_EQ(got, expected) << where;
    } else {
      EXPECT_NEAR(got, expected, expected * tolerance) << where;
    }
  };
  for (const Case& c : cases) {
    const std::string where =
        "alpha " + digits17(c.alpha) + " k " + std::to_string(c.k) + " N " + digits17(c.n);
    expect_near(allele::written::loss_bound(c.alpha, c.k, c.n), c.expected, c.tolerance,
                where + " (written)");
    expect_near(allele::loss_bound_value(c.alpha, c.k, c.n).miss_probability,
                std::min(c.expected, 1.0), c.tolerance, where + " (exact)");
  }
}

TEST(HweSampleSize, HalvesAndAddsOne) {
  const double cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {117, 59}, {100000, 50001}};
  for (const auto& c : cases) EXPECT_EQ(allele::hwe_sample_size(c[0]), c[1]) << "N " << c[0];
}

// Halving, used where the bound may grow with N, probes from the middle of
// 0..limit; with the crossing between 58 and 59 it ends 58, 59, 58.
TEST(Search, BisectionProbesFromTheMiddle) {
  std::vector<double> probes;
  const double n = allele::internal::bisect_sample_size(
      allele::kSearchLimit, [](double size) { return size < 59; },
      [&](double size) { probes.push_back(size); });
  EXPECT_EQ(n, 59);
  const std::vector<double> expected = {50000, 25000, 12500, 6250, 3125, 1562, 781, 390, 195,
                                        97,    48,    72,    60,   54,   57,   58,  59,  58};
  EXPECT_EQ(probes, expected);
}

// Where the bound never increases the search aims its probes; its answer
// must be halving's with the same exact decisions, and it must have decided
// the answer and the size below it itself. Entries from every region: the
// usual ones, rare alleles at low confidences (where the values aim the
// probes through the precise sum), confidences near 1, both models, and the
// 1e9 limit.
TEST(Search, AimedProbesGiveTheAnswerOfHalving) {
  struct Entry {
    double alpha;
    double confidence;
    MarkerModel model;
    double limit;
  };
  std::vector<Entry> entries = {
      {0.05, 0.95, U, 1e5},       {0.05, 0.95, B, 1e5},      {0.5, 0.95, B, 1e5},
      {0.001, 0.95, U, 1e5},      {0.3, 0.999999, U, 1e5},   {0.6, 0.5, B, 1e5},
      {0.0020287062222183374, 3.8608909527542848e-14, U, 1e5},
      {0.00035207292287579644, 6.2045904791552826e-12, U, 1e5},
      {0.01, 1e-15, U, 1e5},      {0.00001, 0.95, B, 1e9},   {0.0001, 0.95, U, 1e5},
      {0.0017428463772924672, 0.01, U, 1e5},
  };
  std::mt19937_64 random(9);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int sample = 0; sample < 120; ++sample) {
    const MarkerModel model = sample % 2 == 0 ? U : B;
    const double alpha = log_uniform(random, model == U ? 0.002 : 1e-5, model == U ? 0.5 : 0.9);
    const double u = 1.0 + 14.0 * unit(random);
    const double confidence =
        sample % 3 == 0 ? unit(random) : (sample % 3 == 1 ? 1.0 - std::pow(10.0, -u) : std::pow(10.0, -u));
    entries.push_back({alpha, confidence, model, 1e5});
  }
  for (const Entry& entry : entries) {
    const double e = 1.0 - entry.confidence;
    const std::int32_t k = allele::allele_count(entry.alpha, entry.model);
    const std::string where = "alpha " + digits17(entry.alpha) + " confidence " +
                              digits17(entry.confidence) + " k " + std::to_string(k);
    ASSERT_TRUE(allele::internal::bound_never_increases(entry.alpha, k)) << where;
    const double halving = allele::internal::bisect_sample_size(
        entry.limit,
        [&](double n) { return allele::internal::loss_bound_exceeds(entry.alpha, k, n, e); },
        [](double) {});
    std::vector<double> probes;
    const double aimed = allele::internal::search_never_increasing(
        entry.alpha, k, allele::internal::Level(e), entry.limit,
        [&](double n, const allele::internal::ProbeDecision&) { probes.push_back(n); });
    EXPECT_EQ(aimed, halving) << where;
    EXPECT_EQ(allele::minimal_sample_size(entry.alpha, e, k, entry.limit), halving) << where;
    if (aimed < entry.limit) {
      EXPECT_THAT(probes, ::testing::Contains(aimed)) << where;
    }
    if (aimed > 0) {
      EXPECT_THAT(probes, ::testing::Contains(aimed - 1)) << where;
    }
    for (const double n : probes) {
      EXPECT_TRUE(n >= 0 && n < entry.limit && n == std::floor(n)) << where << " probe " << n;
    }
  }
}

TEST(Search, EndsAtTheLimitsWhateverTheBound) {
  // Above everywhere: the last probe is 99999 and the result 100000.
  const auto all_above = allele::testing::search_probes(0.0, 0.05, 2);
  EXPECT_EQ(all_above.size(), 18u);
  EXPECT_EQ(all_above.back(), 99999);
  // Below everywhere (no terms): 17 probes ending at 0.
  const auto all_below = allele::testing::search_probes(0.6, 0.05, 1);
  EXPECT_EQ(all_below.size(), 17u);
  EXPECT_EQ(all_below.back(), 0);
  EXPECT_EQ(allele::minimal_sample_size(0.6, 0.05, 1), 0);
  // The largest limit: the search still ends, at the true need.
  EXPECT_EQ(allele::minimal_sample_size(0.00001, 1.0 - 0.95, 2, 1e9), 299572);
}

}  // namespace
