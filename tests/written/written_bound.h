// The loss bound in double arithmetic exactly as the textbook formula is
// written, term by term: the arithmetic the exact decisions replaced, kept
// as a reference for the tests and the benchmark, never for the product.
// It overflows (NaN) for k > 1030, cancels badly at low confidences and
// costs about k^2 / 4 + k N operations.
#pragma once

#include <cstdint>

namespace allele::written {

// S(N) evaluated term by term in the order of the formula: k - 1 terms,
// each with its own binomial_coefficient, pow(1 - i * alpha, N) and tail
// product.
[[nodiscard]] double loss_bound(double alpha, std::int32_t allele_count, double n);

// C(k - 1, i) as a product of rounded quotients, for 1 <= i <= k - 1; the
// result need not be a whole number (k = 20, i = 5 gives
// 11627.999999999998) and is +infinity for the middle i once k > 1030.
[[nodiscard]] double binomial_coefficient(std::int32_t k, std::int32_t i);

}  // namespace allele::written
