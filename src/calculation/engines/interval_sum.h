// Interval arithmetic in MPFR, for S(N) outside the probabilistic reading
// (negative alpha, or allele counts allele_count never forms), where terms
// may have either sign and nothing bounds S: every term enclosed from
// below and above by directed rounding (docs/design.md, "Intervals").
#pragma once

#include <cstdint>

#include "calculation/engines/enclosure.h"

namespace allele::internal {

// Encloses S(N) for m = k - 1 >= 1, N >= 1 and a finite alpha at the
// given precision, every term. The coefficients are whole numbers and the
// bases 1 - i alpha and alpha (m + 1 - i) are exact, so the enclosure is
// rigorous at any precision and shrinks as the precision grows.
void enclose_by_intervals(double alpha, std::int64_t m, unsigned long n, mpfr_prec_t precision,
                          Enclosure& s);

// The first precision the ladder tries: enough for every decision the
// tests make, which the wider ones only confirm.
inline constexpr mpfr_prec_t kFirstIntervalBits = 256;

}  // namespace allele::internal
