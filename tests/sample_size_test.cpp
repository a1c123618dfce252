#include "sample_size.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace {

using allele::MarkerModel;
constexpr auto U = MarkerModel::Uniform;
constexpr auto B = MarkerModel::Biallelic;

struct SizeCase {
  double alpha;
  double confidence;
  MarkerModel model;
  double sample_size;
  double hwe_sample_size;
};

std::ostream& operator<<(std::ostream& os, const SizeCase& c) {
  return os << "alpha " << c.alpha << ", confidence " << c.confidence << ", "
            << (c.model == U ? "uniform" : "biallelic");
}

class SampleSizes : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SampleSizes, MatchReferenceValues) {
  const SizeCase& c = GetParam();
  const auto sizes = allele::calculate_sample_sizes(c.alpha, c.confidence, c.model);
  EXPECT_EQ(sizes.sample_size, c.sample_size) << c;
  EXPECT_EQ(sizes.hwe_sample_size, c.hwe_sample_size) << c;
}

INSTANTIATE_TEST_SUITE_P(
    Table, SampleSizes,
    ::testing::Values(
        SizeCase{0.05, 0.95, U, 117, 59}, SizeCase{0.05, 0.95, B, 59, 30},
        SizeCase{0.1, 0.9, U, 44, 23}, SizeCase{0.1, 0.9, B, 22, 12},
        SizeCase{0.3, 0.95, U, 11, 6}, SizeCase{0.01, 0.95, U, 754, 378},
        SizeCase{0.01, 0.95, B, 299, 150}, SizeCase{0.001, 0.95, U, 9874, 4938},
        SizeCase{0.0001, 0.95, B, 29956, 14979}, SizeCase{0.5, 0.95, U, 6, 4},
        SizeCase{0.5, 0.95, B, 6, 4}, SizeCase{0.99, 0.95, B, 299, 150},
        SizeCase{0.6, 0.95, U, 0, 1}, SizeCase{0.6, 0.95, B, 7, 4},
        SizeCase{0.00001, 0.95, B, 100000, 50001}, SizeCase{-0.2, 0.95, U, 0, 1},
        SizeCase{0.3, -1, U, 0, 1}, SizeCase{0.3, -1, B, 0, 1},
        // Ties: a bound equal to the error level counts as below.
        SizeCase{0.5, 0.75, U, 3, 2}, SizeCase{0.5, 0.75, B, 3, 2},
        SizeCase{0.5, 0.5, B, 2, 2}, SizeCase{0.05, 0.0, B, 1, 1},
        SizeCase{0.3, 0.0, B, 1, 1},
        // Biallelic with alpha 0 never falls below a positive error level.
        SizeCase{0.0, 0.95, B, 100000, 50001},
        // Negative alphas give a negative allele count: no terms at all.
        SizeCase{-1e-10, 0.95, U, 0, 1}, SizeCase{-0.0, 0.95, U, 0, 1},
        SizeCase{-std::numeric_limits<double>::infinity(), 0.95, U, 0, 1}));

TEST(AlleleCount, TruncatesAndSaturates) {
  constexpr auto kMax = std::numeric_limits<std::int32_t>::max();
  constexpr auto kMin = std::numeric_limits<std::int32_t>::min();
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
      {5e-324, U, kMax},  {0.05, B, 2},       {0.0, B, 2},          {-7.0, B, 2},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(allele::allele_count(c.alpha, c.model), c.count) << "alpha " << c.alpha;
  }
}

TEST(BinomialCoefficient, RoundsQuotientsOneAtATime) {
  EXPECT_EQ(allele::binomial_coefficient(3, 1), 2.0);
  EXPECT_EQ(allele::binomial_coefficient(3, 2), 1.0);
  const double five[] = {4, 6, 4, 1};
  for (int i = 1; i <= 4; ++i) EXPECT_EQ(allele::binomial_coefficient(5, i), five[i - 1]);
  EXPECT_EQ(allele::binomial_coefficient(20, 5), 11627.999999999998);
  EXPECT_EQ(allele::binomial_coefficient(20, 8), 75582.00000000003);
  EXPECT_TRUE(std::isfinite(allele::binomial_coefficient(1030, 515)));
  EXPECT_TRUE(std::isinf(allele::binomial_coefficient(1031, 515)));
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
    const double s = allele::loss_bound(c.alpha, c.k, c.n);
    if (c.tolerance == 0) {
      EXPECT_EQ(s, c.expected) << "alpha " << c.alpha << " k " << c.k << " N " << c.n;
    } else {
      EXPECT_NEAR(s, c.expected, c.expected * c.tolerance)
          << "alpha " << c.alpha << " k " << c.k << " N " << c.n;
    }
  }
}

TEST(HweSampleSize, HalvesAndAddsOne) {
  const double cases[][2] = {{0, 1}, {1, 1}, {2, 2}, {117, 59}, {100000, 50001}};
  for (const auto& c : cases) EXPECT_EQ(allele::hwe_sample_size(c[0]), c[1]) << c[0];
}

TEST(Search, ProbesBisectFromTheMiddle) {
  const std::vector<double> biallelic = {50000, 25000, 12500, 6250, 3125, 1562, 781, 390, 195,
                                         97,    48,    72,    60,   54,   57,   58,  59,  58};
  EXPECT_EQ(allele::sample_size_probes(0.05, 1.0 - 0.95, 2), biallelic);

  const auto half = allele::sample_size_probes(0.5, 1.0 - 0.95, 2);
  ASSERT_GE(half.size(), 4u);
  EXPECT_EQ(std::vector<double>(half.end() - 4, half.end()), (std::vector<double>{3, 4, 5, 5}));
}

TEST(Search, EndsAtTheLimitsWhateverTheBound) {
  // Above everywhere: the last probe is 99999 and the result 100000.
  const auto all_above = allele::sample_size_probes(0.0, 0.05, 2);
  EXPECT_EQ(all_above.size(), 18u);
  EXPECT_EQ(all_above.back(), 99999);
  // Below everywhere (no terms): 17 probes ending at 0.
  const auto all_below = allele::sample_size_probes(0.6, 0.05, 1);
  EXPECT_EQ(all_below.size(), 17u);
  EXPECT_EQ(all_below.back(), 0);
  EXPECT_EQ(allele::minimal_sample_size(0.6, 0.05, 1), 0);
}

}  // namespace
