// The one ladder that settles both questions asked of S(N): whether it lies
// above a level (a probe of the search) and the doubles nearest to the miss
// probability and the confidence (a reverse value). Each rung is tried only
// where the ones before cannot settle the entry, in the order of rungs.h;
// the answer never depends on which rung settles it, only the cost does
// (docs/design.md, "The ladder").
#pragma once

#include <cstdint>
#include <memory>

#include "calculation/answers.h"
#include "calculation/engines/level.h"
#include "calculation/ladder/probe.h"
#include "calculation/ladder/rungs.h"

namespace allele::internal {

// The precise sums one search keeps from a hard probe for its next, or one
// curve carries from size to size: moved there by a few products instead
// of computed afresh. Only the ladder looks inside.
class KeptSums {
 public:
  KeptSums();
  ~KeptSums();
  KeptSums(KeptSums&&) noexcept;
  KeptSums& operator=(KeptSums&&) noexcept;
  KeptSums(const KeptSums&) = delete;
  KeptSums& operator=(const KeptSums&) = delete;

  struct Sums;
  [[nodiscard]] Sums& sums() { return *sums_; }

 private:
  std::unique_ptr<Sums> sums_;
};

// S(N) > t for a whole N from 0 to 2^32, exactly: for one locus S(N) > e,
// for several the joint miss probability M(N) > e (level.h); a tie, and a
// NaN e, count as not above. alpha is finite, or the allele count is at
// most 2 (an infinite alpha then gives S = +infinity for N >= 2, its
// limit). NaN alpha counts as not above. A search passes its kept sums; a
// lone decision nullptr. Throws UndecidedError where no rung settles it.
[[nodiscard]] ProbeDecision decide_probe(double alpha, std::int32_t allele_count, double n,
                                         const Level& level, KeptSums* kept = nullptr);

// decide_probe's verdict alone; the second for one locus and the double e.
[[nodiscard]] bool loss_bound_exceeds(double alpha, std::int32_t allele_count, double n,
                                      const Level& level);
[[nodiscard]] bool loss_bound_exceeds(double alpha, std::int32_t allele_count, double n,
                                      double e);

// A reverse value, the rung that settled it, and the precision of the
// enclosure that did (0 where none did).
struct ValueOutcome {
  LossBoundValue value;
  Rung rung;
  long bits = 0;
};

// loss_bound_value (sample_size.h) with the rung; a curve passes the sums
// it carries. Throws UndecidedError where no rung settles it.
[[nodiscard]] ValueOutcome value_at(double alpha, std::int32_t allele_count, double n,
                                    double loci, KeptSums* kept = nullptr);

}  // namespace allele::internal
