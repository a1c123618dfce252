// The contour integral's settings and the evaluation that takes them. The
// calculation uses only the defaults (contour.h); the tests shrink them to
// show that the bounds catch too few nodes or too narrow a window, and
// compare the copies with and without fused multiply-adds.
#pragma once

#include <cstdint>

#include "calculation/engines/contour.h"

namespace allele::internal {

struct ContourSettings {
  // Nodes M of the rule, in standard deviations of the tilted distribution;
  // 0: as many as the neglected bits ask for (the aliasing falls like
  // e^(-M^2 / (2 sigma^2))).
  double nodes_per_sigma = 0.0;
  // The bits below the value the left-out nodes and the aliasing may
  // reach: the evaluation is refused where they would reach more.
  double neglected_bits = 72.0;
  // Evaluate this many nodes at most, whatever the bounds ask (0: as many
  // as they ask), and whether the bounds on the nodes left out and the
  // aliasing widen the enclosure.
  long node_limit = 0;
  bool bound_neglected = true;
};

// enclose_all_seen with these settings, by the copy without fused
// multiply-adds (fused false) or the one with them (false where this build
// or processor has none).
[[nodiscard]] bool enclose_all_seen_with(bool fused, double alpha, std::int64_t m, double n,
                                         AllSeenEnclosure& result,
                                         const ContourSettings& settings = {},
                                         ContourNodes* keep = nullptr);

}  // namespace allele::internal
