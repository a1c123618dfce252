// The precise sum in 128- and 192-bit numbers (wide_number.h): the terms of
// S(N) in the probabilistic reading at a fraction of MPFR's cost, where
// their roughly N 2^-125 and N 2^-187 relative errors are small enough
// (docs/design.md, "The wide sum").
#pragma once

#include <cstdint>
#include <vector>

#include "calculation/arithmetic/binomial.h"
#include "calculation/engines/enclosure.h"
#include "calculation/arithmetic/wide_number.h"

namespace allele::internal {

// Whether a sum wanting resolution 2^log2_resolution is worth trying in
// WideSum: alpha's bases fit, its roundings (about N 2^-187 of the largest
// term, 2^log2_max_term, for each of `terms` terms) fall below the
// resolution, and everything stays inside the range of its error bound's
// doubles.
[[nodiscard]] bool wide_serves(double alpha, double log2_max_term, double log2_resolution,
                               double n, std::int64_t terms);

// The terms are held at an anchor size n() and multiplied by their bases'
// powers to the distance for a larger size; move_anchor() moves them all.
// A term keeps 128 bits (half the products) where its size leaves 16 bits
// between its error and the resolution it was appended for, else 192.
class WideSum {
 public:
  // 0 < alpha with m alpha <= 1, whose bases fit (wide_serves), anchored
  // at n >= m + 1; it will be asked for sizes up to max_move above n.
  WideSum(double alpha, std::int64_t m, unsigned long n, double max_move);

  [[nodiscard]] unsigned long n() const { return n_; }

  // Room for about this many terms, so that appending does not move them.
  void reserve(std::int64_t terms);

  // Moves every term to the size `to`, at least n().
  void move_anchor(unsigned long to);

  // Encloses S(size), size >= n() (an enclosure of precision at least 192),
  // summing until the tail is below 2^(log2_resolution + coarser_bits - 8)
  // (terms appended get 128 or 192 bits by log2_resolution); false where a
  // term is too large for the error bound's doubles (2^1000), or a part's
  // sum below 2^-(2^20). With P and Q the computed sums of the odd and even
  // terms T_i, each term within (1 - u)^c_i below its value (its count), as
  // are the sums after their `adds` additions:
  //   S - (P - Q) in [-1.01 (sum_even c_i u T_i + adds u Q) - tail,
  //                    1.01 (sum_odd c_i u T_i + adds u P) + tail].
  [[nodiscard]] bool enclose(unsigned long size, double log2_resolution, Enclosure& s,
                             double coarser_bits = 0.0);

 private:
  struct Term {
    WidePower t;   // C(m, i) (1 - i alpha)^n
    WidePower v;   // C(m, i) i alpha (alpha (m + 1 - i))^(n - 1)
    Wide base;     // 1 - i alpha, exact
    Wide w;        // alpha (m + 1 - i), exact
    bool short_t;  // t to 128 bits (wide_mul_short)
    bool short_v;  // v to 128 bits
  };

  [[nodiscard]] WidePower coefficient();
  [[nodiscard]] std::array<WidePower, 2> powered(const std::array<WidePower, 2>& factors,
                                                 const std::array<Wide, 2>& bases,
                                                 bool short_product) const;
  void append(double log2_resolution);  // term i = terms_.size() + 1, at n()

  std::int64_t m_;
  unsigned long n_;
  std::uint64_t a_ = 0;  // alpha = a_ 2^scale_, exactly
  int scale_ = 0;
  BinomialRow coefficient_;  // C(m, terms_.size())
  double log2_moved_size_;   // log2 of the largest size it serves
  Mpz scratch_;
  std::vector<Term> terms_;
};

}  // namespace allele::internal
