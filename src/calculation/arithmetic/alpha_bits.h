// Exact facts about an allele frequency alpha as the double it is: how
// many bits below the binary point it uses, and where (k - 1) alpha stands
// against 1, without rounding the product.
#pragma once

#include <cstdint>

namespace allele::internal {

// The bits below the binary point that a finite alpha uses: alpha times
// 2^fraction_bits(alpha) is a whole number below 2^53 (53 minus alpha's
// binary exponent; negative for |alpha| of 2^53 and more).
[[nodiscard]] int fraction_bits(double alpha);

// m alpha <= 1 exactly, for a finite alpha > 0 and m >= 1.
[[nodiscard]] bool within_unit_mass(double alpha, std::int64_t m);
// m alpha < 1 exactly: the common allele's frequency 1 - m alpha is
// positive.
[[nodiscard]] bool below_unit_mass(double alpha, std::int64_t m);

}  // namespace allele::internal
