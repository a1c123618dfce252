// The R bindings: one row of results per entry, the entries built and
// checked by the query layer's RequestBuilder (one request for each run of
// rows that share alpha and model) and answered by its rows, so the numbers
// are the table tool's. The R side recycles the arguments to a common
// length and gives its own messages first; NA in an entry gives NA in that
// row.
#include <Rcpp.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "query/query.h"

namespace {

namespace query = allele::query;

// Checks for a user interrupt between runs of rows once 20 ms have passed
// since the last check, so a long call stops soon while a fast run pays
// only for reading the clock.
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

namespace {

// Consecutive rows with the same alpha and model and no NA are answered
// together, up to this many at a time (so that a long call can still be
// interrupted between them): one request for each such run.
constexpr R_xlen_t kRunRows = 1024;

// The end of the run of rows that starts at `first`: rows with its alpha
// and model, none of them NA in `other`.
R_xlen_t run_end(R_xlen_t first, R_xlen_t rows, const Rcpp::NumericVector& alpha,
                 const Rcpp::CharacterVector& model, const Rcpp::NumericVector& other) {
  R_xlen_t end = first + 1;
  while (end < rows && end - first < kRunRows && alpha[end] == alpha[first] &&
         // R keeps one copy of each string, so equal names are one pointer.
         STRING_ELT(model, end) == STRING_ELT(model, first) &&
         !is_na(other[end])) {
    ++end;
  }
  return end;
}

bool row_is_na(R_xlen_t i, const Rcpp::NumericVector& alpha, const Rcpp::CharacterVector& model,
               const Rcpp::NumericVector& other) {
  return is_na(alpha[i]) || is_na(other[i]) || Rcpp::CharacterVector::is_na(model[i]);
}

}  // namespace

// [[Rcpp::export(.sample_size_rows)]]
Rcpp::List sample_size_rows(Rcpp::NumericVector alpha, Rcpp::NumericVector confidence,
                            Rcpp::CharacterVector model, double limit) {
  const R_xlen_t n = alpha.size();
  Rcpp::IntegerVector allele_count(n), sample_size(n), sample_size_hwe(n);
  Rcpp::LogicalVector at_limit(n);
  InterruptCheck interrupt;
  for (R_xlen_t first = 0; first < n;) {
    interrupt.between_rows();
    if (row_is_na(first, alpha, model, confidence)) {
      allele_count[first] = sample_size[first] = sample_size_hwe[first] = NA_INTEGER;
      at_limit[first] = NA_LOGICAL;
      ++first;
      continue;
    }
    const R_xlen_t end = run_end(first, n, alpha, model, confidence);
    query::RequestBuilder builder;
    builder.alphas(std::vector<double>{alpha[first]})
        .confidences(std::vector<double>(confidence.begin() + first, confidence.begin() + end))
        .model(Rcpp::as<std::string>(model[first]))
        .limit(limit);
    const auto rows = query::search_rows(built(builder));
    for (R_xlen_t i = first; i < end; ++i) {
      const query::SearchRow& row = rows[static_cast<std::size_t>(i - first)];
      allele_count[i] = row.allele_count;
      sample_size[i] = static_cast<int>(row.sample_size);
      sample_size_hwe[i] = static_cast<int>(row.hwe_sample_size);
      at_limit[i] = row.at_limit;
    }
    first = end;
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
  // A run of rows with the alpha and model of the run before continues its
  // curve, so rising sizes (a curve) cost far less than their rows alone.
  std::optional<query::ReverseCurve> curve;
  double curve_alpha = 0.0;
  allele::MarkerModel curve_model = allele::MarkerModel::Uniform;
  for (R_xlen_t first = 0; first < rows;) {
    interrupt.between_rows();
    if (row_is_na(first, alpha, model, n)) {
      allele_count[first] = NA_INTEGER;
      miss_probability[first] = confidence[first] = NA_REAL;
      ++first;
      continue;
    }
    const R_xlen_t end = run_end(first, rows, alpha, model, n);
    query::RequestBuilder builder;
    builder.alphas(std::vector<double>{alpha[first]})
        .sample_sizes(std::vector<double>(n.begin() + first, n.begin() + end))
        .model(Rcpp::as<std::string>(model[first]));
    const query::Request request = built(builder);
    const allele::MarkerModel run_model = request.models.front();
    if (!curve || alpha[first] != curve_alpha || run_model != curve_model) {
      curve.emplace(run_model, alpha[first]);
      curve_alpha = alpha[first];
      curve_model = run_model;
    }
    for (R_xlen_t i = first; i < end; ++i) {
      const auto row = curve->row(n[i]);
      allele_count[i] = row.allele_count;
      miss_probability[i] = row.value.miss_probability;
      confidence[i] = row.value.confidence;
    }
    first = end;
  }
  return Rcpp::List::create(Rcpp::Named("allele_count") = allele_count,
                            Rcpp::Named("miss_probability") = miss_probability,
                            Rcpp::Named("confidence") = confidence);
}
