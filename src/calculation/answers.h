// What the calculation answers with, apart from the functions that compute
// it (sample_size.h), so that every part of the calculation can name these
// without including the public header above it.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace allele {

// The reverse question's answer at one sample size: the chance of missing
// an allele and the confidence (sample_size.h, loss_bound_value).
struct LossBoundValue {
  double miss_probability;
  double confidence;
};

// An entry whose exact answer the calculation could not settle: a probe
// whose bound and error level still overlap, or a value still within its
// enclosure's width of a rounding boundary, at the last precision tried.
// Never answered with a guess. The design (docs/design.md, "The last
// precision") says why no accepted entry is known to get here.
class UndecidedError : public std::runtime_error {
 public:
  // error_level is NaN for the reverse question.
  UndecidedError(double alpha, std::int32_t allele_count, double sample_size,
                 double error_level, double loci);

  [[nodiscard]] double alpha() const { return alpha_; }
  [[nodiscard]] std::int32_t allele_count() const { return allele_count_; }
  [[nodiscard]] double sample_size() const { return sample_size_; }
  [[nodiscard]] double error_level() const { return error_level_; }
  [[nodiscard]] double loci() const { return loci_; }

 private:
  double alpha_;
  std::int32_t allele_count_;
  double sample_size_;
  double error_level_;
  double loci_;
};

}  // namespace allele
