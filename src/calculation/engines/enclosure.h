// Enclosures of S(N) in MPFR, which the contour integral, the wide, MPFR
// and interval sums all end in: deciding S > t by one, proving a tie,
// rounding one to the nearest doubles, and the precision that rises until
// one settles (docs/design.md, "Enclosures, ties and correct rounding").
#pragma once

#include <optional>

#include "calculation/answers.h"
#include "calculation/arithmetic/mpfr_values.h"
#include "calculation/engines/level.h"

namespace allele::internal {

// The last precision: a sum is tried at precisions p, 2p, 4p, ... up to
// the first one of this or more (so at most twice this). An entry that
// none of them settles is undecided (answers.h), never guessed.
inline constexpr mpfr_prec_t kMaxPrecisionBits = 65536;

// S(N) in [low, high], both at precision p + 64.
struct Enclosure {
  explicit Enclosure(mpfr_prec_t p) : low(p + 64), high(p + 64) {}
  Mpfr low, high;
};

// S > t by an enclosure of S(N): Above or NotAbove where it lies wholly on
// one side of t; where it holds t but is narrower than the grid of values
// S(N) can take, S itself decides (for one locus that proves S = e, a tie,
// which counts as NotAbove); otherwise Unknown.
[[nodiscard]] Verdict decide_enclosure(const Enclosure& s, const Level& level, double alpha,
                                       double n);

// The same, for a quantity whose values lie on the grid of multiples of
// 2^-bits (an infinite `bits`: no grid is known, and only a single-point
// enclosure settles a value on the level).
[[nodiscard]] Verdict decide_enclosure_on_grid(const Enclosure& s, const Level& level,
                                               double bits);

// The grid of the values S(N) takes: multiples of 2^-grid_bits(alpha, n).
[[nodiscard]] double grid_bits(double alpha, double n);

// M = 1 - (1 - min(S, 1))^L and 1 - M (for one locus min(S, 1) and 1 minus
// that), each the double nearest to its exact value (ties to even,
// subnormals included, a zero always +0), where the enclosure of S
// settles them: the ends of their enclosures round alike, or the enclosure
// of S is narrower than the grid of values S(N) can take (then S itself
// gives them). Nothing otherwise. Clamps the enclosure to [0, 1].
[[nodiscard]] std::optional<LossBoundValue> round_enclosure(Enclosure& s, double alpha, double n,
                                                            double loci = 1.0);

// The same, on the grid of multiples of 2^-bits (see
// decide_enclosure_on_grid).
[[nodiscard]] std::optional<LossBoundValue> round_enclosure_on_grid(Enclosure& s, double bits,
                                                                    double loci);

// The double nearest to x, a zero always +0: MPFR gives an exact zero the
// sign of its rounding direction (1 - 1 rounded down is -0).
[[nodiscard]] double nearest_double(mpfr_srcptr x);

// Runs attempt(p, log2_resolution), which gives an std::optional, at
// precision p, then at 2p with a resolution p bits finer, and so on, up to
// the first precision of kMaxPrecisionBits or more; the first value it
// gives, or nothing where none of them settles the entry.
template <typename Attempt>
[[nodiscard]] auto with_rising_precision(mpfr_prec_t p, double log2_resolution, Attempt attempt)
    -> decltype(attempt(p, log2_resolution)) {
  for (;; log2_resolution -= static_cast<double>(p), p *= 2) {
    if (auto result = attempt(p, log2_resolution)) return result;
    if (p >= kMaxPrecisionBits) return std::nullopt;
  }
}

}  // namespace allele::internal
