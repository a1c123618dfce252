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
  Contour,     // 1 - S by the contour integral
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

// The contour integral is tried before the sums at N = k, and from this
// many expected unseen alleles (lambda) on; from kContourManyAlleles
// alleles on, from kContourFromUnseenMany. Below these the sums are as
// fast or faster; above, the alternating sum cancels about 2.9 bits per
// unseen allele and the precise sums slow down sharply, while the contour
// integral's cost stays flat (docs/performance.md, "The ladder's
// thresholds": both ways timed on the same probes and values).
inline constexpr double kContourFromUnseen = 16.0;
inline constexpr double kContourFromUnseenMany = 8.0;
inline constexpr std::int64_t kContourManyAlleles = 1000;

}  // namespace allele::internal
