// The rounding errors the double-arithmetic steps allow for.
#pragma once

namespace allele::internal {

// Unit roundoff of double arithmetic: one rounding errs by at most this,
// relatively.
inline constexpr double kUnit = 0x1p-53;

// Relative error allowed for each result of exp, log and log1p: 32 ulps,
// far above the 1 to 2 ulps glibc and musl document for them.
inline constexpr double kLibm = 64 * kUnit;

}  // namespace allele::internal
