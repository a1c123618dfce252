// The R bindings: one row of results per entry, the entries built and
// checked by the query layer's RequestBuilder (one request for each run of
// rows that share alpha, model or allele count, and number of loci) and
// answered by its rows, so the numbers are the table tool's. Every
// argument's values are checked by the query layer too (field_problem), so
// the R side only recycles, and words the query layer's messages as R
// conditions naming the argument and the element; NA in an entry gives NA
// in that row.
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

// A field error as R gets it: the query layer's field, the element (from 1,
// NA where the field is a whole), the problem.
Rcpp::List problem_of(const query::FieldError& error, std::optional<R_xlen_t> element) {
  return Rcpp::List::create(
      Rcpp::Named("field") = error.field(),
      Rcpp::Named("element") = element ? static_cast<double>(*element + 1) : NA_REAL,
      Rcpp::Named("problem") = error.problem());
}

// The request of a run of rows, whose fields were checked one by one
// already: what is left is a chosen count more than the run's alpha allows,
// reported as a problem of row `row`.
std::optional<query::Request> built(const query::RequestBuilder& builder, R_xlen_t row,
                                    Rcpp::List& problem) {
  try {
    if (!builder.errors().empty()) throw builder.errors().front();
    return builder.build();
  } catch (const query::FieldError& error) {
    problem = problem_of(error, row);
    return std::nullopt;
  }
}

// An entry the calculation could not settle exactly, as an R error.
[[noreturn]] void stop_undecided(const allele::UndecidedError& error) {
  Rcpp::stop(query::undecided_message(error));
}

}  // namespace

// The first bad value of a field, as the query layer checks it: `values`
// (NA left out) are set on a RequestBuilder under the field's name, and its
// error, if any, comes back as list(field, element, problem), the element
// counted from 1 among all the values; NULL where every value is good.
// [[Rcpp::export(.field_problem)]]
SEXP field_problem(std::string field, SEXP values) {
  query::RequestBuilder builder;
  std::vector<R_xlen_t> positions;
  if (field == "model") {
    const Rcpp::CharacterVector names(values);
    for (R_xlen_t i = 0; i < names.size(); ++i) {
      if (Rcpp::CharacterVector::is_na(names[i])) continue;
      builder.model(Rcpp::as<std::string>(names[i]));
      if (!builder.errors().empty()) return problem_of(builder.errors().front(), i);
    }
    return R_NilValue;
  }
  const Rcpp::NumericVector numbers(values);
  std::vector<double> given;
  for (R_xlen_t i = 0; i < numbers.size(); ++i) {
    if (is_na(numbers[i])) continue;
    given.push_back(numbers[i]);
    positions.push_back(i);
  }
  if (field == "alpha") {
    builder.alphas(given);
  } else if (field == "confidence") {
    builder.confidences(given);
  } else if (field == "sample-size") {
    builder.sample_sizes(given);
  } else if (field == "alleles") {
    builder.allele_counts(given);
  } else if (field == "loci") {
    builder.loci_counts(given);
  } else if (field == "inbreeding") {
    builder.inbreeding(given);
  } else if (field == "selfing") {
    builder.selfing(given);
  } else if (field == "ploidy") {
    builder.ploidies(given);
  } else if (field == "individuals") {
    builder.individuals(given);
  } else if (field == "limit") {
    for (std::size_t i = 0; i < given.size(); ++i) {
      builder.limit(given[i]);
      if (!builder.errors().empty()) return problem_of(builder.errors().front(), positions[i]);
    }
    return R_NilValue;
  } else {
    Rcpp::stop("no field " + field);
  }
  if (builder.errors().empty()) return R_NilValue;
  const query::FieldError& error = builder.errors().front();
  return problem_of(error, error.item() ? std::optional<R_xlen_t>(positions[*error.item()])
                                        : std::nullopt);
}

// The uniform model's alphas the calculation cannot count for: the first
// problem, as field_problem gives it, or NULL.
// [[Rcpp::export(.uniform_problem)]]
SEXP uniform_problem(Rcpp::NumericVector alpha) {
  for (R_xlen_t i = 0; i < alpha.size(); ++i) {
    if (is_na(alpha[i])) continue;
    query::Request request;
    request.alphas = {alpha[i]};
    request.confidences = {0.5};
    request.models = {allele::MarkerModel::Uniform};
    try {
      query::validate(request);
    } catch (const query::FieldError& error) {
      return problem_of(error, i);
    }
  }
  return R_NilValue;
}

// Whether the floating-point contract of the exact arithmetic holds in this
// build of the package (the tests check it).
// [[Rcpp::export(.floating_point_contract_holds)]]
bool floating_point_contract_holds() { return allele::floating_point_contract_holds(); }

// [[Rcpp::export(.model_names)]]
Rcpp::CharacterVector model_names() { return Rcpp::wrap(query::model_names()); }

// [[Rcpp::export(.default_limit)]]
double default_limit() { return query::kDefaultLimit; }

// [[Rcpp::export(.curve_end)]]
double curve_end(double largest_required) { return query::curve_end(largest_required); }

// [[Rcpp::export(.version)]]
std::string version() { return query::version(); }

// The colours of the curves: the models' by name, and the chosen counts'
// in turn.
// [[Rcpp::export(.curve_colours)]]
Rcpp::CharacterVector curve_colours() {
  return Rcpp::CharacterVector::create(Rcpp::Named("uniform") = query::curve_colour("uniform"),
                                       Rcpp::Named("biallelic") = query::curve_colour("biallelic"));
}

// [[Rcpp::export(.chosen_count_colours)]]
Rcpp::CharacterVector chosen_count_colours() { return Rcpp::wrap(query::chosen_count_colours()); }

// [[Rcpp::export(.curve_sample_sizes)]]
Rcpp::NumericVector curve_sample_sizes(double end) {
  return Rcpp::wrap(query::curve_sample_sizes(end));
}

namespace {

// Consecutive rows with the same alpha, alleles and loci and no NA are
// answered together, up to this many at a time (so that a long call can
// still be interrupted between them): one request for each such run.
constexpr R_xlen_t kRunRows = 1024;

// The entries of the rows that choose the alleles and the loci: a model by
// name for each row, or (when `counts` is not empty) a chosen allele count.
class RowAlleles {
 public:
  RowAlleles(const Rcpp::CharacterVector& model, const Rcpp::NumericVector& counts,
             const Rcpp::NumericVector& loci)
      : model_(model), counts_(counts), loci_(loci) {}

  [[nodiscard]] bool is_na(R_xlen_t i) const {
    return ::is_na(loci_[i]) ||
           (chosen() ? ::is_na(counts_[i]) : Rcpp::CharacterVector::is_na(model_[i]));
  }
  [[nodiscard]] bool same(R_xlen_t i, R_xlen_t j) const {
    return loci_[i] == loci_[j] &&
           // R keeps one copy of each string, so equal names are one pointer.
           (chosen() ? counts_[i] == counts_[j] : STRING_ELT(model_, i) == STRING_ELT(model_, j));
  }
  // Sets row i's alleles and loci on a request.
  void set(R_xlen_t i, query::RequestBuilder& builder) const {
    if (chosen()) {
      builder.allele_counts(std::vector<double>{counts_[i]});
    } else {
      builder.model(Rcpp::as<std::string>(model_[i]));
    }
    builder.loci_counts(std::vector<double>{loci_[i]});
  }

 private:
  [[nodiscard]] bool chosen() const { return counts_.size() > 0; }

  const Rcpp::CharacterVector& model_;
  const Rcpp::NumericVector& counts_;
  const Rcpp::NumericVector& loci_;
};

// The mating system of each row: an inbreeding coefficient, or (when
// `selfing` is not empty) a selfing rate, and a ploidy. Empty vectors
// altogether: none asked for (sample sizes in gene copies).
class RowMating {
 public:
  RowMating(const Rcpp::NumericVector& inbreeding, const Rcpp::NumericVector& selfing,
            const Rcpp::NumericVector& ploidy)
      : inbreeding_(inbreeding), selfing_(selfing), ploidy_(ploidy) {}

  [[nodiscard]] bool asked() const { return ploidy_.size() > 0; }
  [[nodiscard]] bool is_na(R_xlen_t i) const {
    return asked() && (::is_na(ploidy_[i]) || ::is_na(fraction()[i]));
  }
  [[nodiscard]] bool same(R_xlen_t i, R_xlen_t j) const {
    return !asked() || (ploidy_[i] == ploidy_[j] && fraction()[i] == fraction()[j]);
  }
  void set(R_xlen_t i, query::RequestBuilder& builder) const {
    if (!asked()) return;
    builder.ploidies(std::vector<double>{ploidy_[i]});
    if (selfing_.size() > 0) {
      builder.selfing(std::vector<double>{selfing_[i]});
    } else {
      builder.inbreeding(std::vector<double>{inbreeding_[i]});
    }
  }

 private:
  [[nodiscard]] const Rcpp::NumericVector& fraction() const {
    return selfing_.size() > 0 ? selfing_ : inbreeding_;
  }

  const Rcpp::NumericVector& inbreeding_;
  const Rcpp::NumericVector& selfing_;
  const Rcpp::NumericVector& ploidy_;
};

// Whether row i gives NA: an NA in alpha, `other` (the confidence or the
// sample size) or the alleles, loci and mating system.
bool row_is_na(R_xlen_t i, const Rcpp::NumericVector& alpha, const Rcpp::NumericVector& other,
               const RowAlleles& alleles, const RowMating& mating) {
  return is_na(alpha[i]) || is_na(other[i]) || alleles.is_na(i) || mating.is_na(i);
}

// The end of the run of rows that starts at `first`: rows with its alpha,
// alleles, loci and mating system, none of them NA in `other`.
R_xlen_t run_end(R_xlen_t first, R_xlen_t rows, const Rcpp::NumericVector& alpha,
                 const Rcpp::NumericVector& other, const RowAlleles& alleles,
                 const RowMating& mating) {
  R_xlen_t end = first + 1;
  while (end < rows && end - first < kRunRows && alpha[end] == alpha[first] &&
         alleles.same(end, first) && mating.same(end, first) && !is_na(other[end])) {
    ++end;
  }
  return end;
}

}  // namespace

// [[Rcpp::export(.sample_size_rows)]]
Rcpp::List sample_size_rows(Rcpp::NumericVector alpha, Rcpp::NumericVector confidence,
                            Rcpp::CharacterVector model, Rcpp::NumericVector alleles,
                            Rcpp::NumericVector loci, double limit,
                            Rcpp::NumericVector inbreeding, Rcpp::NumericVector selfing,
                            Rcpp::NumericVector ploidy) {
  const R_xlen_t n = alpha.size();
  const RowAlleles row_alleles(model, alleles, loci);
  const RowMating row_mating(inbreeding, selfing, ploidy);
  Rcpp::IntegerVector allele_count(n), sample_size(n), sample_size_hwe(n), individuals(n);
  Rcpp::NumericVector coefficient(n);
  Rcpp::LogicalVector at_limit(n), level_reached(n);
  InterruptCheck interrupt;
  for (R_xlen_t first = 0; first < n;) {
    interrupt.between_rows();
    if (row_is_na(first, alpha, confidence, row_alleles, row_mating)) {
      allele_count[first] = sample_size[first] = sample_size_hwe[first] = individuals[first] =
          NA_INTEGER;
      coefficient[first] = NA_REAL;
      at_limit[first] = level_reached[first] = NA_LOGICAL;
      ++first;
      continue;
    }
    const R_xlen_t end = run_end(first, n, alpha, confidence, row_alleles, row_mating);
    query::RequestBuilder builder;
    builder.alphas(std::vector<double>{alpha[first]})
        .confidences(std::vector<double>(confidence.begin() + first, confidence.begin() + end))
        .limit(limit);
    row_alleles.set(first, builder);
    row_mating.set(first, builder);
    Rcpp::List problem;
    const auto request = built(builder, first, problem);
    if (!request) return Rcpp::List::create(Rcpp::Named("problem") = problem);
    std::vector<query::SearchRow> rows;
    try {
      rows = query::search_rows(*request);
    } catch (const allele::UndecidedError& error) {
      stop_undecided(error);
    }
    for (R_xlen_t i = first; i < end; ++i) {
      const query::SearchRow& row = rows[static_cast<std::size_t>(i - first)];
      allele_count[i] = row.allele_count;
      sample_size[i] = static_cast<int>(row.sample_size);
      sample_size_hwe[i] = static_cast<int>(row.hwe_sample_size);
      at_limit[i] = row.at_limit;
      level_reached[i] = row.level_reached;
      individuals[i] = static_cast<int>(row.individuals);
      coefficient[i] = row.inbreeding;
    }
    first = end;
  }
  return Rcpp::List::create(Rcpp::Named("allele_count") = allele_count,
                            Rcpp::Named("sample_size") = sample_size,
                            Rcpp::Named("sample_size_hwe") = sample_size_hwe,
                            Rcpp::Named("at_limit") = at_limit,
                            Rcpp::Named("level_reached") = level_reached,
                            Rcpp::Named("individuals") = individuals,
                            Rcpp::Named("inbreeding") = coefficient);
}

// `n` counts gene copies, or (where `ploidy` is not empty) individuals
// under each row's mating system.
// [[Rcpp::export(.miss_probability_rows)]]
Rcpp::List miss_probability_rows(Rcpp::NumericVector n, Rcpp::NumericVector alpha,
                                 Rcpp::CharacterVector model, Rcpp::NumericVector alleles,
                                 Rcpp::NumericVector loci, Rcpp::NumericVector inbreeding,
                                 Rcpp::NumericVector selfing, Rcpp::NumericVector ploidy) {
  const R_xlen_t rows = n.size();
  const RowAlleles row_alleles(model, alleles, loci);
  const RowMating row_mating(inbreeding, selfing, ploidy);
  Rcpp::IntegerVector allele_count(rows);
  Rcpp::NumericVector miss_probability(rows), confidence(rows), coefficient(rows);
  InterruptCheck interrupt;
  // A run of rows with the alpha, alleles and loci of the run before
  // continues its curve, so rising sizes (a curve) cost far less than their
  // rows alone.
  std::optional<query::ReverseCurve> curve;
  R_xlen_t curve_row = -1;  // a row the curve was made for
  for (R_xlen_t first = 0; first < rows;) {
    interrupt.between_rows();
    if (row_is_na(first, alpha, n, row_alleles, row_mating)) {
      allele_count[first] = NA_INTEGER;
      miss_probability[first] = confidence[first] = coefficient[first] = NA_REAL;
      ++first;
      continue;
    }
    const R_xlen_t end = run_end(first, rows, alpha, n, row_alleles, row_mating);
    query::RequestBuilder builder;
    builder.alphas(std::vector<double>{alpha[first]});
    const std::vector<double> sizes(n.begin() + first, n.begin() + end);
    if (row_mating.asked()) {
      builder.individuals(sizes);
    } else {
      builder.sample_sizes(sizes);
    }
    row_alleles.set(first, builder);
    row_mating.set(first, builder);
    Rcpp::List problem;
    const auto request = built(builder, first, problem);
    if (!request) return Rcpp::List::create(Rcpp::Named("problem") = problem);
    if (!curve || alpha[first] != alpha[curve_row] || !row_alleles.same(first, curve_row) ||
        !row_mating.same(first, curve_row)) {
      const query::Alleles chosen = query::alleles_of(*request).front();
      if (row_mating.asked()) {
        curve.emplace(chosen, alpha[first], request->loci.front(),
                      query::mating_systems_of(*request).front());
      } else {
        curve.emplace(chosen, alpha[first], request->loci.front());
      }
      curve_row = first;
    }
    for (R_xlen_t i = first; i < end; ++i) {
      query::ReverseRow row{};
      try {
        row = curve->row(n[i]);
      } catch (const allele::UndecidedError& error) {
        stop_undecided(error);
      }
      allele_count[i] = row.allele_count;
      miss_probability[i] = row.value.miss_probability;
      confidence[i] = row.value.confidence;
      coefficient[i] = row.inbreeding;
    }
    first = end;
  }
  return Rcpp::List::create(Rcpp::Named("allele_count") = allele_count,
                            Rcpp::Named("miss_probability") = miss_probability,
                            Rcpp::Named("confidence") = confidence,
                            Rcpp::Named("inbreeding") = coefficient);
}

namespace {

// A profile as R gives it: one numeric vector per locus, counts or
// frequencies; `single` where the user gave one vector (its problems then
// name the element of that vector, not the locus).
void set_profile(query::RequestBuilder& builder, const Rcpp::List& loci, bool counts,
                 bool single) {
  std::vector<std::vector<double>> values;
  for (R_xlen_t l = 0; l < loci.size(); ++l) {
    values.push_back(Rcpp::as<std::vector<double>>(loci[l]));
  }
  if (single && values.size() == 1) {
    if (counts) {
      builder.counts(values.front());
    } else {
      builder.frequencies(values.front());
    }
  } else {
    builder.panel_values(values, counts);
  }
}

// The request of one row of a profile, or its problem.
std::optional<query::Request> profile_request(query::RequestBuilder& builder, double alpha,
                                              const Rcpp::List& loci, bool counts, bool single,
                                              R_xlen_t row, Rcpp::List& problem) {
  if (alpha != 0.0) builder.alphas(std::vector<double>{alpha});
  set_profile(builder, loci, counts, single);
  return built(builder, row, problem);
}

}  // namespace

// The problem of a profile as a whole, or NULL: checked once, before any
// row is computed.
// [[Rcpp::export(.profile_problem)]]
SEXP profile_problem(Rcpp::List loci, bool counts, bool single) {
  query::RequestBuilder builder;
  set_profile(builder, loci, counts, single);
  if (builder.errors().empty()) return R_NilValue;
  const query::FieldError& error = builder.errors().front();
  return problem_of(error, error.item() ? std::optional<R_xlen_t>(*error.item()) : std::nullopt);
}

// sample_size() for known frequencies: one row per recycled alpha
// (0: every allele listed), confidence and mating system.
// [[Rcpp::export(.profile_sample_size_rows)]]
Rcpp::List profile_sample_size_rows(Rcpp::List loci, bool counts, bool single,
                                    Rcpp::NumericVector alpha, Rcpp::NumericVector confidence,
                                    double limit, Rcpp::NumericVector inbreeding,
                                    Rcpp::NumericVector selfing, Rcpp::NumericVector ploidy) {
  const R_xlen_t n = alpha.size();
  const RowMating row_mating(inbreeding, selfing, ploidy);
  Rcpp::IntegerVector allele_count(n), sample_size(n), sample_size_hwe(n), individuals(n),
      loci_count(n);
  Rcpp::NumericVector coefficient(n);
  Rcpp::LogicalVector at_limit(n), level_reached(n);
  InterruptCheck interrupt;
  for (R_xlen_t i = 0; i < n; ++i) {
    interrupt.between_rows();
    if (is_na(alpha[i]) || is_na(confidence[i]) || row_mating.is_na(i)) {
      allele_count[i] = sample_size[i] = sample_size_hwe[i] = individuals[i] = loci_count[i] =
          NA_INTEGER;
      coefficient[i] = NA_REAL;
      at_limit[i] = level_reached[i] = NA_LOGICAL;
      continue;
    }
    query::RequestBuilder builder;
    builder.confidences(std::vector<double>{confidence[i]}).limit(limit);
    row_mating.set(i, builder);
    Rcpp::List problem;
    const auto request = profile_request(builder, alpha[i], loci, counts, single, i, problem);
    if (!request) return Rcpp::List::create(Rcpp::Named("problem") = problem);
    std::vector<query::SearchRow> rows;
    try {
      rows = query::search_rows(*request);
    } catch (const allele::UndecidedError& error) {
      stop_undecided(error);
    }
    const query::SearchRow& row = rows.front();
    allele_count[i] = row.allele_count;
    sample_size[i] = static_cast<int>(row.sample_size);
    sample_size_hwe[i] = static_cast<int>(row.hwe_sample_size);
    at_limit[i] = row.at_limit;
    level_reached[i] = row.level_reached;
    individuals[i] = static_cast<int>(row.individuals);
    coefficient[i] = row.inbreeding;
    loci_count[i] = static_cast<int>(row.loci);
  }
  return Rcpp::List::create(Rcpp::Named("allele_count") = allele_count,
                            Rcpp::Named("sample_size") = sample_size,
                            Rcpp::Named("sample_size_hwe") = sample_size_hwe,
                            Rcpp::Named("at_limit") = at_limit,
                            Rcpp::Named("level_reached") = level_reached,
                            Rcpp::Named("individuals") = individuals,
                            Rcpp::Named("inbreeding") = coefficient,
                            Rcpp::Named("loci") = loci_count);
}

// miss_probability() for known frequencies: `n` gene copies, or (where
// `ploidy` is not empty) individuals under each row's mating system. Rows
// with the alpha and mating system of the row before share its work.
// [[Rcpp::export(.profile_miss_probability_rows)]]
Rcpp::List profile_miss_probability_rows(Rcpp::List loci, bool counts, bool single,
                                         Rcpp::NumericVector n, Rcpp::NumericVector alpha,
                                         Rcpp::NumericVector inbreeding,
                                         Rcpp::NumericVector selfing,
                                         Rcpp::NumericVector ploidy) {
  const R_xlen_t rows = n.size();
  const RowMating row_mating(inbreeding, selfing, ploidy);
  Rcpp::IntegerVector allele_count(rows), loci_count(rows);
  Rcpp::NumericVector miss_probability(rows), confidence(rows), coefficient(rows);
  InterruptCheck interrupt;
  std::optional<query::Request> request;
  std::optional<query::ReverseCurve> curve;
  R_xlen_t curve_row = -1;
  for (R_xlen_t i = 0; i < rows; ++i) {
    interrupt.between_rows();
    if (is_na(alpha[i]) || is_na(n[i]) || row_mating.is_na(i)) {
      allele_count[i] = loci_count[i] = NA_INTEGER;
      miss_probability[i] = confidence[i] = coefficient[i] = NA_REAL;
      continue;
    }
    // Each row's request is checked whole (its size against the mating
    // system too); the plan is made again only for a new alpha or system.
    query::RequestBuilder builder;
    if (row_mating.asked()) {
      builder.individuals(std::vector<double>{n[i]});
    } else {
      builder.sample_sizes(std::vector<double>{n[i]});
    }
    row_mating.set(i, builder);
    Rcpp::List problem;
    request = profile_request(builder, alpha[i], loci, counts, single, i, problem);
    if (!request) return Rcpp::List::create(Rcpp::Named("problem") = problem);
    if (!curve || alpha[i] != alpha[curve_row] || !row_mating.same(i, curve_row)) {
      const query::Alleles known = query::alleles_of(*request).front();
      if (row_mating.asked()) {
        curve.emplace(known, alpha[i], request->loci.front(),
                      query::mating_systems_of(*request).front());
      } else {
        curve.emplace(known, alpha[i], request->loci.front());
      }
      curve_row = i;
    }
    query::ReverseRow row{};
    try {
      row = curve->row(n[i]);
    } catch (const allele::UndecidedError& error) {
      stop_undecided(error);
    }
    allele_count[i] = row.allele_count;
    miss_probability[i] = row.value.miss_probability;
    confidence[i] = row.value.confidence;
    coefficient[i] = row.inbreeding;
    loci_count[i] = static_cast<int>(row.loci);
  }
  return Rcpp::List::create(Rcpp::Named("allele_count") = allele_count,
                            Rcpp::Named("miss_probability") = miss_probability,
                            Rcpp::Named("confidence") = confidence,
                            Rcpp::Named("inbreeding") = coefficient,
                            Rcpp::Named("loci") = loci_count);
}
