// The reverse question: min(S(N), 1) and 1 minus that (for several loci M
// and 1 - M), each the double nearest to its exact value, for single
// sample sizes and along curves (docs/design.md, "The ladder").
#include <memory>
#include <vector>

#include "calculation/ladder/ladder.h"
#include "calculation/sample_size.h"

namespace allele {

struct LossBoundCurve::Carried {
  internal::KeptSums sums;
};

LossBoundValue loss_bound_value(double alpha, std::int32_t allele_count, double n, double loci) {
  return internal::value_at(alpha, allele_count, n, loci).value;
}

LossBoundCurve::LossBoundCurve(double alpha, std::int32_t allele_count, double loci)
    : alpha_(alpha),
      allele_count_(allele_count),
      loci_(loci),
      carried_(std::make_unique<Carried>()) {}
LossBoundCurve::~LossBoundCurve() = default;
LossBoundCurve::LossBoundCurve(LossBoundCurve&&) noexcept = default;
LossBoundCurve& LossBoundCurve::operator=(LossBoundCurve&&) noexcept = default;

LossBoundValue LossBoundCurve::value(double n) {
  if (!carried_) carried_ = std::make_unique<Carried>();  // after a move
  return internal::value_at(alpha_, allele_count_, n, loci_, &carried_->sums).value;
}

std::vector<LossBoundValue> loss_bound_values(double alpha, std::int32_t allele_count,
                                              const std::vector<double>& sample_sizes,
                                              double loci) {
  LossBoundCurve curve(alpha, allele_count, loci);
  std::vector<LossBoundValue> values;
  values.reserve(sample_sizes.size());
  for (const double n : sample_sizes) values.push_back(curve.value(n));
  return values;
}

}  // namespace allele
