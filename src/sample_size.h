// Sample-size calculation: the number of alleles assumed, the bound on the
// probability of missing an allele, the bisection search for the smallest
// sample size and the sample size under Hardy-Weinberg equilibrium.
//
// Everything here is a pure function of its arguments: no input, no output,
// no state kept between calls, no error reports.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace allele {

enum class MarkerModel { Uniform, Biallelic };

struct SampleSizes {
  double sample_size;      // N, a whole number from 0 to 100000
  double hwe_sample_size;  // trunc(N / 2) + 1, from 1 to 50001
};

// The largest sample size the search considers; larger needs are reported as
// this value.
inline constexpr double kSearchLimit = 100000.0;

// Forms error_level = 1 - confidence, the allele count and the smallest N
// whose loss bound does not exceed error_level, and the H-W-E figure.
[[nodiscard]] SampleSizes calculate_sample_sizes(double alpha, double confidence,
                                                 MarkerModel model);

// Uniform: trunc(1.0 / alpha), saturating at the ends of the 32-bit range
// (alpha 0 gives 2147483647, -0 gives -2147483648); a NaN quotient gives 0.
// Biallelic: 2.
[[nodiscard]] std::int32_t allele_count(double alpha, MarkerModel model);

// Bisection over 0..100000 for the smallest N whose loss bound is not above
// error_level. Every probe decides as the exact real value of the bound
// (alpha taken exactly) compared with error_level decides, also where the
// double arithmetic of loss_bound() overflows or cancels; a tie counts as
// below. The search always ends (17 or 18 probes).
[[nodiscard]] double minimal_sample_size(double alpha, double error_level,
                                         std::int32_t allele_count);

// The bound S(N) on the probability of missing an allele of frequency alpha
// among allele_count alleles, evaluated in double arithmetic term by term
// exactly in the order of the textbook formula (k - 1 terms, each with its
// own binomial coefficient, power and tail product).
[[nodiscard]] double loss_bound(double alpha, std::int32_t allele_count, double n);

// C(k - 1, i) as a product of rounded quotients, for 1 <= i <= k - 1; the
// result need not be a whole number (k = 20, i = 5 gives 11627.999999999998).
[[nodiscard]] double binomial_coefficient(std::int32_t k, std::int32_t i);

// trunc(n / 2) + 1.
[[nodiscard]] double hwe_sample_size(double n);

// The same search over 0..limit instead of 0..100000, for a whole-number
// limit from 1 to 1e9; a result equal to the limit means "limit or more".
[[nodiscard]] double search_sample_size(double alpha, double error_level,
                                        std::int32_t allele_count, double limit);

// The sizes minimal_sample_size probes, in order, for inspection.
[[nodiscard]] std::vector<double> sample_size_probes(double alpha, double error_level,
                                                     std::int32_t allele_count);

// The bound at a given sample size, for the reverse question "how likely is
// a sample of N to miss an allele?": miss_probability is min(S(N), 1) and
// confidence is 1 minus that, each computed directly from the exact value
// and correctly rounded or nearly so (far better than 12 significant
// digits), also where one of them is tiny. Values below the double range
// come out as 0. N is a whole number from 0 to 1e9.
struct LossBoundValue {
  double miss_probability;
  double confidence;
};
[[nodiscard]] LossBoundValue loss_bound_value(double alpha, std::int32_t allele_count, double n);

// The bisection shared by the searches and their inspection, over 0..limit.
// bound_is_above(N) says whether the bound at N is above error_level;
// at_probe(N) sees each probe. Every probe lies strictly inside (lo, hi)
// until the width is 1, so the loop ends (after 17 or 18 probes for the
// limit 100000) whatever the decisions are.
template <typename IsAbove, typename AtProbe>
[[nodiscard]] double bisect_sample_size(double limit, IsAbove bound_is_above, AtProbe at_probe) {
  double lo = 0.0;
  double hi = limit;
  for (;;) {
    const double width = hi - lo;
    const double n = std::trunc(hi - width / 2.0);
    at_probe(n);
    const bool above = bound_is_above(n);
    if (width <= 1.0) return above ? n + 1.0 : n;
    (above ? lo : hi) = n;
  }
}

}  // namespace allele
