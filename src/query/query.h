// The query layer: many questions at once for every front end. A request
// holds lists of allele frequencies, confidences (the forward question) or
// sample sizes (the reverse question), marker models and a search limit.
// It is validated, each error naming its field, and answered as rows, which
// the renderers of render.h write as an aligned table, CSV or JSON.
//
// Front ends that take text (the table tool's options, the page's fields)
// parse it with the parse_* functions here, so every front end accepts the
// same entries and refuses the rest with the same messages.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calculation/sample_size.h"

namespace allele::query {

// The confidences asked about when a request names none.
inline const std::vector<double> kDefaultConfidences = {0.9, 0.95, 0.99};
// The largest search limit and the largest sample size of the reverse
// question.
inline constexpr double kMaxLimit = 1e9;
inline constexpr double kMaxSampleSize = 1e9;
// The most sample sizes one range FROM:TO:STEP may expand to.
inline constexpr std::uint64_t kMaxRangeItems = 100000;

struct Request {
  std::vector<double> alphas;
  std::vector<double> confidences;   // the forward question
  std::vector<double> sample_sizes;  // the reverse question, when not empty
  std::vector<MarkerModel> models = {MarkerModel::Uniform, MarkerModel::Biallelic};
  double limit = kSearchLimit;  // the forward question's largest N

  [[nodiscard]] bool is_reverse() const { return !sample_sizes.empty(); }
};

// A value that a request cannot take: the field ("alpha", "confidence",
// "sample-size", "model", "limit", ...) and what is wrong with the value,
// quoting it (for example "'1.5' is not strictly between 0 and 1").
class FieldError : public std::invalid_argument {
 public:
  FieldError(std::string field, const std::string& problem)
      : std::invalid_argument(problem), field_(std::move(field)) {}
  [[nodiscard]] const std::string& field() const { return field_; }
  [[nodiscard]] std::string problem() const { return what(); }

 private:
  std::string field_;
};

// A comma-separated list of numbers strictly between 0 and 1, blanks and
// tabs around items allowed. Throws FieldError for an empty list or item,
// text that is not a decimal number, a number outside the double range,
// and a value not strictly between 0 and 1.
[[nodiscard]] std::vector<double> parse_probabilities(const std::string& field,
                                                      std::string_view text);

// A comma-separated list of whole numbers from 0 to kMaxSampleSize and
// ranges FROM:TO:STEP (FROM:TO steps by 1), expanded in order. Throws
// FieldError for a bad item, a step of 0, a range starting above its end,
// or one of more than kMaxRangeItems items.
[[nodiscard]] std::vector<double> parse_sample_sizes(const std::string& field,
                                                     std::string_view text);

// A whole number from `low` to `high` (both whole, at most 2^53), blanks and
// tabs around it allowed. Throws FieldError otherwise.
[[nodiscard]] double parse_whole_number(const std::string& field, std::string_view text,
                                        double low, double high);

// The marker-model choices by name: "uniform", "biallelic", "both".
[[nodiscard]] const std::vector<std::string>& model_choice_names();
// The models a choice selects; throws FieldError for another name.
[[nodiscard]] std::vector<MarkerModel> parse_model_choice(const std::string& field,
                                                          std::string_view name);

// Checks a request built from values rather than text: alphas and either
// confidences or sample sizes present, each value in its range, at least
// one model, a whole limit from 1 to kMaxLimit. Throws FieldError naming
// the first bad field ("alpha", "confidence", "sample-size", "model",
// "limit").
void validate(const Request& request);

struct SearchRow {
  MarkerModel model;
  double alpha;
  double confidence;
  std::int32_t allele_count;
  double sample_size;
  double hwe_sample_size;
  bool at_limit;  // the search reached its limit: the true need may be larger
};

struct ReverseRow {
  MarkerModel model;
  double alpha;
  std::int32_t allele_count;
  double sample_size;
  LossBoundValue value;
};

// One entry of each question, exactly as the rows of a request are made.
// The arguments are those a validated request holds.
[[nodiscard]] SearchRow search_row(MarkerModel model, double alpha, double confidence,
                                   double limit);
[[nodiscard]] ReverseRow reverse_row(MarkerModel model, double alpha, double sample_size);

// reverse_row for one model and alpha at sizes asked one at a time; sizes
// asked in increasing order share the work (see LossBoundCurve).
class ReverseCurve {
 public:
  ReverseCurve(MarkerModel model, double alpha);
  [[nodiscard]] ReverseRow row(double sample_size);

 private:
  MarkerModel model_;
  double alpha_;
  std::int32_t allele_count_;
  LossBoundCurve curve_;
};

// The rows of a validated request, models outermost, then alphas, then
// confidences or sample sizes.
[[nodiscard]] std::vector<SearchRow> search_rows(const Request& request);
[[nodiscard]] std::vector<ReverseRow> reverse_rows(const Request& request);

}  // namespace allele::query
