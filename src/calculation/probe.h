// What deciding one probe yields: whether S(N) is above the error level,
// and what the evaluation that decided learnt about S(N) on the way, which
// the search aims its next probes with.
#pragma once

namespace allele::internal {

// An evaluation reports log S and log(1 - S) to aim by where it knows them
// to this relative accuracy.
inline constexpr double kAimAccuracy = 1e-2;

enum class Verdict { Above, NotAbove, Unknown };

// S(N) > error level (a tie counts as not above), with log S(N) and
// log(1 - S(N)) where the evaluation that decided knows them to within
// log_error each (NaN otherwise).
struct ProbeDecision {
  bool above;
  double log_s;
  double log_rest;
  double log_error;
};

}  // namespace allele::internal
