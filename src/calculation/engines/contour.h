// 1 - S(N) = N! [z^N] (e^(alpha z) - 1)^m (e^(r z) - 1), r = 1 - m alpha,
// from Cauchy's integral on the circle through the saddle point: a few tens
// of nodes of the trapezoid rule in double-double arithmetic, with rigorous
// bounds on the rounding, on the nodes left out and on the aliasing. Its
// cost does not grow with the cancellation that makes the alternating sum
// slow where many alleles are expected unseen (docs/design.md, "The contour
// integral").
#pragma once

#include <cstdint>
#include <optional>

#include "calculation/arithmetic/mpfr_values.h"
#include "calculation/engines/enclosure.h"

namespace allele::internal {

// 1 - S(N) lies in [low, high], both at 160 bits.
struct AllSeenEnclosure {
  AllSeenEnclosure() : low(160), high(160) {}
  Mpfr low, high;
  long nodes = 0;  // nodes evaluated
};

// Whether the evaluation applies: 0 < alpha, r = 1 - m alpha > 0,
// 1 <= m <= 2^31 and m + 1 <= N < 2^40, and contour_arithmetic_holds().
// It may still refuse, below.
[[nodiscard]] bool contour_applies(double alpha, std::int64_t m, double n);

// An enclosure of 1 - S(N) where the bounds allow one 2^-72 below the
// value; false where they do not (a window or aliasing the node count
// cannot push down far enough, or a node whose error grows too large).
[[nodiscard]] bool enclose_all_seen(double alpha, std::int64_t m, double n,
                                    AllSeenEnclosure& result);

// S = 1 - (1 - S) enclosed exactly from an enclosure of 1 - S with a
// positive upper end, at a precision that holds every bit from 1 down to
// the last of 1 - S; where 1 - S lies below 2^-1075 (so that S rounds to
// 1 and 1 - S to 0), from [0, 2^-1075] instead.
void enclose_miss(const AllSeenEnclosure& all_seen, std::optional<Enclosure>& s);

// Whether the double-double arithmetic of the copy enclose_all_seen takes
// keeps its contract in this build on this processor: checked once, at the
// first call (arithmetic/double_double.h, contract_holds). Where it does
// not, the contour integral is never used, and the sums answer instead.
[[nodiscard]] bool contour_arithmetic_holds();

// Whether this build and processor have the copy built with fused
// multiply-adds, which enclose_all_seen takes where it can: the two agree
// bit for bit.
[[nodiscard]] bool fused_contour_available();

}  // namespace allele::internal
