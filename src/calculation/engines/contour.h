// 1 - S(N) = N! [z^N] (e^(alpha z) - 1)^m (e^(r z) - 1), r = 1 - m alpha,
// from Cauchy's integral on the circle through the saddle point: a few tens
// of nodes of the trapezoid rule in double-double arithmetic, with rigorous
// bounds on the rounding, on the nodes left out and on the aliasing. Its
// cost does not grow with the cancellation that makes the alternating sum
// slow where many alleles are expected unseen (docs/design.md, "The contour
// integral").
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "calculation/arithmetic/mpfr_values.h"
#include "calculation/engines/enclosure.h"

namespace allele::internal {

// 1 - S(N) lies in [low, high], both at 160 bits.
struct AllSeenEnclosure {
  AllSeenEnclosure() : low(160), high(160) {}
  Mpfr low, high;
  long nodes = 0;  // nodes evaluated
};

// Whether the evaluation applies: 2^-900 <= alpha, r = 1 - m alpha > 0,
// 1 <= m <= 2^31 and m + 1 <= N < 2^40, and contour_arithmetic_holds().
// It may still refuse, below.
[[nodiscard]] bool contour_applies(double alpha, std::int64_t m, double n);

// The nodes of one evaluation, kept so that sizes near it are evaluated
// from them without the nodes' elementary functions again (a search's next
// probes, a curve's next sizes): the integrand at each node of a circle
// does not depend on N, only its phase does.
class ContourNodes {
 public:
  ContourNodes();
  ~ContourNodes();
  ContourNodes(ContourNodes&&) noexcept;
  ContourNodes& operator=(ContourNodes&&) noexcept;
  ContourNodes(const ContourNodes&) = delete;
  ContourNodes& operator=(const ContourNodes&) = delete;

  // Plain data, so that either copy of the evaluation reads it.
  struct Node {
    double re_hi, re_lo, im_hi, im_lo;  // the node's value
    double error;                       // bound on each part's error
  };
  struct Kept {
    double alpha = 0.0;
    std::int64_t m = 0;
    double n = 0.0;      // the size the circle was made for
    double reach = 0.0;  // sizes this far from it share it
    double r = 0.0, log_rho = 0.0, rho = 0.0, a_hi = 0.0, a_lo = 0.0, spread = 0.0;
    double nodes = 0.0;  // M
    long last = 0;       // nodes 1 .. last evaluated
    double tail = 0.0;   // the window's majorant beyond them
    double base_a_hi = 0.0, base_a_lo = 0.0, base_a_error = 0.0;
    double base_b_hi = 0.0, base_b_lo = 0.0, base_b_error = 0.0;
    double dropped = 0.0;  // nodes counted as 0: bound on their sum
    std::vector<Node> values;
  };
  std::unique_ptr<Kept> kept;
};

// An enclosure of 1 - S(N) where the bounds allow one 2^-72 below the
// value; false where they do not (a window or aliasing the node count
// cannot push down far enough, or a node whose error grows too large).
// With `keep`, the nodes are taken from it where it holds a circle near N,
// else made afresh and kept there.
[[nodiscard]] bool enclose_all_seen(double alpha, std::int64_t m, double n,
                                    AllSeenEnclosure& result, ContourNodes* keep = nullptr);

// 1 - S(N) for two alleles with 0 < alpha < 2^-900 (where the contour
// integral does not apply) and 2 <= N < 2^40: S = (1 - alpha)^N + alpha^N,
// so 1 - S = N alpha - C(N, 2) alpha^2 + ... - alpha^N, an alternating
// series whose terms fall by (N - j) alpha / (j + 1) <= 2^-860 each: it
// lies in [N alpha (1 - N alpha) - alpha^2, N alpha], computed exactly.
// False outside those bounds.
[[nodiscard]] bool enclose_all_seen_tiny_alpha(double alpha, std::int64_t m, double n,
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
