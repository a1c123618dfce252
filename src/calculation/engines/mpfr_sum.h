// The precise sum in MPFR: the terms of S(N) in the probabilistic reading,
// every one positive, each once correctly rounded at the precision its
// size calls for, with a running bound on every rounding
// (docs/design.md, "The MPFR sum").
#pragma once

#include <cstdint>
#include <deque>

#include "calculation/arithmetic/binomial.h"
#include "calculation/engines/enclosure.h"
#include "calculation/arithmetic/mpfr_values.h"

namespace allele::internal {

// Enough bits that the roundings of `terms` terms up to 2^log2_max_term
// stay below 2^log2_resolution: a multiple of 64 from 64 to
// kMaxPrecisionBits.
[[nodiscard]] mpfr_prec_t precision_for(double log2_max_term, double log2_resolution,
                                        std::int64_t terms);

// The terms of S(N) for 0 < alpha, (k - 1) alpha <= 1, N >= k, each held as
// C(m, i), (1 - i alpha)^N and (alpha (m + 1 - i))^(N - 1) at the precision
// its size calls for: enough to resolve 2^log2_resolution with 12 bits to
// spare, from 64 bits up to the sum's precision p. The sum moves from one
// sample size to another by multiplying each power by its base (or a
// power of it), so nearby sizes share the powers.
//
// Error, after s steps either way: each power is within (1 + u_i)^(s + 1)
// of its value (u_i = 2^-p_i), and a term t_i + v_i, at most four
// correctly rounded operations further, within (s + 5) u_i (1 + 2^-10) of
// its computed value; each of the `added` additions into the sum errs by
// at most 2^-p times a partial sum, at most the computed magnitude; the
// tail after a cut is bounded by the tail rule. So
//   |S - value| <= (s + 5) 1.001 sum_i u_i |T_i| + (added + 1) 2^-p magnitude
//                  + tail,
// where a term no operation of which rounded (MPFR says so) counts 0 in the
// first sum, and additions none of which rounded count 0 in the second: an
// exact sum (a dyadic alpha and a small N) gives an exact enclosure, which
// settles ties at once.
class MpfrSum {
 public:
  MpfrSum(double alpha, std::int64_t m, unsigned long n, mpfr_prec_t p, double log2_resolution);

  [[nodiscard]] unsigned long n() const { return n_; }
  [[nodiscard]] mpfr_prec_t precision() const { return p_; }

  // Moves to sample size n (at least k): a few sizes one product or
  // quotient at a time, more by the base to the power of the distance,
  // which rounds twice, so counts as two steps.
  void move_to(unsigned long n);

  // Encloses S(n()) (an enclosure of precision at least p), and drops the
  // terms the cut no longer needs.
  void enclose(Enclosure& s);

  // After enclose(): log2 of the sum of the terms' sizes, and their number.
  [[nodiscard]] double magnitude_log2() const { return magnitude_log2_; }
  [[nodiscard]] long terms_used() const { return terms_used_; }

 private:
  struct Term {
    Term(mpfr_prec_t precision, mpfr_prec_t base_precision)
        : coefficient(precision), power_t(precision), power_v(precision), base(base_precision),
          w(128), x(128) {}
    Mpfr coefficient, power_t, power_v;
    Mpfr base, w, x;    // 1 - i alpha, alpha (m + 1 - i) and i alpha, exact
    bool exact = true;  // no operation behind the three values above rounded
  };

  void step_up();
  void step_down();
  void append();  // term i = terms_.size() + 1, at n()

  double alpha_;
  std::int64_t m_;
  unsigned long n_;
  mpfr_prec_t p_;
  double log2_resolution_;
  long steps_ = 0;
  double magnitude_log2_ = 0.0;
  long terms_used_ = 0;
  Mpfr a_;
  BinomialRow coefficient_;
  std::deque<Term> terms_;
};

}  // namespace allele::internal
