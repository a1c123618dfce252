// Enclosures of a profile locus's miss probability S(N) = P(some required
// allele unseen in N draws), from the inclusion-exclusion sum over sets of
// required alleles, grouped by equal frequency and pruned where a branch's
// whole contribution is provably small (docs/design.md, "Known allele
// frequencies").
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "calculation/arithmetic/mpfr_values.h"

namespace allele::internal {

// Alleles of one frequency: numerator / the locus's denominator, `count`
// of them.
struct FrequencyGroup {
  double numerator;
  std::int64_t count;
};

// A locus ready to evaluate: its required alleles grouped, rarest first.
// For counts the numerators are whole counts and the denominator their
// locus's total; for frequencies the numerators are the doubles and the
// denominator 1. Either way every sum of numerators is exact at
// kExactDoubleBits.
struct PreparedLocus {
  std::vector<FrequencyGroup> groups;
  double denominator = 1.0;
  std::int64_t required = 0;  // required alleles, sum of the groups' counts
  // Each group's log_unseen_once, kept (empty: computed where needed).
  std::vector<double> log_unseen_once;
};

// log(1 - p) for p = numerator / denominator, in double, within 2^-45
// relatively; -inf for p = 1.
[[nodiscard]] double log_unseen_once(double numerator, double denominator);

// Bounds on S(N) in double, rigorous: S lies in [low, high]. From the union
// bound above, S <= sum_i (1 - p_i)^N, and below from the negative
// association of the multinomial counts, P(all seen) <= prod_i (1 - (1 -
// p_i)^N), and for up to 8 groups also from the second Bonferroni bound,
// S >= sum_i (1 - p_i)^N - sum_(i < j) (1 - p_i - p_j)^N. Also each group's
// upper bound on (1 - p)^N, which the pruning uses.
// The same in base-2 logarithms, which reach below the doubles: S lies in
// [2^log2_low, 2^log2_high] (the rarest allele's chance to stay unseen
// below, the union bound above), and each group's (1 - p)^N is at most
// 2^log2_unseen_high.
struct QuickBounds {
  double low = 0.0, high = 1.0;
  // The union bound before it is clamped to 1: the expected number of
  // required alleles unseen, rounded up.
  double expected_unseen = 0.0;
  double log2_low = 0.0, log2_high = 0.0;
  std::vector<double> log2_unseen_high;  // per group
};
[[nodiscard]] QuickBounds quick_bounds(const PreparedLocus& locus, double n);

// S(N) in [low, high] at precision p, from the grouped inclusion-exclusion
// sum with every term rounded outwards; branches whose terms sum to at
// most 2^log2_prune_below in absolute value (bounded by the union bound on
// their sets) are left out and their bound added to the width. Nothing
// where more than `term_budget` terms would be evaluated.
// Both S and 1 - S are enclosed, each at precision p, so that a tiny
// 1 - S keeps its digits where the series gives it.
struct LocusEnclosure {
  explicit LocusEnclosure(mpfr_prec_t p) : low(p), high(p), seen_low(p), seen_high(p) {}
  Mpfr low, high;            // S
  Mpfr seen_low, seen_high;  // 1 - S
  long terms = 0;
};
[[nodiscard]] bool enclose_locus_miss(const PreparedLocus& locus, double n,
                                      const QuickBounds& bounds, double log2_prune_below,
                                      long term_budget, LocusEnclosure& result);

// About how many terms enclose_locus_miss would evaluate: the groups'
// choices (a_j alleles of group j) whose bound C(m_j, a_j) x_j^a_j, taken
// together, is above 2^log2_prune_below, counted up to `most` (then
// `most` + 1). Cheap: no power is computed.
[[nodiscard]] long count_terms(const PreparedLocus& locus, const QuickBounds& bounds,
                               double log2_prune_below, long most);

// 1 - S(N) = N! [z^N] e^(q z) prod_i (e^(p_i z) - 1) from the power series,
// whose coefficients are all nonnegative, at precision p rounded outwards:
// no cancellation, so it suits small N with many alleles expected unseen,
// where the sum above cancels. Nothing where it would take more than
// `operation_budget` multiplications.
[[nodiscard]] bool enclose_locus_all_seen_series(const PreparedLocus& locus, double n,
                                                 double operation_budget,
                                                 LocusEnclosure& result);

}  // namespace allele::internal
