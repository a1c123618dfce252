// Rigorous bounds on S(N) in the probabilistic reading, from a few libm
// calls: they settle every probe that is not close to the error level
// (docs/design.md, "The ladder", rung 2).
#pragma once

namespace allele::internal {

// For 0 < alpha and (k - 1) alpha <= 1, S(N) with N >= 1 is the
// probability that N draws from k alleles (k - 1 of frequency alpha, one of
// frequency r = 1 - (k - 1) alpha) miss at least one of them. With
// q = (1 - alpha)^N and s = (k - 1) alpha, the union bound gives
//   S <= (k - 1) q + s^N,
// and since the events "allele j is seen" are negatively associated,
//   1 - S <= (1 - q)^(k - 1) (1 - s^N),
// which is at most both (1 - q)^(k - 1) and exp(-((k - 1) q + s^N)).
struct MissBounds {
  double upper;            // S <= upper
  double lower;            // S >= lower
  double expected_misses;  // 1 - S <= exp(-expected_misses); about lambda,
                           // the expected number of alleles left unseen
  double log_rest_upper;   // log(1 - S) <= log_rest_upper, the smaller of
                           // -expected_misses and (k - 1) log(1 - q)
  double rest_upper;       // 1 - S <= rest_upper, its exp rounded up
  double log_upper;        // log S <= log_upper
};

// m = k - 1 as a double, n >= 1.
[[nodiscard]] MissBounds miss_bounds(double alpha, double m, double n);

}  // namespace allele::internal
