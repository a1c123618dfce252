/*
 * Turns what a front end gives, as text or numbers, into a checked Request, and works that out
 * into result rows. RequestBuilder's setters take one field each and collect failures; build
 * throws the first, refuses inputs that exclude each other, fills in defaults on a copy and hands
 * it to validate, which checks the fields together. Then search_rows finds the smallest sample
 * size for each combination of inputs, while reverse_rows evaluates given sizes through
 * ReverseCurve. Both expect a validated Request, which must outlive the Alleles made from it, as
 * these may point at its panel.
 */
#include "query/query.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>

#include "query/numbers.h"
#include "query/text.h"
#include "query/render.h"
#include "query/version.h"

namespace allele::query {

namespace {

// The checks of one value; the message quotes `shown`, the text as given,
// or else the value's shortest spelling (written only for a message).
void check_probability(const std::string& field, double value,
                       std::optional<std::string_view> shown = std::nullopt) {
  // The negated form refuses NaN as well, since its comparisons are false. Both ends are excluded:
  // 0 and 1 fail.
  if (!(value > 0.0 && value < 1.0)) {
    // The conditional yields a string_view. When it views format_shortest's temporary string, that
    // string lives until the whole expression ends, so quoted reads it in time.
    throw FieldError(field, quoted(shown ? *shown : format_shortest(value)) +
                                " is not strictly between 0 and 1");
  }
}

void check_whole(const std::string& field, double value, double low, double high,
                 std::optional<std::string_view> shown = std::nullopt) {
  // Both limits belong to the range. Comparing before trunc refuses infinity by the upper limit;
  // NaN fails at the first comparison.
  if (!(value >= low && value <= high && std::trunc(value) == value)) {
    throw FieldError(field, quoted(shown ? *shown : format_shortest(value)) +
                                " is not a whole number from " + format_whole(low) + " to " +
                                format_whole(high));
  }
}

// The field names that FieldErrors carry. RequestBuilder::error compares against them exactly, so
// a changed spelling here also changes what callers must ask for.
const std::string kAlpha = "alpha";
const std::string kConfidence = "confidence";
const std::string kSampleSize = "sample-size";
const std::string kModel = "model";
const std::string kAlleles = "alleles";
const std::string kLoci = "loci";
const std::string kLimit = "limit";
const std::string kInbreeding = "inbreeding";
const std::string kSelfing = "selfing";
const std::string kPloidy = "ploidy";
const std::string kIndividuals = "individuals";

// Unlike check_probability it lets both ends through, because F or a selfing rate of 0 (random
// mating) and of 1 (complete) are meaningful.
void check_fraction(const std::string& field, double value,
                    std::optional<std::string_view> shown = std::nullopt) {
  if (!(value >= 0.0 && value <= 1.0)) {
    throw FieldError(field, quoted(shown ? *shown : format_shortest(value)) +
                                " is not a number from 0 to 1");
  }
}

// Fractions as values give them, checked.
std::vector<double> checked_fractions(const std::string& field, const std::vector<double>& values) {
  each_item(values, [&](double f) { check_fraction(field, f); });
  return values;
}

}  // namespace

// Reads the list item by item and checks each as soon as it is read, so a message quotes the item
// as typed: 5e-2 stays 5e-2 and is not respelled as 0.05.
std::vector<double> parse_probabilities(const std::string& field, std::string_view text) {
  std::vector<double> values;
  each_item(split_list(field, text), [&](std::string_view item) {
    const double value = parse_number(field, item);
    check_probability(field, value, item);
    values.push_back(value);
  });
  return values;
}

namespace {

// `digits` as a whole number from `low` to `high`; the message quotes `shown`.
double whole_number(const std::string& field, std::string_view digits, std::string_view shown,
                    double low, double high) {
  // from_chars for an unsigned type takes digits only: no sign, blank, point or exponent.
  // Requiring end to be the end of the text refuses 12x, of which it would read just the 12.
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A failed or partial conversion, or one past 2^64, is out of range too.
  const double number = error == std::errc() && end == digits.data() + digits.size()
                            ? static_cast<double>(value)
                            : -1.0;
  // The -1 of a failed conversion lies below the low limits of 0 and 1 used here, so bad text and
  // numbers out of range share one message that quotes the text.
  check_whole(field, number, low, high, shown);
  return number;
}

// A sample size or a part of a range, as written (no blanks inside a range).
double sample_size(const std::string& field, std::string_view text) {
  return whole_number(field, text, text, 0, kMaxSampleSize);
}

}  // namespace

// Blanks around the number are trimmed for reading, while the message quotes the text as it was
// given.
double parse_whole_number(const std::string& field, std::string_view text, double low,
                          double high) {
  return whole_number(field, trim(text), text, low, high);
}

// An item is a single size, from:to, or from:to:step, and the results are joined in the order
// written. Neither sorting nor removal of repeats takes place.
std::vector<double> parse_sample_sizes(const std::string& field, std::string_view text) {
  std::vector<double> sizes;
  each_item(split_list(field, text), [&](std::string_view item) {
    const auto colon = item.find(':');
    if (colon == std::string_view::npos) {
      sizes.push_back(sample_size(field, item));
      return;
    }
    // A range without a second colon has step 1. With a third colon, as in 1:9:2:3, the step text
    // is 2:3, which sample_size refuses because it is not digits alone. An empty part, as in 5:,
    // is refused the same way.
    const auto second = item.find(':', colon + 1);
    const auto to_text =
        item.substr(colon + 1, second == std::string_view::npos ? second : second - colon - 1);
    const double from = sample_size(field, item.substr(0, colon));
    const double to = sample_size(field, to_text);
    const double step =
        second == std::string_view::npos ? 1.0 : sample_size(field, item.substr(second + 1));
    const std::string range = "the range " + quoted(item);
    // Must come before the division below, which would otherwise divide by 0. The next test keeps
    // the difference from being negative, which the cast to an unsigned type needs.
    if (step == 0) throw FieldError(field, range + " has step 0");
    if (from > to) throw FieldError(field, range + " is empty (it starts above its end)");
    // The cast drops the fraction, so the end is included only when the steps land on it. 10:50:10
    // gives 40 / 10 + 1 = 5 items, up to 50; 1:10:4 gives 2 + 1 = 3 items: 1, 5 and 9.
    const auto count = static_cast<std::uint64_t>((to - from) / step) + 1;
    // Tested before anything is added, so a huge range costs no memory.
    if (count > kMaxRangeItems) {
      throw FieldError(field, range + " has more than " + std::to_string(kMaxRangeItems) + " items");
    }
    // Each item is computed from the start, not by adding the step to the one before.
    for (std::uint64_t i = 0; i < count; ++i) sizes.push_back(from + static_cast<double>(i) * step);
  });
  return sizes;
}

namespace {

// A chosen allele count: a whole number of 2 or more that the calculation
// can count (an int32_t); the message quotes `shown`, the text as given, or
// else the value's shortest spelling.
std::int32_t checked_allele_count(const std::string& field, double value,
                                  std::optional<std::string_view> shown = std::nullopt) {
  // A lambda, so the spelling is worked out only when a message needs it.
  const auto spelled = [&] { return quoted(shown ? *shown : format_shortest(value)); };
  if (!(value >= 2.0 && std::trunc(value) == value)) {
    throw FieldError(field, spelled() + " is not a whole number of 2 or more");
  }
  // This upper limit is what makes the cast to int32_t below valid. It has its own message, apart
  // from text that is no whole number at all.
  if (value > kMaxAlleleCount) {
    throw FieldError(field, spelled() + " is more than " + format_whole(kMaxAlleleCount) +
                                ", the most alleles counted");
  }
  return static_cast<std::int32_t>(value);
}

}  // namespace

std::vector<std::int32_t> parse_allele_counts(const std::string& field, std::string_view text) {
  std::vector<std::int32_t> counts;
  each_item(split_list(field, text), [&](std::string_view item) {
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(item.data(), item.data() + item.size(), value);
    // On overflow from_chars leaves value untouched but still moves end past the digits. So twenty
    // nines count as a number that is too large, while 12x or -3 is no whole number.
    if (error == std::errc::result_out_of_range && end == item.data() + item.size()) {
      value = std::numeric_limits<std::uint64_t>::max();  // refused as too many below
    } else if (error != std::errc() || end != item.data() + item.size()) {
      throw FieldError(field, quoted(item) + " is not a whole number of 2 or more");
    }
    // Exact below 2^53; anything larger is refused either way.
    counts.push_back(checked_allele_count(field, static_cast<double>(value), item));
  });
  return counts;
}

std::vector<double> parse_loci(const std::string& field, std::string_view text) {
  std::vector<double> loci;
  each_item(split_list(field, text), [&](std::string_view item) {
    loci.push_back(whole_number(field, item, item, 1, kMaxLoci));
  });
  return loci;
}

std::vector<double> parse_fractions(const std::string& field, std::string_view text) {
  std::vector<double> values;
  each_item(split_list(field, text), [&](std::string_view item) {
    const double value = parse_number(field, item);
    check_fraction(field, value, item);
    // -0.0 compares equal to 0.0, so this swaps it for a plain 0, and no later text shows a minus
    // sign.
    values.push_back(value == 0.0 ? 0.0 : value);  // -0 is 0
  });
  return values;
}

std::vector<double> parse_ploidies(const std::string& field, std::string_view text) {
  std::vector<double> ploidies;
  each_item(split_list(field, text), [&](std::string_view item) {
    ploidies.push_back(whole_number(field, item, item, 1, kMaxPloidy));
  });
  return ploidies;
}

const char* version() { return ALLELE_VERSION; }

// The vector is built on the first call and lives until the program ends, so the reference stays
// valid.
const std::vector<std::string>& chosen_count_colours() {
  static const std::vector<std::string> colours = {"#2e7d32", "#8e44ad", "#d35400",
                                                   "#16a085", "#7f8c8d", "#b7950b"};
  return colours;
}

// Takes the keys that row_key and model_key give. Any other key, "alleles" among them, gets the
// first chosen-count colour; the pointer stays valid because the vector behind it is static and
// const.
const char* curve_colour(std::string_view key) {
  if (key == "uniform") return "#1b6ca8";
  if (key == "biallelic") return "#c0392b";
  if (key == "profile") return "#5d4037";
  return chosen_count_colours().front().c_str();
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

// An empty optional means that no model applies and the key is "alleles". The same holds for a row
// from a panel, which is why row_key looks at the profile flag first.
const char* model_key(std::optional<MarkerModel> model) {
  return model ? model_key(*model) : "alleles";
}

MarkerModel parse_model(const std::string& field, std::string_view name) {
  if (name == "uniform") return MarkerModel::Uniform;
  if (name == "biallelic") return MarkerModel::Biallelic;
  throw FieldError(field, quoted(name) + " is not one of uniform, biallelic");
}

// The order for "both" is the order of the rows later: uniform first. Its refusal lists three
// names, so unknown names are refused here and not by parse_model, which lists two.
std::vector<MarkerModel> parse_model_choice(const std::string& field, std::string_view name) {
  if (name == "both") return {MarkerModel::Uniform, MarkerModel::Biallelic};
  if (name == "uniform" || name == "biallelic") return {parse_model(field, name)};
  throw FieldError(field, quoted(name) + " is not one of uniform, biallelic, both");
}

namespace {

// trunc(1 / alpha) beyond what the calculation counts: the uniform model
// would assume a wrong number of alleles.
void check_uniform_count(double alpha) {
  // The same as asking whether trunc(1 / alpha) exceeds kMaxAlleleCount, but without converting a
  // number that may not fit an integer. A quotient of kMaxAlleleCount + 0.5 still passes, since it
  // truncates to the limit.
  if (1.0 / alpha >= kMaxAlleleCount + 1.0) {
    throw FieldError(kAlpha, quoted(format_shortest(alpha)) +
                                 " gives the uniform model more than " +
                                 format_whole(kMaxAlleleCount) +
                                 " alleles, the most counted: choose biallelic markers or a "
                                 "number of alleles");
  }
}

}  // namespace

namespace {

const std::string kCounts = "counts";
const std::string kFrequencies = "frequencies";
const std::string kProfile = "profile";

// Expects request.panel to be set; validate calls it only after by_profile.
void validate_profile(const Request& request) {
  const Panel& panel = *request.panel;
  if (panel.profile.loci.empty()) throw FieldError(kProfile, "the profile has no loci");
  if (panel.profile.loci.size() > kMaxProfileLoci) {
    throw FieldError(kProfile, "more than " + format_whole(kMaxProfileLoci) +
                                   " loci, the most a panel may hold");
  }
  // Only values strictly inside 0 and 1 are caught here. Numbers out of range pass this test and
  // are refused by validate_mating, with a message of their own.
  const auto strictly_inbred = [](double f) { return f > 0.0 && f < 1.0; };
  if (std::any_of(request.inbreeding.begin(), request.inbreeding.end(), strictly_inbred) ||
      std::any_of(request.selfing.begin(), request.selfing.end(), strictly_inbred)) {
    throw FieldError(request.selfing.empty() ? kInbreeding : kSelfing,
                     "known frequencies take random mating or complete inbreeding (F 0 or 1), "
                     "not a partial one");
  }
}

// Checks mating, ploidy and the kind of size asked about, from single values to combinations. The
// order matters: the ploidy list must be known not to be empty before its largest element is read.
void validate_mating(const Request& request) {
  if (!request.inbreeding.empty() && !request.selfing.empty()) {
    throw FieldError(kSelfing,
                     "give an inbreeding coefficient or a selfing rate, not both (F = s / (2 - s))");
  }
  (void)checked_fractions(kInbreeding, request.inbreeding);
  (void)checked_fractions(kSelfing, request.selfing);
  if (request.ploidies.empty()) throw FieldError(kPloidy, "the list is empty");
  each_item(request.ploidies, [](double x) { check_whole(kPloidy, x, 1, kMaxPloidy); });
  // Given values of 0 do not count as inbreeding, so F 0 goes with any ploidy. One nonzero value
  // is enough to require ploidy 2 throughout the list, since each rate is later paired with each
  // ploidy.
  const bool inbred =
      std::any_of(request.inbreeding.begin(), request.inbreeding.end(),
                  [](double f) { return f != 0.0; }) ||
      std::any_of(request.selfing.begin(), request.selfing.end(), [](double s) { return s != 0.0; });
  if (inbred) {
    each_item(request.ploidies, [](double x) {
      if (x != 2.0) {
        throw FieldError(kPloidy, quoted(format_whole(x)) +
                                      ": inbreeding and selfing are modelled for diploids "
                                      "only (ploidy 2)");
      }
    });
  }
  // The largest ploidy gives the largest number of gene copies, so testing it covers the others.
  const double most = *std::max_element(request.ploidies.begin(), request.ploidies.end());
  if (!request.sample_sizes.empty()) {
    if (request.by_individuals()) {
      throw FieldError(kIndividuals,
                       "ask about sample sizes in gene copies or about individuals, not both");
    }
    // mating_given records that a mating setter was called, whatever the value, so even a stated F
    // of 0 is refused together with sample sizes in gene copies.
    if (request.mating_given) {
      throw FieldError(kSampleSize,
                       "a mating system applies to individuals: ask about numbers of "
                       "individuals instead of sample sizes");
    }
  }
  const auto too_many_copies = [&](double n) {
    return quoted(format_whole(n)) + " individuals of ploidy " + format_whole(most) +
           " carry more than " + format_whole(kMaxGeneCopies) + " gene copies, the most counted";
  };
  // Each number of individuals asked about is tested, or in a search the limit, which is the
  // largest number the search may reach. Plain sample sizes are gene copies already and need
  // neither test.
  if (request.by_individuals()) {
    each_item(request.individuals, [&](double n) {
      check_whole(kIndividuals, n, 0, kMaxSampleSize);
      if (most * n > kMaxGeneCopies) throw FieldError(kIndividuals, too_many_copies(n));
    });
  } else if (!request.is_reverse() && most * request.limit > kMaxGeneCopies) {
    throw FieldError(kLimit, too_many_copies(request.limit) + ": lower the limit");
  }
}

}  // namespace

// Checks a whole Request, however it was made, and throws at the first failure. Setters have
// checked single values before, but only here are fields held against each other.
void validate(const Request& request) {
  if (request.alphas.empty()) throw FieldError(kAlpha, "the list is empty");
  // A profile's threshold 0 requires every allele listed.
  if (!(request.by_profile() && request.alphas == std::vector<double>{0.0})) {
    each_item(request.alphas, [](double alpha) { check_probability(kAlpha, alpha); });
  }
  if (request.by_profile()) validate_profile(request);
  if (request.is_reverse()) {
    each_item(request.sample_sizes,
              [](double n) { check_whole(kSampleSize, n, 0, kMaxSampleSize); });
  } else {
    if (request.confidences.empty()) throw FieldError(kConfidence, "the list is empty");
    each_item(request.confidences,
              [](double confidence) { check_probability(kConfidence, confidence); });
  }
  if (request.by_profile()) {
    // The profile names its alleles: no model or count to check.
  } else if (request.allele_counts.empty()) {
    if (request.models.empty()) throw FieldError(kModel, "no marker model is selected");
    // The limit concerns the uniform model only, whose number of alleles grows as alpha shrinks. A
    // request for biallelic markers alone may use smaller alphas.
    if (std::find(request.models.begin(), request.models.end(), MarkerModel::Uniform) !=
        request.models.end()) {
      each_item(request.alphas, check_uniform_count);
    }
  } else {
    // k - 1 alleles of frequency alpha and a common one not rarer: at most
    // trunc(1 / alpha) alleles.
    each_item(request.allele_counts, [&](std::int32_t count) {
      // Tested again because a Request can be filled without the builder, whose setters refuse
      // such counts.
      if (count < 2) {
        throw FieldError(kAlleles,
                         quoted(std::to_string(count)) + " is not a whole number of 2 or more");
      }
      // Each count must be possible at each alpha, as the rows combine them all. With alpha 0.05
      // at most 20 alleles fit, so 21 is refused; with an alpha above 0.5 just one fits, hence the
      // singular.
      for (const double alpha : request.alphas) {
        const std::int32_t most = allele_count(alpha, MarkerModel::Uniform);
        if (count > most) {
          throw FieldError(kAlleles, quoted(std::to_string(count)) + " is more than alpha " +
                                         format_shortest(alpha) + " allows (at most " +
                                         std::to_string(most) +
                                         (most == 1 ? " allele)" : " alleles)"));
        }
      }
    });
  }
  if (request.loci.empty()) throw FieldError(kLoci, "the list is empty");
  // The number of loci in a profile request must be the panel's own; build fills it in. The first
  // operand protects the access to panel.
  if (request.by_profile() &&
      request.loci != std::vector<double>{static_cast<double>(request.panel->profile.loci.size())}) {
    throw FieldError(kLoci, "the profile gives the loci: leave out the number of loci");
  }
  each_item(request.loci, [](double loci) { check_whole(kLoci, loci, 1, kMaxLoci); });
  check_whole(kLimit, request.limit, 1, kMaxLimit);
  validate_mating(request);
}

// Gives the earliest problem recorded for the field, so a form can show a message beside each of
// its fields without calling build, which throws just one.
std::optional<std::string> RequestBuilder::error(std::string_view field) const {
  for (const FieldError& e : errors_) {
    if (e.field() == field) return e.problem();
  }
  return std::nullopt;
}

// Runs a setter's work and stores a FieldError in place of throwing it, so chained calls go on and
// later fields are examined too. The setters assign to request_ as their last step, so a failed
// one leaves the earlier value. Exceptions of other types pass through.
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

// Empty text is not a number, so ,5 and 5, are not taken for decimal commas.
bool all_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(),
                                      [](char c) { return c >= '0' && c <= '9'; });
}

// Digits, one comma, digits: how a decimal comma writes a number.
bool has_decimal_comma(std::string_view text) {
  const auto comma = text.find(',');
  return comma != std::string_view::npos && all_digits(text.substr(0, comma)) &&
         all_digits(text.substr(comma + 1));
}

// Groups of three digits after the first, separated by commas (1,000,000).
bool has_digit_grouping(std::string_view text) {
  const auto first = text.find(',');
  if (first == std::string_view::npos || first == 0 || first > 3 ||
      !all_digits(text.substr(0, first))) {
    return false;
  }
  // Each step covers a comma and three digits. In 1,000,000 at is 1, then 5, then 9, the size, and
  // the loop ends.
  for (std::size_t at = first; at < text.size(); at += 4) {
    // The length test is needed because substr shortens at the end of the text: without it 1,00
    // would pass as a full group.
    if (text[at] != ',' || at + 4 > text.size() || !all_digits(text.substr(at + 1, 3))) return false;
  }
  return true;
}

std::string without_commas(std::string_view text) {
  std::string result;
  for (const char c : text) {
    if (c != ',') result += c;
  }
  return result;
}

// The text of a form's field that takes one number: an empty field asks
// for one, and the commas a person may type in a number (a decimal comma
// in a probability, digit grouping in a whole number) are named as such
// rather than read as a list.
enum class OneNumber { Probability, Whole };

// Only turns away text with a likely misreading and says how to write it. Returning does not mean
// the text is a number; the callers parse it next.
void check_one_number_text(const std::string& field, std::string_view text, OneNumber kind) {
  const std::string_view value = trim(text);
  if (value.empty()) throw FieldError(field, "enter a number");
  // Left to the list parser, 0,05 would be split into 0 and 05, and the message would not tell the
  // user what went wrong.
  if (kind == OneNumber::Probability && has_decimal_comma(value)) {
    std::string written(value);
    written[written.find(',')] = '.';
    throw FieldError(field, quoted(value) + " has a decimal comma: write " + written);
  }
  // 1,000 is answered with "write 1000". 5,10 is no grouping, so it goes on to the list parser and
  // is refused by single as more than one number.
  if (kind == OneNumber::Whole && has_digit_grouping(value)) {
    throw FieldError(field, quoted(value) + " has digit grouping: write " + without_commas(value));
  }
}

// The one number of a form's field.
double single(const std::string& field, std::string_view text, const std::vector<double>& values) {
  // Counts the values, not the items: the range 10:12 gives three and is refused, while 10:10
  // gives one and is accepted.
  if (values.size() != 1) throw FieldError(field, quoted(text) + " holds more than one number");
  return values.front();
}

// A fraction (an inbreeding coefficient, a selfing rate) as a form's field
// gives it, checked.
std::vector<double> one_fraction(const std::string& field, std::string_view text) {
  check_one_number_text(field, text, OneNumber::Probability);
  return {single(field, text, parse_fractions(field, text))};
}

}  // namespace

RequestBuilder& RequestBuilder::alphas(std::string_view text) {
  return set([&] { request_.alphas = parse_probabilities(kAlpha, text); });
}

RequestBuilder& RequestBuilder::confidences(std::string_view text) {
  // Tells build that confidences were asked for, so it leaves the default out. An empty vector
  // given on purpose therefore reaches validate and is refused, not replaced by the default.
  confidences_set_ = true;
  return set([&] { request_.confidences = parse_probabilities(kConfidence, text); });
}

RequestBuilder& RequestBuilder::sample_sizes(std::string_view text) {
  return set([&] { request_.sample_sizes = parse_sample_sizes(kSampleSize, text); });
}

// The form's version of alphas: the comma check has to run first, on the raw text, because the
// list parser would split at that comma.
RequestBuilder& RequestBuilder::alpha(std::string_view text) {
  return set([&] {
    check_one_number_text(kAlpha, text, OneNumber::Probability);
    request_.alphas = {single(kAlpha, text, parse_probabilities(kAlpha, text))};
  });
}

RequestBuilder& RequestBuilder::confidence(std::string_view text) {
  confidences_set_ = true;
  return set([&] {
    check_one_number_text(kConfidence, text, OneNumber::Probability);
    request_.confidences = {single(kConfidence, text, parse_probabilities(kConfidence, text))};
  });
}

RequestBuilder& RequestBuilder::sample_size(std::string_view text) {
  return set([&] {
    check_one_number_text(kSampleSize, text, OneNumber::Whole);
    request_.sample_sizes = {single(kSampleSize, text, parse_sample_sizes(kSampleSize, text))};
  });
}

RequestBuilder& RequestBuilder::alphas(const std::vector<double>& values) {
  return set([&] {
    each_item(values, [](double alpha) { check_probability(kAlpha, alpha); });
    request_.alphas = values;
  });
}

RequestBuilder& RequestBuilder::confidences(const std::vector<double>& values) {
  confidences_set_ = true;
  return set([&] {
    each_item(values, [](double c) { check_probability(kConfidence, c); });
    request_.confidences = values;
  });
}

RequestBuilder& RequestBuilder::sample_sizes(const std::vector<double>& values) {
  return set([&] {
    each_item(values, [](double n) { check_whole(kSampleSize, n, 0, kMaxSampleSize); });
    request_.sample_sizes = values;
  });
}

RequestBuilder& RequestBuilder::models(std::string_view choice) {
  // Separates a model that was chosen from the models request_ starts with. build needs this to
  // refuse a model next to allele counts or a profile.
  models_set_ = true;
  return set([&] { request_.models = parse_model_choice(kModel, choice); });
}

RequestBuilder& RequestBuilder::model(std::string_view name) {
  models_set_ = true;
  return set([&] { request_.models = {parse_model(kModel, name)}; });
}

RequestBuilder& RequestBuilder::allele_counts(std::string_view text) {
  return set([&] { request_.allele_counts = parse_allele_counts(kAlleles, text); });
}

RequestBuilder& RequestBuilder::allele_count(std::string_view text) {
  return set([&] {
    check_one_number_text(kAlleles, text, OneNumber::Whole);
    const auto counts = parse_allele_counts(kAlleles, text);
    // The same test as single makes, repeated because these counts are int32_t and single takes
    // doubles.
    if (counts.size() != 1) throw FieldError(kAlleles, quoted(text) + " holds more than one number");
    request_.allele_counts = counts;
  });
}

RequestBuilder& RequestBuilder::allele_counts(const std::vector<double>& values) {
  return set([&] {
    // Collected apart and moved in at the end, so a bad value halfway leaves the earlier counts
    // whole.
    std::vector<std::int32_t> counts;
    each_item(values,
              [&](double value) { counts.push_back(checked_allele_count(kAlleles, value)); });
    request_.allele_counts = std::move(counts);
  });
}

RequestBuilder& RequestBuilder::loci_counts(std::string_view text) {
  // Lets build refuse any stated number of loci next to a profile, even one that matches the
  // panel.
  loci_set_ = true;
  return set([&] { request_.loci = parse_loci(kLoci, text); });
}

RequestBuilder& RequestBuilder::loci_count(std::string_view text) {
  loci_set_ = true;
  return set([&] {
    check_one_number_text(kLoci, text, OneNumber::Whole);
    request_.loci = {single(kLoci, text, parse_loci(kLoci, text))};
  });
}

RequestBuilder& RequestBuilder::loci_counts(const std::vector<double>& values) {
  loci_set_ = true;
  return set([&] {
    each_item(values, [](double loci) { check_whole(kLoci, loci, 1, kMaxLoci); });
    request_.loci = values;
  });
}

RequestBuilder& RequestBuilder::limit(std::string_view text) {
  return set([&] {
    // A limit is never read as a list, so only digit grouping needs the special message. Within
    // this branch the call always throws; other text, blank included, goes to parse_whole_number.
    if (has_digit_grouping(trim(text))) check_one_number_text(kLimit, text, OneNumber::Whole);
    request_.limit = parse_whole_number(kLimit, text, 1, kMaxLimit);
  });
}

RequestBuilder& RequestBuilder::limit(double value) {
  return set([&] {
    check_whole(kLimit, value, 1, kMaxLimit);
    request_.limit = value;
  });
}

RequestBuilder& RequestBuilder::inbreeding(std::string_view text) {
  // Set outside the guarded step and directly in the request, because validate_mating needs to
  // know that a mating system was stated, not just its values.
  request_.mating_given = true;
  return set([&] { request_.inbreeding = parse_fractions(kInbreeding, text); });
}

RequestBuilder& RequestBuilder::inbreeding_value(std::string_view text) {
  request_.mating_given = true;
  return set([&] { request_.inbreeding = one_fraction(kInbreeding, text); });
}

RequestBuilder& RequestBuilder::inbreeding(const std::vector<double>& values) {
  request_.mating_given = true;
  return set([&] { request_.inbreeding = checked_fractions(kInbreeding, values); });
}

RequestBuilder& RequestBuilder::selfing(std::string_view text) {
  request_.mating_given = true;
  return set([&] { request_.selfing = parse_fractions(kSelfing, text); });
}

RequestBuilder& RequestBuilder::selfing_value(std::string_view text) {
  request_.mating_given = true;
  return set([&] { request_.selfing = one_fraction(kSelfing, text); });
}

RequestBuilder& RequestBuilder::selfing(const std::vector<double>& values) {
  request_.mating_given = true;
  return set([&] { request_.selfing = checked_fractions(kSelfing, values); });
}

RequestBuilder& RequestBuilder::ploidies(std::string_view text) {
  request_.mating_given = true;
  return set([&] { request_.ploidies = parse_ploidies(kPloidy, text); });
}

RequestBuilder& RequestBuilder::ploidy(std::string_view text) {
  request_.mating_given = true;
  return set([&] {
    check_one_number_text(kPloidy, text, OneNumber::Whole);
    request_.ploidies = {single(kPloidy, text, parse_ploidies(kPloidy, text))};
  });
}

RequestBuilder& RequestBuilder::ploidies(const std::vector<double>& values) {
  request_.mating_given = true;
  return set([&] {
    each_item(values, [](double x) { check_whole(kPloidy, x, 1, kMaxPloidy); });
    request_.ploidies = values;
  });
}

// Uses the syntax of sample sizes, ranges included, but the numbers count individuals; how many
// gene copies they carry depends on the ploidy and is checked in validate_mating.
RequestBuilder& RequestBuilder::individuals(std::string_view text) {
  return set([&] { request_.individuals = parse_sample_sizes(kIndividuals, text); });
}

RequestBuilder& RequestBuilder::individual_count(std::string_view text) {
  return set([&] {
    check_one_number_text(kIndividuals, text, OneNumber::Whole);
    request_.individuals = {
        single(kIndividuals, text, parse_sample_sizes(kIndividuals, text))};
  });
}

RequestBuilder& RequestBuilder::individuals(const std::vector<double>& values) {
  return set([&] {
    each_item(values, [](double n) { check_whole(kIndividuals, n, 0, kMaxSampleSize); });
    request_.individuals = values;
  });
}

RequestBuilder& RequestBuilder::counts(std::string_view text) {
  // Each way of giving a profile writes the same panel, so a second call would replace the first
  // unnoticed. The counter is what lets build refuse it.
  ++profiles_set_;
  // A single list becomes a panel with one locus named "1", so the steps after this know panels
  // only.
  return set([&] { request_.panel = Panel{Profile{{parse_count_list(kCounts, text)}, true, 0.0}, {"1"}}; });
}

RequestBuilder& RequestBuilder::frequencies(std::string_view text) {
  ++profiles_set_;
  return set([&] {
    request_.panel = Panel{Profile{{parse_frequency_list(kFrequencies, text)}, false, 0.0}, {"1"}};
  });
}

RequestBuilder& RequestBuilder::counts(const std::vector<double>& values) {
  ++profiles_set_;
  return set([&] { request_.panel = Panel{Profile{{checked_counts(kCounts, values)}, true, 0.0}, {"1"}}; });
}

RequestBuilder& RequestBuilder::frequencies(const std::vector<double>& values) {
  ++profiles_set_;
  return set([&] {
    request_.panel = Panel{Profile{{checked_frequencies(kFrequencies, values)}, false, 0.0}, {"1"}};
  });
}

// Stores the panel without checks of its own, so it expects one already checked, such as
// parse_profile_csv or combine_panels returns. At build the number of loci is still tested.
RequestBuilder& RequestBuilder::panel(Panel panel) {
  ++profiles_set_;
  request_.panel = std::move(panel);
  return *this;
}

RequestBuilder& RequestBuilder::panel_csv(std::string_view text, const std::string& source) {
  ++profiles_set_;
  return set([&] { request_.panel = parse_profile_csv(text, source); });
}

// Takes one inner vector per locus. Problems are reported under "frequencies" whether the values
// are counts or not.
RequestBuilder& RequestBuilder::panel_values(const std::vector<std::vector<double>>& loci,
                                             bool counts) {
  ++profiles_set_;
  return set([&] {
    if (loci.empty()) throw FieldError(kFrequencies, "the profile has no loci");
    if (loci.size() > kMaxProfileLoci) {
      throw FieldError(kFrequencies, "more than " + format_whole(kMaxProfileLoci) +
                                         " loci, the most a panel may hold");
    }
    Panel panel;
    panel.profile.counts = counts;
    each_item(loci, [&](const std::vector<double>& values) {
      panel.profile.loci.push_back(counts ? checked_counts(kFrequencies, values)
                                          : checked_frequencies(kFrequencies, values));
      // The names are positions counted from 1: locus_names still has the old size here, so the
      // first locus gets "1".
      panel.locus_names.push_back(std::to_string(panel.locus_names.size() + 1));
    });
    request_.panel = std::move(panel);
  });
}

// Works on a copy and changes nothing in the builder, so it can be called again after further
// setters. The conflicts are tested on what was given, before defaults are filled in that would
// hide it.
Request RequestBuilder::build() const {
  // The first failure in the order the setters were called, not in the order of validate.
  if (!errors_.empty()) throw errors_.front();
  if (models_set_ && !request_.allele_counts.empty()) {
    throw FieldError(kAlleles, "the allele counts are instead of a model: give one or the other");
  }
  if (profiles_set_ > 1) {
    throw FieldError(kProfile, "give one of counts, frequencies or a profile file, not several");
  }
  if (request_.by_profile()) {
    if (models_set_) {
      throw FieldError(kModel, "known frequencies are instead of a marker model: give one or the other");
    }
    if (!request_.allele_counts.empty()) {
      throw FieldError(kAlleles,
                       "known frequencies are instead of a number of alleles: give one or the other");
    }
    if (loci_set_) {
      throw FieldError(kLoci, "the profile gives the loci: leave out the number of loci");
    }
  }
  Request request = request_;
  if (request.by_profile()) {
    // A profile without a threshold gets 0, the one case where validate accepts an alpha of 0.
    if (request.alphas.empty()) request.alphas = {0.0};
    request.loci = {static_cast<double>(request.panel->profile.loci.size())};
  }
  if (request.is_reverse()) {
    // Confidences play no part when sizes are given, so stated ones are dropped and validate does
    // not look at them.
    request.confidences.clear();
  } else if (!confidences_set_) {
    request.confidences = kDefaultConfidences;
  }
  validate(request);
  return request;
}

std::string undecided_message(const UndecidedError& error) {
  std::string entry = "alpha " + format_shortest(error.alpha()) + ", " +
                      std::to_string(error.allele_count()) + " alleles, N " +
                      format_whole(error.sample_size());
  // NaN marks an error that has no error level, so that part is left out of the text; a number of
  // loci of 1 is left out likewise.
  if (!std::isnan(error.error_level())) {
    entry += ", error level " + format_shortest(error.error_level());
  }
  if (error.loci() != 1.0) entry += ", " + format_whole(error.loci()) + " loci";
  return "no exact answer for " + entry +
         ": the calculation could not settle it at its highest precision, so it gives no "
         "number rather than a guess";
}

std::vector<double> curve_sample_sizes(double end) {
  std::vector<double> sizes;
  for (int j = 0; j <= kCurvePoints; ++j) {
    const double n = std::round(j * end / kCurvePoints);
    // Rounding makes neighbours equal when end is small. The sizes never fall for an end of 0 or
    // more, so comparing with the last one is enough: end 10 gives at most the eleven sizes 0 to
    // 10.
    if (sizes.empty() || sizes.back() != n) sizes.push_back(n);
  }
  return sizes;
}

// Leaves half as much room again to the right of the largest result: 59 gives ceil(88.5) = 89.
// Results up to 6 share the minimum of 10.
double curve_end(double largest_required) {
  return std::max(10.0, std::ceil(1.5 * largest_required));
}

// With a model the count follows from alpha; otherwise it is the chosen one. Not meant for panels,
// where alleles_of sets the count to 0, so callers test panel first.
std::int32_t Alleles::count_for(double alpha) const {
  return model ? allele_count(alpha, *model) : chosen_count;
}

namespace {

std::shared_ptr<const ProfilePlan> plan_for(const Panel& panel, double threshold) {
  // Copied because each alpha sets its own threshold, while the panel is shared by all rows and
  // must stay as it is.
  Profile profile = panel.profile;
  profile.threshold = threshold;
  return std::make_shared<const ProfilePlan>(profile);
}

// The plan counts in 64 bits and a row holds 32, so a larger count stops at the top of the range
// and does not wrap.
std::int32_t required_of(const ProfilePlan& plan) {
  return static_cast<std::int32_t>(std::min<std::int64_t>(
      plan.required_alleles(), std::numeric_limits<std::int32_t>::max()));
}

SearchRow profile_search_row(const Panel& panel, double alpha, double confidence, double limit,
                             const MatingSystem& mating) {
  const auto plan = plan_for(panel, alpha);
  const double e = 1.0 - confidence;
  const double n = plan->minimal_sample_size(e, limit);
  // A result equal to the limit can mean that the limit is just enough or that the search stopped
  // there. The row therefore tests the bound at that size; a smaller result needs no such test.
  const bool at_limit = n == limit;
  // Individuals: the smallest n with M(c n) not above e is ceil(N / c) for
  // the smallest such number N of gene copies, searched up to c times the limit.
  const double c = copies_per_individual(mating);
  // With one copy per individual both searches would be the same, so n is reused. With c = 2 and
  // 59 copies, ceil(29.5) gives 30 individuals.
  const double copies = c == 1.0 ? n : plan->minimal_sample_size(e, c * limit);
  const double individuals = std::ceil(copies / c);
  // Filled by position, so the order here must match the fields of SearchRow. The last value tests
  // the bound at c times the rounded-up individuals, which may be a few copies more than the
  // search returned.
  SearchRow row{std::nullopt,
                alpha,
                confidence,
                required_of(*plan),
                n,
                hwe_sample_size(n),
                at_limit,
                plan->loci(),
                !at_limit || plan->bound_not_above(e, n),
                mating,
                inbreeding_coefficient(mating),
                individuals,
                individuals != limit || plan->bound_not_above(e, c * individuals)};
  row.profile = true;
  return row;
}

}  // namespace

// Completely inbred diploids carry two identical copies, so each counts as one independent draw.
// Other diploids count as 2 and other ploidies as their own number; profile requests with an F
// between 0 and 1 are refused in validate_profile.
double copies_per_individual(const MatingSystem& mating) {
  if (mating.ploidy != 2) return mating.ploidy;
  return inbreeding_coefficient(mating) == 1.0 ? 1.0 : 2.0;
}

const char* row_key(const SearchRow& row) { return row.profile ? "profile" : model_key(row.model); }
const char* row_key(const ReverseRow& row) {
  return row.profile ? "profile" : model_key(row.model);
}

// A panel takes its own route, where the loci argument is not used because the plan knows its
// number of loci. Otherwise the gene copies and the individuals are found by two separate searches
// with the same limit.
SearchRow search_row(const Alleles& alleles, double alpha, double confidence, double limit,
                     double loci, const MatingSystem& mating) {
  if (alleles.panel) return profile_search_row(*alleles.panel, alpha, confidence, limit, mating);
  const std::int32_t k = alleles.count_for(alpha);
  const double e = 1.0 - confidence;
  const double n = minimal_sample_size(alpha, e, k, limit, loci);
  const bool at_limit = n == limit;
  const double individuals = minimal_individuals(alpha, e, k, mating, limit, loci);
  // By position, like the row of a profile. The || skips the extra evaluation of the bound unless
  // the result equals the limit.
  return {alleles.model,
          alpha,
          confidence,
          k,
          n,
          hwe_sample_size(n),
          at_limit,
          loci,
          !at_limit || bound_not_above(alpha, e, k, n, loci),
          mating,
          inbreeding_coefficient(mating),
          individuals,
          individuals != limit ||
              individuals_bound_not_above(alpha, e, k, mating, individuals, loci)};
}

SearchRow search_row(MarkerModel model, double alpha, double confidence, double limit) {
  return search_row(Alleles{model}, alpha, confidence, limit);
}

// For a single size. A panel goes through a temporary ReverseCurve, which builds a plan each time,
// so many sizes at one alpha are better asked of one curve.
ReverseRow reverse_row(const Alleles& alleles, double alpha, double sample_size, double loci) {
  if (alleles.panel) return ReverseCurve(alleles, alpha, loci).row(sample_size);
  const std::int32_t k = alleles.count_for(alpha);
  return {alleles.model, alpha, k, sample_size, loss_bound_value(alpha, k, sample_size, loci),
          loci, MatingSystem{}, 0.0, std::nullopt};
}

ReverseRow reverse_row(MarkerModel model, double alpha, double sample_size) {
  return reverse_row(Alleles{model}, alpha, sample_size);
}

// The row for a number of individuals: sample_size is NaN and individuals is set, while
// reverse_row leaves individuals empty.
ReverseRow individuals_row(const Alleles& alleles, double alpha, const MatingSystem& mating,
                           double individuals, double loci) {
  if (alleles.panel) return ReverseCurve(alleles, alpha, loci, mating).row(individuals);
  const std::int32_t k = alleles.count_for(alpha);
  return {alleles.model,
          alpha,
          k,
          std::numeric_limits<double>::quiet_NaN(),
          individuals_loss_value(alpha, k, mating, individuals, loci),
          loci,
          mating,
          inbreeding_coefficient(mating),
          individuals};
}

// curve_ is built from allele_count_, so that member must be declared before it. For a panel the 2
// serves only to construct curve_, which row does not consult once plan_ is set; the body then
// takes the count and the loci from the plan.
ReverseCurve::ReverseCurve(const Alleles& alleles, double alpha, double loci)
    : model_(alleles.model),
      alpha_(alpha),
      allele_count_(alleles.panel ? 2 : alleles.count_for(alpha)),
      loci_(loci),
      curve_(alpha, allele_count_, loci) {
  if (alleles.panel) {
    plan_ = plan_for(*alleles.panel, alpha);
    allele_count_ = required_of(*plan_);
    loci_ = plan_->loci();
  }
}

// The first constructor runs in full before this body, so plan_ already tells whether there is a
// panel. Exactly one of plan_mating_ and individuals_ is set, and row reads from them that its
// argument means individuals.
ReverseCurve::ReverseCurve(const Alleles& alleles, double alpha, double loci,
                           const MatingSystem& mating)
    : ReverseCurve(alleles, alpha, loci) {
  if (plan_) {
    plan_mating_ = mating;
  } else {
    individuals_.emplace(alpha, allele_count_, mating, loci);
  }
}

// The argument is a number of gene copies or, if the curve was made with a mating system, of
// individuals. The plan is asked first, then the individuals' curve or the plain one.
ReverseRow ReverseCurve::row(double sample_size) {
  if (plan_) {
    ReverseRow row{std::nullopt, alpha_, allele_count_, sample_size, {}, loci_,
                   MatingSystem{}, 0.0, std::nullopt};
    if (plan_mating_) {
      row.sample_size = std::numeric_limits<double>::quiet_NaN();
      row.mating = *plan_mating_;
      row.inbreeding = inbreeding_coefficient(*plan_mating_);
      row.individuals = sample_size;
      // A plan counts gene copies, so the individuals are converted: 30 random-mating diploids are
      // asked about as 60 copies.
      row.value = plan_->loss_value(copies_per_individual(*plan_mating_) * sample_size);
    } else {
      row.value = plan_->loss_value(sample_size);
    }
    row.profile = true;
    return row;
  }
  if (!individuals_) {
    return {model_, alpha_,           allele_count_, sample_size, curve_.value(sample_size),
            loci_,  MatingSystem{}, 0.0,           std::nullopt};
  }
  const MatingSystem& mating = individuals_->mating();
  return {model_,
          alpha_,
          allele_count_,
          std::numeric_limits<double>::quiet_NaN(),
          individuals_->value(sample_size),
          loci_,
          mating,
          inbreeding_coefficient(mating),
          sample_size};
}

std::vector<MatingSystem> mating_systems_of(const Request& request) {
  std::vector<MatingSystem> systems;
  for (const double ploidy : request.ploidies) {
    MatingSystem mating;
    mating.ploidy = static_cast<int>(ploidy);
    if (!request.selfing.empty()) {
      mating.from_selfing = true;
      for (const double s : request.selfing) {
        mating.selfing = s;
        systems.push_back(mating);
      }
    } else if (!request.inbreeding.empty()) {
      for (const double f : request.inbreeding) {
        mating.inbreeding = f;
        systems.push_back(mating);
      }
    } else {
      systems.push_back(mating);
    }
  }
  return systems;
}

// Ploidy comes first because inbreeding is modelled for diploids only. A stated selfing rate is
// shown even when it is 0, whereas an F of 0 reads as random mating.
std::string describe_mating(const MatingSystem& mating) {
  if (mating.ploidy != 2) return "ploidy " + std::to_string(mating.ploidy);
  if (mating.from_selfing) {
    return "selfing rate " + format_shortest(mating.selfing) + " (F " +
           format_shortest(inbreeding_coefficient(mating)) + ")";
  }
  if (mating.inbreeding != 0.0) return "inbreeding F " + format_shortest(mating.inbreeding);
  return "random mating";
}

// A profile excludes the rest and chosen counts replace the models. The entry for a profile points
// into request, so it must not outlive it or be used after the panel is replaced.
std::vector<Alleles> alleles_of(const Request& request) {
  std::vector<Alleles> alleles;
  if (request.by_profile()) {
    alleles.push_back(Alleles{std::nullopt, 0, &*request.panel});
  } else if (request.allele_counts.empty()) {
    for (const MarkerModel model : request.models) alleles.push_back(Alleles{model});
  } else {
    for (const std::int32_t count : request.allele_counts) {
      alleles.push_back(Alleles{std::nullopt, count});
    }
  }
  return alleles;
}

// The nesting fixes the order of the rows: alleles change slowest, then loci, mating system and
// alpha, with confidence fastest. Two models, three alphas and two confidences with one locus
// number and one mating system give 12 rows.
std::vector<SearchRow> search_rows(const Request& request) {
  std::vector<SearchRow> rows;
  for (const Alleles& alleles : alleles_of(request)) {
    for (const double loci : request.loci) {
      for (const MatingSystem& mating : mating_systems_of(request)) {
        for (const double alpha : request.alphas) {
          for (const double confidence : request.confidences) {
            rows.push_back(search_row(alleles, alpha, confidence, request.limit, loci, mating));
          }
        }
      }
    }
  }
  return rows;
}

// Same nesting as search_rows, with the sizes innermost. The curve is made once per alpha, outside
// that last loop, so its sizes share one curve and, for a profile, one plan. Rows for sample sizes
// in gene copies do not use the mating system.
std::vector<ReverseRow> reverse_rows(const Request& request) {
  std::vector<ReverseRow> rows;
  for (const Alleles& alleles : alleles_of(request)) {
    for (const double loci : request.loci) {
      for (const MatingSystem& mating : mating_systems_of(request)) {
        for (const double alpha : request.alphas) {
          if (request.by_individuals()) {
            ReverseCurve curve(alleles, alpha, loci, mating);
            for (const double n : request.individuals) rows.push_back(curve.row(n));
          } else {
            ReverseCurve curve(alleles, alpha, loci);
            for (const double n : request.sample_sizes) rows.push_back(curve.row(n));
          }
        }
      }
    }
  }
  return rows;
}

}  // namespace allele::query
