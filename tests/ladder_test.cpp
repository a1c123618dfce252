// The one ladder: which rung settles chosen probes and values (a wrong rung
// costs only time, so only these checks notice one moving), and what
// happens where no precision settles an entry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "calculation/engines/double_sum.h"
#include "calculation/engines/enclosure.h"
#include "calculation/ladder/ladder.h"
#include "calculation/questions/search.h"
#include "calculation/sample_size.h"
#include "reference_data.h"

namespace {

using allele::internal::Level;
using allele::internal::Rung;
using allele::testing::digits17;

std::string where(double alpha, std::int32_t k, double n, double level, double loci) {
  return "alpha " + digits17(alpha) + ", " + std::to_string(k) + " alleles, N " + digits17(n) +
         ", level " + digits17(level) + ", loci " + digits17(loci);
}

// 1 - S at N = k with k alleles (k - 1 of frequency 1 / (k + 0.37)): the
// contour integral's closed form, as a value.
double all_seen_at_count(std::int32_t k) {
  return allele::loss_bound_value(1.0 / (k + 0.37), k, k).confidence;
}

TEST(Ladder, EachProbeDecidedByItsRung) {
  struct Case {
    double alpha;
    std::int32_t k;
    double n;
    double e;
    bool above;
    Rung rung;
  };
  const double tight = allele::loss_bound_value(0.05, 20, 117).miss_probability;
  const double tiny = allele::loss_bound_value(0.05, 20, 12620).miss_probability;
  const double near_12 = 1.0 - all_seen_at_count(12) * (1.0 + 1e-9);
  const Case cases[] = {
      {0.05, 20, 0, 0.05, true, Rung::ClosedForm},     // S(0) = 1
      {0.05, 20, 10, 0.05, true, Rung::ClosedForm},    // fewer draws than alleles
      {0.05, 20, 50000, 0.05, false, Rung::Bounds},    // far past the crossing
      {0.05, 20, 116, 0.05, true, Rung::Bounds},       // the bounds part S from e
      {0.05, 20, 117, 0.048674454637007, true, Rung::DoublePass},
      {0.05, 20, 117, tight, true, Rung::WideSum},     // e the nearest double to S
      {1.0 / 12.37, 12, 12, near_12, true, Rung::Contour},  // N = k
      {0.05, 20, 12620, tiny, false, Rung::MpfrSum},  // e near 1e-280: beyond the wide sum
      // 1 - S <= N alpha = 1e-16, below 1 - e.
      {1e-25, 2, 1e9, 1.0 - 1e-16, true, Rung::Bounds},
      {-0.2, 3, 10, 0.5, false, Rung::Intervals},           // outside the reading
      // 20 million alleles at N = k: 1 - S below e^-7e6, far below 1 - e.
      {5e-8, 20000000, 20000000, 1.0 - 1e-16, true, Rung::Bounds},
  };
  for (const Case& c : cases) {
    const auto decision = allele::internal::decide_probe(c.alpha, c.k, c.n, Level(c.e));
    EXPECT_EQ(decision.above, c.above) << where(c.alpha, c.k, c.n, c.e, 1);
    EXPECT_STREQ(allele::internal::rung_name(decision.rung), allele::internal::rung_name(c.rung))
        << where(c.alpha, c.k, c.n, c.e, 1);
  }
}

TEST(Ladder, EachValueSettledByItsRung) {
  struct Case {
    double alpha;
    std::int32_t k;
    double n;
    double loci;
    Rung rung;
  };
  const Case cases[] = {
      {0.05, 20, 10, 1, Rung::ClosedForm},
      {0.05, 20, 20000, 1, Rung::Bounds},          // S below 2^-1075: 0 and 1
      {0.05, 20, 117, 1, Rung::WideSum},
      {0.05, 20, 117, 10, Rung::WideSum},
      {0.0017452006980802793, 573, 1000, 1, Rung::Contour},  // 100 alleles expected unseen
      {0.0012532, 797, 808, 1, Rung::Contour},     // the smallest subnormal confidence
      {1e-25, 2, 1e9, 1, Rung::Contour},           // 1 - S about N alpha = 1e-16
      {0.05, 20, 12620, 1, Rung::MpfrSum},         // S near 1e-280: beyond the wide sum
      {-0.2, 3, 10, 1, Rung::Intervals},
      {5e-8, 20000000, 20000100, 1, Rung::Bounds},  // 1 - S below 2^-1075: 1 and 0
  };
  for (const Case& c : cases) {
    const auto outcome = allele::internal::value_at(c.alpha, c.k, c.n, c.loci);
    EXPECT_STREQ(allele::internal::rung_name(outcome.rung), allele::internal::rung_name(c.rung))
        << where(c.alpha, c.k, c.n, 0, c.loci);
  }
  // A curve carries its MPFR sum: the first size by a fresh sum, the next
  // ones by the sum moved there.
  allele::internal::KeptSums carried;
  const std::vector<std::pair<double, Rung>> curve = {
      {117, Rung::WideSum}, {118, Rung::MpfrSum}, {140, Rung::KeptSum}, {400, Rung::KeptSum}};
  for (const auto& [n, rung] : curve) {
    const auto outcome = allele::internal::value_at(0.05, 20, n, 1.0, &carried);
    EXPECT_STREQ(allele::internal::rung_name(outcome.rung), allele::internal::rung_name(rung))
        << "curve at N " << n;
    const auto single = allele::loss_bound_value(0.05, 20, n);
    EXPECT_EQ(outcome.value.miss_probability, single.miss_probability) << "curve at N " << n;
  }
}

// Where S lies near the bottom of the double range (below about 2^-950)
// the double pass cannot settle it, and its terms soon fall out of the
// range: it stops there, with the tail's bound, instead of adding the
// floors of every one of hundreds of thousands of terms (which took some
// 40 ms a point before the MPFR sum settled it).
TEST(Ladder, DoublePassStopsOnceItsTermsLeaveTheRange) {
  struct Case {
    double alpha;
    std::int64_t m;
    double n;
  };
  const Case cases[] = {
      {1.71107e-06, 584428, 420497927},   // S about 2e-307
      {7.47358e-07, 1338045, 902847917},  // S about 1e-287
      {1.20811e-06, 827738, 599333396},   // S about 3e-309
  };
  for (const Case& c : cases) {
    const auto scan = allele::internal::double_sum(c.alpha, c.m, c.n, 0.0);
    EXPECT_LT(scan.terms, 1000) << where(c.alpha, static_cast<std::int32_t>(c.m + 1), c.n, 0, 1);
    const auto value = allele::internal::value_at(c.alpha, static_cast<std::int32_t>(c.m + 1), c.n, 1);
    EXPECT_GT(value.value.miss_probability, 0.0) << where(c.alpha, static_cast<std::int32_t>(c.m + 1), c.n, 0, 1);
  }
}

// A search keeps the sums of its hard probes for the next: with the error
// level the nearest double to S(300) (100 alleles, alpha 0.01), the probe
// next to the first hard one is decided by the kept sum.
TEST(Ladder, SearchesReuseTheirKeptSums) {
  int kept = 0;
  const double e = allele::loss_bound_value(0.01, 100, 300).miss_probability;
  (void)allele::internal::search_sample_size(
      0.01, 100, Level(e), allele::kSearchLimit,
      [&](double, const allele::internal::ProbeDecision& decision) {
        if (decision.rung == Rung::KeptSum) ++kept;
      });
  EXPECT_GE(kept, 1);
}

// No precision settles an entry: the rising precision gives up after the
// last one, 65536 bits, having doubled from the first, and the entry is
// then undecided, never a number.
TEST(Ladder, NothingSettledAtTheLastPrecisionIsUndecided) {
  std::vector<mpfr_prec_t> tried;
  const auto never = allele::internal::with_rising_precision(
      64, -100.0, [&](mpfr_prec_t p, double) -> std::optional<int> {
        tried.push_back(p);
        return std::nullopt;
      });
  EXPECT_FALSE(never.has_value());
  ASSERT_EQ(tried.size(), 11u);
  EXPECT_EQ(tried.front(), 64);
  EXPECT_EQ(tried.back(), allele::internal::kMaxPrecisionBits);
  // One settled at the last precision is still a value.
  const auto last = allele::internal::with_rising_precision(
      64, -100.0, [&](mpfr_prec_t p, double) -> std::optional<int> {
        return p == allele::internal::kMaxPrecisionBits ? std::optional<int>(7) : std::nullopt;
      });
  EXPECT_EQ(last, std::optional<int>(7));
  const allele::UndecidedError error(0.05, 20, 117, 0.05, 1);
  EXPECT_EQ(error.alpha(), 0.05);
  EXPECT_EQ(error.allele_count(), 20);
  EXPECT_EQ(error.sample_size(), 117);
  EXPECT_STREQ(error.what(),
               "no exact decision for alpha 0.050000000000000003, 20 alleles, N 117, error level "
               "0.050000000000000003, 1 loci");
}

// The floating-point contract holds in this build: the contour integral is
// in use (where it did not hold, the sums would answer instead).
TEST(Ladder, FloatingPointContractHolds) { EXPECT_TRUE(allele::floating_point_contract_holds()); }

}  // namespace
