// The query layer for JavaScript (Emscripten's embind): the page and the
// node tests call these, in a Web Worker or under node. Every number comes
// from the same C++ as the native programs; errors come back as values
// ({field, error}), never as exceptions.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <sstream>
#include <string>
#include <vector>

#include "query/query.h"
#include "query/render.h"

namespace {

using allele::MarkerModel;
using emscripten::val;
namespace query = allele::query;

MarkerModel model_named(const std::string& name) {
  return name == "uniform" ? MarkerModel::Uniform : MarkerModel::Biallelic;
}

val error_value(const query::FieldError& error) {
  val result = val::object();
  result.set("field", error.field());
  result.set("error", error.problem());
  return result;
}

val numbers(const std::vector<double>& values) {
  val array = val::array();
  for (const double v : values) array.call<void>("push", v);
  return array;
}

// A field's text as the table tool reads it: {values: [...]} or
// {field, error}. kind is "probabilities" (alpha, confidence) or
// "sample-sizes".
val parse_list(const std::string& kind, const std::string& field, const std::string& text) {
  try {
    val result = val::object();
    result.set("values", numbers(kind == "sample-sizes" ? query::parse_sample_sizes(field, text)
                                                        : query::parse_probabilities(field, text)));
    return result;
  } catch (const query::FieldError& error) {
    return error_value(error);
  }
}

// The models a choice ("uniform", "biallelic", "both") selects, by name,
// or {field, error}.
val parse_models(const std::string& text) {
  try {
    val names = val::array();
    for (const MarkerModel model : query::parse_model_choice("model", text)) {
      names.call<void>("push", std::string(query::model_key(model)));
    }
    val result = val::object();
    result.set("values", names);
    return result;
  } catch (const query::FieldError& error) {
    return error_value(error);
  }
}

// One entry of the forward question, for accepted values.
val search_row(const std::string& model, double alpha, double confidence, double limit) {
  const auto row = query::search_row(model_named(model), alpha, confidence, limit);
  val result = val::object();
  result.set("alleleCount", row.allele_count);
  result.set("sampleSize", row.sample_size);
  result.set("hweSampleSize", row.hwe_sample_size);
  result.set("atLimit", row.at_limit);
  return result;
}

val reverse_value(const query::ReverseRow& row) {
  val result = val::object();
  result.set("alleleCount", row.allele_count);
  result.set("missProbability", row.value.miss_probability);
  result.set("confidence", row.value.confidence);
  return result;
}

// One entry of the reverse question, for an accepted alpha and sample size.
val reverse_row(const std::string& model, double alpha, double n) {
  return reverse_value(query::reverse_row(model_named(model), alpha, n));
}

// The reverse question along a curve, sizes asked one at a time: rising
// sizes share their work. JavaScript calls delete() when it is done.
class Curve {
 public:
  Curve(const std::string& model, double alpha) : curve_(model_named(model), alpha) {}
  val row(double n) { return reverse_value(curve_.row(n)); }

 private:
  query::ReverseCurve curve_;
};

// What allele-sample-table writes for the same options (an empty
// confidences text means the default confidences, an empty sample-sizes
// text the forward question): {text} or {field, error}.
val answer(const std::string& alphas, const std::string& confidences,
           const std::string& sample_sizes, const std::string& model, const std::string& format,
           const std::string& limit) {
  try {
    query::Request request;
    request.alphas = query::parse_probabilities("alpha", alphas);
    if (!sample_sizes.empty()) {
      request.sample_sizes = query::parse_sample_sizes("sample-size", sample_sizes);
    } else if (!confidences.empty()) {
      request.confidences = query::parse_probabilities("confidence", confidences);
    } else {
      request.confidences = query::kDefaultConfidences;
    }
    request.models = query::parse_model_choice("model", model);
    if (!limit.empty()) {
      request.limit = query::parse_whole_number("limit", limit, 1, query::kMaxLimit);
    }
    const query::Format output = query::parse_format(format);
    query::validate(request);
    std::ostringstream out;
    query::write_answer(out, request, output);
    val result = val::object();
    result.set("text", out.str());
    return result;
  } catch (const query::FieldError& error) {
    return error_value(error);
  }
}

}  // namespace

EMSCRIPTEN_BINDINGS(allele_calculator) {
  emscripten::function("parseList", &parse_list);
  emscripten::function("parseModels", &parse_models);
  emscripten::function("searchRow", &search_row);
  emscripten::function("reverseRow", &reverse_row);
  emscripten::class_<Curve>("Curve")
      .constructor<const std::string&, double>()
      .function("row", &Curve::row);
  emscripten::function("answer", &answer);
}
