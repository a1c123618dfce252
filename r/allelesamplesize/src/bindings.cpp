// The R bindings: one row of results per entry, each entry built and
// checked by the query layer's RequestBuilder and answered by its rows, so
// the numbers are the table tool's. The R side recycles the arguments to a
// common length and gives its own messages first; NA in an entry gives NA
// in that row.
#include <Rcpp.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "query/query.h"

namespace {

namespace query = allele::query;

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

// The request of one row; an error names the field, as in the table tool.
query::Request built(const query::RequestBuilder& builder) {
  if (!builder.errors().empty()) {
    const query::FieldError& error = builder.errors().front();
    Rcpp::stop(error.field() + ": " + error.problem());
  }
  return builder.build();
}

}  // namespace

// [[Rcpp::export(.model_names)]]
Rcpp::CharacterVector model_names() { return Rcpp::wrap(query::model_names()); }

// [[Rcpp::export(.default_limit)]]
double default_limit() { return query::kDefaultLimit; }

// [[Rcpp::export(.max_limit)]]
double max_limit() { return query::kMaxLimit; }

// [[Rcpp::export(.max_sample_size)]]
double max_sample_size() { return query::kMaxSampleSize; }

// [[Rcpp::export(.curve_end)]]
double curve_end(double largest_required) { return query::curve_end(largest_required); }

// [[Rcpp::export(.curve_sample_sizes)]]
Rcpp::NumericVector curve_sample_sizes(double end) {
  return Rcpp::wrap(query::curve_sample_sizes(end));
}

// [[Rcpp::export(.sample_size_rows)]]
Rcpp::List sample_size_rows(Rcpp::NumericVector alpha, Rcpp::NumericVector confidence,
                            Rcpp::CharacterVector model, double limit) {
  const R_xlen_t n = alpha.size();
  Rcpp::IntegerVector allele_count(n), sample_size(n), sample_size_hwe(n);
  Rcpp::LogicalVector at_limit(n);
  InterruptCheck interrupt;
  for (R_xlen_t i = 0; i < n; ++i) {
    interrupt.between_rows();
    if (is_na(alpha[i]) || is_na(confidence[i]) || Rcpp::CharacterVector::is_na(model[i])) {
      allele_count[i] = sample_size[i] = sample_size_hwe[i] = NA_INTEGER;
      at_limit[i] = NA_LOGICAL;
      continue;
    }
    query::RequestBuilder builder;
    builder.alphas(std::vector<double>{alpha[i]})
        .confidences(std::vector<double>{confidence[i]})
        .model(Rcpp::as<std::string>(model[i]))
        .limit(limit);
    const query::SearchRow row = query::search_rows(built(builder)).front();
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
                                 Rcpp::CharacterVector model) {
  const R_xlen_t rows = n.size();
  Rcpp::IntegerVector allele_count(rows);
  Rcpp::NumericVector miss_probability(rows), confidence(rows);
  InterruptCheck interrupt;
  std::optional<query::ReverseCurve> curve;
  double curve_alpha = 0.0;
  allele::MarkerModel curve_model = allele::MarkerModel::Uniform;
  for (R_xlen_t i = 0; i < rows; ++i) {
    interrupt.between_rows();
    if (is_na(n[i]) || is_na(alpha[i]) || Rcpp::CharacterVector::is_na(model[i])) {
      allele_count[i] = NA_INTEGER;
      miss_probability[i] = confidence[i] = NA_REAL;
      continue;
    }
    query::RequestBuilder builder;
    builder.alphas(std::vector<double>{alpha[i]})
        .sample_sizes(std::vector<double>{n[i]})
        .model(Rcpp::as<std::string>(model[i]));
    const query::Request request = built(builder);
    // Rows with the alpha and model of the row before share its curve, so
    // a run of rising sizes (a curve) costs far less than its rows alone.
    const allele::MarkerModel row_model = request.models.front();
    if (!curve || alpha[i] != curve_alpha || row_model != curve_model) {
      curve.emplace(row_model, alpha[i]);
      curve_alpha = alpha[i];
      curve_model = row_model;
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
