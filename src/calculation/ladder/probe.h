// What the ladder yields for one probe: whether S(N) is above the level,
// the rung that decided, and what that rung learnt about S(N) on the way,
// which the search aims its next probes with.
#pragma once

#include "calculation/ladder/rungs.h"

namespace allele::internal {

// An evaluation reports log S and log(1 - S) to aim by where it knows them
// to this relative accuracy.
inline constexpr double kAimAccuracy = 1e-2;

// S(N) > level (a tie counts as not above), decided by `rung`, with log
// S(N) and log(1 - S(N)) where that rung knows them to within log_error
// each (NaN otherwise), and the precision of the enclosure that settled it
// (0 where no enclosure did).
struct ProbeDecision {
  bool above;
  double log_s;
  double log_rest;
  double log_error;
  Rung rung;
  long bits = 0;
};

}  // namespace allele::internal
