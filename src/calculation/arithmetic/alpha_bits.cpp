#include "calculation/arithmetic/alpha_bits.h"

#include <cmath>

namespace allele::internal {

namespace {

// The sign of 1 - m alpha, exactly: m alpha = product + remainder exactly
// (the fused multiply-add rounds once, and the remainder is representable).
int sign_of_rest(double alpha, std::int64_t m) {
  const double md = static_cast<double>(m);
  const double product = md * alpha;
  const double remainder = std::fma(md, alpha, -product);
  if (product != 1.0) return product < 1.0 ? 1 : -1;
  return remainder < 0.0 ? 1 : (remainder > 0.0 ? -1 : 0);
}

}  // namespace

int fraction_bits(double alpha) {
  int exponent = 0;
  (void)std::frexp(alpha, &exponent);
  return 53 - exponent;
}

bool within_unit_mass(double alpha, std::int64_t m) { return sign_of_rest(alpha, m) >= 0; }

bool below_unit_mass(double alpha, std::int64_t m) { return sign_of_rest(alpha, m) > 0; }

}  // namespace allele::internal
