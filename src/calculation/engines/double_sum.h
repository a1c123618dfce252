// The double pass: the alternating sum of S(N) in double arithmetic, each
// term through its logarithm (so neither a coefficient nor a power leaves
// the double range), with a running bound on every error
// (docs/design.md, "The ladder", the double pass).
#pragma once

#include <cstdint>
#include <limits>
#include <optional>

#include "calculation/engines/level.h"

namespace allele::internal {

struct Estimate {
  double value;
  double error;  // |S - value| <= error
};

// What the pass learnt besides its estimate: the log of the largest term it
// met and how many terms it took; the precise sums choose their resolution
// and precision from these.
struct SumScan {
  std::optional<Estimate> estimate;  // none where a term's error is too wide
  double log_max_term = -std::numeric_limits<double>::infinity();
  std::int64_t terms = 0;
};

// S(N) = sum_i (-1)^(i+1) (t_i + v_i) in the probabilistic reading, m = k - 1,
// N >= k, stopping once the tail is below 2^-70 times the larger of `scale`
// and the first term.
[[nodiscard]] SumScan double_sum(double alpha, std::int64_t m, double n, double scale);

// S > t from an estimate, where its error leaves no doubt, with room for
// the roundings of the comparison itself.
[[nodiscard]] Verdict compare(const Estimate& estimate, const Level& level);

// Where the pass must be hopeless for deciding S > t, as its predicted
// error shows (lambda, the expected number of unseen alleles, from the
// bounds): a scan made up for the precise sums instead, with lambda for
// the log of the largest term and e^2 lambda terms. Nothing where the pass
// may decide.
[[nodiscard]] std::optional<SumScan> hopeless_for_doubles(double alpha, double m, double n,
                                                          double lambda, double t);

}  // namespace allele::internal
