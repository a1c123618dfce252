// The query layer: many questions at once for every front end. A request
// holds lists of allele frequencies, confidences (the forward question) or
// sample sizes (the reverse question), marker models or chosen allele
// counts, numbers of independent loci and a search limit.
// Every front end builds it with RequestBuilder, from text (the table
// tool's options, the page's fields) or from values (the R package's
// rows), so every front end accepts the same entries and refuses the rest
// with the same messages. It is answered as rows, which the renderers of
// render.h write as an aligned table, CSV or JSON.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "calculation/sample_size.h"
#include "query/profile.h"

namespace allele::query {

// The search limit a request has when it names none: the dialogue's.
inline constexpr double kDefaultLimit = kSearchLimit;
// The confidences asked about when a request names none.
inline const std::vector<double> kDefaultConfidences = {0.9, 0.95, 0.99};
// The largest search limit and the largest sample size of the reverse
// question.
inline constexpr double kMaxLimit = 1e9;
inline constexpr double kMaxSampleSize = 1e9;
// The most sample sizes one range FROM:TO:STEP may expand to.
inline constexpr std::uint64_t kMaxRangeItems = 100000;
// The most independent loci a request may plan for.
inline constexpr double kMaxLoci = 1e9;
// The most alleles a chosen count may name, or the uniform model assume
// (the calculation counts them in 32 bits): an alpha of 1 / 2147483647 or
// less allows that many, and the uniform model takes no smaller alpha.
inline constexpr double kMaxAlleleCount = 2147483647.0;
// The most gene copies an individual may carry (its ploidy), and the most
// gene copies a question for individuals may reach: ploidy times the limit,
// or times a number of individuals.
inline constexpr double kMaxPloidy = 16.0;
inline constexpr double kMaxGeneCopies = allele::kMaxGeneCopies;

struct Request {
  std::vector<double> alphas;
  std::vector<double> confidences;   // the forward question
  std::vector<double> sample_sizes;  // the reverse question, when not empty
  std::vector<MarkerModel> models = {MarkerModel::Uniform, MarkerModel::Biallelic};
  // Chosen numbers of alleles (k - 1 of frequency alpha, one common); when
  // not empty, they take the models' place.
  std::vector<std::int32_t> allele_counts;
  std::vector<double> loci = {1.0};  // numbers of independent loci
  double limit = kDefaultLimit;      // the forward question's largest N
  // Mating systems, each row taking one: inbreeding coefficients F or
  // selfing rates (not both; neither is random mating), and ploidies.
  std::vector<double> inbreeding;
  std::vector<double> selfing;
  std::vector<double> ploidies = {2.0};
  // A mating system was given: the aligned table shows individuals.
  bool mating_given = false;
  // The reverse question for numbers of individuals, instead of sample
  // sizes in gene copies.
  std::vector<double> individuals;

  // Known allele frequencies (query/profile.h) instead of models or chosen
  // counts: the panel's loci give `loci`, and each alpha is a threshold;
  // alpha 0 (the default) requires every listed allele.
  std::optional<Panel> panel;

  [[nodiscard]] bool is_reverse() const { return !sample_sizes.empty() || by_individuals(); }
  [[nodiscard]] bool by_profile() const { return panel.has_value(); }
  [[nodiscard]] bool by_individuals() const { return !individuals.empty(); }
};

// A value that a request cannot take: the field ("alpha", "confidence",
// "sample-size", "model", "limit", ...), what is wrong with the value,
// quoting it (for example "'1.5' is not strictly between 0 and 1"), and,
// where the field is a list, the position of the bad item in it (0 for
// the first), so that a front end can name the element.
class FieldError : public std::invalid_argument {
 public:
  FieldError(std::string field, const std::string& problem,
             std::optional<std::size_t> item = std::nullopt)
      : std::invalid_argument(problem), field_(std::move(field)), item_(item) {}
  [[nodiscard]] const std::string& field() const { return field_; }
  [[nodiscard]] std::string problem() const { return what(); }
  [[nodiscard]] std::optional<std::size_t> item() const { return item_; }

 private:
  std::string field_;
  std::optional<std::size_t> item_;
};

// What every front end says when the calculation could not settle an
// entry exactly (UndecidedError, answers.h): the entry, and that no number
// is given for it. No accepted entry is known to get there.
[[nodiscard]] std::string undecided_message(const UndecidedError& error);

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

// A comma-separated list of whole numbers from 2 to kMaxAlleleCount:
// chosen allele counts (whether an alpha allows them is checked with the
// request). Throws FieldError for a bad item.
[[nodiscard]] std::vector<std::int32_t> parse_allele_counts(const std::string& field,
                                                            std::string_view text);

// A comma-separated list of whole numbers from 1 to kMaxLoci. Throws
// FieldError for a bad item.
[[nodiscard]] std::vector<double> parse_loci(const std::string& field, std::string_view text);

// A comma-separated list of numbers from 0 to 1, both included (inbreeding
// coefficients, selfing rates). Throws FieldError for a bad item.
[[nodiscard]] std::vector<double> parse_fractions(const std::string& field,
                                                  std::string_view text);

// A comma-separated list of whole numbers from 1 to kMaxPloidy. Throws
// FieldError for a bad item.
[[nodiscard]] std::vector<double> parse_ploidies(const std::string& field,
                                                 std::string_view text);

// The version every front end reports (version.h).
[[nodiscard]] const char* version();

// The colour every front end draws a row's curve in, by its model key
// (model_key, row_key): "uniform", "biallelic", "profile", or "alleles"
// for the first chosen count; and the colours of chosen counts in turn, when a plot shows
// several.
[[nodiscard]] const char* curve_colour(std::string_view key);
[[nodiscard]] const std::vector<std::string>& chosen_count_colours();

// The marker models by name, "uniform" and "biallelic", as CSV and JSON
// write them; and the choices a request takes, those and "both".
[[nodiscard]] const std::vector<std::string>& model_names();
[[nodiscard]] const std::vector<std::string>& model_choice_names();
// "uniform" or "biallelic" for a model, as in CSV and JSON; "alleles" for
// rows of a chosen allele count (no model).
[[nodiscard]] const char* model_key(MarkerModel model);
[[nodiscard]] const char* model_key(std::optional<MarkerModel> model);
// The model of a name; throws FieldError for another name.
[[nodiscard]] MarkerModel parse_model(const std::string& field, std::string_view name);
// The models a choice selects; throws FieldError for another name.
[[nodiscard]] std::vector<MarkerModel> parse_model_choice(const std::string& field,
                                                          std::string_view name);

// Checks a request: alphas and either confidences or sample sizes
// present, each value in its range, at least one model (or chosen allele
// counts, each of 2 or more and at most trunc(1 / alpha) for every alpha),
// no alpha that would give the uniform model more than kMaxAlleleCount
// alleles, numbers of loci from 1 to kMaxLoci, a whole limit from 1 to
// kMaxLimit.
// Throws FieldError naming the first bad field ("alpha", "confidence",
// "sample-size", "model", "alleles", "loci", "limit").
void validate(const Request& request);

// Builds a request field by field, from text or from values, each field
// parsed and checked as it is set; a bad field is kept as its FieldError
// and the others are still checked, so that a form can show every message
// at once. Unset fields keep their defaults: the default confidences, both
// models, the default limit.
class RequestBuilder {
 public:
  // Lists, comma-separated (see parse_probabilities, parse_sample_sizes).
  RequestBuilder& alphas(std::string_view text);
  RequestBuilder& confidences(std::string_view text);
  RequestBuilder& sample_sizes(std::string_view text);  // the reverse question
  // One value each, as the fields of a form give them: a list of more
  // than one number is refused ("'0.05,0.1' holds more than one number"),
  // an empty field asks for a number ("enter a number"), and a decimal
  // comma in a probability ("'0,05' has a decimal comma: write 0.05") or
  // digit grouping in a whole number ("'100,000' has digit grouping: write
  // 100000", the limit's text too) is named as such.
  RequestBuilder& alpha(std::string_view text);
  RequestBuilder& confidence(std::string_view text);
  RequestBuilder& sample_size(std::string_view text);
  // Values, checked as validate() checks them.
  RequestBuilder& alphas(const std::vector<double>& values);
  RequestBuilder& confidences(const std::vector<double>& values);
  RequestBuilder& sample_sizes(const std::vector<double>& values);
  // A model choice: "uniform", "biallelic" or "both".
  RequestBuilder& models(std::string_view choice);
  // One model by name, "uniform" or "biallelic", as a row gives it.
  RequestBuilder& model(std::string_view name);
  // Chosen allele counts instead of the models: a list, one number, or
  // values. Each must be of 2 or more and at most trunc(1 / alpha) for
  // every alpha of the request (checked when it is built); setting both
  // these and a model is an error.
  RequestBuilder& allele_counts(std::string_view text);
  RequestBuilder& allele_count(std::string_view text);
  RequestBuilder& allele_counts(const std::vector<double>& values);
  // Numbers of independent loci (default 1): a list, one number, or values.
  RequestBuilder& loci_counts(std::string_view text);
  RequestBuilder& loci_count(std::string_view text);
  RequestBuilder& loci_counts(const std::vector<double>& values);
  // The search limit: a whole number from 1 to kMaxLimit.
  RequestBuilder& limit(std::string_view text);
  RequestBuilder& limit(double value);
  // The mating system: inbreeding coefficients or selfing rates (lists,
  // one number, or values) and ploidies; setting any marks it given.
  RequestBuilder& inbreeding(std::string_view text);
  RequestBuilder& inbreeding_value(std::string_view text);
  RequestBuilder& inbreeding(const std::vector<double>& values);
  RequestBuilder& selfing(std::string_view text);
  RequestBuilder& selfing_value(std::string_view text);
  RequestBuilder& selfing(const std::vector<double>& values);
  RequestBuilder& ploidies(std::string_view text);
  RequestBuilder& ploidy(std::string_view text);
  RequestBuilder& ploidies(const std::vector<double>& values);
  // The reverse question for individuals: a list (ranges as for sample
  // sizes), one number, or values.
  RequestBuilder& individuals(std::string_view text);
  RequestBuilder& individual_count(std::string_view text);
  RequestBuilder& individuals(const std::vector<double>& values);

  // Known allele frequencies instead of a model or chosen counts: one
  // locus's counts or frequencies (a list, or values), or a panel read
  // from CSV (parse_profile_csv). One of these at most; not with a model,
  // chosen counts or numbers of loci; alpha becomes optional.
  RequestBuilder& counts(std::string_view text);
  RequestBuilder& frequencies(std::string_view text);
  RequestBuilder& counts(const std::vector<double>& values);
  RequestBuilder& frequencies(const std::vector<double>& values);
  RequestBuilder& panel(Panel panel);
  // A panel as CSV text (parse_profile_csv; `source` names it in messages).
  RequestBuilder& panel_csv(std::string_view text, const std::string& source);
  // A panel from values, one vector per locus (named 1, 2, ...).
  RequestBuilder& panel_values(const std::vector<std::vector<double>>& loci, bool counts);

  // The bad fields so far, in the order they were set.
  [[nodiscard]] const std::vector<FieldError>& errors() const { return errors_; }
  // The message for a field, if it is bad.
  [[nodiscard]] std::optional<std::string> error(std::string_view field) const;
  // The request; throws the first bad field's FieldError, or validate()'s.
  [[nodiscard]] Request build() const;

 private:
  template <typename Set>
  RequestBuilder& set(Set set_field);

  Request request_;
  bool confidences_set_ = false;
  bool models_set_ = false;
  bool loci_set_ = false;
  int profiles_set_ = 0;
  std::vector<FieldError> errors_;
};

// The sample sizes a plot of the confidence against N shows: kCurvePoints
// intervals from 0 to `end` (a whole number), each end rounded to the
// nearest size, repeats left out.
inline constexpr int kCurvePoints = 200;
[[nodiscard]] std::vector<double> curve_sample_sizes(double end);
// Where such a plot ends for the largest sample size it marks: half again
// as far, at least 10.
[[nodiscard]] double curve_end(double largest_required);

// The alleles a row assumes: a marker model's (trunc(1 / alpha) alleles, or
// 2), or a chosen count (no model).
struct Alleles {
  std::optional<MarkerModel> model;
  std::int32_t chosen_count = 0;
  // Known frequencies: the request's panel (it outlives the rows).
  const Panel* panel = nullptr;

  [[nodiscard]] std::int32_t count_for(double alpha) const;
};

// The mating systems of a request's rows, in order: each ploidy, and for
// each its inbreeding coefficients or selfing rates (random mating where
// none is given).
[[nodiscard]] std::vector<MatingSystem> mating_systems_of(const Request& request);

// How a block of the aligned table and the page name a mating system:
// "ploidy 4", "inbreeding F 0.5", "selfing rate 0.9 (F 0.8181818181818182)",
// "random mating".
[[nodiscard]] std::string describe_mating(const MatingSystem& mating);

struct SearchRow {
  std::optional<MarkerModel> model;  // none for a chosen allele count
  double alpha;
  double confidence;
  std::int32_t allele_count;
  double sample_size;
  double hwe_sample_size;
  bool at_limit;  // the search reached its limit: the true need may be larger
  double loci;
  // The confidence is reached at sample_size: always below the limit; at
  // the limit, decided there exactly (when not, the true need is larger).
  bool level_reached = true;
  // Individuals to collect under the row's mating system: the smallest
  // number from 0 to the limit (inbreeding is its F, the double nearest),
  // and whether the confidence is reached there, as level_reached.
  MatingSystem mating{};
  double inbreeding = 0.0;
  double individuals = 0.0;
  bool individuals_reached = true;
  bool profile = false;  // known frequencies: allele_count is the required alleles
};

struct ReverseRow {
  std::optional<MarkerModel> model;  // none for a chosen allele count
  double alpha;
  std::int32_t allele_count;
  double sample_size;  // gene copies; NaN where the row asks about individuals
  LossBoundValue value;
  double loci;
  MatingSystem mating{};
  double inbreeding = 0.0;
  std::optional<double> individuals;  // the number of individuals asked about
  bool profile = false;
};

// "profile" for rows of known frequencies, else model_key(row.model).
[[nodiscard]] const char* row_key(const SearchRow& row);
[[nodiscard]] const char* row_key(const ReverseRow& row);

// The gene copies an individual adds under a mating system a profile
// takes: its ploidy under random mating, 1 for F = 1 (selfing rate 1).
[[nodiscard]] double copies_per_individual(const MatingSystem& mating);

// One entry of each question, exactly as the rows of a request are made.
// The arguments are those a validated request holds.
[[nodiscard]] SearchRow search_row(const Alleles& alleles, double alpha, double confidence,
                                   double limit, double loci = 1.0,
                                   const MatingSystem& mating = {});
[[nodiscard]] SearchRow search_row(MarkerModel model, double alpha, double confidence,
                                   double limit);
[[nodiscard]] ReverseRow reverse_row(const Alleles& alleles, double alpha, double sample_size,
                                     double loci = 1.0);
// The reverse question for a number of individuals under a mating system.
[[nodiscard]] ReverseRow individuals_row(const Alleles& alleles, double alpha,
                                         const MatingSystem& mating, double individuals,
                                         double loci = 1.0);
[[nodiscard]] ReverseRow reverse_row(MarkerModel model, double alpha, double sample_size);

// reverse_row for one set of alleles, alpha and number of loci at sizes
// asked one at a time; sizes asked in increasing order share the work (see
// LossBoundCurve). With a mating system, individuals_row at numbers of
// individuals instead (IndividualsCurve).
class ReverseCurve {
 public:
  ReverseCurve(const Alleles& alleles, double alpha, double loci = 1.0);
  ReverseCurve(const Alleles& alleles, double alpha, double loci, const MatingSystem& mating);
  [[nodiscard]] ReverseRow row(double sample_size);

 private:
  std::optional<MarkerModel> model_;
  double alpha_;
  std::int32_t allele_count_;
  double loci_;
  LossBoundCurve curve_;
  std::optional<IndividualsCurve> individuals_;
  std::shared_ptr<const ProfilePlan> plan_;  // known frequencies
  std::optional<MatingSystem> plan_mating_;
};

// The alleles of a request's rows, in order: its chosen counts, or else its
// models.
[[nodiscard]] std::vector<Alleles> alleles_of(const Request& request);

// The rows of a validated request, models (or chosen counts) outermost,
// then numbers of loci, then mating systems, then alphas, then confidences
// or sample sizes (or numbers of individuals).
[[nodiscard]] std::vector<SearchRow> search_rows(const Request& request);
[[nodiscard]] std::vector<ReverseRow> reverse_rows(const Request& request);

}  // namespace allele::query
