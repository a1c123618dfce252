// The query layer for JavaScript (Emscripten's embind): the page's worker
// and the node tests call these, in a Web Worker or under node, and the
// page's build takes its constants from them. Every number comes from the
// same C++ as the native programs, every entry is checked by the query
// layer's RequestBuilder, every limit, default, name and colour is the
// query layer's, and errors come back as values ({field: message}), never
// as exceptions, except for a Curve of an unknown model. An entry the
// calculation could not settle exactly comes back as an error under
// "entry" (query::undecided_message).
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "query/query.h"
#include "query/render.h"

namespace {

using emscripten::val;
namespace query = allele::query;

// Sets a field of the builder from a JavaScript value: a string as a
// form's field gives it (one value), a number as a value.
template <typename FromText, typename FromValue>
void set_field(const val& value, FromText from_text, FromValue from_value) {
  if (value.isString()) {
    from_text(value.as<std::string>());
  } else if (value.isNumber()) {
    from_value(value.as<double>());
  }
}

// A field that is absent, or a blank text as an empty field gives it: the
// default applies.
bool given(const val& value) {
  if (value.isNumber()) return true;
  return value.isString() && value.as<std::string>().find_first_not_of(" \t") != std::string::npos;
}

val errors_of(const query::RequestBuilder& builder) {
  val errors = val::object();
  for (const query::FieldError& error : builder.errors()) {
    if (errors[error.field()].isUndefined()) errors.set(error.field(), error.problem());
  }
  return errors;
}

// The request, where every field is good and the fields agree (a count
// that an alpha does not allow is found only then, and reported under its
// field in result.errors).
std::optional<query::Request> built(const query::RequestBuilder& builder, val& result) {
  if (!builder.errors().empty()) return std::nullopt;
  try {
    return builder.build();
  } catch (const query::FieldError& error) {
    val errors = result["errors"];
    errors.set(error.field(), error.problem());
    return std::nullopt;
  }
}

val number_array(const std::vector<double>& values) {
  val array = val::array();
  for (const double v : values) array.call<void>("push", v);
  return array;
}

val text_array(const std::vector<std::string>& values) {
  val array = val::array();
  for (const auto& v : values) array.call<void>("push", v);
  return array;
}

// The query layer's limits, defaults, names and colours, for the page.
val constants() {
  val result = val::object();
  result.set("version", std::string(query::version()));
  result.set("defaultLimit", query::kDefaultLimit);
  result.set("maxLimit", query::kMaxLimit);
  result.set("maxSampleSize", query::kMaxSampleSize);
  result.set("maxLoci", query::kMaxLoci);
  result.set("maxAlleleCount", query::kMaxAlleleCount);
  result.set("maxRangeItems", static_cast<double>(query::kMaxRangeItems));
  result.set("defaultConfidences", number_array(query::kDefaultConfidences));
  result.set("modelNames", text_array(query::model_names()));
  result.set("modelChoices", text_array(query::model_choice_names()));
  result.set("formats", text_array(query::format_names()));
  val colours = val::object();
  for (const char* key : {"uniform", "biallelic", "alleles", "profile"}) {
    colours.set(key, std::string(query::curve_colour(key)));
  }
  result.set("colours", colours);
  result.set("chosenCountColours", text_array(query::chosen_count_colours()));
  result.set("curvePoints", query::kCurvePoints);
  result.set("maxPloidy", query::kMaxPloidy);
  result.set("maxGeneCopies", query::kMaxGeneCopies);
  result.set("maxProfileLoci", static_cast<double>(query::kMaxProfileLoci));
  result.set("maxLocusAlleles", static_cast<double>(query::kMaxLocusAlleles));
  return result;
}

// Runs compute() (which fills result), catching an entry the calculation
// could not settle: its message goes under errors.entry.
template <typename Compute>
void guarded(val& result, Compute compute) {
  try {
    compute();
  } catch (const allele::UndecidedError& error) {
    val errors = result["errors"];
    errors.set("entry", query::undecided_message(error));
  }
}

// Known frequencies, where the entry gives them: {profile: text,
// profileKind: "counts" or "frequencies"}. A text whose first line starts
// with "locus" is a panel's CSV; another is one locus's list of that kind.
bool set_profile_fields(const val& entry, query::RequestBuilder& builder) {
  if (!given(entry["profile"])) return false;
  const std::string text = entry["profile"].as<std::string>();
  const auto first = text.find_first_not_of(" \t\r\n");
  if (text.compare(first, 5, "locus") == 0 || text.compare(first, 8, "\xEF\xBB\xBFlocus") == 0) {
    builder.panel_csv(text, "the profile");
  } else if (entry["profileKind"].isString() &&
             entry["profileKind"].as<std::string>() == "frequencies") {
    builder.frequencies(text);
  } else {
    builder.counts(text);
  }
  return true;
}

// The fields every entry shares: the alleles (known frequencies; or a
// chosen count, which takes the model's place where it is given and not
// blank, else a model choice), the number of loci and, for the forward
// question, the limit. With known frequencies the model, count and loci
// are not read, and a blank alpha requires every allele.
void set_common_fields(const val& entry, query::RequestBuilder& builder) {
  if (set_profile_fields(entry, builder)) return;
  const val alleles = entry["alleles"];
  if (given(alleles)) {
    set_field(alleles, [&](const std::string& t) { builder.allele_count(t); },
              [&](double v) { builder.allele_counts(std::vector<double>{v}); });
  } else if (entry["model"].isString()) {
    builder.models(entry["model"].as<std::string>());
  }
  if (given(entry["loci"])) {
    set_field(entry["loci"], [&](const std::string& t) { builder.loci_count(t); },
              [&](double v) { builder.loci_counts(std::vector<double>{v}); });
  }
}

// The mating system, where the entry sets one: {mating: "inbreeding" or
// "selfing" with the field of that name, ploidy}; "random" (or none) and a
// blank ploidy are random mating of diploids.
void set_mating_fields(const val& entry, query::RequestBuilder& builder) {
  const std::string mating = entry["mating"].isString() ? entry["mating"].as<std::string>() : "";
  if (mating == "inbreeding") {
    set_field(entry["inbreeding"], [&](const std::string& t) { builder.inbreeding_value(t); },
              [&](double v) { builder.inbreeding(std::vector<double>{v}); });
  } else if (mating == "selfing") {
    set_field(entry["selfing"], [&](const std::string& t) { builder.selfing_value(t); },
              [&](double v) { builder.selfing(std::vector<double>{v}); });
  }
  if (given(entry["ploidy"])) {
    set_field(entry["ploidy"], [&](const std::string& t) { builder.ploidy(t); },
              [&](double v) { builder.ploidies(std::vector<double>{v}); });
  }
}

// The mating system a request's rows use, for the page: {ploidy,
// inbreeding (F), fromSelfing, selfing, fraction (F or s as given), set (a
// mating system other than random mating of diploids was given),
// description (as the table tool's blocks name it)}.
val mating_of(const query::Request& request) {
  const allele::MatingSystem mating = query::mating_systems_of(request).front();
  val result = val::object();
  result.set("ploidy", mating.ploidy);
  result.set("inbreeding", allele::inbreeding_coefficient(mating));
  result.set("fromSelfing", mating.from_selfing);
  result.set("selfing", mating.selfing);
  result.set("fraction", mating.from_selfing ? mating.selfing : mating.inbreeding);
  result.set("set", mating.ploidy != 2 || mating.from_selfing || mating.inbreeding != 0.0);
  result.set("description", query::describe_mating(mating));
  return result;
}

// One entry of the forward question: {alpha, confidence, model, alleles,
// loci, limit, mating, inbreeding, selfing, ploidy} (model a choice, "both"
// by default; alleles, loci, limit and the mating system their defaults
// when absent or blank) to {errors: {field: message}, rows: {uniform:
// {...}, biallelic: {...}} or {alleles: {...}}, alpha, confidence, limit,
// mating}, the rows and values only when every field is good. A row at the
// limit says whether the confidence is reached there (levelReached), and
// gives the individuals to collect (individuals, individualsReached).
// The entry's alpha: with known frequencies a blank one is no threshold.
void set_alpha(const val& entry, query::RequestBuilder& builder) {
  if (given(entry["profile"]) && !given(entry["alpha"])) return;
  set_field(entry["alpha"], [&](const std::string& t) { builder.alpha(t); },
            [&](double v) { builder.alphas(std::vector<double>{v}); });
}

val search_entry(const val& entry) {
  query::RequestBuilder builder;
  set_alpha(entry, builder);
  set_field(entry["confidence"], [&](const std::string& t) { builder.confidence(t); },
            [&](double v) { builder.confidences(std::vector<double>{v}); });
  set_common_fields(entry, builder);
  set_mating_fields(entry, builder);
  if (given(entry["limit"])) {
    set_field(entry["limit"], [&](const std::string& t) { builder.limit(t); },
              [&](double v) { builder.limit(v); });
  }
  val result = val::object();
  result.set("errors", errors_of(builder));
  val rows = val::object();
  if (const auto request = built(builder, result)) {
    result.set("alpha", request->alphas.front());
    result.set("confidence", request->confidences.front());
    result.set("loci", request->loci.front());
    result.set("limit", request->limit);
    result.set("mating", mating_of(*request));
    guarded(result, [&] {
      for (const query::SearchRow& row : query::search_rows(*request)) {
        val values = val::object();
        values.set("alleleCount", row.allele_count);
        values.set("sampleSize", row.sample_size);
        values.set("hweSampleSize", row.hwe_sample_size);
        values.set("atLimit", row.at_limit);
        values.set("levelReached", row.level_reached);
        values.set("individuals", row.individuals);
        values.set("individualsReached", row.individuals_reached);
        rows.set(query::row_key(row), values);
      }
    });
  }
  result.set("rows", rows);
  return result;
}

val reverse_values(const query::ReverseRow& row) {
  val values = val::object();
  values.set("alleleCount", row.allele_count);
  values.set("missProbability", row.value.miss_probability);
  values.set("confidence", row.value.confidence);
  return values;
}

// One entry of the reverse question: {alpha, n, model, alleles, loci} to
// {errors, rows} as search_entry gives them (the error of n under
// "sample-size"); with {individuals: true} and the mating fields as
// search_entry takes them, n counts individuals (its error under
// "individuals").
val reverse_entry(const val& entry) {
  query::RequestBuilder builder;
  set_alpha(entry, builder);
  const bool individuals = entry["individuals"].isTrue();
  if (individuals) {
    set_field(entry["n"], [&](const std::string& t) { builder.individual_count(t); },
              [&](double v) { builder.individuals(std::vector<double>{v}); });
    set_mating_fields(entry, builder);
  } else {
    set_field(entry["n"], [&](const std::string& t) { builder.sample_size(t); },
              [&](double v) { builder.sample_sizes(std::vector<double>{v}); });
  }
  set_common_fields(entry, builder);
  val result = val::object();
  result.set("errors", errors_of(builder));
  val rows = val::object();
  if (const auto request = built(builder, result)) {
    guarded(result, [&] {
      for (const query::ReverseRow& row : query::reverse_rows(*request)) {
        rows.set(query::row_key(row), reverse_values(row));
      }
    });
  }
  result.set("rows", rows);
  return result;
}

// The reverse question along a curve, sizes asked one at a time: rising
// sizes share their work. The key is a row's ("uniform", "biallelic", or
// "alleles" with the chosen count; another throws), alpha and loci
// accepted; JavaScript calls delete() when done.
query::Alleles alleles_of_key(const std::string& key, int allele_count) {
  if (key == "alleles") return query::Alleles{std::nullopt, allele_count};
  return query::Alleles{query::parse_model("model", key)};
}

// With a mating system (ploidy, the fraction F or s, whether it is a
// selfing rate), the sizes count individuals.
allele::MatingSystem mating_system(int ploidy, double fraction, bool from_selfing) {
  allele::MatingSystem mating;
  mating.ploidy = ploidy;
  mating.from_selfing = from_selfing;
  (from_selfing ? mating.selfing : mating.inbreeding) = fraction;
  return mating;
}

class Curve {
 public:
  Curve(const std::string& key, int allele_count, double alpha, double loci)
      : curve_(alleles_of_key(key, allele_count), alpha, loci) {}
  Curve(const std::string& key, int allele_count, double alpha, double loci, int ploidy,
        double fraction, bool from_selfing)
      : curve_(alleles_of_key(key, allele_count), alpha, loci,
               mating_system(ploidy, fraction, from_selfing)) {}
  // The row at n, or {error} where the calculation could not settle it.
  val row(double n) {
    try {
      return reverse_values(curve_.row(n));
    } catch (const allele::UndecidedError& error) {
      val result = val::object();
      result.set("error", query::undecided_message(error));
      return result;
    }
  }

 private:
  query::ReverseCurve curve_;
};

// The curve of known frequencies: the entry's profile fields and alpha (as
// search_entry takes them), and with {individuals: true} the mating fields,
// the sizes then counting individuals. The entry must be one searchEntry
// accepted.
class ProfileCurve {
 public:
  explicit ProfileCurve(const val& entry) {
    query::RequestBuilder builder;
    set_alpha(entry, builder);
    set_profile_fields(entry, builder);
    const bool individuals = entry["individuals"].isTrue();
    if (individuals) {
      set_mating_fields(entry, builder);
      builder.individuals(std::vector<double>{0.0});
    } else {
      builder.sample_sizes(std::vector<double>{0.0});
    }
    request_ = builder.build();
    const query::Alleles known = query::alleles_of(request_).front();
    if (individuals) {
      curve_.emplace(known, request_.alphas.front(), request_.loci.front(),
                     query::mating_systems_of(request_).front());
    } else {
      curve_.emplace(known, request_.alphas.front(), request_.loci.front());
    }
  }
  val row(double n) {
    try {
      return reverse_values(curve_->row(n));
    } catch (const allele::UndecidedError& error) {
      val result = val::object();
      result.set("error", query::undecided_message(error));
      return result;
    }
  }

 private:
  query::Request request_;
  std::optional<query::ReverseCurve> curve_;
};

// The sample sizes of the plot that marks sample sizes up to `largest`.
val curve_sample_sizes(double largest) {
  return number_array(query::curve_sample_sizes(query::curve_end(largest)));
}

// What allele-sample-table writes for the same options (an empty
// confidences text means the default confidences, an empty sample-sizes
// text the forward question, empty alleles the model, empty loci and limit
// the defaults): {text} or {field, error}, the first bad field.
val answer(const std::string& alphas, const std::string& confidences,
           const std::string& sample_sizes, const std::string& model, const std::string& format,
           const std::string& limit, const std::string& alleles, const std::string& loci) {
  try {
    query::RequestBuilder builder;
    builder.alphas(alphas);
    if (!sample_sizes.empty()) {
      builder.sample_sizes(sample_sizes);
    } else if (!confidences.empty()) {
      builder.confidences(confidences);
    }
    if (!alleles.empty()) {
      builder.allele_counts(alleles);
    } else {
      builder.models(model);
    }
    if (!loci.empty()) builder.loci_counts(loci);
    if (!limit.empty()) builder.limit(limit);
    const query::Request request = builder.build();
    const query::Format output = query::parse_format(format);
    std::ostringstream out;
    query::write_answer(out, request, output);
    val result = val::object();
    result.set("text", out.str());
    return result;
  } catch (const query::FieldError& error) {
    val result = val::object();
    result.set("field", error.field());
    result.set("error", error.problem());
    return result;
  } catch (const allele::UndecidedError& error) {
    val result = val::object();
    result.set("field", std::string("entry"));
    result.set("error", query::undecided_message(error));
    return result;
  }
}

// The table of several alphas and confidences for the page, with the
// entry's other fields: {alphas, confidences, model, alleles, loci, limit}
// and the mating fields as search_entry takes them (lists in the first two,
// one value or blank in the others) to {errors: {field: message}, rows:
// [{model, alpha, confidence, alleleCount, sampleSize, hweSampleSize,
// atLimit, levelReached, loci, individuals, individualsReached}], csv: the
// table tool's CSV of the same rows, limit}, the rows, CSV and limit only
// when every field is good.
val table_entry(const val& entry) {
  query::RequestBuilder builder;
  if (entry["alphas"].isString() && !(given(entry["profile"]) && !given(entry["alphas"]))) {
    builder.alphas(entry["alphas"].as<std::string>());
  }
  if (given(entry["confidences"])) builder.confidences(entry["confidences"].as<std::string>());
  set_common_fields(entry, builder);
  set_mating_fields(entry, builder);
  if (given(entry["limit"])) {
    set_field(entry["limit"], [&](const std::string& t) { builder.limit(t); },
              [&](double v) { builder.limit(v); });
  }
  val result = val::object();
  result.set("errors", errors_of(builder));
  val rows = val::array();
  if (const auto request = built(builder, result)) {
    result.set("limit", request->limit);
    guarded(result, [&] {
      const auto search = query::search_rows(*request);
      for (const query::SearchRow& row : search) {
        val values = val::object();
        values.set("model", std::string(query::row_key(row)));
        values.set("alpha", row.alpha);
        values.set("confidence", row.confidence);
        values.set("alleleCount", row.allele_count);
        values.set("sampleSize", row.sample_size);
        values.set("hweSampleSize", row.hwe_sample_size);
        values.set("atLimit", row.at_limit);
        values.set("levelReached", row.level_reached);
        values.set("loci", row.loci);
        values.set("individuals", row.individuals);
        values.set("individualsReached", row.individuals_reached);
        rows.call<void>("push", values);
      }
      std::ostringstream csv;
      query::write_search_csv(csv, search);
      result.set("csv", csv.str());
    });
  }
  result.set("rows", rows);
  return result;
}

}  // namespace

EMSCRIPTEN_BINDINGS(allele_calculator) {
  emscripten::constant("defaultLimit", query::kDefaultLimit);
  emscripten::function("constants", &constants);
  emscripten::function("tableEntry", &table_entry);
  emscripten::function("floatingPointContractHolds", &allele::floating_point_contract_holds);
  emscripten::function("searchEntry", &search_entry);
  emscripten::function("reverseEntry", &reverse_entry);
  emscripten::class_<Curve>("Curve")
      .constructor<const std::string&, int, double, double>()
      .constructor<const std::string&, int, double, double, int, double, bool>()
      .function("row", &Curve::row);
  emscripten::class_<ProfileCurve>("ProfileCurve")
      .constructor<const val&>()
      .function("row", &ProfileCurve::row);
  emscripten::function("curveSampleSizes", &curve_sample_sizes);
  emscripten::function("answer", &answer);
}
