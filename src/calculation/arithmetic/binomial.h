// The binomial coefficients C(m, 0), C(m, 1), ... of one row, exactly, one
// after the other: each from the one before by C(m, i) = C(m, i - 1) (m - i
// + 1) / i, a division that is always exact.
#pragma once

#include <cstdint>

#include "calculation/arithmetic/mpfr_values.h"

namespace allele::internal {

class BinomialRow {
 public:
  explicit BinomialRow(std::int64_t m) : m_(m) { mpz_set_ui(value_, 1); }

  // Moves to C(m, i) for 0 <= i <= m: from C(m, i - 1) by the recurrence,
  // from elsewhere afresh.
  void move_to(std::int64_t i) {
    if (i == index_ + 1) {
      mpz_mul_ui(value_, value_, static_cast<unsigned long>(m_ - i + 1));
      mpz_divexact_ui(value_, value_, static_cast<unsigned long>(i));
    } else if (i != index_) {
      mpz_bin_uiui(value_, static_cast<unsigned long>(m_), static_cast<unsigned long>(i));
    }
    index_ = i;
  }

  [[nodiscard]] std::int64_t index() const { return index_; }
  [[nodiscard]] mpz_srcptr value() const { return value_.get(); }

 private:
  std::int64_t m_;
  std::int64_t index_ = 0;
  Mpz value_;
};

}  // namespace allele::internal
