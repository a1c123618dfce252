// The calculation against the reference data and worked values: sample
// sizes, allele counts, the written double arithmetic, the search's probes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "calculation/internal.h"
#include "calculation/sample_size.h"
#include "reference_data.h"

namespace {

using allele::MarkerModel;
using allele::testing::describe;
using allele::testing::digits17;
constexpr auto U = MarkerModel::Uniform;
constexpr auto B = MarkerModel::Biallelic;

TEST(SampleSizes, MatchTheReferenceData) {
  const auto rows = allele::testing::reference_sample_sizes();
  std::size_t checked = 0;
  for (const auto& row : rows) {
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
    ++checked;
  }
  EXPECT_EQ(checked, 54u) << "rows in the reference file";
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
    EXPECT_EQ(allele::internal::binomial_coefficient(30, i), k30[i - 1]) << "k 30, i " << i;
  }
  const double five[] = {4, 6, 4, 1};
  for (int i = 1; i <= 4; ++i) {
    EXPECT_EQ(allele::internal::binomial_coefficient(5, i), five[i - 1]) << "k 5, i " << i;
  }
  EXPECT_EQ(allele::internal::binomial_coefficient(20, 5), 11627.999999999998);
  EXPECT_EQ(allele::internal::binomial_coefficient(20, 8), 75582.00000000003);
  EXPECT_TRUE(std::isfinite(allele::internal::binomial_coefficient(1030, 515)));
  EXPECT_TRUE(std::isinf(allele::internal::binomial_coefficient(1031, 515)));
}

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
  for (const Case& c : cases) {
    const double s = allele::internal::loss_bound(c.alpha, c.k, c.n);
    const std::string where =
        "alpha " + digits17(c.alpha) + " k " + std::to_string(c.k) + " N " + digits17(c.n);
    if (c.tolerance == 0) {
      EXPECT_EQ(s, c.expected) << where;
    } else {
      EXPECT_NEAR(s, c.expected, c.expected * c.tolerance) << where;
    }
  }
}

TEST(HweSampleSize, HalvesAndAddsOne) {
  const double cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {117, 59}, {100000, 50001}};
  for (const auto& c : cases) EXPECT_EQ(allele::hwe_sample_size(c[0]), c[1]) << "N " << c[0];
}

TEST(Search, ProbesBisectFromTheMiddle) {
  const std::vector<double> biallelic = {50000, 25000, 12500, 6250, 3125, 1562, 781, 390, 195,
                                         97,    48,    72,    60,   54,   57,   58,  59,  58};
  EXPECT_EQ(allele::internal::sample_size_probes(0.05, 1.0 - 0.95, 2), biallelic);

  const auto half = allele::internal::sample_size_probes(0.5, 1.0 - 0.95, 2);
  ASSERT_GE(half.size(), 4u);
  EXPECT_EQ(std::vector<double>(half.end() - 4, half.end()), (std::vector<double>{3, 4, 5, 5}));
}

TEST(Search, EndsAtTheLimitsWhateverTheBound) {
  // Above everywhere: the last probe is 99999 and the result 100000.
  const auto all_above = allele::internal::sample_size_probes(0.0, 0.05, 2);
  EXPECT_EQ(all_above.size(), 18u);
  EXPECT_EQ(all_above.back(), 99999);
  // Below everywhere (no terms): 17 probes ending at 0.
  const auto all_below = allele::internal::sample_size_probes(0.6, 0.05, 1);
  EXPECT_EQ(all_below.size(), 17u);
  EXPECT_EQ(all_below.back(), 0);
  EXPECT_EQ(allele::minimal_sample_size(0.6, 0.05, 1), 0);
  // The largest limit: the search still ends, at the true need.
  EXPECT_EQ(allele::minimal_sample_size(0.00001, 1.0 - 0.95, 2, 1e9), 299572);
}

}  // namespace
