#include "query/query.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <string>

#include "query/numbers.h"
#include "query/render.h"

namespace allele::query {

namespace {

std::string quoted(std::string_view text) {
  std::string result(1, '\'');
  result.append(text);
  result += '\'';
  return result;
}

std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The items of a comma-separated list, each trimmed of blanks and tabs.
std::vector<std::string_view> split_list(const std::string& field, std::string_view text) {
  if (trim(text).empty()) throw FieldError(field, "the list is empty");
  std::vector<std::string_view> items;
  std::size_t start = 0;
  for (;;) {
    const auto comma = text.find(',', start);
    const auto item = trim(text.substr(start, comma == std::string_view::npos ? comma : comma - start));
    if (item.empty()) throw FieldError(field, "the list " + quoted(text) + " has an empty item");
    items.push_back(item);
    if (comma == std::string_view::npos) return items;
    start = comma + 1;
  }
}

// A decimal number, the whole text, correctly rounded to a double.
double parse_number(const std::string& field, std::string_view text) {
  const ParsedNumber number = parse_decimal(text);
  switch (number.status) {
    case ParseStatus::Number: return number.value;
    case ParseStatus::NotANumber: throw FieldError(field, quoted(text) + " is not a number");
    case ParseStatus::BelowRange: throw FieldError(field, quoted(text) + " is below the double range");
    case ParseStatus::BeyondRange:
      throw FieldError(field, quoted(text) + " is beyond the double range");
  }
  return number.value;
}

// The checks of one value; the message quotes `shown`, the text as given,
// or else the value's shortest spelling (written only for a message).
void check_probability(const std::string& field, double value,
                       std::optional<std::string_view> shown = std::nullopt) {
  if (!(value > 0.0 && value < 1.0)) {
    throw FieldError(field, quoted(shown ? *shown : format_shortest(value)) +
                                " is not strictly between 0 and 1");
  }
}

void check_whole(const std::string& field, double value, double low, double high,
                 std::optional<std::string_view> shown = std::nullopt) {
  if (!(value >= low && value <= high && std::trunc(value) == value)) {
    throw FieldError(field, quoted(shown ? *shown : format_shortest(value)) +
                                " is not a whole number from " + format_whole(low) + " to " +
                                format_whole(high));
  }
}

const std::string kAlpha = "alpha";
const std::string kConfidence = "confidence";
const std::string kSampleSize = "sample-size";
const std::string kModel = "model";
const std::string kLimit = "limit";

}  // namespace

std::vector<double> parse_probabilities(const std::string& field, std::string_view text) {
  std::vector<double> values;
  for (const auto item : split_list(field, text)) {
    const double value = parse_number(field, item);
    check_probability(field, value, item);
    values.push_back(value);
  }
  return values;
}

namespace {

// `digits` as a whole number from `low` to `high`; the message quotes `shown`.
double whole_number(const std::string& field, std::string_view digits, std::string_view shown,
                    double low, double high) {
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A failed or partial conversion, or one past 2^64, is out of range too.
  const double number = error == std::errc() && end == digits.data() + digits.size()
                            ? static_cast<double>(value)
                            : -1.0;
  check_whole(field, number, low, high, shown);
  return number;
}

// A sample size or a part of a range, as written (no blanks inside a range).
double sample_size(const std::string& field, std::string_view text) {
  return whole_number(field, text, text, 0, kMaxSampleSize);
}

}  // namespace

double parse_whole_number(const std::string& field, std::string_view text, double low,
                          double high) {
  return whole_number(field, trim(text), text, low, high);
}

std::vector<double> parse_sample_sizes(const std::string& field, std::string_view text) {
  std::vector<double> sizes;
  for (const auto item : split_list(field, text)) {
    const auto colon = item.find(':');
    if (colon == std::string_view::npos) {
      sizes.push_back(sample_size(field, item));
      continue;
    }
    const auto second = item.find(':', colon + 1);
    const auto to_text =
        item.substr(colon + 1, second == std::string_view::npos ? second : second - colon - 1);
    const double from = sample_size(field, item.substr(0, colon));
    const double to = sample_size(field, to_text);
    const double step =
        second == std::string_view::npos ? 1.0 : sample_size(field, item.substr(second + 1));
    const std::string range = "the range " + quoted(item);
    if (step == 0) throw FieldError(field, range + " has step 0");
    if (from > to) throw FieldError(field, range + " is empty (it starts above its end)");
    const auto count = static_cast<std::uint64_t>((to - from) / step) + 1;
    if (count > kMaxRangeItems) {
      throw FieldError(field, range + " has more than " + std::to_string(kMaxRangeItems) + " items");
    }
    for (std::uint64_t i = 0; i < count; ++i) sizes.push_back(from + static_cast<double>(i) * step);
  }
  return sizes;
}

const std::vector<std::string>& model_names() {
  static const std::vector<std::string> names = {"uniform", "biallelic"};
  return names;
}

const std::vector<std::string>& model_choice_names() {
  static const std::vector<std::string> names = {"uniform", "biallelic", "both"};
  return names;
}

const char* model_key(MarkerModel model) {
  return model == MarkerModel::Uniform ? "uniform" : "biallelic";
}

MarkerModel parse_model(const std::string& field, std::string_view name) {
  if (name == "uniform") return MarkerModel::Uniform;
  if (name == "biallelic") return MarkerModel::Biallelic;
  throw FieldError(field, quoted(name) + " is not one of uniform, biallelic");
}

std::vector<MarkerModel> parse_model_choice(const std::string& field, std::string_view name) {
  if (name == "both") return {MarkerModel::Uniform, MarkerModel::Biallelic};
  if (name == "uniform" || name == "biallelic") return {parse_model(field, name)};
  throw FieldError(field, quoted(name) + " is not one of uniform, biallelic, both");
}

void validate(const Request& request) {
  if (request.alphas.empty()) throw FieldError(kAlpha, "the list is empty");
  for (const double alpha : request.alphas) check_probability(kAlpha, alpha);
  if (request.is_reverse()) {
    for (const double n : request.sample_sizes) {
      check_whole(kSampleSize, n, 0, kMaxSampleSize);
    }
  } else {
    if (request.confidences.empty()) throw FieldError(kConfidence, "the list is empty");
    for (const double confidence : request.confidences) {
      check_probability(kConfidence, confidence);
    }
  }
  if (request.models.empty()) throw FieldError(kModel, "no marker model is selected");
  check_whole(kLimit, request.limit, 1, kMaxLimit);
}

std::optional<std::string> RequestBuilder::error(std::string_view field) const {
  for (const FieldError& e : errors_) {
    if (e.field() == field) return e.problem();
  }
  return std::nullopt;
}

template <typename Set>
RequestBuilder& RequestBuilder::set(Set set_field) {
  try {
    set_field();
  } catch (const FieldError& e) {
    errors_.push_back(e);
  }
  return *this;
}

namespace {

// The one number of a form's field.
double single(const std::string& field, std::string_view text, const std::vector<double>& values) {
  if (values.size() != 1) throw FieldError(field, quoted(text) + " holds more than one number");
  return values.front();
}

}  // namespace

RequestBuilder& RequestBuilder::alphas(std::string_view text) {
  return set([&] { request_.alphas = parse_probabilities(kAlpha, text); });
}

RequestBuilder& RequestBuilder::confidences(std::string_view text) {
  confidences_set_ = true;
  return set([&] { request_.confidences = parse_probabilities(kConfidence, text); });
}

RequestBuilder& RequestBuilder::sample_sizes(std::string_view text) {
  return set([&] { request_.sample_sizes = parse_sample_sizes(kSampleSize, text); });
}

RequestBuilder& RequestBuilder::alpha(std::string_view text) {
  return set([&] {
    request_.alphas = {single(kAlpha, text, parse_probabilities(kAlpha, text))};
  });
}

RequestBuilder& RequestBuilder::confidence(std::string_view text) {
  confidences_set_ = true;
  return set([&] {
    request_.confidences = {single(kConfidence, text, parse_probabilities(kConfidence, text))};
  });
}

RequestBuilder& RequestBuilder::sample_size(std::string_view text) {
  return set([&] {
    request_.sample_sizes = {single(kSampleSize, text, parse_sample_sizes(kSampleSize, text))};
  });
}

RequestBuilder& RequestBuilder::alphas(const std::vector<double>& values) {
  return set([&] {
    for (const double alpha : values) check_probability(kAlpha, alpha);
    request_.alphas = values;
  });
}

RequestBuilder& RequestBuilder::confidences(const std::vector<double>& values) {
  confidences_set_ = true;
  return set([&] {
    for (const double c : values) check_probability(kConfidence, c);
    request_.confidences = values;
  });
}

RequestBuilder& RequestBuilder::sample_sizes(const std::vector<double>& values) {
  return set([&] {
    for (const double n : values) check_whole(kSampleSize, n, 0, kMaxSampleSize);
    request_.sample_sizes = values;
  });
}

RequestBuilder& RequestBuilder::models(std::string_view choice) {
  return set([&] { request_.models = parse_model_choice(kModel, choice); });
}

RequestBuilder& RequestBuilder::model(std::string_view name) {
  return set([&] { request_.models = {parse_model(kModel, name)}; });
}

RequestBuilder& RequestBuilder::limit(std::string_view text) {
  return set([&] { request_.limit = parse_whole_number(kLimit, text, 1, kMaxLimit); });
}

RequestBuilder& RequestBuilder::limit(double value) {
  return set([&] {
    check_whole(kLimit, value, 1, kMaxLimit);
    request_.limit = value;
  });
}

Request RequestBuilder::build() const {
  if (!errors_.empty()) throw errors_.front();
  Request request = request_;
  if (request.is_reverse()) {
    request.confidences.clear();
  } else if (!confidences_set_) {
    request.confidences = kDefaultConfidences;
  }
  validate(request);
  return request;
}

std::vector<double> curve_sample_sizes(double end) {
  std::vector<double> sizes;
  for (int j = 0; j <= kCurvePoints; ++j) {
    const double n = std::round(j * end / kCurvePoints);
    if (sizes.empty() || sizes.back() != n) sizes.push_back(n);
  }
  return sizes;
}

double curve_end(double largest_required) {
  return std::max(10.0, std::ceil(1.5 * largest_required));
}

SearchRow search_row(MarkerModel model, double alpha, double confidence, double limit) {
  const std::int32_t k = allele_count(alpha, model);
  const double n = minimal_sample_size(alpha, 1.0 - confidence, k, limit);
  return {model, alpha, confidence, k, n, hwe_sample_size(n), n == limit};
}

ReverseRow reverse_row(MarkerModel model, double alpha, double sample_size) {
  const std::int32_t k = allele_count(alpha, model);
  return {model, alpha, k, sample_size, loss_bound_value(alpha, k, sample_size)};
}

ReverseCurve::ReverseCurve(MarkerModel model, double alpha)
    : model_(model),
      alpha_(alpha),
      allele_count_(allele_count(alpha, model)),
      curve_(alpha, allele_count_) {}

ReverseRow ReverseCurve::row(double sample_size) {
  return {model_, alpha_, allele_count_, sample_size, curve_.value(sample_size)};
}

std::vector<SearchRow> search_rows(const Request& request) {
  std::vector<SearchRow> rows;
  rows.reserve(request.models.size() * request.alphas.size() * request.confidences.size());
  for (const MarkerModel model : request.models) {
    for (const double alpha : request.alphas) {
      for (const double confidence : request.confidences) {
        rows.push_back(search_row(model, alpha, confidence, request.limit));
      }
    }
  }
  return rows;
}

std::vector<ReverseRow> reverse_rows(const Request& request) {
  std::vector<ReverseRow> rows;
  rows.reserve(request.models.size() * request.alphas.size() * request.sample_sizes.size());
  for (const MarkerModel model : request.models) {
    for (const double alpha : request.alphas) {
      ReverseCurve curve(model, alpha);
      for (const double n : request.sample_sizes) rows.push_back(curve.row(n));
    }
  }
  return rows;
}

}  // namespace allele::query
