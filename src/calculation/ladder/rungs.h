// The rungs of the one ladder that decides every probe and every reverse
// value, from the cheapest evaluation to the most precise, and the
// thresholds that choose between them, each stated once here with the
// measurement behind it (docs/design.md, "The ladder"; the figures are in
// docs/performance.md, "The ladder's thresholds").
#pragma once

#include <array>
#include <cstdint>

namespace allele::internal {

enum class Rung : std::uint8_t {
  ClosedForm,  // a region's closed form, or a level outside (0, 1)
  Bounds,      // the rigorous bounds from a few libm calls
  KeptSum,     // a search's kept sum, or a curve's carried sum, moved here
  DoublePass,  // the alternating sum in doubles with its error bound
  Contour,     // 1 - S by the contour integral (with two alleles and
               // alpha below 2^-900, by its series)
  WideSum,     // the all-positive sum in 128- and 192-bit numbers
  MpfrSum,     // the all-positive sum in MPFR, at rising precision
  Intervals,   // outside the probabilistic reading: directed rounding
};

// Every rung, in the order the ladder tries them.
inline constexpr std::array<Rung, 8> kRungs = {
    Rung::ClosedForm, Rung::Bounds,  Rung::KeptSum, Rung::DoublePass,
    Rung::Contour,    Rung::WideSum, Rung::MpfrSum, Rung::Intervals};

// "closed form", "bounds", ...: for the benchmark's and the tests' reports.
[[nodiscard]] const char* rung_name(Rung rung);

// The contour integral is tried before the precise sums at N = k, and
// where the bounds put 1 - S below e^-(the threshold): about as many alleles
// expected unseen, or, with alpha far below 1 / N, every rare allele
// likely unseen. There the alternating sum cancels at least as many bits
// as 1 - S is small and the sums slow down sharply, while the contour
// integral's cost stays flat, about 25 us (docs/performance.md, "The
// ladder's thresholds": both ways timed on the same probes and values).
// Below kContourManyAlleles alleles (fewer) and from it on (many):
// - a probe resolves only 16 bits beyond the level, and a search keeps its
//   sums for its next probes: the fresh sums were faster up to e^-32 with
//   fewer alleles (24 us against 30 us from e^-24), up to e^-16 with many
//   (36 us against 28 us from e^-16);
// - a value resolves 72 bits beyond itself: the sums were faster up to
//   e^-16 with fewer alleles (45 us against 24 us from e^-16) and up to
//   e^-4 with many (31 us against 25 us from e^-4).
inline constexpr std::int64_t kContourManyAlleles = 1000;
inline constexpr double kProbeContourFromRest = 32.0;
inline constexpr double kProbeContourFromRestMany = 16.0;
inline constexpr double kValueContourFromRest = 16.0;
inline constexpr double kValueContourFromRestMany = 4.0;

}  // namespace allele::internal
