// Checks every probe decision of the search, and the reverse question's
// values, against an independent high-precision reference: the loss-bound
// formula summed term by term in MPFR, every term, with 256 bits beyond the
// largest term's size, so that nothing that matters is lost to
// cancellation.
#include <gmp.h>
#include <gtest/gtest.h>
#include <mpfr.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "calculation/ladder/ladder.h"
#include "calculation/sample_size.h"
#include "reference_bound.h"
#include "reference_data.h"
#include "search_probes.h"
#include "written/written_bound.h"

namespace {

using allele::MarkerModel;
using allele::testing::log_uniform;
constexpr auto U = MarkerModel::Uniform;
constexpr auto B = MarkerModel::Biallelic;

using allele::testing::ReferenceBound;

std::optional<bool> reference_exceeds(double alpha, std::int32_t k, double n, double e) {
  return ReferenceBound(alpha, k, n).exceeds(e);
}

std::string describe(double alpha, double confidence, MarkerModel model) {
  using allele::testing::digits17;
  return "alpha " + digits17(alpha) + ", confidence " + digits17(confidence) + ", " +
         (model == U ? "uniform" : "biallelic");
}

std::string describe(double alpha, std::int32_t k, double n) {
  using allele::testing::digits17;
  return "alpha " + digits17(alpha) + " k " + std::to_string(k) + " N " + digits17(n);
}

// Runs the search and checks each decision it made (those of the sums it
// carried from probe to probe included), and the same decision made
// afresh, against the reference; returns the search's result.
double checked_search(double alpha, double confidence, MarkerModel model) {
  const double e = 1.0 - confidence;
  const std::int32_t k = allele::allele_count(alpha, model);
  for (const auto& [n, decided, rung] : allele::testing::search_decisions(alpha, e, k)) {
    EXPECT_EQ(allele::internal::loss_bound_exceeds(alpha, k, n, e), decided)
        << describe(alpha, confidence, model) << " afresh at N " << n;
    const auto expected = reference_exceeds(alpha, k, n, e);
    if (!expected) {
      ADD_FAILURE() << "reference cannot call " << describe(alpha, confidence, model) << " at N "
                    << n;
    } else {
      EXPECT_EQ(decided, *expected) << describe(alpha, confidence, model) << " at N " << n;
    }
  }
  return allele::minimal_sample_size(alpha, e, k);
}

// Every reference row within reach of the reference (2 to 10000 alleles,
// finite alpha, the default limit), probe by probe.
TEST(ExactDecisions, ReferenceRowsProbeByProbe) {
  for (const auto& row : allele::testing::reference_sample_sizes()) {
    if (row.limit != allele::kSearchLimit || !std::isfinite(row.alpha) || row.allele_count < 2 ||
        row.allele_count > 10000) {
      continue;
    }
    EXPECT_EQ(checked_search(row.alpha, row.confidence, row.model), row.sample_size)
        << allele::testing::describe(row);
  }
}

TEST(ExactDecisions, CancellingSumAtLowConfidence) {
  // The written arithmetic gives about -8.8 here; the bound is 1 to many
  // digits, so it is above an error level of 0.99.
  const double alpha = 0.0017428463772924672;
  EXPECT_NEAR(allele::written::loss_bound(alpha, 573, 1562), -8.8, 0.5);
  EXPECT_TRUE(allele::internal::loss_bound_exceeds(alpha, 573, 1562, 1.0 - 0.01));
  EXPECT_EQ(reference_exceeds(alpha, 573, 1562, 1.0 - 0.01), std::optional<bool>(true));
}

TEST(ExactDecisions, TiesCountAsBelow) {
  // S(3) = 0.25 and S(2) = 0.5 exactly for alpha 0.5 (two alleles either way).
  EXPECT_FALSE(allele::internal::loss_bound_exceeds(0.5, 2, 3, 0.25));
  EXPECT_TRUE(allele::internal::loss_bound_exceeds(0.5, 2, 2, 0.25));
  EXPECT_FALSE(allele::internal::loss_bound_exceeds(0.5, 2, 2, 0.5));
  // S(1) = 1 for any alpha, S(0) = 1 + alpha for two alleles, 1 for more.
  EXPECT_FALSE(allele::internal::loss_bound_exceeds(0.05, 2, 1, 1.0));
  EXPECT_FALSE(allele::internal::loss_bound_exceeds(0.05, 20, 0, 1.0));
  EXPECT_TRUE(allele::internal::loss_bound_exceeds(0.05, 2, 0, 1.0));
  // 1 + alpha is compared exactly, not as its rounded double.
  EXPECT_TRUE(allele::internal::loss_bound_exceeds(1e-300, 2, 0, 1.0));
  EXPECT_FALSE(allele::internal::loss_bound_exceeds(-1e-300, 2, 0, 1.0));
  // Four alleles of frequency 1/4: S(6) = 317/512 and S(7) = 499/1024
  // exactly (worked out in rational arithmetic).
  EXPECT_FALSE(allele::internal::loss_bound_exceeds(0.25, 4, 6, 317.0 / 512.0));
  EXPECT_TRUE(allele::internal::loss_bound_exceeds(0.25, 4, 6, std::nextafter(317.0 / 512.0, 0.0)));
  EXPECT_FALSE(allele::internal::loss_bound_exceeds(0.25, 4, 7, 499.0 / 1024.0));
  EXPECT_EQ(allele::calculate_sample_sizes(0.25, 1.0 - 499.0 / 1024.0, U).sample_size, 7);
}

// Regions of the input space, each searched probe by probe: a grid of
// usual entries; random entries over both models; low confidences with
// hundreds to ten thousand alleles, where 1 - S(N) is tiny at most probes
// and the alternating sum cancels; and confidences from 1e-15 to 1e-6 with
// tens to thousands of alleles, where the hard probes near the crossing
// carry their precise sums from one to the next (moved, or with terms
// appended at a later size). A random region draws alpha log-uniformly,
// alternating the models where it has both, and the error level or the
// confidence log-uniformly.
struct Region {
  const char* name;
  std::vector<MarkerModel> models;
  double alpha_low, alpha_high;
  double level_low, level_high;  // the error level, or the confidence
  bool draws_confidence;
  int entries;  // 0: a grid of grid_alphas and grid_confidences
  std::uint64_t seed;
  std::vector<double> grid_alphas = {};
  std::vector<double> grid_confidences = {};
};

void PrintTo(const Region& region, std::ostream* out) { *out << region.name; }

class ExactDecisionsIn : public ::testing::TestWithParam<Region> {};

TEST_P(ExactDecisionsIn, EveryProbeFollowsTheReference) {
  const Region& region = GetParam();
  std::vector<std::pair<double, double>> entries;  // alpha, confidence
  std::vector<MarkerModel> models;
  if (region.entries == 0) {
    for (const MarkerModel model : region.models) {
      for (const double alpha : region.grid_alphas) {
        if (model == U && alpha < region.alpha_low) continue;  // beyond the reference
        for (const double confidence : region.grid_confidences) {
          entries.emplace_back(alpha, confidence);
          models.push_back(model);
        }
      }
    }
  } else {
    std::mt19937_64 random(region.seed);
    for (int i = 0; i < region.entries; ++i) {
      const MarkerModel model = region.models[static_cast<std::size_t>(i) % region.models.size()];
      const double alpha = model == U ? log_uniform(random, region.alpha_low, region.alpha_high)
                                      : log_uniform(random, 1e-6, 0.999);
      const double level = log_uniform(random, region.level_low, region.level_high);
      entries.emplace_back(alpha, region.draws_confidence ? level : 1.0 - level);
      models.push_back(model);
    }
  }
  for (std::size_t i = 0; i < entries.size(); ++i) {
    const auto [alpha, confidence] = entries[i];
    const double n = checked_search(alpha, confidence, models[i]);
    EXPECT_EQ(allele::calculate_sample_sizes(alpha, confidence, models[i]).sample_size, n)
        << describe(alpha, confidence, models[i]);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Regions, ExactDecisionsIn,
    ::testing::Values(
        Region{"grid", {U, B}, 0.003, 0.6, 0, 0, false, 0, 0,
               {1e-6, 1e-4, 0.003, 0.01, 0.05, 0.1, 0.25, 0.3, 0.5, 0.6},
               {0.001, 0.5, 0.9, 0.95, 0.99, 0.999999}},
        // Uniform up to 250 alleles; biallelic alpha over [1e-6, 0.999];
        // confidences from 0.001 to 0.999999.
        Region{"random", {U, B}, 0.004, 0.6, 1e-6, 0.999, false, 300, 20261215},
        Region{"hundreds_of_alleles_low_confidence", {U}, 0.0003, 0.01, 1e-16, 0.1, true, 12, 16},
        Region{"thousands_of_alleles_low_confidence", {U}, 0.0001, 0.00033, 1e-15, 0.1, true, 6, 17},
        Region{"carried_sums", {U}, 0.0005, 0.05, 1e-15, 1e-6, true, 80, 1215}),
    [](const auto& info) { return std::string(info.param.name); });

// Outside the probabilistic reading (negative alpha, two alleles) the bound
// exceeds 1 and grows with N; decisions still follow its exact value.
TEST(ExactDecisions, NegativeAlphaWithTwoAlleles) {
  for (const double alpha : {-0.2, -1.0, -3.5, -1e-300}) {
    for (const double e : {0.5, 1.0, 2.0, 1e6}) {
      for (double n = 2; n <= 40; ++n) {
        const auto expected = reference_exceeds(alpha, 2, n, e);
        ASSERT_TRUE(expected.has_value());
        EXPECT_EQ(allele::internal::loss_bound_exceeds(alpha, 2, n, e), *expected)
            << describe(alpha, 2, n) << " e " << allele::testing::digits17(e);
      }
    }
  }
  // S(3) = 1.72 and S(4) = 2.0752 for alpha -0.2.
  EXPECT_FALSE(allele::internal::loss_bound_exceeds(-0.2, 2, 3, 2.0));
  EXPECT_TRUE(allele::internal::loss_bound_exceeds(-0.2, 2, 4, 2.0));
}

// Error levels at the double nearest to S(N) and its two neighbours: margins
// of one rounding or less, which neither the bounds nor the double pass can
// decide, so every one of them goes to the precise sums; biallelic alphas
// down to 1e-21 among them.
TEST(ExactDecisions, ThinMarginsNextToTheBound) {
  std::mt19937_64 random(7);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int sample = 0; sample < 72; ++sample) {
    const bool uniform = sample % 3 != 0 && sample < 60;
    const double alpha = sample >= 60   ? log_uniform(random, 1e-21, 1e-19)
                         : uniform      ? log_uniform(random, 0.01, 0.4)
                                        : log_uniform(random, 1e-4, 0.9999);
    const std::int32_t k = uniform ? allele::allele_count(alpha, U) : 2;
    const double n = sample >= 60 ? std::floor(2 + 1e6 * unit(random))
                                  : std::floor(k + (20.0 / alpha) * unit(random));
    const ReferenceBound reference(alpha, k, n);
    const double nearest = reference.nearest_double();
    if (!(nearest > 0.0 && nearest < 1.0)) continue;
    for (const double e : {std::nextafter(nearest, 0.0), nearest, std::nextafter(nearest, 1.0)}) {
      const auto expected = reference.exceeds(e);
      ASSERT_TRUE(expected.has_value()) << describe(alpha, k, n);
      EXPECT_EQ(allele::internal::loss_bound_exceeds(alpha, k, n, e), *expected)
          << describe(alpha, k, n) << " e " << allele::testing::digits17(e);
    }
  }
}

// Over several loci the search compares M(N) = 1 - (1 - S(N))^L with e:
// every probe, and the same decision made afresh, against the reference's
// M. The planning table of chosen counts (2, 3 and 4 alleles, p0 0.05 and
// 0.03, 10 and 100 loci, 90 and 95%), and random entries: alpha from 0.003
// to 0.5, k from 2 to trunc(1 / alpha), L log-uniform from 1 to 1e6, the
// confidence in three bands.
TEST(JointDecisions, EveryProbeFollowsTheReference) {
  struct Entry {
    double alpha;
    std::int32_t k;
    double loci;
    double confidence;
  };
  std::vector<Entry> entries;
  for (const std::int32_t k : {2, 3, 4}) {
    for (const double alpha : {0.05, 0.03}) {
      for (const double loci : {10.0, 100.0}) {
        for (const double confidence : {0.9, 0.95}) entries.push_back({alpha, k, loci, confidence});
      }
    }
  }
  std::mt19937_64 random(18);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int sample = 0; sample < 60; ++sample) {
    const double alpha = log_uniform(random, 0.003, 0.5);
    const auto most = static_cast<double>(allele::allele_count(alpha, U));
    const auto k = static_cast<std::int32_t>(2.0 + std::floor(unit(random) * (most - 1.0)));
    const double loci = std::round(log_uniform(random, 1.0, 1e6));
    const double u = 1.0 + 9.0 * unit(random);
    const double confidence = sample % 3 == 0 ? unit(random)
                              : sample % 3 == 1 ? 1.0 - std::pow(10.0, -u)
                                                : std::pow(10.0, -u);
    entries.push_back({alpha, k, loci, confidence});
  }
  for (const Entry& entry : entries) {
    const double e = 1.0 - entry.confidence;
    const allele::internal::Level level(e, entry.loci);
    const std::string where = describe(entry.alpha, entry.k, 0) + " loci " +
                              allele::testing::digits17(entry.loci) + " confidence " +
                              allele::testing::digits17(entry.confidence);
    const auto probes = allele::testing::search_decisions(entry.alpha, e, entry.k, entry.loci);
    for (const auto& [n, decided, rung] : probes) {
      EXPECT_EQ(allele::internal::loss_bound_exceeds(entry.alpha, entry.k, n, level), decided)
          << where << " afresh at N " << n;
      const auto expected = ReferenceBound(entry.alpha, entry.k, n)
                                .joint_exceeds(e, static_cast<unsigned long>(entry.loci));
      if (!expected) {
        ADD_FAILURE() << "reference cannot call " << where << " at N " << n;
      } else {
        EXPECT_EQ(decided, *expected) << where << " at N " << n;
      }
    }
  }
}

// Error levels within three units in the last place of the joint miss
// probability M(N): the threshold t on S lies within a rounding or a few
// of S(N), so the precise sums and t's own enclosures decide.
TEST(JointDecisions, ThinMarginsNextToTheJointBound) {
  std::mt19937_64 random(181);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int compared = 0;
  for (int sample = 0; sample < 40; ++sample) {
    const double alpha = log_uniform(random, 0.01, 0.4);
    const auto most = static_cast<double>(allele::allele_count(alpha, U));
    const auto k = static_cast<std::int32_t>(2.0 + std::floor(unit(random) * (most - 1.0)));
    const double loci = std::round(log_uniform(random, 2.0, 1e4));
    const double n = std::floor(k + (20.0 / alpha) * unit(random));
    const ReferenceBound reference(alpha, k, n);
    const auto nearest = reference.joint_rounded(false, static_cast<unsigned long>(loci));
    if (!nearest || !(*nearest > 0.0 && *nearest < 1.0)) continue;
    double e = *nearest;
    for (int ulps = 0; ulps < 3; ++ulps) e = std::nextafter(e, 0.0);
    for (int step = 0; step < 7; ++step, e = std::nextafter(e, 1.0)) {
      const auto expected = reference.joint_exceeds(e, static_cast<unsigned long>(loci));
      if (!expected) continue;
      EXPECT_EQ(allele::internal::loss_bound_exceeds(alpha, k, n,
                                                    allele::internal::Level(e, loci)),
                *expected)
          << describe(alpha, k, n) << " loci " << loci << " e " << allele::testing::digits17(e);
      ++compared;
    }
  }
  EXPECT_GE(compared, 200);
}

// The doubles around the threshold t = 1 - (1 - e)^(1/L) that the cheap
// steps compare with: below() <= t <= above() against t computed here by
// MPFR's L-th root, outward-rounded, 1 - e exact and 200 bits more than
// that takes; and narrow, so that they decide nearly every probe: within
// 2^-38 of t, relatively.
TEST(JointDecisions, TheDoublesAroundTheThresholdHoldIt) {
  std::mt19937_64 random(1818);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<std::pair<double, double>> cases = {
      {0.05, 10}, {0.1, 100}, {std::nextafter(1.0, 0.0), 2}, {0x1p-53, 4294967296.0},
      {1e-300, 1e9}, {5e-324, 3}, {0.0, 7}, {-0.5, 3}, {0.999999, 1e6}};
  for (int sample = 0; sample < 3000; ++sample) {
    const double u = 1.0 + 299.0 * unit(random);
    const double e = sample % 3 == 0 ? unit(random)
                     : sample % 3 == 1 ? 1.0 - std::pow(10.0, -std::min(u, 16.0))
                                       : std::pow(10.0, -u);
    cases.emplace_back(e, std::round(log_uniform(random, 2.0, 4294967296.0)));
  }
  mpfr_t root_down, root_up, t_low, t_high;
  mpfr_inits2(64, root_down, root_up, t_low, t_high, static_cast<mpfr_ptr>(nullptr));
  for (const auto& [e, loci] : cases) {
    const mpfr_prec_t bits = 200 + 64 + (e == 0.0 ? 0 : std::max(0, -std::ilogb(e)));
    for (mpfr_ptr x : {root_down, root_up, t_low, t_high}) mpfr_set_prec(x, bits);
    const allele::internal::Level level(e, loci);
    const std::string where = "e " + allele::testing::digits17(e) + " loci " +
                              allele::testing::digits17(loci);
    mpfr_set_d(root_down, e, MPFR_RNDN);
    ASSERT_EQ(mpfr_ui_sub(root_down, 1, root_down, MPFR_RNDN), 0);  // exact
    mpfr_set(root_up, root_down, MPFR_RNDN);
    mpfr_rootn_ui(root_down, root_down, static_cast<unsigned long>(loci), MPFR_RNDD);
    mpfr_rootn_ui(root_up, root_up, static_cast<unsigned long>(loci), MPFR_RNDU);
    mpfr_ui_sub(t_low, 1, root_up, MPFR_RNDD);
    mpfr_ui_sub(t_high, 1, root_down, MPFR_RNDU);
    EXPECT_GE(mpfr_cmp_d(t_low, level.below()), 0) << where << ": below() " << level.below();
    EXPECT_LE(mpfr_cmp_d(t_high, level.above()), 0) << where << ": above() " << level.above();
    if (e > 0.0 && e < 1.0 && level.below() > 0x1p-1000) {
      EXPECT_LE(level.above() - level.below(), 0x1p-38 * level.below()) << where;
    }
  }
  mpfr_clears(root_down, root_up, t_low, t_high, static_cast<mpfr_ptr>(nullptr));
}

// Exact ties over several loci: with alpha 0.5 and two alleles S(N) is
// 2^(1 - N), so M(N) is a short dyadic number, and an error level equal to
// it counts as not above.
TEST(JointDecisions, TiesCountAsBelow) {
  struct Tie {
    double n;
    double loci;
    double m;  // M(N) exactly
  };
  const Tie ties[] = {
      {2, 3, 0.875},             // 1 - (1/2)^3
      {3, 2, 7.0 / 16.0},        // 1 - (3/4)^2
      {4, 5, 1.0 - 16807.0 / 32768.0},  // 1 - (7/8)^5
  };
  for (const Tie& tie : ties) {
    const std::string where = "N " + allele::testing::digits17(tie.n) + " loci " +
                              allele::testing::digits17(tie.loci);
    EXPECT_FALSE(allele::internal::loss_bound_exceeds(0.5, 2, tie.n,
                                                     allele::internal::Level(tie.m, tie.loci)))
        << where;
    EXPECT_TRUE(allele::internal::loss_bound_exceeds(
        0.5, 2, tie.n, allele::internal::Level(std::nextafter(tie.m, 0.0), tie.loci)))
        << where;
    EXPECT_EQ(allele::minimal_sample_size(0.5, tie.m, 2, 1e5, tie.loci), tie.n) << where;
    const auto value = allele::loss_bound_value(0.5, 2, tie.n, tie.loci);
    EXPECT_EQ(value.miss_probability, tie.m) << where;
    EXPECT_EQ(value.confidence, 1.0 - tie.m) << where;
  }
}

// Biallelic alphas far below 2^-68, whose bases 1 - alpha need more bits
// than the wide sum's numbers hold (so it must leave them to MPFR): S(N) is
// then 1 - N alpha to many digits, and an error level just below 1 is
// within a rounding of it or a few thousand.
TEST(ExactDecisions, TinyBiallelicAlphaNextToOne) {
  const double e = std::nextafter(1.0, 0.0);
  for (const double alpha : {3e-23, 1e-30, 0x1p-100}) {
    for (const double n : {1e6, 4e9}) {
      const auto expected = reference_exceeds(alpha, 2, n, e);
      ASSERT_TRUE(expected.has_value()) << describe(alpha, 2, n);
      EXPECT_EQ(allele::internal::loss_bound_exceeds(alpha, 2, n, e), *expected)
          << describe(alpha, 2, n);
    }
  }
}

struct Point {
  double alpha;
  std::int32_t k;
  double n;
};

// Compares a reverse value with the reference's nearest doubles where the
// reference settles them; returns how many it compared (0, 1 or 2).
int compare_with_reference(const Point& point, const allele::LossBoundValue& value,
                           const ReferenceBound& reference) {
  const std::string where = describe(point.alpha, point.k, point.n);
  int compared = 0;
  if (const auto miss = reference.rounded(false)) {
    EXPECT_PRED_FORMAT2(allele::testing::SameDouble, value.miss_probability, *miss) << where;
    ++compared;
  }
  if (const auto rest = reference.rounded(true)) {
    EXPECT_PRED_FORMAT2(allele::testing::SameDouble, value.confidence, *rest) << where;
    ++compared;
  }
  return compared;
}

// The reverse question where its values reach the ends of the double range
// or are known in closed form: S(N) = 2^(1-N) for alpha 0.5 with two
// alleles (0.5^N twice), and S(N) = (1 - a)^N + a^N for small N, against
// the reference; the closed forms of S(0), no terms and N below k.
TEST(LossBoundValue, AtTheExtremes) {
  struct Case {
    double n;
    double miss;
    double confidence;
  };
  const Case halves[] = {
      {1, 1.0, 0.0},
      {2, 0.5, 0.5},
      {6, 0.03125, 0.96875},
      {1023, 0x1p-1022, 1.0},  // the smallest normal double
      {1074, 0x1p-1073, 1.0},
      {1075, 0x1p-1074, 1.0},  // the smallest positive double
      {1076, 0.0, 1.0},        // 2^-1075 rounds to even, 0
      {5000, 0.0, 1.0},
  };
  for (const Case& c : halves) {
    const auto value = allele::loss_bound_value(0.5, 2, c.n);
    EXPECT_PRED_FORMAT2(allele::testing::SameDouble, value.miss_probability, c.miss)
        << describe(0.5, 2, c.n);
    EXPECT_PRED_FORMAT2(allele::testing::SameDouble, value.confidence, c.confidence)
        << describe(0.5, 2, c.n);
  }
  for (const double alpha : {0.1, 0.3, 0.05, 1e-4, 0.9999}) {
    for (double n = 2; n <= 6; ++n) {
      const ReferenceBound reference(alpha, 2, n);
      EXPECT_EQ(compare_with_reference({alpha, 2, n}, allele::loss_bound_value(alpha, 2, n),
                                       reference),
                2)
          << describe(alpha, 2, n) << ": the reference settles both values";
    }
  }
  struct Closed {
    double alpha;
    std::int32_t k;
    double n;
    double miss;
    double confidence;
  };
  const Closed closed[] = {
      {0.6, 1, 10, 0.0, 1.0},  // no terms: S = 0
      {0.05, 2, 0, 1.0, 0.0},  // S(0) = 1.05
      {0.05, 20, 0, 1.0, 0.0},
      {0.05, 20, 19, 1.0, 0.0},  // N below k
  };
  for (const Closed& c : closed) {
    const auto value = allele::loss_bound_value(c.alpha, c.k, c.n);
    EXPECT_PRED_FORMAT2(allele::testing::SameDouble, value.miss_probability, c.miss)
        << describe(c.alpha, c.k, c.n);
    EXPECT_PRED_FORMAT2(allele::testing::SameDouble, value.confidence, c.confidence)
        << describe(c.alpha, c.k, c.n);
  }
}

// A confidence far below the double range (1 - S about 3.6e-437 at the
// first point) is +0, never -0: MPFR signs an exact zero by its rounding
// direction, and an enclosure whose upper end reaches 1 gives 1 - 1
// rounded down.
TEST(LossBoundValue, ZerosArePositive) {
  const Point points[] = {{0.0002, 5000, 9552}, {0.0001, 10000, 26036}};
  for (const Point& point : points) {
    const ReferenceBound reference(point.alpha, point.k, point.n, /*extra_bits=*/1600);
    EXPECT_EQ(compare_with_reference(point, allele::loss_bound_value(point.alpha, point.k, point.n),
                                     reference),
              2)
        << describe(point.alpha, point.k, point.n);
    EXPECT_EQ(reference.rounded(true), std::optional<double>(0.0));
  }
}

// Reverse values are the doubles nearest to the exact S and 1 - S: at a
// few hundred sizes from where S is near 1 to where it is tiny, both
// models, and in the subnormal range (two alleles, S(N) = a^N + (1 - a)^N
// below 2^-1022). Each is compared where the reference settles the
// rounding.
TEST(LossBoundValue, CorrectlyRounded) {
  std::vector<Point> points;
  std::mt19937_64 random(1215);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int sample = 0; sample < 240; ++sample) {
    const bool uniform = sample % 2 == 0;
    const double alpha =
        uniform ? log_uniform(random, 0.005, 0.5) : log_uniform(random, 1e-4, 0.9999);
    const std::int32_t k = uniform ? allele::allele_count(alpha, U) : 2;
    points.push_back({alpha, k, std::floor(k + std::pow(unit(random), 2) * 40.0 / alpha)});
  }
  for (int sample = 0; sample < 80; ++sample) {
    const double alpha = 0.2 + 0.6 * unit(random);
    const double larger = std::max(alpha, 1.0 - alpha);
    // N from where S is near 2^-1022 to where it falls below 2^-1075.
    const double first = std::floor(-1020.0 / std::log2(larger));
    points.push_back({alpha, 2, first + std::floor(unit(random) * 60.0 / -std::log2(larger))});
  }
  // Two alleles down to alpha 1e-6, more up to alpha 0.5: sizes up to 30 /
  // alpha beyond k.
  std::mt19937_64 wider(11);
  for (int sample = 0; sample < 150; ++sample) {
    const bool uniform = sample % 3 != 0;
    const double alpha =
        uniform ? log_uniform(wider, 0.005, 0.5) : log_uniform(wider, 1e-6, 0.9999);
    const std::int32_t k = uniform ? allele::allele_count(alpha, U) : 2;
    points.push_back({alpha, k, std::floor(k + std::pow(unit(wider), 2) * 30.0 / alpha)});
  }
  int compared = 0;
  int subnormal = 0;
  for (const Point& point : points) {
    const ReferenceBound reference(point.alpha, point.k, point.n);
    const auto value = allele::loss_bound_value(point.alpha, point.k, point.n);
    compared += compare_with_reference(point, value, reference);
    if (value.miss_probability > 0 && value.miss_probability < 0x1p-1022) ++subnormal;
  }
  EXPECT_GE(compared, 880);
  EXPECT_GE(subnormal, 40);
}

// Exact values: S(3) = 0.25 for alpha 0.5 (two alleles); for alpha 0.25
// (four alleles) S * 4^N is a whole number, which the reference holds
// exactly, so its rounding is the nearest double even where S lies halfway
// between two (ties to even; N = 29 is one); and 2^(1 - N) down to the
// smallest subnormal.
TEST(LossBoundValue, ExactValuesExactly) {
  const auto quarter = allele::loss_bound_value(0.5, 2, 3);
  EXPECT_EQ(quarter.miss_probability, 0.25);
  EXPECT_EQ(quarter.confidence, 0.75);
  for (double n = 4; n <= 300; ++n) {
    const ReferenceBound reference(0.25, 4, n);
    const auto value = allele::loss_bound_value(0.25, 4, n);
    EXPECT_PRED_FORMAT2(allele::testing::SameDouble, value.miss_probability,
                        reference.nearest_double())
        << describe(0.25, 4, n);
    EXPECT_PRED_FORMAT2(allele::testing::SameDouble, value.confidence,
                        reference.nearest_complement())
        << describe(0.25, 4, n);
  }
  for (double n = 2; n <= 1075; ++n) {
    EXPECT_EQ(allele::loss_bound_value(0.5, 2, n).miss_probability, std::ldexp(1.0, 1 - static_cast<int>(n)))
        << describe(0.5, 2, n);
  }
}

// A curve from N = k, where 1 - S is tiny, to where S is tiny, as
// loss_bound_values carries it from size to size: every size against the
// reference, and against loss_bound_value.
TEST(LossBoundValue, CurveMatchesTheReferenceAtEverySize) {
  struct Curve {
    double alpha;
    double first;
    double last;
    double checked_every;
  };
  const Curve curves[] = {
      {0.02, 0, 2000, 1},                      // 50 alleles
      {0.0017452006980802793, 560, 9000, 13},  // 573 alleles
  };
  int compared = 0;
  for (const Curve& curve : curves) {
    const std::int32_t k = allele::allele_count(curve.alpha, U);
    std::vector<double> sizes;
    for (double n = curve.first; n <= curve.last; ++n) sizes.push_back(n);
    const auto values = allele::loss_bound_values(curve.alpha, k, sizes);
    ASSERT_EQ(values.size(), sizes.size());
    for (std::size_t i = 0; i < sizes.size(); ++i) {
      const double n = sizes[i];
      const std::string where = describe(curve.alpha, k, n);
      if (std::fmod(n - curve.first, curve.checked_every) != 0) continue;
      const auto single = allele::loss_bound_value(curve.alpha, k, n);
      EXPECT_PRED_FORMAT2(allele::testing::SameDouble, values[i].miss_probability,
                          single.miss_probability)
          << where;
      EXPECT_PRED_FORMAT2(allele::testing::SameDouble, values[i].confidence, single.confidence)
          << where;
      compared += compare_with_reference({curve.alpha, k, n}, values[i],
                                         ReferenceBound(curve.alpha, k, n));
    }
  }
  EXPECT_GE(compared, 5000);
}

// Where 1 - S lies between about 1e-240 and the bottom of the double
// range, the slowest region of the reverse question: against the
// reference, with 1666 to 5000 alleles, and with about 1e5 alleles, where
// the precise sum needs more than 2048 bits.
TEST(LossBoundValue, TinyConfidencesAgainstTheReference) {
  std::mt19937_64 random(240);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int below_1e200 = 0;
  std::vector<Point> points;
  for (int sample = 0; sample < 12; ++sample) {
    const double alpha = log_uniform(random, 0.0002, 0.0006);
    const std::int32_t k = allele::allele_count(alpha, U);
    // About m exp(-N alpha) unseen alleles expected, from 550 to 745.
    const double unseen = 550.0 + 195.0 * unit(random);
    points.push_back({alpha, k, std::max<double>(k, std::round(std::log((k - 1) / unseen) / alpha))});
  }
  for (const double alpha : {1.0003e-5, 1.17e-5}) {
    const std::int32_t k = allele::allele_count(alpha, U);
    points.push_back({alpha, k, std::round(std::log((k - 1) / 680.0) / alpha)});
  }
  for (const Point& point : points) {
    const ReferenceBound reference(point.alpha, point.k, point.n, /*extra_bits=*/1200);
    const auto value = allele::loss_bound_value(point.alpha, point.k, point.n);
    EXPECT_EQ(compare_with_reference(point, value, reference), 2)
        << describe(point.alpha, point.k, point.n) << ": the reference settles both values";
    EXPECT_EQ(value.miss_probability, 1.0) << describe(point.alpha, point.k, point.n);
    if (value.confidence < 1e-200) ++below_1e200;
  }
  EXPECT_GE(below_1e200, 8);
}

// Over several loci the reverse question gives M and 1 - M, each the double
// nearest to its exact value: at random points and along a curve, against
// the reference, a curve's values the same as single points.
TEST(LossBoundValue, JointValuesCorrectlyRounded) {
  std::mt19937_64 random(1818);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int compared = 0;
  for (int sample = 0; sample < 160; ++sample) {
    const double alpha = log_uniform(random, 0.005, 0.5);
    const auto most = static_cast<double>(allele::allele_count(alpha, U));
    const auto k = static_cast<std::int32_t>(2.0 + std::floor(unit(random) * (most - 1.0)));
    const double loci = std::round(log_uniform(random, 2.0, 1e9));
    const double n = std::floor(k + std::pow(unit(random), 2) * 60.0 / alpha);
    const ReferenceBound reference(alpha, k, n);
    const auto value = allele::loss_bound_value(alpha, k, n, loci);
    const std::string where = describe(alpha, k, n) + " loci " + allele::testing::digits17(loci);
    if (const auto miss = reference.joint_rounded(false, static_cast<unsigned long>(loci))) {
      EXPECT_PRED_FORMAT2(allele::testing::SameDouble, value.miss_probability, *miss) << where;
      ++compared;
    }
    if (const auto rest = reference.joint_rounded(true, static_cast<unsigned long>(loci))) {
      EXPECT_PRED_FORMAT2(allele::testing::SameDouble, value.confidence, *rest) << where;
      ++compared;
    }
  }
  EXPECT_GE(compared, 300);
  // A curve of 3 alleles at alpha 0.05 over 100 loci.
  std::vector<double> sizes;
  for (double n = 0; n <= 400; ++n) sizes.push_back(n);
  const auto curve = allele::loss_bound_values(0.05, 3, sizes, 100);
  for (std::size_t i = 0; i < sizes.size(); i += 7) {
    const auto single = allele::loss_bound_value(0.05, 3, sizes[i], 100);
    EXPECT_PRED_FORMAT2(allele::testing::SameDouble, curve[i].miss_probability,
                        single.miss_probability)
        << "N " << sizes[i];
    EXPECT_PRED_FORMAT2(allele::testing::SameDouble, curve[i].confidence, single.confidence)
        << "N " << sizes[i];
    const ReferenceBound reference(0.05, 3, sizes[i]);
    if (const auto rest = reference.joint_rounded(true, 100)) {
      EXPECT_PRED_FORMAT2(allele::testing::SameDouble, curve[i].confidence, *rest)
          << "N " << sizes[i];
    }
  }
}

}  // namespace

namespace {

// The doubles nearest to M = 1 - (1 - S)^L and (1 - S)^L for an S known
// exactly as 2^-exponent: by MPFR, exactly, at as many bits as the power
// needs.
allele::LossBoundValue joint_of_power_of_two(long exponent, unsigned long loci) {
  const auto bits = static_cast<mpfr_prec_t>(exponent) * static_cast<mpfr_prec_t>(loci) + 64;
  mpfr_t rest, miss;
  mpfr_inits2(bits, rest, miss, static_cast<mpfr_ptr>(nullptr));
  mpfr_set_ui_2exp(rest, 1, -exponent, MPFR_RNDN);
  mpfr_ui_sub(rest, 1, rest, MPFR_RNDN);           // exact
  mpfr_pow_ui(rest, rest, loci, MPFR_RNDN);        // exact at these bits
  mpfr_ui_sub(miss, 1, rest, MPFR_RNDN);           // exact
  const allele::LossBoundValue value{mpfr_get_d(miss, MPFR_RNDN) + 0.0,
                                     mpfr_get_d(rest, MPFR_RNDN) + 0.0};
  mpfr_clears(rest, miss, static_cast<mpfr_ptr>(nullptr));
  return value;
}

}  // namespace

// The roundings most easily lost, over loci and at the bottom of the double
// range: for alpha 0.5 with two alleles S(N) = 2^(1 - N) exactly, so
// (1 - S)^L is known exactly. At N 19 over 3 loci the confidence lies
// exactly halfway between two doubles (ties to even), while the miss
// probability's ends round alike at once; at N 1080 over 1000 loci
// M, about 1000 S, is the subnormal 1.53e-322, though S alone rounds to 0.
TEST(LossBoundValue, HardestRoundingsOverLoci) {
  struct Case {
    double n;
    double loci;
  };
  const Case cases[] = {{19, 3}, {1080, 1000}, {1075, 2}, {1070, 16}, {54, 7}, {12, 100000}};
  for (const Case& c : cases) {
    const auto expected =
        joint_of_power_of_two(static_cast<long>(c.n) - 1, static_cast<unsigned long>(c.loci));
    const auto value = allele::loss_bound_value(0.5, 2, c.n, c.loci);
    const std::string where = describe(0.5, 2, c.n) + " loci " + allele::testing::digits17(c.loci);
    EXPECT_PRED_FORMAT2(allele::testing::SameDouble, value.miss_probability,
                        expected.miss_probability)
        << where;
    EXPECT_PRED_FORMAT2(allele::testing::SameDouble, value.confidence, expected.confidence)
        << where;
  }
  // The two that show the faults, as plain numbers.
  EXPECT_EQ(allele::loss_bound_value(0.5, 2, 1080, 1000).miss_probability, 0x1.fp-1070);
  EXPECT_GT(allele::loss_bound_value(0.5, 2, 1080, 1000).miss_probability, 1.5e-322);
}

// The contour integral's values at the bottom of the double range: 1 - S
// between 2^-1075 and 3 2^-1075 rounds to the smallest subnormal, below
// 2^-1075 to 0 (793 and 797 alleles, where the contour integral settles
// them), against the reference.
TEST(LossBoundValue, ContourValuesAtTheBottomOfTheRange) {
  const Point points[] = {{0.0012532, 797, 808}, {0.0012532, 797, 809}, {0.0012532, 797, 806}};
  int smallest = 0;
  for (const Point& point : points) {
    const ReferenceBound reference(point.alpha, point.k, point.n, /*extra_bits=*/1600);
    const auto outcome = allele::internal::value_at(point.alpha, point.k, point.n, 1.0);
    EXPECT_EQ(outcome.rung, allele::internal::Rung::Contour) << describe(point.alpha, point.k, point.n);
    EXPECT_EQ(compare_with_reference(point, outcome.value, reference), 2)
        << describe(point.alpha, point.k, point.n);
    if (outcome.value.confidence == 0x1p-1074) ++smallest;
  }
  EXPECT_GE(smallest, 1);
}

// Two alleles with alpha below 2^-900, down to the smallest subnormal:
// 1 - S is N alpha within (N alpha)^2, by its own series where the contour
// integral does not apply; the values against the reference, and probes
// at the doubles next to S.
TEST(LossBoundValue, TwoAllelesWithTheSmallestAlphas) {
  const Point points[] = {{5e-324, 2, 1e9},   {1e-310, 2, 2},         {4.6e-312, 2, 21110},
                          {6.2e-304, 2, 1e9}, {1.2e-280, 2, 4281911}, {0x1p-901, 2, 3}};
  for (const Point& point : points) {
    const std::string where = describe(point.alpha, point.k, point.n);
    const ReferenceBound reference(point.alpha, point.k, point.n, /*extra_bits=*/1200);
    const auto outcome = allele::internal::value_at(point.alpha, point.k, point.n, 1.0);
    EXPECT_EQ(compare_with_reference(point, outcome.value, reference), 2) << where;
    EXPECT_EQ(outcome.rung, allele::internal::Rung::Contour) << where;
    for (const double e : {std::nextafter(outcome.value.miss_probability, 0.0),
                           outcome.value.miss_probability}) {
      if (const auto expected = reference.exceeds(e)) {
        EXPECT_EQ(allele::internal::loss_bound_exceeds(point.alpha, point.k, point.n, e), *expected)
            << where << " error level " << allele::testing::digits17(e);
      }
    }
  }
}
