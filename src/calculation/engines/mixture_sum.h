// S for n diploid individuals of a population with inbreeding coefficient
// F: the mixture over the number of independent gene copies they carry
// (docs/design.md, "Individuals"). Each individual carries, with
// probability F, two copies identical by descent (one draw) and otherwise
// two independent draws, so n individuals give D = 2n - B draws with
// B ~ Binomial(n, F), and for n >= 1
//   S_F(n) = sum_b C(n, b) F^b (1 - F)^(n - b) S(2n - b).
// S(D) is a sum of powers y^D and z^(D - 1), and the mean of y^(2n - B)
// is (y h(y))^n with h(y) = F + (1 - F) y, so
//   S_F(n) = sum_{i=1}^{m} (-1)^(i+1) C(m, i) [g(1 - i alpha)^n
//            + i alpha z_i^(n - 1) h(z_i)^n],  g(y) = y h(y),
// z_i = alpha (m + 1 - i), m = k - 1: the terms of S(N) with each power
// replaced by the individual's. This engine sums them in MPFR with
// directed rounding, every term bounded below and above.
#pragma once

#include <cstdint>

#include "calculation/engines/enclosure.h"

namespace allele::internal {

// F as the front ends give it: a number from 0 to 1, or a selfing rate s
// from 0 to 1 with F = s / (2 - s) exactly (never rounded to a double).
struct Inbreeding {
  double value;
  bool from_selfing;
};

// The grid of values S_F(n) takes, as grid_bits (enclosure.h) gives it
// for S(N): S_F(n) 2^(n (2a + f)) is whole when alpha 2^a and F 2^f are,
// so its values are multiples of 2^-bits, bits = max(1074, n (2a + f)).
// With F from a selfing rate strictly between 0 and 1, F is no dyadic
// number and no grid is known: infinity.
[[nodiscard]] double mixture_grid_bits(double alpha, double n, const Inbreeding& f);

// A cheap look at the sum in doubles, to aim a search and to choose the
// precision: the sum (NaN where its terms overflow, or cancel more than
// 40 of their bits, or do not fall within 2^16 terms), log2 of the largest
// term it saw, and how many terms it took until they fell below 2^-60 of
// the sum.
struct MixtureEstimate {
  double s;
  double log2_max_term;
  double terms;
};
[[nodiscard]] MixtureEstimate estimate_mixture(double alpha, std::int64_t m, double n,
                                               double f);

// S_F(n) in [low, high] for 0 < alpha, m >= 1, m alpha <= 1, n >= 1,
// summed at precision p until the terms left out are bounded by
// 2^log2_resolution (with the tail rule, tail_bound.h: each part of the
// terms is log-concave in i) or none are left. Where every operation was
// exact (a dyadic F, every term summed, p large enough) the enclosure is
// the single point S_F(n).
void enclose_mixture(double alpha, std::int64_t m, unsigned long n, const Inbreeding& f,
                     mpfr_prec_t p, double log2_resolution, Enclosure& s);

// The same sum in double-double arithmetic (arithmetic/double_double.h),
// several times faster: every value carries a bound on its relative error,
// from the operators' bound kOpError (a power of n products and squarings
// grows its base's error about n times), and the enclosure of S_F(n) holds
// the computed sum widened by those bounds, the additions' roundings and
// the tail. False, and nothing enclosed, where the arithmetic's contract
// does not hold here, where alpha, 1 - i alpha or the resolution is below
// 2^-900, a term above 2^900, or a power's error bound grows past 1/100:
// the MPFR sum takes those. (Powers and coefficients carry their own
// binary exponent; parts below 2^-950 count by their bound.)
[[nodiscard]] bool enclose_mixture_fast(double alpha, std::int64_t m, unsigned long n,
                                        const Inbreeding& f, double log2_resolution,
                                        Enclosure& s);

}  // namespace allele::internal
