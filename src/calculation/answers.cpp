/*
 * Words the message of an undecided entry from its numbers and stores the same numbers beside it,
 * so a catcher can print the text or read the values.
 */
#include "calculation/answers.h"

#include <cmath>
#include <cstdio>

namespace allele {

namespace {

std::string describe(double alpha, std::int32_t allele_count, double sample_size,
                     double error_level, double loci) {
  // snprintf stops at 255 characters and a null, so a huge count, which %.0f writes out in full,
  // shortens the message instead of overrunning the array.
  char text[256];
  if (std::isnan(error_level)) {
    std::snprintf(text, sizeof text,
                  "no exact value settled for alpha %.17g, %d alleles, N %.0f, %.0f loci", alpha,
                  static_cast<int>(allele_count), sample_size, loci);
  } else {
    // 17 significant digits identify a double exactly, so the entry can be rerun from the message;
    // 0.05 prints as 0.050000000000000003.
    std::snprintf(text, sizeof text,
                  "no exact decision for alpha %.17g, %d alleles, N %.0f, error level %.17g, "
                  "%.0f loci",
                  alpha, static_cast<int>(allele_count), sample_size, error_level, loci);
  }
  return text;
}

}  // namespace

// The base is initialised before the members, so describe must take the parameters, not the still
// unset fields.
UndecidedError::UndecidedError(double alpha, std::int32_t allele_count, double sample_size,
                               double error_level, double loci)
    : std::runtime_error(describe(alpha, allele_count, sample_size, error_level, loci)),
      alpha_(alpha),
      allele_count_(allele_count),
      sample_size_(sample_size),
      error_level_(error_level),
      loci_(loci) {}

}  // namespace allele
