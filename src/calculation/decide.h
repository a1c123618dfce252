// Deciding one probe: whether the exact S(N) lies above the error level,
// through a ladder of evaluations from the cheapest to the most precise,
// each used only where the ones before cannot decide (docs/design.md, "How
// a probe is decided").
#pragma once

#include <cstdint>
#include <memory>

#include "calculation/level.h"
#include "calculation/mpfr_sum.h"
#include "calculation/probe.h"
#include "calculation/wide_sum.h"

namespace allele::internal {

// The precise sums one search keeps from its last hard probe for the next,
// usually a few sizes away, which moves them there instead of computing
// every power again.
struct ProbeCache {
  std::unique_ptr<WideSum> wide;
  std::unique_ptr<MpfrSum> mpfr;
};

// S(N) > t for a whole N from 0 to 2^32, exactly: for one locus S(N) > e,
// for several the joint miss probability M(N) > e (level.h); a tie, and a
// NaN e, count as not above. alpha is finite, or the allele count is at
// most 2 (an infinite alpha then gives S = +infinity for N >= 2, its
// limit). NaN alpha counts as not above. A search passes its cache; a lone
// decision nullptr.
[[nodiscard]] ProbeDecision decide_probe(double alpha, std::int32_t allele_count, double n,
                                         const Level& level, ProbeCache* cache = nullptr);

// decide_probe's verdict alone; the second for one locus and the double e.
[[nodiscard]] bool loss_bound_exceeds(double alpha, std::int32_t allele_count, double n,
                                      const Level& level);
[[nodiscard]] bool loss_bound_exceeds(double alpha, std::int32_t allele_count, double n,
                                      double e);

}  // namespace allele::internal
