// The R bindings: one row of results per entry, through the same query
// layer as the table tool, so the numbers are the table tool's. The R side
// validates the arguments and recycles them to a common length; NA in an
// entry gives NA in that row.
#include <Rcpp.h>

#include <chrono>
#include <optional>

#include "query/query.h"

namespace {

using allele::MarkerModel;

// Checks for a user interrupt between rows once 20 ms have passed since the
// last check, so a long call stops at once while a fast row pays only for
// reading the clock.
class InterruptCheck {
 public:
  void between_rows() {
    const auto now = std::chrono::steady_clock::now();
    if (now - last_ < std::chrono::milliseconds(20)) return;
    last_ = now;
    Rcpp::checkUserInterrupt();
  }

 private:
  std::chrono::steady_clock::time_point last_ = std::chrono::steady_clock::now();
};

bool is_na(double value) { return ISNAN(value); }

}  // namespace

// [[Rcpp::export(.sample_size_rows)]]
Rcpp::List sample_size_rows(Rcpp::NumericVector alpha, Rcpp::NumericVector confidence,
                            Rcpp::LogicalVector uniform, double limit) {
  const R_xlen_t n = alpha.size();
  Rcpp::IntegerVector allele_count(n), sample_size(n), sample_size_hwe(n);
  Rcpp::LogicalVector at_limit(n);
  InterruptCheck interrupt;
  for (R_xlen_t i = 0; i < n; ++i) {
    interrupt.between_rows();
    if (is_na(alpha[i]) || is_na(confidence[i]) || uniform[i] == NA_LOGICAL) {
      allele_count[i] = sample_size[i] = sample_size_hwe[i] = NA_INTEGER;
      at_limit[i] = NA_LOGICAL;
      continue;
    }
    const auto row = allele::query::search_row(
        uniform[i] ? MarkerModel::Uniform : MarkerModel::Biallelic, alpha[i], confidence[i], limit);
    allele_count[i] = row.allele_count;
    sample_size[i] = static_cast<int>(row.sample_size);
    sample_size_hwe[i] = static_cast<int>(row.hwe_sample_size);
    at_limit[i] = row.at_limit;
  }
  return Rcpp::List::create(Rcpp::Named("allele_count") = allele_count,
                            Rcpp::Named("sample_size") = sample_size,
                            Rcpp::Named("sample_size_hwe") = sample_size_hwe,
                            Rcpp::Named("at_limit") = at_limit);
}

// [[Rcpp::export(.miss_probability_rows)]]
Rcpp::List miss_probability_rows(Rcpp::NumericVector n, Rcpp::NumericVector alpha,
                                 Rcpp::LogicalVector uniform) {
  const R_xlen_t rows = n.size();
  Rcpp::IntegerVector allele_count(rows);
  Rcpp::NumericVector miss_probability(rows), confidence(rows);
  InterruptCheck interrupt;
  std::optional<allele::query::ReverseCurve> curve;
  double curve_alpha = 0.0;
  MarkerModel curve_model = MarkerModel::Uniform;
  for (R_xlen_t i = 0; i < rows; ++i) {
    interrupt.between_rows();
    if (is_na(n[i]) || is_na(alpha[i]) || uniform[i] == NA_LOGICAL) {
      allele_count[i] = NA_INTEGER;
      miss_probability[i] = confidence[i] = NA_REAL;
      continue;
    }
    // Rows with the alpha and model of the row before share its curve, so
    // a run of rising sizes (a curve) costs far less than its rows alone.
    const MarkerModel model = uniform[i] ? MarkerModel::Uniform : MarkerModel::Biallelic;
    if (!curve || alpha[i] != curve_alpha || model != curve_model) {
      curve.emplace(model, alpha[i]);
      curve_alpha = alpha[i];
      curve_model = model;
    }
    const auto row = curve->row(n[i]);
    allele_count[i] = row.allele_count;
    miss_probability[i] = row.value.miss_probability;
    confidence[i] = row.value.confidence;
  }
  return Rcpp::List::create(Rcpp::Named("allele_count") = allele_count,
                            Rcpp::Named("miss_probability") = miss_probability,
                            Rcpp::Named("confidence") = confidence);
}
