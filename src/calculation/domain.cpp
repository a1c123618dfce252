/*
 * Sorts a probe (alpha, allele count, n) into the region that picks its evaluation, and answers
 * exact questions about alpha on which that choice and the later grid arguments rest.
 */
#include "calculation/domain.h"

#include <cmath>

#include "calculation/mpfr_values.h"

namespace allele::internal {

// The order matters: n = 0 must be caught before n <= k - 1, which it also meets, and infinite
// alpha before the unit mass test.
Region region_of(double alpha, std::int32_t allele_count, double n) {
  const std::int64_t k = allele_count;
  if (k <= 1) return Region::NoTerms;
  if (std::isnan(alpha)) return Region::UnknownAlpha;
  if (n == 0.0) return Region::EmptySample;
  if (n <= static_cast<double>(k - 1) || alpha == 0.0) return Region::CertainMiss;
  if (std::isinf(alpha)) return Region::InfiniteAlpha;
  if (alpha > 0.0 && within_unit_mass(alpha, k - 1)) return Region::Probabilistic;
  return Region::Outside;
}

namespace {

// The sign of 1 - m alpha, exactly.
int sign_of_rest(double alpha, std::int64_t m) {
  const double md = static_cast<double>(m);
  const double product = md * alpha;
  const double remainder = std::fma(md, alpha, -product);  // product + remainder is exact
  // Rounding is monotone, so a product other than 1 is already on the right side; at 1 the
  // remainder decides: alpha = 1.0/3, m = 3 leaves -2^-54, hence 1.
  if (product != 1.0) return product < 1.0 ? 1 : -1;
  return remainder < 0.0 ? 1 : (remainder > 0.0 ? -1 : 0);
}

}  // namespace

bool within_unit_mass(double alpha, std::int64_t m) { return sign_of_rest(alpha, m) >= 0; }

bool below_unit_mass(double alpha, std::int64_t m) { return sign_of_rest(alpha, m) > 0; }

bool bound_never_increases(double alpha, std::int32_t allele_count) {
  return allele_count >= 2 && alpha > 0.0 && std::isfinite(alpha) &&
         within_unit_mass(alpha, allele_count - 1);
}

bool one_plus_exceeds(double alpha, const Level& level) {
  Mpfr sum(kExactDoubleBits);
  mpfr_set_d(sum, alpha, MPFR_RNDN);
  mpfr_add_ui(sum, sum, 1, MPFR_RNDN);  // exact
  // An undecided comparison counts as not above.
  return level.exceeded_by(sum, kMaxExactBits).value_or(false);
}

int fraction_bits(double alpha) {
  int exponent = 0;
  (void)std::frexp(alpha, &exponent);
  // An upper bound, not the least: 0.5 gives 53; negative for alpha >= 2^53.
  return 53 - exponent;
}

}  // namespace allele::internal
