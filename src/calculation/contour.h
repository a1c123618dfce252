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

#include <optional>

#include "calculation/enclosure.h"
#include "calculation/mpfr_values.h"

namespace allele::internal {

// The settings of one evaluation; the defaults are what the calculation
// uses, the tests shrink them to show the bounds catch too few nodes.
struct ContourSettings {
  // Nodes M of the rule, in standard deviations of the tilted distribution;
  // 0: as many as the neglected bits ask for (the aliasing falls like
  // e^(-M^2 / (2 sigma^2))).
  double nodes_per_sigma = 0.0;
  // The bits below the value the left-out nodes and the aliasing may
  // reach: the evaluation is refused where they would reach more.
  double neglected_bits = 72.0;
  // For the tests only: evaluate this many nodes at most, whatever the
  // bounds ask (0: as many as they ask), and whether the bounds on the
  // nodes left out and the aliasing widen the enclosure.
  long node_limit = 0;
  bool bound_neglected = true;
};

// 1 - S(N) lies in [low, high], both at 160 bits.
struct AllSeenEnclosure {
  AllSeenEnclosure() : low(160), high(160) {}
  Mpfr low, high;
  long nodes = 0;  // nodes evaluated
};

// Whether the evaluation applies: 0 < alpha, r = 1 - m alpha > 0,
// 1 <= m <= 2^24 and m + 1 <= N < 2^40. (It may still refuse, below.)
[[nodiscard]] bool contour_applies(double alpha, std::int64_t m, double n);

// An enclosure of 1 - S(N) where the bounds allow one at the settings'
// resolution; nothing where they do not (a window that would need more
// than the node limit, or aliasing the node count cannot push down).
[[nodiscard]] bool enclose_all_seen(double alpha, std::int64_t m, double n,
                                    AllSeenEnclosure& result,
                                    const ContourSettings& settings = {});

// S = 1 - (1 - S) enclosed exactly from an enclosure of 1 - S with a
// positive upper end: at a precision that holds every bit from 1 down to
// the last of 1 - S.
void enclose_miss(const AllSeenEnclosure& all_seen, std::optional<Enclosure>& s);

// The evaluation without fused multiply-adds (fused false) or with them,
// where the build and the processor have them (false otherwise).
// enclose_all_seen takes the fused one where it can: the two agree bit for
// bit.
[[nodiscard]] bool fused_contour_available();
[[nodiscard]] bool enclose_all_seen_with(bool fused, double alpha, std::int64_t m, double n,
                                         AllSeenEnclosure& result,
                                         const ContourSettings& settings = {});

}  // namespace allele::internal
