// The calculation: how many genotypes to sample so that every allele of
// frequency at least alpha is seen with a given confidence, and the reverse
// question, how likely a sample of N genotypes is to miss such an allele.
//
// S(N), the loss bound, is the real number the textbook formula gives for
// the double alpha taken exactly, k alleles and a sample of N:
//   S(N) = sum_{i=1}^{k-1} (-1)^(i+1) C(k-1, i) [(1 - i alpha)^N
//                                               + i alpha (alpha (k - i))^(N-1)],
// the last power counting as 1 when N is 0. Over L independent loci, each
// with that bound, the chance that a sample misses an allele at some locus
// is M(N) = 1 - (1 - min(S(N), 1))^L (loci, a whole number from 1 to 1e9;
// with one locus every function below compares and gives S(N) itself).
// Every decision and value below follows these real numbers, never a
// rounded evaluation of the formula.
//
// The allele count k may be any count: trunc(1 / alpha) (allele_count's
// uniform model) and 2 (biallelic) are two choices, and so is any k from 2
// to trunc(1 / alpha), k - 1 alleles of frequency alpha and one common
// allele with the rest (docs/design.md, "Many loci and chosen counts").
//
// Every function is pure: no input, no output, no state kept between calls.
// Each answer is exact; where the calculation cannot settle an entry at
// the last precision it tries, it throws UndecidedError (answers.h) instead
// of guessing: no entry is known to get there (docs/design.md, "The last
// precision"). Nothing else throws. The one class, LossBoundCurve, keeps
// work that speeds up its later calls, never anything that changes a
// value.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "calculation/answers.h"

namespace allele {

enum class MarkerModel { Uniform, Biallelic };

// The largest sample size the dialogue searches; larger needs are reported
// as this value.
inline constexpr double kSearchLimit = 100000.0;

struct SampleSizes {
  double sample_size;      // N, a whole number from 0 to the limit
  double hwe_sample_size;  // trunc(N / 2) + 1
};

// The dialogue's calculation for one entry: error_level = 1 - confidence
// (one rounded subtraction), k = allele_count(alpha, model), then
// N = minimal_sample_size(alpha, error_level, k) and hwe_sample_size(N).
// Accepts every double: NaN, infinities and values outside (0, 1) go
// through the same steps (a NaN error level counts every probe as not
// above, so gives 0 and 1). The result is a whole N from 0 to 100000 and
// trunc(N / 2) + 1.
[[nodiscard]] SampleSizes calculate_sample_sizes(double alpha, double confidence,
                                                 MarkerModel model);

// The number k of alleles assumed. Uniform: trunc(1 / alpha), the quotient
// rounded to a double first; a quotient of 2^31 or more (alpha 0, or a
// positive alpha up to 1/2^31) gives 2147483647, one of -2^31 or less (-0,
// or a negative alpha of magnitude up to 1/2^31) gives -2147483648, and a
// NaN quotient gives 0. Every alpha above 0.5 gives 1, a negative alpha
// such as -0.2 gives -5. Biallelic: 2 for every alpha, NaN included.
[[nodiscard]] std::int32_t allele_count(double alpha, MarkerModel model);

// The result of bisection over 0..limit: `limit` when the bound is above
// at every size probed (the true need may be larger). Each probe compares
// the exact real S(N) (for several loci M(N)) with the double error_level
// as given (the caller's 1 - confidence, already rounded); a tie counts as
// not above. Where 0 < alpha and (k - 1) alpha <= 1 and
// 0 < error_level < 1, S(N) and M(N) never increase with N, so that result
// is the smallest N from 0 to `limit` whose bound is not above
// error_level, whichever sizes are probed: there the search aims its
// probes at the crossing (how many it takes is measured in
// docs/performance.md); elsewhere it bisects (17 or 18 probes for the
// limit 100000, about log2(limit) for another). `limit` is a whole number
// from 1 to 1e9, and the search always ends. Any alpha and error_level are
// accepted: NaN error_level counts as not above at every probe (result 0);
// error_level above every bound gives 0 (for several loci, every
// error_level of 1 or more); k of 1 or less gives S = 0.
[[nodiscard]] double minimal_sample_size(double alpha, double error_level,
                                         std::int32_t allele_count,
                                         double limit = kSearchLimit, double loci = 1.0);

// Whether the exact bound at the whole number n (0 to 1e9) is not above
// error_level (a tie counts as not above): one probe of the search above,
// decided as it decides them. A result of minimal_sample_size equal to its
// limit is the true need where this holds at the limit; otherwise the true
// need is larger.
[[nodiscard]] bool bound_not_above(double alpha, double error_level, std::int32_t allele_count,
                                   double n, double loci = 1.0);

// trunc(n / 2) + 1 for a whole n; 0 gives 1, 117 gives 59.
[[nodiscard]] double hwe_sample_size(double n);

// The reverse question at one sample size: miss_probability is
// min(S(N), 1) and confidence is 1 minus that (for several loci M(N) and
// (1 - min(S(N), 1))^L), each computed from the exact value (the
// confidence is not 1 minus a rounded miss probability, so a confidence of
// 1e-19 keeps its digits), each the double nearest to its exact value,
// ties to even, subnormals included, so a value below 2^-1075 is 0 (the
// exact S clamped to [0, 1] where it leaves it, outside the probabilistic
// reading: a negative alpha, or a count allele_count never forms).
// S(N) for a whole n from 0 to 1e9 and any allele count. k of 1 or less
// gives {0, 1}; N below k (no sample that small shows every allele), alpha
// 0 or an infinite alpha give {1, 0}; a NaN alpha with k of 2 or more gives
// NaN in both fields. Where S exceeds 1 (a negative alpha) the miss
// probability is 1; where it is negative, 0.
[[nodiscard]] LossBoundValue loss_bound_value(double alpha, std::int32_t allele_count, double n,
                                              double loci = 1.0);

// loss_bound_value for one alpha, allele count and number of loci at sizes
// asked one at a time (whole numbers from 0 to 1e9, in any order), with the same values.
// A size larger than the one asked before shares its work: the powers
// behind one size are carried to the next by one product each, so a curve
// asked in increasing order costs far less than its points one by one. The
// object keeps only that work; it is movable, not copyable.
class LossBoundCurve {
 public:
  LossBoundCurve(double alpha, std::int32_t allele_count, double loci = 1.0);
  ~LossBoundCurve();
  LossBoundCurve(LossBoundCurve&&) noexcept;
  LossBoundCurve& operator=(LossBoundCurve&&) noexcept;
  LossBoundCurve(const LossBoundCurve&) = delete;
  LossBoundCurve& operator=(const LossBoundCurve&) = delete;

  [[nodiscard]] LossBoundValue value(double n);

 private:
  struct Carried;
  double alpha_;
  std::int32_t allele_count_;
  double loci_;
  std::unique_ptr<Carried> carried_;
};

// A population's mating system: how many gene copies an individual
// carries, and for diploids how many of them are identical by descent
// (docs/design.md, "Individuals"). An individual of ploidy x under random
// mating carries x independent copies, so n individuals are x n draws. A
// diploid with inbreeding coefficient F carries, with probability F, two
// copies identical by descent (one draw) and otherwise two independent
// draws, so n individuals are 2n - B draws, B ~ Binomial(n, F), and
//   S_F(n) = sum_b C(n, b) F^b (1 - F)^(n - b) S(2n - b)   (n >= 1),
// S_F(0) = S(0). F = 0 is S(2n), F = 1 is S(n): each genotype one draw.
// Over L loci, as for gene copies, M = 1 - (1 - min(S_F, 1))^L (the loci
// taken as independent, which inbreeding makes approximate).
struct MatingSystem {
  int ploidy = 2;           // a whole number from 1 to 16
  double inbreeding = 0.0;  // F, from 0 to 1; read only for ploidy 2
  // F given as a selfing rate s from 0 to 1 instead (inbreeding is then
  // not read): the equilibrium F = s / (2 - s), exactly, never rounded.
  bool from_selfing = false;
  double selfing = 0.0;
};

// The double nearest to the mating system's F (0 for a ploidy other than 2).
[[nodiscard]] double inbreeding_coefficient(const MatingSystem& mating);

// The gene copies that n individuals carry at most: ploidy times n. The
// functions below take n with that product at most kMaxGeneCopies.
inline constexpr double kMaxGeneCopies = 4294967295.0;

// minimal_sample_size for individuals: the smallest whole n from 0 to
// `limit` whose exact bound (S_F(n), or S(x n); for several loci the
// joint M) is not above error_level, a tie counting as not above, or
// `limit` when there is none. For the entries of the front ends (0 <
// alpha, (k - 1) alpha <= 1, 0 < error_level) the bound never increases
// with n. `limit` is a whole number from 1 with ploidy times limit at most
// kMaxGeneCopies. Under random mating the result is ceil(N / x) for the
// number N of gene copies minimal_sample_size finds up to x limit: for
// diploids ceil(N / 2), one less than hwe_sample_size(N) where N is even.
// An F strictly between 0 and 1 is read for alpha and k in that region
// only; elsewhere the answer is random mating's.
[[nodiscard]] double minimal_individuals(double alpha, double error_level,
                                         std::int32_t allele_count, const MatingSystem& mating,
                                         double limit = kSearchLimit, double loci = 1.0);

// One probe of that search at the whole number n (bound_not_above for
// individuals).
[[nodiscard]] bool individuals_bound_not_above(double alpha, double error_level,
                                               std::int32_t allele_count,
                                               const MatingSystem& mating, double n,
                                               double loci = 1.0);

// loss_bound_value for n individuals: min(S_F(n), 1) (or S(x n)) and 1
// minus it, for several loci M and 1 - M, each the double nearest to its
// exact value, as loss_bound_value gives them for gene copies.
[[nodiscard]] LossBoundValue individuals_loss_value(double alpha, std::int32_t allele_count,
                                                    const MatingSystem& mating, double n,
                                                    double loci = 1.0);

// individuals_loss_value for one alpha, allele count, mating system and
// number of loci at numbers of individuals asked one at a time, with the
// same values. Where n individuals are a fixed number of gene copies
// (random mating, or F = 0 or 1), rising numbers share their work as
// LossBoundCurve's sizes do; a mixture is asked point by point. Movable,
// not copyable.
class IndividualsCurve {
 public:
  IndividualsCurve(double alpha, std::int32_t allele_count, const MatingSystem& mating,
                   double loci = 1.0);

  [[nodiscard]] LossBoundValue value(double n);
  [[nodiscard]] const MatingSystem& mating() const { return mating_; }

 private:
  double alpha_;
  std::int32_t allele_count_;
  MatingSystem mating_;
  double loci_;
  double copies_per_individual_;  // 0 for a mixture
  LossBoundCurve copies_;
};

// Known allele frequencies (docs/design.md, "Known allele frequencies").
// A locus as a pilot sample gives it: every allele's count (whole numbers
// from 1, their total at most 2^53), or every allele's frequency (doubles
// in (0, 1] whose exact sum is at most 1; the rest of the mass, if any,
// belongs to alleles not listed).
struct ProfileLocus {
  std::vector<double> values;
};

// A panel: its loci, whether their values are counts or frequencies, and
// the threshold alpha: the required alleles are those of frequency at
// least alpha (for counts c / total >= alpha, compared exactly), every
// listed allele where alpha is 0. The others still take their share of
// the draws. At one locus with required frequencies p_1 .. p_k,
//   S(N) = 1 - sum over sets A of the required alleles of
//          (-1)^|A| (1 - p_A)^N,
// the chance that N draws miss a required allele; over the panel's loci,
// taken as independent, M(N) = 1 - prod over loci of (1 - S_locus(N)).
struct Profile {
  std::vector<ProfileLocus> loci;
  bool counts = true;
  double threshold = 0.0;
};

// The exact sum of frequencies (doubles): the double nearest to it, and
// whether it exceeds 1 (the comparison made exactly).
struct FrequencySum {
  double nearest;
  bool above_one;
};
[[nodiscard]] FrequencySum frequency_sum(const std::vector<double>& frequencies);

// A profile made ready once for the questions below, each exact as for
// the textbook bound: the smallest N from 0 to the limit with M(N) not
// above the error level (a tie counts as not above; `limit` when there is
// none), one probe of that search, and M(N) and 1 - M(N) at a whole N
// from 0 to kMaxGeneCopies, each the double nearest to its exact value. A
// NaN error level counts as not above everywhere. M never increases with
// N. Where no required allele is listed M is 0; where some locus has more
// required alleles than N, M is 1. The profile must hold what the struct
// above says (the query layer refuses everything else); it is copied.
class ProfilePlan {
 public:
  explicit ProfilePlan(const Profile& profile);
  ~ProfilePlan();
  ProfilePlan(ProfilePlan&&) noexcept;
  ProfilePlan& operator=(ProfilePlan&&) noexcept;
  ProfilePlan(const ProfilePlan&) = delete;
  ProfilePlan& operator=(const ProfilePlan&) = delete;

  // Required alleles over all loci, and the loci.
  [[nodiscard]] std::int64_t required_alleles() const;
  [[nodiscard]] double loci() const;

  [[nodiscard]] double minimal_sample_size(double error_level, double limit = kSearchLimit) const;
  [[nodiscard]] bool bound_not_above(double error_level, double n) const;
  [[nodiscard]] LossBoundValue loss_value(double n) const;

 private:
  struct Prepared;
  std::unique_ptr<Prepared> prepared_;
};

// Whether this build, on this processor, keeps the floating-point contract
// the fastest exact evaluation relies on: every product and sum rounded
// alone, as written, and a fused multiply-add only where one is asked for.
// Checked once, at the first call or use, against exact results. Where it
// does not hold, that evaluation is never used, and the other ways give
// the same answers, more slowly (docs/design.md, "Double-double
// arithmetic").
[[nodiscard]] bool floating_point_contract_holds();

// LossBoundCurve's values at each of sample_sizes in turn.
[[nodiscard]] std::vector<LossBoundValue> loss_bound_values(
    double alpha, std::int32_t allele_count, const std::vector<double>& sample_sizes,
    double loci = 1.0);

}  // namespace allele
