// The query layer in-process: what the table tool and the other front ends
// accept and refuse, the rows of a request, and the three renderers.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>
#include <random>
#include <nlohmann/json.hpp>
#include <span>
#include <sstream>
#include <string>
#include <variant>
#include <vector>

#include "query/numbers.h"
#include "query/query.h"
#include "query/render.h"
#include "reference_data.h"

namespace {

using allele::MarkerModel;
using allele::testing::describe;
using allele::testing::digits17;
using ::testing::HasSubstr;
namespace query = allele::query;
// U counts trunc(1 / alpha) alleles and B counts two at any alpha, so the expected rows below
// differ even at one alpha: at 0.05 and 0.95 confidence, U gives 20 alleles and 117 copies, B
// gives 2 alleles and 59.
constexpr auto U = MarkerModel::Uniform;
constexpr auto B = MarkerModel::Biallelic;

// The values a parser gives, or the FieldError message it throws.
using Outcome = std::variant<std::vector<double>, std::string>;

// Folds a parser's two ways of ending into one value that a table of cases can compare with a
// single ==. Only FieldError is turned into a value; another exception type passes through and
// fails the test that is running.
template <typename Parse>
Outcome outcome_of(Parse parse) {
  try {
    return parse();
  } catch (const query::FieldError& error) {
    // Only the problem text is kept. The field name carried by the error is dropped here, so the
    // parser tables do not check it; the tests that need it catch the error themselves or use
    // expect_verdict.
    return error.problem();
  }
}

// Spells an outcome for failure messages only; no verdict depends on this text. The words "error"
// and "values" tell a refusal from an accepted list, which matters when a list comes out empty.
std::string show(const Outcome& outcome) {
  if (const auto* message = std::get_if<std::string>(&outcome)) {
    std::string text = "error \"";
    text += *message;
    return text += '"';
  }
  std::string text = "values";
  // This get cannot meet the wrong alternative: the variant has two, and the message has already
  // returned above.
  for (const double v : std::get<std::vector<double>>(outcome)) {
    text += ' ';
    text += digits17(v);
  }
  return text;
}

// Runs check(), which builds or validates a request: accepted where
// `field` is nullptr, else refused under `field` with `problem`.
template <typename Check>
void expect_verdict(Check check, const char* field, const std::string& problem,
                    const std::string& where) {
  try {
    check();
    // Reached only when check() returned without throwing. A non-null field here means that a
    // refusal was expected, and the failure text then says that the input was accepted.
    EXPECT_EQ(field, nullptr) << where << ": accepted";
  } catch (const query::FieldError& error) {
    // ASSERT rather than EXPECT, because it leaves the function at once: with a null field the
    // comparisons below would set the error's field against a null pointer. ASSERT macros need a
    // function that returns void, which this one must stay.
    ASSERT_NE(field, nullptr) << where << ": refused with " << error.what();
    EXPECT_EQ(error.field(), field) << where;
    EXPECT_EQ(error.problem(), problem) << where;
  }
}

// One row of a parser table. A row that holds a vector expects exactly those doubles in that
// order, and a row that holds a string expects a refusal with exactly that message.
struct ParseCase {
  const char* text;
  Outcome expected;
};

// Runs a parser on every case's text.
template <typename Parse>
void check_parse_cases(std::span<const ParseCase> cases, Parse parse) {
  for (const auto& c : cases) {
    // The lambda puts the call off until outcome_of is inside its try block. Calling parse(c.text)
    // here directly would let the refusal escape before it could be recorded.
    const auto got = outcome_of([&] { return parse(c.text); });
    // EXPECT lets the loop go on after a failure, so one run reports every text of the table that
    // is read differently.
    EXPECT_EQ(got, c.expected) << "text '" << c.text << "' gave " << show(got);
  }
}

// The table fixes the order of the checks: spelling first, then the double range, then the open
// interval. So '5.' and 'nan' are read as numbers and refused for their value, while '0x1p-3' and
// '+0.05' are refused as text.
TEST(ParseProbabilities, AcceptsOnlyNumbersStrictlyBetweenZeroAndOne) {
  using V = std::vector<double>;
  // Underflow is told apart from zero by the digits: 0.0001e-400 has a nonzero digit and is below
  // the double range, whereas 0.000e-400 is truly zero and fails the interval check. The two
  // 2.47e-324 texts lie on either side of half the smallest subnormal; the upper one rounds up to
  // 5e-324, the lower one down to zero. An empty item is reported with the whole list, a bad
  // number by its own text.
  const ParseCase cases[] = {
      {"0.05", V{0.05}},
      {" 0.05 , 0.1\t", V{0.05, 0.1}},
      {"5e-324", V{5e-324}},  // the smallest positive double is inside
      {"0.9999999999999999", V{0.9999999999999999}},
      {"0.3990535792111016", V{0.3990535792111016}},
      {"", std::string("the list is empty")},
      {" ", std::string("the list is empty")},
      {"0.05,,0.1", std::string("the list '0.05,,0.1' has an empty item")},
      {"0.05,", std::string("the list '0.05,' has an empty item")},
      {"0.05x", std::string("'0.05x' is not a number")},
      {"0x1p-3", std::string("'0x1p-3' is not a number")},
      {"+0.05", std::string("'+0.05' is not a number")},
      {"1e", std::string("'1e' is not a number")},
      {"0.5e+", std::string("'0.5e+' is not a number")},
      {".", std::string("'.' is not a number")},
      {"5.", std::string("'5.' is not strictly between 0 and 1")},
      {".5", V{0.5}},
      {"1E-1", V{0.1}},
      {"1e-400", std::string("'1e-400' is below the double range")},
      {"-1e-400", std::string("'-1e-400' is below the double range")},
      // A nonzero digit after the point only, the exponent out of range.
      {"0.0001e-400", std::string("'0.0001e-400' is below the double range")},
      {"0.000e-400", std::string("'0.000e-400' is not strictly between 0 and 1")},
      {"2.4703282292062328e-324", V{5e-324}},  // just above half the smallest
      {"2.4703282292062327e-324", std::string("'2.4703282292062327e-324' is below the double range")},
      {"1e400", std::string("'1e400' is beyond the double range")},
      {"0", std::string("'0' is not strictly between 0 and 1")},
      {"1", std::string("'1' is not strictly between 0 and 1")},
      {"1.5", std::string("'1.5' is not strictly between 0 and 1")},
      {"-0.5", std::string("'-0.5' is not strictly between 0 and 1")},
      {"nan", std::string("'nan' is not strictly between 0 and 1")},
      {"inf", std::string("'inf' is not strictly between 0 and 1")},
  };
  // The field name given to the parser has no part in the comparison, as outcome_of keeps only the
  // problem text.
  check_parse_cases(cases,
                    [](const char* text) { return query::parse_probabilities("alpha", text); });
}

// A range is from:to or from:to:step, with both ends inside it. A step that overshoots stops at
// the last size reached: 0:11:5 gives 0, 5 and 10, because 15 would be above 11.
TEST(ParseSampleSizes, AcceptsWholeNumbersAndRangesUpToTheLimits) {
  using V = std::vector<double>;
  // Ranges and single sizes mix in one list and keep the written order, so 7,2:3 gives 7, 2, 3
  // without sorting. Blanks around a list item are dropped but blanks inside a range are not: '0:
  // 10' is refused, naming ' 10'. 0:100000 is one item too long, since it counts both ends and has
  // 100001 sizes.
  const ParseCase cases[] = {
      {"0", V{0}},
      {"1000000000", V{1e9}},  // the largest sample size
      {" 3 , 4 ", V{3, 4}},
      {"5:5", V{5}},  // a range from N to N
      {"0:10:5", V{0, 5, 10}},
      {"0:11:5", V{0, 5, 10}},
      {"7,2:3", V{7, 2, 3}},
      {"1000000001", std::string("'1000000001' is not a whole number from 0 to 1000000000")},
      {"5.5", std::string("'5.5' is not a whole number from 0 to 1000000000")},
      {"-1", std::string("'-1' is not a whole number from 0 to 1000000000")},
      {"0: 10", std::string("' 10' is not a whole number from 0 to 1000000000")},
      {"0:10:0", std::string("the range '0:10:0' has step 0")},
      {"10:0", std::string("the range '10:0' is empty (it starts above its end)")},
      {"0:100000", std::string("the range '0:100000' has more than 100000 items")},
      {"", std::string("the list is empty")},
      {"1,,2", std::string("the list '1,,2' has an empty item")},
  };
  check_parse_cases(cases,
                    [](const char* text) { return query::parse_sample_sizes("sample-size", text); });

  // The longest range accepted: 100000 items, in order.
  const auto longest = query::parse_sample_sizes("sample-size", "0:99999");
  // ASSERT, since front() and back() on an empty vector are undefined; a wrong length must end the
  // test here.
  ASSERT_EQ(longest.size(), 100000u);
  EXPECT_EQ(longest.front(), 0);
  EXPECT_EQ(longest.back(), 99999);
  // Both limits at once: the range ends at the largest sample size and holds 1000000000 -
  // 999900001 + 1 = 100000 sizes, the longest length allowed.
  EXPECT_EQ(query::parse_sample_sizes("sample-size", "999900001:1000000000").size(), 100000u);
}

TEST(ParseWholeNumber, TakesTheLimitFromOneToOneBillion) {
  using V = std::vector<double>;
// A macro and not a constant, because adjacent string literals are joined only at compile time:
// "'0'" REFUSED becomes one literal. It is undefined again at the end of the test so that the name
// does not reach the rest of the file.
#define REFUSED " is not a whole number from 1 to 1000000000"
  // 18446744073709551617 is 2^64 + 1. An unsigned 64-bit accumulator would wrap it to 1, which is
  // an accepted limit, so this row shows that overflow is refused and not reduced. A leading zero
  // is allowed and stays decimal, while hexadecimal and exponent spellings are refused even where
  // their value would be in range.
  const ParseCase cases[] = {
      {"1", V{1}},  // the smallest limit
      {"1000000000", V{1e9}},
      {" 117 ", V{117}},
      {"010", V{10}},  // decimal, not octal
      {"0", std::string("'0'" REFUSED)},
      {"1000000001", std::string("'1000000001'" REFUSED)},
      {"18446744073709551617", std::string("'18446744073709551617'" REFUSED)},
      {"0x10", std::string("'0x10'" REFUSED)},
      {"1e3", std::string("'1e3'" REFUSED)},
      {"", std::string("''" REFUSED)},
  };
  check_parse_cases(cases, [](const char* text) {
    // The single number is wrapped in a vector so that it fits Outcome. The bounds passed here, 1
    // and 1e9, are the ones the refusal messages quote.
    return std::vector<double>{query::parse_whole_number("limit", text, 1, 1e9)};
  });
#undef REFUSED
}

TEST(Choices, NameTheModelsAndFormats) {
  EXPECT_EQ(query::parse_model_choice("model", "uniform"), std::vector<MarkerModel>{U});
  EXPECT_EQ(query::parse_model_choice("model", "biallelic"), std::vector<MarkerModel>{B});
  // "both" expands to two models, uniform first. Later row and table tests rely on this order.
  EXPECT_EQ(query::parse_model_choice("model", "both"), (std::vector<MarkerModel>{U, B}));
  EXPECT_EQ(query::model_choice_names(), (std::vector<std::string>{"uniform", "biallelic", "both"}));
  EXPECT_EQ(query::parse_format("csv"), query::Format::Csv);
  // The names are case-sensitive: 'Uniform' differs from an accepted name in one capital only.
  // ADD_FAILURE is reached only when nothing was thrown, so accepting the name fails the test as
  // well.
  try {
    (void)query::parse_model_choice("model", "Uniform");
    ADD_FAILURE() << "'Uniform' was accepted";
  } catch (const query::FieldError& error) {
    EXPECT_EQ(error.field(), "model");
    EXPECT_EQ(error.problem(), "'Uniform' is not one of uniform, biallelic, both");
  }
  try {
    (void)query::parse_format("xml");
    ADD_FAILURE() << "'xml' was accepted";
  } catch (const query::FieldError& error) {
    EXPECT_EQ(error.field(), "format");
    EXPECT_EQ(error.problem(), "'xml' is not one of table, csv, json");
  }
}

// Requests built from values, as the page and the R package build them.
TEST(Validate, NamesTheFirstBadField) {
  // One request with the verdict expected for it. The request is stored whole, already changed, so
  // each row stands alone and the rows can be reordered.
  struct Case {
    const char* what;
    query::Request request;
    const char* field;  // nullptr: accepted
    const char* problem;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Starts from a request that is valid with one alpha and one confidence, applies a single change
  // and returns the result. Each refused row thus has one bad field, and the field named in the
  // error can only come from that change.
  const auto with = [](auto change) {
    query::Request request;
    request.alphas = {0.05};
    request.confidences = {0.95};
    change(request);
    return request;
  };
  // The two uniform rows sit on either side of the allele limit. 4.6566128752457969e-10 is about 1
  // / 2147483647 and still gives 2147483647 alleles; 2^-31 gives 2147483648, one too many. That
  // row also holds a good alpha of 0.05 first, so the check has to look past the first item.
  const Case cases[] = {
      {"plain", with([](auto&) {}), nullptr, ""},
      {"limit 1", with([](auto& r) { r.limit = 1; }), nullptr, ""},
      {"limit 1e9", with([](auto& r) { r.limit = 1e9; }), nullptr, ""},
      {"sizes 0 and 1e9", with([](auto& r) { r.sample_sizes = {0, 1e9}; }), nullptr, ""},
      {"no alpha", with([](auto& r) { r.alphas.clear(); }), "alpha", "the list is empty"},
      {"alpha 0", with([](auto& r) { r.alphas = {0.05, 0}; }), "alpha",
       "'0' is not strictly between 0 and 1"},
      {"alpha NaN", with([&](auto& r) { r.alphas = {nan}; }), "alpha",
       "'nan' is not strictly between 0 and 1"},
      {"confidence 1", with([](auto& r) { r.confidences = {1}; }), "confidence",
       "'1' is not strictly between 0 and 1"},
      {"no confidence", with([](auto& r) { r.confidences.clear(); }), "confidence",
       "the list is empty"},
      {"size 5.5", with([](auto& r) { r.sample_sizes = {5.5}; }), "sample-size",
       "'5.5' is not a whole number from 0 to 1000000000"},
      {"size 1e9 + 1", with([](auto& r) { r.sample_sizes = {1e9 + 1}; }), "sample-size",
       "'1000000001' is not a whole number from 0 to 1000000000"},
      {"size -1", with([](auto& r) { r.sample_sizes = {-1}; }), "sample-size",
       "'-1' is not a whole number from 0 to 1000000000"},
      {"no model", with([](auto& r) { r.models.clear(); }), "model", "no marker model is selected"},
      {"limit 0", with([](auto& r) { r.limit = 0; }), "limit",
       "'0' is not a whole number from 1 to 1000000000"},
      {"limit 1.5", with([](auto& r) { r.limit = 1.5; }), "limit",
       "'1.5' is not a whole number from 1 to 1000000000"},
      // The uniform model counts up to 2147483647 alleles: trunc(1 / alpha)
      // beyond that is refused, for the uniform model only.
      {"uniform at the most alleles", with([](auto& r) { r.alphas = {4.6566128752457969e-10}; }),
       nullptr, ""},
      {"uniform beyond", with([](auto& r) { r.alphas = {0.05, 0x1p-31}; }), "alpha",
       "'4.656612873077393e-10' gives the uniform model more than 2147483647 alleles, the most "
       "counted: choose biallelic markers or a number of alleles"},
      {"biallelic at any alpha", with([](auto& r) {
         // The quotient 1 / 5e-324 is beyond the double range, so no uniform allele count exists
         // for this alpha. It is accepted because the biallelic model is the only one left in the
         // request and that model counts two alleles whatever alpha is.
         r.alphas = {5e-324};
         r.models = {B};
       }),
       nullptr, ""},
  };
  for (const Case& c : cases) {
    // This goes through validate(), not through a parser: the values were never text, and the same
    // rules and messages must still hold for them.
    expect_verdict([&] { query::validate(c.request); }, c.field, c.problem, c.what);
  }
}

// A form's field that takes one number: empty, a decimal comma or digit
// grouping gets a message naming it; the accepted neighbours still parse.
TEST(RequestBuilder, OneNumberFieldsNameWhatAPersonTyped) {
  struct Case {
    const char* field;
    const char* text;
    const char* problem;  // nullptr: accepted
  };
  // Maps the field name used in error messages to the builder's one-number setter; the two differ
  // for "alleles" and "loci". A name that matches none of these lines leaves the builder
  // untouched, so a new field in the table needs its own line here.
  const auto set = [](query::RequestBuilder& b, const std::string& field, const char* text) {
    if (field == "alpha") b.alpha(text);
    if (field == "confidence") b.confidence(text);
    if (field == "sample-size") b.sample_size(text);
    if (field == "alleles") b.allele_count(text);
    if (field == "loci") b.loci_count(text);
    if (field == "limit") b.limit(text);
  };
  // What a comma means depends on the field. For a probability 0,100 is a decimal comma, even
  // though three digits follow it. For a whole number, grouping needs one to three leading digits
  // and then groups of exactly three, so 1,000,000 is grouping but 1,0000 and 1234,567 are read as
  // more than one number. The suggested spelling keeps the digits as typed: 0.100, not 0.1.
  const Case cases[] = {
      {"alpha", "", "enter a number"},
      {"alpha", " \t ", "enter a number"},
      {"confidence", "", "enter a number"},
      {"sample-size", "", "enter a number"},
      {"alleles", "", "enter a number"},
      {"loci", "", "enter a number"},
      {"alpha", "0,05", "'0,05' has a decimal comma: write 0.05"},
      {"confidence", " 0,95 ", "'0,95' has a decimal comma: write 0.95"},
      {"confidence", "0,100", "'0,100' has a decimal comma: write 0.100"},
      {"alpha", "0.05,0.1", "'0.05,0.1' holds more than one number"},
      {"alpha", ",05", "the list ',05' has an empty item"},
      {"alpha", "0.05", nullptr},
      {"sample-size", "1,000", "'1,000' has digit grouping: write 1000"},
      {"limit", "1,000,000", "'1,000,000' has digit grouping: write 1000000"},
      {"loci", "10,000", "'10,000' has digit grouping: write 10000"},
      {"alleles", "3,4", "'3,4' holds more than one number"},
      {"sample-size", "1,0000", "'1,0000' holds more than one number"},
      {"sample-size", "1234,567", "'1234,567' holds more than one number"},
      {"limit", "1000000", nullptr},
      {"sample-size", "1000", nullptr},
  };
  for (const Case& c : cases) {
    // A new builder for each row, because a builder keeps the messages of the fields it was given,
    // and an earlier row's message would otherwise show up in a later one.
    query::RequestBuilder builder;
    set(builder, c.field, c.text);
    const auto error = builder.error(c.field);
    if (c.problem == nullptr) {
      EXPECT_EQ(error, std::nullopt) << c.field << " '" << c.text << "'";
    } else {
      // The expected text is wrapped in an optional string so that the comparison needs a message
      // to be present and compares its characters, not pointers.
      EXPECT_EQ(error, std::optional<std::string>(c.problem)) << c.field << " '" << c.text << "'";
    }
  }
}

// The builder parses each field as it is set, keeps every bad field's
// message, and gives the request only when all are good.
TEST(RequestBuilder, KeepsEveryBadFieldAndBuildsTheGoodRequest) {
  query::RequestBuilder bad;
  // The setters return the builder and do not throw on bad input, which is what lets four bad
  // fields be chained and all be reported. Here confidence() takes one number, so a list that
  // confidences() would accept is refused.
  bad.alpha("1.5").confidence("0.9,0.95").models("triallelic").limit("0");
  // The count shows that no message was overwritten by a later one and that fields never set add
  // none.
  ASSERT_EQ(bad.errors().size(), 4u);
  EXPECT_EQ(bad.error("alpha"), "'1.5' is not strictly between 0 and 1");
  EXPECT_EQ(bad.error("confidence"), "'0.9,0.95' holds more than one number");
  EXPECT_EQ(bad.error("model"), "'triallelic' is not one of uniform, biallelic, both");
  EXPECT_EQ(bad.error("limit"), "'0' is not a whole number from 1 to 1000000000");
  EXPECT_EQ(bad.error("sample-size"), std::nullopt);
  try {
    (void)bad.build();
    ADD_FAILURE() << "a request with bad fields was built";
  } catch (const query::FieldError& error) {
    // build() is where a stored refusal becomes an exception. It carries one field only, so a
    // front end that wants to show every bad field has to read errors() instead.
    EXPECT_EQ(error.field(), "alpha") << "the first bad field";
  }

  // Unset fields keep their defaults.
  const auto defaults = query::RequestBuilder().alphas("0.05").build();
  // Only alphas was given here. The confidences, both models and the search limit come from the
  // defaults, and with no sample sizes the request asks the forward question.
  EXPECT_EQ(defaults.confidences, query::kDefaultConfidences);
  EXPECT_EQ(defaults.models, (std::vector<MarkerModel>{U, B}));
  EXPECT_EQ(defaults.limit, allele::kSearchLimit);
  EXPECT_FALSE(defaults.is_reverse());

  // Values are checked as text is; one model by name, as a row gives it.
  query::RequestBuilder values;
  // The overloads that take numbers skip the parsing but not the limits. model() takes the name of
  // one model, where models() also takes "both".
  values.alphas(std::vector<double>{0.05}).confidences(std::vector<double>{0.95}).model("biallelic");
  EXPECT_EQ(values.build().models, std::vector<MarkerModel>{B});
  query::RequestBuilder bad_values;
  bad_values.alphas(std::vector<double>{0.0})
      .sample_sizes(std::vector<double>{5.5})
      .model("both")
      .limit(1e9 + 1);
  // The messages match the ones for typed text because the value is spelled out again: 0.0 becomes
  // '0' and 1e9 + 1 becomes '1000000001' with all its digits. "both" is refused by model(), whose
  // list of names has just the two models.
  EXPECT_EQ(bad_values.error("alpha"), "'0' is not strictly between 0 and 1");
  EXPECT_EQ(bad_values.error("sample-size"), "'5.5' is not a whole number from 0 to 1000000000");
  EXPECT_EQ(bad_values.error("model"), "'both' is not one of uniform, biallelic");
  EXPECT_EQ(bad_values.error("limit"), "'1000000001' is not a whole number from 1 to 1000000000");

  // Sample sizes ask the reverse question: no confidences, then.
  const auto reverse = query::RequestBuilder().alpha("0.05").sample_size(" 117 ").build();
  // Setting a sample size is enough to turn the request round. The default confidences must then
  // be absent, because in the reverse question confidence is a result and not an input.
  EXPECT_TRUE(reverse.is_reverse());
  EXPECT_EQ(reverse.sample_sizes, std::vector<double>{117});
  EXPECT_TRUE(reverse.confidences.empty());
  EXPECT_EQ(query::RequestBuilder().alpha("0.05").sample_size("1:3").error("sample-size"),
            "'1:3' holds more than one number");

  // A bad item of a list is named by its position.
  query::RequestBuilder lists;
  // Three bad lists in one builder, given once as text and twice as numbers, so that positions are
  // checked for both kinds of input.
  lists.alphas("0.05, 0.1, 2")
      .confidences(std::vector<double>{0.9, 0.95, 0.99, 1.0})
      .loci_counts(std::vector<double>{1, 2, 0});
  ASSERT_EQ(lists.errors().size(), 3u);
  // Positions count from 0: the 2 is the third alpha, 1.0 the fourth confidence and 0 the third
  // number of loci. The errors come in the order in which the fields were set.
  EXPECT_EQ(lists.errors()[0].item(), 2u);
  EXPECT_EQ(lists.errors()[1].item(), 3u);
  EXPECT_EQ(lists.errors()[2].item(), 2u);
  try {
    // Alpha 0.25 allows trunc(1 / 0.25) = 4 alleles, so 5 is too many there although alpha 0.05
    // would allow 20. The models are cleared because chosen counts replace a model, and a request
    // with both is refused; leaving them in would bring a second fault into this case.
    query::Request request;
    request.alphas = {0.05, 0.25};
    request.confidences = {0.9};
    request.allele_counts = {2, 5};
    request.models.clear();
    query::validate(request);
    ADD_FAILURE() << "5 alleles at alpha 0.25 were accepted";
  } catch (const query::FieldError& error) {
    EXPECT_EQ(error.field(), "alleles");
    EXPECT_EQ(error.item(), 1u);
  }

  // The limits of each field, on both sides.
  EXPECT_EQ(query::RequestBuilder().alphas("0.05").limit("1").build().limit, 1);
  EXPECT_EQ(query::RequestBuilder().alphas("0.05").limit(1e9).build().limit, 1e9);
  EXPECT_EQ(query::RequestBuilder().alphas("0.05").limit(0.5).error("limit"),
            "'0.5' is not a whole number from 1 to 1000000000");
}

// Chosen allele counts and numbers of loci: both sides of every limit, and
// the count against every alpha of the request.
TEST(RequestBuilder, TakesAlleleCountsAndLoci) {
  // One builder input with its verdict. A null allele text is not the same as an empty one: null
  // means that the setter is not called and the default models stay, while an empty text would be
  // parsed and refused.
  struct Case {
    const char* alphas;
    const char* alleles;  // nullptr: the models
    const char* loci;
    const char* field;    // nullptr: accepted
    const char* problem;
  };
  // A count must fit every alpha in the list, so the largest alpha sets the bound: 15 fits 0.05,
  // which allows 20, but not 0.1, which allows 10. Alpha 0.6 allows a single allele, so even the
  // smallest count, 2, is refused. At 1e-10 alpha would allow far more than 32 bits hold, so those
  // rows reach the fixed limit and not the one from alpha.
  const Case cases[] = {
      {"0.05", "2", "1", nullptr, ""},
      {"0.05", "20", "1000000000", nullptr, ""},  // trunc(1 / 0.05) = 20
      {"0.05,0.1", "2,10", "10,100", nullptr, ""},
      {"0.05", "21", "1", "alleles", "'21' is more than alpha 0.05 allows (at most 20 alleles)"},
      {"0.05,0.1", "15", "1", "alleles", "'15' is more than alpha 0.1 allows (at most 10 alleles)"},
      {"0.6", "2", "1", "alleles", "'2' is more than alpha 0.6 allows (at most 1 allele)"},
      {"0.05", "1", "1", "alleles", "'1' is not a whole number of 2 or more"},
      {"0.05", "2.5", "1", "alleles", "'2.5' is not a whole number of 2 or more"},
      // The most alleles counted (in 32 bits), and one more.
      {"1e-10", "2147483647", "1", nullptr, ""},
      {"1e-10", "2147483648", "1", "alleles", "'2147483648' is more than 2147483647, the most alleles counted"},
      {"1e-10", "99999999999999999999", "1", "alleles",
       "'99999999999999999999' is more than 2147483647, the most alleles counted"},
      {"0.05", "3,,4", "1", "alleles", "the list '3,,4' has an empty item"},
      {"0.05", nullptr, "0", "loci", "'0' is not a whole number from 1 to 1000000000"},
      {"0.05", nullptr, "2.5", "loci", "'2.5' is not a whole number from 1 to 1000000000"},
      {"0.05", nullptr, "1000000001", "loci",
       "'1000000001' is not a whole number from 1 to 1000000000"},
      {"0.05", nullptr, "", "loci", "the list is empty"},
  };
  for (const Case& c : cases) {
    query::RequestBuilder builder;
    builder.alphas(c.alphas).loci_counts(c.loci);
    // Called only when the row has a count, because calling it would replace the models.
    if (c.alleles != nullptr) builder.allele_counts(c.alleles);
    const std::string where = std::string("alphas ") + c.alphas + " alleles " +
                              (c.alleles ? c.alleles : "-") + " loci " + c.loci;
    // Bad text has been stored by the setters above and is thrown by build(), so parse errors and
    // limits that involve two fields come out the same way.
    expect_verdict([&] { (void)builder.build(); }, c.field, c.problem, where);
  }
  // Counts are instead of a model; single fields take one number.
  EXPECT_THROW((void)query::RequestBuilder().alphas("0.05").models("both").allele_counts("3").build(),
               query::FieldError);
  EXPECT_EQ(query::RequestBuilder().alpha("0.05").allele_count("3,4").error("alleles"),
            "'3,4' holds more than one number");
  EXPECT_EQ(query::RequestBuilder().alpha("0.05").loci_count("10,10").error("loci"),
            "'10,10' holds more than one number");
  // Values, as the R package and the page's numbers give them.
  EXPECT_EQ(query::RequestBuilder().alphas("0.05").allele_counts(std::vector<double>{3.0, 20.0}).build().allele_counts,
            (std::vector<std::int32_t>{3, 20}));
  // No alpha is set on these builders: error() reports on a single field as soon as it is set,
  // without a complete request. The expected text uses format_shortest, the spelling the message
  // itself must use, which also covers 'nan'.
  for (const double bad : {2.5, 1.0, -3.0, std::nan("")}) {
    EXPECT_EQ(query::RequestBuilder().allele_counts(std::vector<double>{3.0, bad}).error("alleles"),
              "'" + query::format_shortest(bad) + "' is not a whole number of 2 or more")
        << bad;
  }
  // 4294967298 is 2^32 + 2. Cut down to 32 bits it would become 2, a valid count, so the limit has
  // to be tested on the double before any conversion to an integer.
  EXPECT_EQ(query::RequestBuilder().allele_counts(std::vector<double>{4294967298.0}).error("alleles"),
            "'4294967298' is more than 2147483647, the most alleles counted");
}

// The mating system's fields: each refusal names its field and the value,
// and each limit is accepted on its own side.
TEST(RequestBuilder, TakesAMatingSystem) {
  // One mating system with its verdict. Null means that the setter is not called, which differs
  // from giving 0: an inbreeding of 0 together with a selfing rate would still be two answers to
  // one question.
  struct Case {
    const char* inbreeding;   // nullptr: not given
    const char* selfing;      // nullptr: not given
    const char* ploidy;       // nullptr: not given
    const char* individuals;  // nullptr: the forward question
    const char* limit;
    const char* field;  // nullptr: accepted
    const char* problem;
  };
  // The copy limit is a product. 16 * 268435455 = 4294967280 still fits below 2^32 - 1, and one
  // more individual gives exactly 2^32. In the forward question the search limit is the number of
  // individuals checked and is the field refused; in the reverse question it is the given
  // individuals. At the default ploidy of 2 the largest limit makes 2 * 10^9 copies, which fits,
  // so that row is accepted.
  const Case cases[] = {
      {"0,0.5,1", nullptr, nullptr, nullptr, "100000", nullptr, ""},
      {nullptr, "0,0.9,1", nullptr, nullptr, "100000", nullptr, ""},
      {nullptr, nullptr, "1,4,16", nullptr, "100000", nullptr, ""},
      {"1.5", nullptr, nullptr, nullptr, "100000", "inbreeding", "'1.5' is not a number from 0 to 1"},
      {"-0.1", nullptr, nullptr, nullptr, "100000", "inbreeding", "'-0.1' is not a number from 0 to 1"},
      {"1.0000001", nullptr, nullptr, nullptr, "100000", "inbreeding",
       "'1.0000001' is not a number from 0 to 1"},
      {"0.5,", nullptr, nullptr, nullptr, "100000", "inbreeding", "the list '0.5,' has an empty item"},
      {nullptr, "x", nullptr, nullptr, "100000", "selfing", "'x' is not a number"},
      {"0.1", "0.2", nullptr, nullptr, "100000", "selfing",
       "give an inbreeding coefficient or a selfing rate, not both (F = s / (2 - s))"},
      {nullptr, nullptr, "0", nullptr, "100000", "ploidy", "'0' is not a whole number from 1 to 16"},
      {nullptr, nullptr, "17", nullptr, "100000", "ploidy", "'17' is not a whole number from 1 to 16"},
      {nullptr, nullptr, "2.5", nullptr, "100000", "ploidy",
       "'2.5' is not a whole number from 1 to 16"},
      // Inbreeding is modelled for diploids; F = 0 goes with any ploidy.
      {"0.5", nullptr, "2,4", nullptr, "100000", "ploidy",
       "'4': inbreeding and selfing are modelled for diploids only (ploidy 2)"},
      {nullptr, "0.5", "1", nullptr, "100000", "ploidy",
       "'1': inbreeding and selfing are modelled for diploids only (ploidy 2)"},
      {"0", nullptr, "4", nullptr, "100000", nullptr, ""},
      // At most 2^32 - 1 gene copies: ploidy 16 times the limit or the individuals.
      {nullptr, nullptr, "16", nullptr, "268435455", nullptr, ""},
      {nullptr, nullptr, "16", nullptr, "268435456", "limit",
       "'268435456' individuals of ploidy 16 carry more than 4294967295 gene copies, the most "
       "counted: lower the limit"},
      {nullptr, nullptr, nullptr, nullptr, "1000000000", nullptr, ""},
      {nullptr, nullptr, "16", "0,268435455", "100000", nullptr, ""},
      {nullptr, nullptr, "16", "268435456", "100000", "individuals",
       "'268435456' individuals of ploidy 16 carry more than 4294967295 gene copies, the most "
       "counted"},
      {"0.5", nullptr, nullptr, "0:100:10", "100000", nullptr, ""},
      {"0.5", nullptr, nullptr, "5:1", "100000", "individuals",
       "the range '5:1' is empty (it starts above its end)"},
  };
  for (const Case& c : cases) {
    query::RequestBuilder builder;
    // Alpha is needed by every request, so it is fixed to a good value here and cannot be the
    // cause of a refusal. The limit is given in each row because it takes part in the check on
    // gene copies.
    builder.alphas("0.05").limit(c.limit);
    if (c.inbreeding != nullptr) builder.inbreeding(c.inbreeding);
    if (c.selfing != nullptr) builder.selfing(c.selfing);
    if (c.ploidy != nullptr) builder.ploidies(c.ploidy);
    if (c.individuals != nullptr) builder.individuals(c.individuals);
    const std::string where = std::string("inbreeding ") + (c.inbreeding ? c.inbreeding : "-") +
                              " selfing " + (c.selfing ? c.selfing : "-") + " ploidy " +
                              (c.ploidy ? c.ploidy : "-") + " individuals " +
                              (c.individuals ? c.individuals : "-") + " limit " + c.limit;
    expect_verdict([&] { (void)builder.build(); }, c.field, c.problem, where);
  }
  // Sample sizes in gene copies and individuals are two questions.
  EXPECT_THROW((void)query::RequestBuilder().alphas("0.05").sample_sizes("10").individuals("5").build(),
               query::FieldError);
  try {
    (void)query::RequestBuilder().alphas("0.05").sample_sizes("10").ploidies("4").build();
    ADD_FAILURE() << "a mating system with sample sizes in gene copies was accepted";
  } catch (const query::FieldError& error) {
    // The refusal is filed under the sample size and not the ploidy: a size in gene copies has no
    // use for a mating system, which matters only when individuals are counted.
    EXPECT_EQ(error.field(), "sample-size");
  }
  // One-number fields, as the page gives them.
  EXPECT_EQ(query::RequestBuilder().alpha("0.05").inbreeding_value("0,5").error("inbreeding"),
            "'0,5' has a decimal comma: write 0.5");
  EXPECT_EQ(query::RequestBuilder().alpha("0.05").selfing_value("").error("selfing"),
            "enter a number");
  EXPECT_EQ(query::RequestBuilder().alpha("0.05").ploidy("2,4").error("ploidy"),
            "'2,4' holds more than one number");
  EXPECT_EQ(query::RequestBuilder().alpha("0.05").individual_count("1,000").error("individuals"),
            "'1,000' has digit grouping: write 1000");
  // Values, as the R package gives them.
  EXPECT_EQ(query::RequestBuilder().inbreeding(std::vector<double>{0.5, std::nan("")}).error("inbreeding"),
            "'nan' is not a number from 0 to 1");
}

// A row at the limit says whether the confidence is reached there: at the
// true need it is, one below it is not; below the limit it always is.
TEST(Rows, AtTheLimitSayWhetherTheLevelIsReached) {
  // Alleles holds either a model or, with the model empty, a chosen count. The cases mix both
  // kinds with one and several loci, because the rule at the limit must not depend on how the
  // count was given.
  struct Case {
    query::Alleles alleles;
    double alpha, confidence, loci;
  };
  const Case cases[] = {
      {query::Alleles{U}, 0.05, 0.95, 1},          {query::Alleles{B}, 0.05, 0.95, 1},
      {query::Alleles{U}, 0.001, 0.99, 1},         {query::Alleles{std::nullopt, 4}, 0.01, 0.9, 10},
      {query::Alleles{U}, 0.3, 0.5, 1000},         {query::Alleles{B}, 1e-6, 1e-8, 1},
  };
  for (const Case& c : cases) {
    const std::string where = query::format_shortest(c.alpha) + " " +
                              query::format_shortest(c.confidence) + " loci " +
                              query::format_shortest(c.loci);
    // First find the true need with a limit far above it. The rest of the case is built on that
    // number, so the ASSERT ends the test if even this search stopped at its limit.
    const auto free = query::search_row(c.alleles, c.alpha, c.confidence, 1e9, c.loci);
    ASSERT_FALSE(free.at_limit) << where;
    EXPECT_TRUE(free.level_reached) << where;
    const double need = free.sample_size;
    // need - 1 is used as a limit below, and 1 is the smallest limit there is.
    ASSERT_GE(need, 2.0) << where;
    // With the limit equal to the need, at_limit is true although the answer is right, so at_limit
    // alone cannot tell the two cases apart. For the first case the need is 117: limit 117 sets
    // at_limit and level_reached, limit 116 sets at_limit only.
    const auto at_need = query::search_row(c.alleles, c.alpha, c.confidence, need, c.loci);
    EXPECT_EQ(at_need.sample_size, need) << where;
    EXPECT_TRUE(at_need.at_limit) << where;
    EXPECT_TRUE(at_need.level_reached) << where;
    const auto below = query::search_row(c.alleles, c.alpha, c.confidence, need - 1, c.loci);
    EXPECT_TRUE(below.at_limit) << where;
    EXPECT_FALSE(below.level_reached) << where;
  }
  // The page's example: far below the level at the default limit.
  const auto far = query::search_row(U, 1e-4, 0.95, query::kDefaultLimit);
  EXPECT_TRUE(far.at_limit);
  EXPECT_FALSE(far.level_reached);
}

// The chosen counts of the planning table over 10 and 100 loci, against
// the exact rational reference; and one locus with the models' counts
// gives every reference row's answer.
TEST(Rows, ChosenCountsAndLociMatchTheReferenceData) {
  // The row's line in the reference file goes into each failure text, so a mismatch can be looked
  // up there directly.
  for (const auto& row : allele::testing::reference_joint_sample_sizes()) {
    const query::Alleles alleles{std::nullopt, row.allele_count};
    const auto got = query::search_row(alleles, row.alpha, row.confidence, row.limit, row.loci);
    const std::string where = "line " + std::to_string(row.line);
    EXPECT_EQ(got.sample_size, row.sample_size) << where;
    EXPECT_EQ(got.hwe_sample_size, row.hwe_sample_size) << where;
    EXPECT_EQ(got.at_limit, row.at_limit) << where;
    EXPECT_EQ(got.loci, row.loci) << where;
  }
  for (const auto& ref : allele::testing::reference_joint_miss_probabilities()) {
    const auto got = query::reverse_row(query::Alleles{std::nullopt, ref.allele_count}, ref.alpha,
                                        ref.n, ref.loci);
    const std::string where = "line " + std::to_string(ref.line);
    // SameDouble is stricter than ==, which treats 0.0 and -0.0 as equal; a result of the wrong
    // sign would otherwise pass.
    EXPECT_PRED_FORMAT2(allele::testing::SameDouble, got.value.miss_probability,
                        ref.miss_probability)
        << where;
    EXPECT_PRED_FORMAT2(allele::testing::SameDouble, got.value.confidence, ref.confidence)
        << where;
  }
  for (const auto& row : allele::testing::reference_sample_sizes()) {
    // A chosen count has to be 2 or more, so the reference rows with a single allele have no
    // counterpart here and are passed over, along with those that are not valid entries.
    if (!row.is_valid_entry() || row.allele_count < 2) continue;
    const query::Alleles chosen{std::nullopt, row.allele_count};
    const auto got = query::search_row(chosen, row.alpha, row.confidence, row.limit, 1);
    EXPECT_EQ(got.sample_size, row.sample_size) << describe(row);
    // The numbers equal the model's, but the row must still say that the count was chosen: its
    // model stays empty, which is what lets the renderers label it differently.
    EXPECT_EQ(got.model, std::nullopt) << describe(row);
  }
}

// The curve a plot shows: 200 steps from 0, each rounded to a size,
// repeats left out; it ends half again beyond the largest marked size.
// An entry the calculation could not settle gets one message in every
// front end: the entry, and no number.
TEST(Undecided, TheMessageNamesTheEntry) {
  // With one locus the message leaves the loci out, as the second message below shows by naming 10
  // of them.
  EXPECT_EQ(query::undecided_message(allele::UndecidedError(0.05, 20, 117, 0.05, 1)),
            "no exact answer for alpha 0.05, 20 alleles, N 117, error level 0.05: the "
            "calculation could not settle it at its highest precision, so it gives no number "
            "rather than a guess");
  // NaN in the error level's place means that no level was being compared, and the message then
  // drops that part instead of printing 'nan'.
  const double nan = std::numeric_limits<double>::quiet_NaN();
  EXPECT_EQ(query::undecided_message(allele::UndecidedError(0.001, 1000, 5000, nan, 10)),
            "no exact answer for alpha 0.001, 1000 alleles, N 5000, 10 loci: the calculation "
            "could not settle it at its highest precision, so it gives no number rather than a "
            "guess");
}

TEST(Curve, SampleSizesOfThePlot) {
  // Half again, rounded up, and never below 10: 117 * 1.5 = 175.5 gives 176 and 7 * 1.5 = 10.5
  // gives 11, while 6 * 1.5 = 9 is raised to 10. A curve with nothing marked thus still has a
  // length.
  EXPECT_EQ(query::curve_end(117), 176);
  EXPECT_EQ(query::curve_end(0), 10);
  EXPECT_EQ(query::curve_end(6), 10);
  EXPECT_EQ(query::curve_end(7), 11);
  const auto short_curve = query::curve_sample_sizes(10);
  // 200 steps over 10 are 0.05 apart, so many of them round to the same size. Dropping the repeats
  // leaves the 11 whole numbers, each once.
  EXPECT_EQ(short_curve, (std::vector<double>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
  const auto long_curve = query::curve_sample_sizes(30001);
  // 200 steps have 201 ends, both included, and at 150.005 apart no two round to the same size.
  // The ASSERT guards the indexing below.
  ASSERT_EQ(long_curve.size(), 201u);
  EXPECT_EQ(long_curve[1], 150);  // 150.005
  EXPECT_EQ(long_curve[2], 300);  // 300.01
  EXPECT_EQ(long_curve[100], 15001);  // 15000.5 rounds up
  EXPECT_EQ(long_curve.back(), 30001);
}

TEST(Rows, MatchTheReferenceData) {
  for (const auto& row : allele::testing::reference_sample_sizes()) {
    // Rows marked as not valid hold no answer to compare with and are passed over.
    if (!row.is_valid_entry()) continue;
    const auto got = query::search_row(row.model, row.alpha, row.confidence, row.limit);
    EXPECT_EQ(got.allele_count, row.allele_count) << describe(row);
    EXPECT_EQ(got.sample_size, row.sample_size) << describe(row);
    EXPECT_EQ(got.hwe_sample_size, row.hwe_sample_size) << describe(row);
    EXPECT_EQ(got.at_limit, row.at_limit) << describe(row);
  }
}

TEST(Rows, ComeModelsFirstThenAlphasThenConfidences) {
  query::Request request;
  request.alphas = {0.1, 0.05};
  request.confidences = {0.9, 0.95};
  // No models are set, so the default pair applies and 2 models * 2 alphas * 2 confidences make 8
  // rows.
  const auto rows = query::search_rows(request);
  ASSERT_EQ(rows.size(), 8u);
  // Columns are alpha, confidence, N and N assuming H-W-E. The alphas are given falling on
  // purpose: the rows must keep the order of the request and not sort it.
  const double expected[][4] = {{0.1, 0.9, 44, 23},  {0.1, 0.95, 51, 26}, {0.05, 0.9, 103, 52},
                                {0.05, 0.95, 117, 59}, {0.1, 0.9, 22, 12},  {0.1, 0.95, 29, 15},
                                {0.05, 0.9, 45, 23},  {0.05, 0.95, 59, 30}};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].model, i < 4 ? U : B) << "row " << i;
    EXPECT_EQ(rows[i].alpha, expected[i][0]) << "row " << i;
    EXPECT_EQ(rows[i].confidence, expected[i][1]) << "row " << i;
    EXPECT_EQ(rows[i].sample_size, expected[i][2]) << "row " << i;
    EXPECT_EQ(rows[i].hwe_sample_size, expected[i][3]) << "row " << i;
  }
}

// Each reference value is the double nearest to the exact one, so the
// rows must hold it exactly, a zero's sign included.
TEST(ReverseRows, MatchTheReferenceData) {
  // The sample size is printed with the line number because one alpha can stand in the reference
  // at several sizes, and the size is what decides which way the value is computed.
  for (const auto& ref : allele::testing::reference_miss_probabilities()) {
    const auto row = query::reverse_row(ref.model, ref.alpha, ref.n);
    const std::string where = "line " + std::to_string(ref.line) + ": alpha " +
                              digits17(ref.alpha) + " N " + digits17(ref.n);
    EXPECT_EQ(row.allele_count, ref.allele_count) << where;
    EXPECT_PRED_FORMAT2(allele::testing::SameDouble, row.value.miss_probability,
                        ref.miss_probability)
        << where;
    EXPECT_PRED_FORMAT2(allele::testing::SameDouble, row.value.confidence, ref.confidence)
        << where;
  }
}

// A curve gives reverse_row's rows whatever the order of its sizes: rising
// (carried from size to size), falling, with gaps, repeated.
TEST(ReverseCurve, GivesTheRowsOfSinglePoints) {
  struct Case {
    MarkerModel model;
    double alpha;
    std::vector<double> sizes;
  };
  // 121 sizes in steps of 7. The alpha they are used with is about 1 / 573, so the first of them
  // are below the number of alleles, where seeing all is impossible, and the walk crosses from
  // there into the range with a real chance.
  std::vector<double> rising;
  for (double n = 560; n <= 1400; n += 7) rising.push_back(n);
  const std::vector<double> falling(rising.rbegin(), rising.rend());
  // The third list has a repeat (51, 51), a step back (300 to 60), a long jump to 100000 and a
  // return to 3. These are the places where state carried from one size to the next could leave a
  // wrong value behind.
  const Case cases[] = {
      {MarkerModel::Uniform, 0.0017452006980802793, rising},
      {MarkerModel::Uniform, 0.0017452006980802793, falling},
      {MarkerModel::Uniform, 0.02, {0, 1, 49, 50, 51, 51, 300, 60, 2000, 100000, 3}},
      {MarkerModel::Biallelic, 0.3, {0, 1, 2, 3, 50, 2000, 2100, 2050}},
  };
  for (const Case& c : cases) {
    // One curve object serves all sizes of a case. Building it inside the inner loop would give it
    // nothing to carry, and the comparison would no longer test anything that reverse_row does
    // not.
    query::ReverseCurve curve(query::Alleles{c.model}, c.alpha);
    for (const double n : c.sizes) {
      const auto row = curve.row(n);
      const auto single = query::reverse_row(c.model, c.alpha, n);
      const std::string where = "alpha " + digits17(c.alpha) + " N " + digits17(n);
      EXPECT_EQ(row.allele_count, single.allele_count) << where;
      // The row must report the size that was asked for, not the one the curve last stood at.
      EXPECT_EQ(row.sample_size, n) << where;
      EXPECT_PRED_FORMAT2(allele::testing::SameDouble, row.value.miss_probability,
                          single.value.miss_probability)
          << where;
      EXPECT_PRED_FORMAT2(allele::testing::SameDouble, row.value.confidence,
                          single.value.confidence)
          << where;
    }
  }
}

// Renders a request to a string, so that the tests can compare complete documents, spacing and
// final newline included. write_answer works out the rows itself, forward or reverse, from what
// the request holds.
std::string rendered(const query::Request& request, query::Format format) {
  std::ostringstream out;
  query::write_answer(out, request, format);
  return out.str();
}

// Fills the struct directly and leaves the models, limit, loci and mating system at their
// defaults. Nothing is checked here as build() would check it, so callers have to pass values in
// range.
query::Request search_request(std::vector<double> alphas, std::vector<double> confidences) {
  query::Request request;
  request.alphas = std::move(alphas);
  request.confidences = std::move(confidences);
  return request;
}

// Rows under a mating system: the individuals beside the gene copies,
// mating systems after loci and before alphas, and the reverse question
// for individuals.
TEST(Rows, CarryIndividualsUnderEachMatingSystem) {
  // Two selfing rates make two mating systems, and with one alpha, count and confidence that gives
  // one row each. The ploidy is left at its default of 2.
  const auto request = query::RequestBuilder()
                           .alphas("0.05")
                           .confidences("0.95")
                           .allele_counts("20")
                           .selfing("0,0.9")
                           .build();
  const auto rows = query::search_rows(request);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].individuals, 59.0);  // ceil(117 / 2)
  EXPECT_EQ(rows[0].inbreeding, 0.0);
  // The need in gene copies stays at 117 under selfing. Only the number of individuals that supply
  // them rises, from 59 to 99, because the two copies of an inbred individual are often the same
  // one.
  EXPECT_EQ(rows[1].sample_size, 117.0);
  EXPECT_EQ(rows[1].individuals, 99.0);
  // F = 0.9 / 1.1 exactly, rounded once (0.9 / (2 - 0.9) in doubles rounds twice and
  // gives 0.8181818181818181).
  EXPECT_EQ(rows[1].inbreeding, 0.8181818181818182);
  // Each mating system gets its own block, and its heading gives the selfing rate as typed
  // together with the F computed from it. The third number of each cell is the individuals.
  EXPECT_EQ(rendered(request, query::Format::Table),
            "Markers with 20 alleles, selfing rate 0 (F 0): N / N assuming H-W-E / individuals\n"
            "\n"
            "alpha  alleles           0.95\n"
            "0.05        20  117 / 59 / 59\n"
            "\n"
            "Markers with 20 alleles, selfing rate 0.9 (F 0.8181818181818182): N / N assuming "
            "H-W-E / individuals\n"
            "\n"
            "alpha  alleles           0.95\n"
            "0.05        20  117 / 59 / 99\n");
  // CSV has no column for the selfing rate; a rate appears there only as its F.
  EXPECT_EQ(rendered(request, query::Format::Csv),
            "model,alpha,confidence,allele_count,sample_size,sample_size_hwe,at_limit,loci,"
            "ploidy,inbreeding,individuals\n"
            "alleles,0.05,0.95,20,117,59,false,1,2,0,59\n"
            "alleles,0.05,0.95,20,117,59,false,1,2,0.8181818181818182,99\n");
  // Tetraploids under random mating: ceil(N / 4).
  const auto tetraploid =
      query::RequestBuilder().alphas("0.05").confidences("0.95").models("uniform").ploidies("4").build();
  // 117 / 4 = 29.25, rounded up to 30. at(0) throws on an empty result, where [0] would be
  // undefined.
  EXPECT_EQ(query::search_rows(tetraploid).at(0).individuals, 30.0);
  // The reverse question for individuals: no sample size in gene copies.
  const auto reverse = query::RequestBuilder()
                           .alphas("0.05")
                           .allele_counts("20")
                           .inbreeding("0.5")
                           .individuals("77,78")
                           .build();
  const auto values = query::reverse_rows(reverse);
  ASSERT_EQ(values.size(), 2u);
  // 77 and 78 individuals lie on either side of a confidence of 0.95, which pins the crossing to
  // one individual without fixing the digits of either value.
  EXPECT_LT(values[0].value.confidence, 0.95);
  EXPECT_GE(values[1].value.confidence, 0.95);
  EXPECT_EQ(values[1].individuals, 78.0);
  // The sample size column is left empty, since the question was asked in individuals and has no
  // number of gene copies. The probabilities are taken from the rows, because this check is about
  // the layout; JSON writes null in the same place.
  EXPECT_EQ(rendered(reverse, query::Format::Csv),
            "model,alpha,allele_count,sample_size,miss_probability,confidence,loci,ploidy,"
            "inbreeding,individuals\n"
            "alleles,0.05,20,," + query::format_shortest(values[0].value.miss_probability) + "," +
                query::format_shortest(values[0].value.confidence) + ",1,2,0.5,77\n"
            "alleles,0.05,20,," + query::format_shortest(values[1].value.miss_probability) + "," +
                query::format_shortest(values[1].value.confidence) + ",1,2,0.5,78\n");
  EXPECT_THAT(rendered(reverse, query::Format::Json), HasSubstr("\"sample_size\": null,"));
  EXPECT_THAT(rendered(reverse, query::Format::Table),
              HasSubstr("alpha  alleles  individuals  miss probability"));
}

TEST(Render, SearchTableForTheTerminal) {
  const auto request = search_request({0.1, 0.05, 0.01, 0.001}, query::kDefaultConfidences);
  // Column widths are worked out for each block by itself: the uniform block widens its last
  // column for '11503 / 5752', and the biallelic one stays narrower. In these rows N assuming
  // H-W-E is trunc(N / 2) + 1: 44 gives 23 and 51 gives 26.
  EXPECT_EQ(rendered(request, query::Format::Table),
            "Markers with uniformly distributed alleles: N / N assuming H-W-E\n"
            "\n"
            "alpha  alleles          0.9         0.95          0.99\n"
            "0.1         10      44 / 23      51 / 26       66 / 34\n"
            "0.05        20     103 / 52     117 / 59      149 / 75\n"
            "0.01       100    683 / 342    754 / 378     916 / 459\n"
            "0.001     1000  9155 / 4578  9874 / 4938  11503 / 5752\n"
            "\n"
            "Biallelic markers: N / N assuming H-W-E\n"
            "\n"
            "alpha  alleles          0.9         0.95         0.99\n"
            "0.1          2      22 / 12      29 / 15      44 / 23\n"
            "0.05         2      45 / 23      59 / 30      90 / 46\n"
            "0.01         2    230 / 116    299 / 150    459 / 230\n"
            "0.001        2  2302 / 1152  2995 / 1498  4603 / 2302\n");
}

TEST(Render, MarksResultsAtANonDefaultLimit) {
  auto request = search_request({0.05}, {0.95, 0.99});
  request.models = {U};
  // 117 is the exact need at 0.95 and less than the 149 needed at 0.99. Both cells get the star,
  // because the mark means only that the search ended at its limit; the footnote therefore says
  // that the need may be larger.
  request.limit = 117;
  EXPECT_EQ(rendered(request, query::Format::Table),
            "Markers with uniformly distributed alleles: N / N assuming H-W-E\n"
            "\n"
            "alpha  alleles       0.95       0.99\n"
            "0.05        20  117* / 59  117* / 59\n"
            "\n"
            "* reaches the search limit of 117; the true need may be larger (raise it with "
            "--limit).\n");
  // Individuals are searched under the limit in their own unit and are not derived from the capped
  // N. At 0.99 the copies stop at 117, but the 75 individuals, ceil(149 / 2), are below the limit
  // of 117 and come out in full.
  EXPECT_EQ(rendered(request, query::Format::Csv),
            "model,alpha,confidence,allele_count,sample_size,sample_size_hwe,at_limit,loci,"
            "ploidy,inbreeding,individuals\n"
            "uniform,0.05,0.95,20,117,59,true,1,2,0,59\n"
            "uniform,0.05,0.99,20,117,59,true,1,2,0,75\n");
}

// The footnote follows the table where any result reaches the limit, also
// when only one of the two models does.
TEST(Render, FootnoteWhenOneModelReachesTheLimit) {
  // The uniform model needs 754 copies and is cut at 500, while the biallelic one needs 299 and is
  // not. The footnote stands once, after the last block, and not under the block it belongs to.
  auto request = search_request({0.01}, {0.95});
  request.limit = 500;
  EXPECT_EQ(rendered(request, query::Format::Table),
            "Markers with uniformly distributed alleles: N / N assuming H-W-E\n"
            "\n"
            "alpha  alleles        0.95\n"
            "0.01       100  500* / 251\n"
            "\n"
            "Biallelic markers: N / N assuming H-W-E\n"
            "\n"
            "alpha  alleles       0.95\n"
            "0.01         2  299 / 150\n"
            "\n"
            "* reaches the search limit of 500; the true need may be larger (raise it with "
            "--limit).\n");
}

// Sample sizes are whole numbers in JSON and CSV, also where the shortest
// spelling of the double is scientific (100000 is 1e+05).
TEST(Render, SampleSizesAreWholeNumbers) {
  auto request = search_request({0.00001}, {0.95});
  request.models = {B};
  // The true need is 299572, so the search ends at the default limit of 100000, a number whose
  // shortest spelling would be scientific. The individuals end there as well, since half the true
  // need is still above the limit.
  EXPECT_THAT(rendered(request, query::Format::Json),
              HasSubstr("\"sample_size\": 100000,\n    \"sample_size_hwe\": 50001,\n"
                        "    \"at_limit\": true,\n"));
  EXPECT_THAT(rendered(request, query::Format::Csv), HasSubstr(",2,100000,50001,true,1,2,0,100000\n"));
  request.limit = 1e9;
  EXPECT_THAT(rendered(request, query::Format::Json),
              HasSubstr("\"sample_size\": 299572,\n    \"sample_size_hwe\": 149787,\n"));
  query::Request reverse;
  reverse.alphas = {0.5};
  reverse.sample_sizes = {100000, 1e9};
  reverse.models = {B};
  EXPECT_THAT(rendered(reverse, query::Format::Json), HasSubstr("\"sample_size\": 1000000000,"));
  // With alpha 0.5 the chance of not seeing an allele after 100000 draws is 2 * 0.5^100000, far
  // below the smallest double, so the fields read 0 and then 1. The last field is empty because
  // the question was asked in gene copies.
  EXPECT_THAT(rendered(reverse, query::Format::Csv), HasSubstr(",2,100000,0,1,1,2,0,\n"));
}

// Blocks per chosen count and number of loci, each heading saying both;
// CSV names the model "alleles" and gives the loci. (The numbers with one
// locus were confirmed in exact rational arithmetic, as the reference
// files' are.)
TEST(Render, ChosenCountsOverSeveralLoci) {
  const auto request =
      query::RequestBuilder().alphas("0.05,0.03").confidences("0.9").allele_counts("2,4").loci_counts("1,10").build();
  // Blocks run through the counts first and the loci within each count; the alphas are the lines
  // inside a block. More loci need more copies for the same level, since every locus has to
  // succeed: 2 alleles at 0.05 go from 45 to 89 with 10 loci.
  EXPECT_EQ(rendered(request, query::Format::Table),
            "Markers with 2 alleles: N / N assuming H-W-E\n"
            "\n"
            "alpha  alleles      0.9\n"
            "0.05         2  45 / 23\n"
            "0.03         2  76 / 39\n"
            "\n"
            "Markers with 2 alleles, 10 independent loci: N / N assuming H-W-E\n"
            "\n"
            "alpha  alleles       0.9\n"
            "0.05         2   89 / 45\n"
            "0.03         2  150 / 76\n"
            "\n"
            "Markers with 4 alleles: N / N assuming H-W-E\n"
            "\n"
            "alpha  alleles       0.9\n"
            "0.05         4   66 / 34\n"
            "0.03         4  111 / 56\n"
            "\n"
            "Markers with 4 alleles, 10 independent loci: N / N assuming H-W-E\n"
            "\n"
            "alpha  alleles       0.9\n"
            "0.05         4  111 / 56\n"
            "0.03         4  186 / 94\n");
  EXPECT_THAT(rendered(request, query::Format::Csv),
              ::testing::StartsWith("model,alpha,confidence,allele_count,sample_size,sample_size_hwe,"
                                    "at_limit,loci,ploidy,inbreeding,individuals\n"
                                    "alleles,0.05,0.9,2,45,23,false,1,2,0,23\n"
                                    "alleles,0.03,0.9,2,76,39,false,1,2,0,38\n"
                                    "alleles,0.05,0.9,2,89,45,false,10,2,0,45\n"));
  const auto reverse =
      query::RequestBuilder().alphas("0.05").sample_sizes("111").allele_counts("4").loci_counts("10").build();
  // The reverse of a cell above: 4 alleles at 0.05 over 10 loci needed 111 copies for 0.9, and at
  // 111 the confidence is 0.9037, just over that level.
  EXPECT_EQ(rendered(reverse, query::Format::Csv),
            "model,alpha,allele_count,sample_size,miss_probability,confidence,loci,ploidy,"
            "inbreeding,individuals\n"
            "alleles,0.05,4,111,0.09632840467786632,0.9036715953221337,10,2,0,\n");
}

// Whole numbers of every size are written with all their digits in CSV
// and JSON: the largest loci, limit and sample sizes, never 1e+09.
TEST(Render, LargeWholeNumbersKeepTheirDigits) {
  const auto forward = query::RequestBuilder()
                           .alphas("0.5")
                           .confidences("0.9")
                           .models("biallelic")
                           .loci_counts("100000,1000000000")
                           .limit("1000000000")
                           .build();
  // The need grows only slowly with the loci. Each locus fails with chance 2 * 0.5^N, so 100000
  // loci at N = 21 fail with about 100000 / 2^20 = 0.095, within 0.1, whereas N = 20 would double
  // that. For 10^9 loci the same reckoning gives 35.
  EXPECT_EQ(rendered(forward, query::Format::Csv),
            "model,alpha,confidence,allele_count,sample_size,sample_size_hwe,at_limit,loci,"
            "ploidy,inbreeding,individuals\n"
            "biallelic,0.5,0.9,2,21,11,false,100000,2,0,11\n"
            "biallelic,0.5,0.9,2,35,18,false,1000000000,2,0,18\n");
  EXPECT_THAT(rendered(forward, query::Format::Json), HasSubstr("\"loci\": 1000000000,\n"));
  EXPECT_THAT(rendered(forward, query::Format::Json), HasSubstr("\"loci\": 100000,\n"));
  // At each locus the chance of not seeing both alleles is about e^-1 = 0.37, so over 10^9 loci
  // the confidence falls below the double range and is written as 0. Alpha may still be
  // scientific, 1e-09: the rule on digits is for whole numbers only.
  const auto reverse = query::RequestBuilder()
                           .alphas("1e-9")
                           .sample_sizes("1000000000")
                           .models("biallelic")
                           .loci_counts("1000000000")
                           .build();
  EXPECT_THAT(rendered(reverse, query::Format::Csv),
              HasSubstr("biallelic,1e-09,2,1000000000,1,0,1000000000,2,0,\n"));
  const auto json = rendered(reverse, query::Format::Json);
  EXPECT_THAT(json, HasSubstr("\"sample_size\": 1000000000,\n"));
  EXPECT_THAT(json, HasSubstr("\"loci\": 1000000000,\n"));
}

TEST(Render, ReverseTableShowsTwelveDigits) {
  query::Request request;
  request.alphas = {0.01};
  // Size 0 is not covered by the formula below, which would give 1 + 1 = 2. With no draws nothing
  // has been seen, so the row must read 1 and 0.
  request.sample_sizes = {0, 100, 200, 300, 400, 500};
  request.models = {B};
  // 0.99^N + 0.01^N to 12 significant digits, and its complement.
  EXPECT_EQ(rendered(request, query::Format::Table),
            "Biallelic markers: chance of missing an allele\n"
            "\n"
            "alpha  alleles    N  miss probability      confidence\n"
            "0.01         2    0                 1               0\n"
            "0.01         2  100    0.366032341273  0.633967658727\n"
            "0.01         2  200    0.133979674858  0.866020325142\n"
            "0.01         2  300   0.0490408940713  0.950959105929\n"
            "0.01         2  400    0.017950553275  0.982049446725\n"
            "0.01         2  500  0.00657048304241  0.993429516958\n");
}

TEST(Render, CsvAndJsonSpellDoublesShortest) {
  // A value whose shortest round-trip spelling is shorter than what a
  // 17-digit or naive formatter writes (0.39905357921110157).
  auto request = search_request({0.3990535792111016, 0.05}, {0.95});
  request.models = {U};
  // trunc(1 / 0.3990535792111016) is 2, so the uniform model counts two alleles here. The alpha
  // column must give back the digits of the input unchanged.
  EXPECT_EQ(rendered(request, query::Format::Csv),
            "model,alpha,confidence,allele_count,sample_size,sample_size_hwe,at_limit,loci,"
            "ploidy,inbreeding,individuals\n"
            "uniform,0.3990535792111016,0.95,2,7,4,false,1,2,0,4\n"
            "uniform,0.05,0.95,20,117,59,false,1,2,0,59\n");
  const std::string json = rendered(request, query::Format::Json);
  // The complete text is compared, so the order of the keys, the indentation, the commas between
  // objects and the final newline are all fixed. Counts carry no decimal point and at_limit is a
  // bare boolean.
  EXPECT_EQ(json,
            "[\n"
            "  {\n"
            "    \"model\": \"uniform\",\n"
            "    \"alpha\": 0.3990535792111016,\n"
            "    \"confidence\": 0.95,\n"
            "    \"allele_count\": 2,\n"
            "    \"sample_size\": 7,\n"
            "    \"sample_size_hwe\": 4,\n"
            "    \"at_limit\": false,\n"
            "    \"loci\": 1,\n"
            "    \"ploidy\": 2,\n"
            "    \"inbreeding\": 0,\n"
            "    \"individuals\": 4\n"
            "  },\n"
            "  {\n"
            "    \"model\": \"uniform\",\n"
            "    \"alpha\": 0.05,\n"
            "    \"confidence\": 0.95,\n"
            "    \"allele_count\": 20,\n"
            "    \"sample_size\": 117,\n"
            "    \"sample_size_hwe\": 59,\n"
            "    \"at_limit\": false,\n"
            "    \"loci\": 1,\n"
            "    \"ploidy\": 2,\n"
            "    \"inbreeding\": 0,\n"
            "    \"individuals\": 59\n"
            "  }\n"
            "]\n");
  // Reading the document back with an independent JSON parser shows that the text is valid and
  // that the short spelling still gives the same double.
  const auto document = nlohmann::json::parse(json);
  EXPECT_EQ(document[0]["alpha"].get<double>(), 0.3990535792111016);
}

// A confidence that rounds to zero (about 3.6e-437 here) is written 0 in
// every format, never -0.
TEST(Render, ZeroConfidenceIsWrittenAsZero) {
  query::Request request;
  request.alphas = {0.0002};
  request.sample_sizes = {9552};
  request.models = {U};
  // The alpha is written 2e-04 because that is one character shorter than 0.0002. Where both
  // spellings are equally long the plain one is used, which is why 0.001 is not written 1e-03
  // elsewhere.
  EXPECT_EQ(rendered(request, query::Format::Csv),
            "model,alpha,allele_count,sample_size,miss_probability,confidence,loci,ploidy,"
            "inbreeding,individuals\n"
            "uniform,2e-04,5000,9552,1,0,1,2,0,\n");
  EXPECT_THAT(rendered(request, query::Format::Json), HasSubstr("\"confidence\": 0,\n"));
  EXPECT_EQ(rendered(request, query::Format::Table),
            "Markers with uniformly distributed alleles: chance of missing an allele\n"
            "\n"
            "alpha  alleles     N  miss probability  confidence\n"
            "2e-04     5000  9552                 1           0\n");
}

TEST(Render, ReverseJsonParsesBackToTheRows) {
  query::Request request;
  request.alphas = {0.0017428463772924672};
  // The sizes fall, so the check also shows that the rows and the document keep the order of the
  // request.
  request.sample_sizes = {1562, 1000};
  request.models = {U};
  const auto rows = query::reverse_rows(request);
  const auto document = nlohmann::json::parse(rendered(request, query::Format::Json));
  ASSERT_EQ(document.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(document[i]["model"], "uniform") << "row " << i;
    // trunc(1 / 0.0017428463772924672) = trunc(573.77) = 573: the quotient is cut and not rounded
    // to 574.
    EXPECT_EQ(document[i]["allele_count"].get<int>(), 573) << "row " << i;
    EXPECT_EQ(document[i]["sample_size"].get<double>(), rows[i].sample_size) << "row " << i;
    EXPECT_EQ(document[i]["miss_probability"].get<double>(), rows[i].value.miss_probability)
        << "row " << i;
    EXPECT_EQ(document[i]["confidence"].get<double>(), rows[i].value.confidence) << "row " << i;
  }
  // The comma after the 1 is part of the check: it ends the field, so the value must be exactly 1
  // and cannot be a longer number that starts with 1.
  EXPECT_THAT(rendered(request, query::Format::Csv),
              ::testing::StartsWith("model,alpha,allele_count,sample_size,miss_probability,"
                                    "confidence,loci,ploidy,inbreeding,individuals\n"
                                    "uniform,0.0017428463772924672,573,1562,1,"));
}

// The shortest spelling against the standard library's, and parsing back:
// the same text for every double tried, the same value read back.
TEST(Numbers, MatchTheStandardConversions) {
  // The seed is fixed, so each run tries the same doubles and a failure can be repeated.
  std::mt19937_64 random(20261215);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> values;
  for (int i = 0; i < 50000; ++i) {
    const std::uint64_t bits = random();
    double any = 0;
    // Copying random bits into a double reaches every exponent, subnormals and NaN included, which
    // a uniform draw from 0 to 1 would hardly do. memcpy is the defined way to do this; reading
    // through a cast pointer is not.
    std::memcpy(&any, &bits, sizeof any);
    values.push_back(any);
    values.push_back(unit(random));
  }
  // From the smallest subnormal to the largest power of two. The gap to the next double below a
  // power of two is half the gap above it, a special case for finding the shortest digits. At the
  // top 4.0 * power overflows to infinity, which still serves nextafter as an upward direction.
  for (int e = -1074; e <= 1023; ++e) {  // powers of two and their neighbours
    const double power = std::ldexp(1.0, e);
    values.insert(values.end(), {power, std::nextafter(power, 0.0), std::nextafter(power, 4.0 * power)});
  }
  values.insert(values.end(), {0.0, -0.0, 117.0, 1e22, 0x1p53, 0x1p53 + 2, 5e-324, 0.3990535792111016,
                               100000.0, 1e-4, 1e15, 1e16, 123456789012345683968.0});
  for (const double value : values) {
    char text[64];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    // to_chars writes no terminating zero, so the string is built from the two pointers.
    const std::string expected(text, end);
    // ASSERT here, because over 100000 values are tried and one fault would otherwise print a
    // flood of messages.
    ASSERT_EQ(query::format_shortest(value), expected) << digits17(value);
    // A NaN still has its text compared above, but it is not equal to itself, so reading it back
    // would have nothing to compare with.
    if (!std::isnan(value)) {
      const auto parsed = query::parse_decimal(expected);
      ASSERT_EQ(parsed.status, query::ParseStatus::Number) << expected;
      ASSERT_PRED_FORMAT2(allele::testing::SameDouble, parsed.value, value) << expected;
    }
  }
}

// Whole numbers as "%.0f" writes them, twelve digits as "%.12g".
TEST(Numbers, WholeAndTwelveDigits) {
  struct Case {
    double value;
    const char* whole;
    const char* twelve;
  };
  // Exact halves go to the even neighbour, so 0.5 gives 0 and 2.5 gives 2. 2^53 + 2 has 16 digits,
  // more than twelve, and so turns scientific in the second form, while 0.99999999999995 rounds up
  // to a bare 1.
  const Case cases[] = {
      {117, "117", "117"},
      {100000, "100000", "100000"},
      {1e9, "1000000000", "1000000000"},
      {0x1p53 + 2, "9007199254740994", "9.00719925474e+15"},
      {0.0, "0", "0"},
      {0.366032341273229, "0", "0.366032341273"},
      {1.46583854431669353e-19, "0", "1.46583854432e-19"},
      {0.99999999999995, "1", "1"},
      {0.5, "0", "0.5"},
      {2.5, "2", "2.5"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(query::format_whole(c.value), c.whole) << digits17(c.value);
    EXPECT_EQ(query::format_significant(c.value), c.twelve) << digits17(c.value);
  }
}

}  // namespace

namespace {

// A panel's CSV: what is accepted, and each refusal by its line.
TEST(ProfileCsv, ReadsAPanelAndNamesTheBadLine) {
  // One text covers several tolerances: a byte order mark, CRLF line ends, a blank line and a
  // quoted name with a comma in it. The rows of locus A are split by one of B, and both must still
  // land in the same locus.
  const allele::query::Panel panel = allele::query::parse_profile_csv(
      "\xEF\xBB\xBFlocus,allele,count\r\nA,101,4\r\n\r\nB,\"x,1\",2\r\nA,103,1\r\n", "p.csv");
  ASSERT_EQ(panel.profile.loci.size(), 2U);
  EXPECT_TRUE(panel.profile.counts);
  // Loci are listed by first appearance, and the values within one keep the order of their rows:
  // 4, then 1.
  EXPECT_EQ(panel.locus_names, (std::vector<std::string>{"A", "B"}));
  EXPECT_EQ(panel.profile.loci[0].values, (std::vector<double>{4, 1}));
  const allele::query::Panel frequencies =
      allele::query::parse_profile_csv("locus,allele,frequency\nA,1,0.5\nA,2,0.5\n", "f.csv");
  // The third header column alone decides how the values are read, as counts or as frequencies.
  EXPECT_FALSE(frequencies.profile.counts);

  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"", "p.csv: the file is empty"},
      {"locus,allele,count\n", "p.csv: the file has no rows"},
      {"locus,allele\nA,1\n", "p.csv line 1: the header must be locus,allele,count or"},
      {"locus,allele,count\nA,1\n", "p.csv line 2: a row has 3 fields (locus, allele, count), not 2"},
      {"locus,allele,count\nA,1,2,3\n", "p.csv line 2: a row has 3 fields"},
      {"locus,allele,count\n,1,2\n", "p.csv line 2: the locus has no name"},
      {"locus,allele,count\nA,,2\n", "p.csv line 2: the allele has no name"},
      {"locus,allele,count\nA,1,0\n", "p.csv line 2: '0' is not a whole number of 1 or more"},
      {"locus,allele,count\nA,1,2.5\n", "p.csv line 2: '2.5' is not a whole number of 1 or more"},
      {"locus,allele,count\nA,1,-3\n", "p.csv line 2: '-3' is not a whole number of 1 or more"},
      {"locus,allele,count\nA,1,2\nA,1,3\n", "p.csv line 3: allele '1' of locus 'A' is listed twice"},
      {"locus,allele,count\nA,\"1,2\n", "p.csv line 2: a quoted field is not closed"},
      {"locus,allele,frequency\nA,1,0.75\nB,1,0.5\nA,2,0.5\n",
       "p.csv line 2: locus 'A': the frequencies sum to 1.25, more than 1"},
      {"locus,allele,frequency\nA,1,0\n", "p.csv line 2: '0' is not a frequency above 0"},
  };
  for (const Case& c : cases) {
    try {
      (void)allele::query::parse_profile_csv(c.text, "p.csv");
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const allele::query::FieldError& error) {
      // Every refusal of a panel carries the same field, so only the message tells the cases
      // apart. It is compared by its beginning, which lets the table give long messages in part.
      EXPECT_EQ(error.field(), "profile") << c.text;
      EXPECT_THAT(error.problem(), ::testing::StartsWith(c.message)) << c.text;
    }
  }
}

TEST(ProfileCsv, LimitsOfAPanel) {
  // 1,000 alleles at a locus are accepted, 1,001 are not; likewise loci.
  std::string alleles = "locus,allele,count\n";
  // The names differ and each count is 1, so neither the check for repeats nor the one for counts
  // can refuse this text; the number of alleles is the only thing under test.
  for (int a = 0; a < 1000; ++a) alleles.append("A,").append(std::to_string(a)).append(",1\n");
  EXPECT_EQ(allele::query::parse_profile_csv(alleles, "a.csv").profile.loci[0].values.size(), 1000U);
  alleles += "A,1000,1\n";
  EXPECT_THROW((void)allele::query::parse_profile_csv(alleles, "a.csv"), allele::query::FieldError);
  std::string loci = "locus,allele,count\n";
  for (int l = 0; l < 100000; ++l) loci.append("L").append(std::to_string(l)).append(",a,1\n");
  EXPECT_EQ(allele::query::parse_profile_csv(loci, "l.csv").profile.loci.size(), 100000U);
  // One row with a new locus name takes the panel from 100000 loci, just accepted, to one too
  // many.
  loci += "extra,a,1\n";
  EXPECT_THROW((void)allele::query::parse_profile_csv(loci, "l.csv"), allele::query::FieldError);
}

TEST(ProfileRequest, FrequencyListsAndTheirSums) {
  using allele::query::RequestBuilder;
  // The doubles' exact sum decides: 0.1 + 0.9 is a little above 1, 0.1 +
  // 0.2 + 0.7 a little below.
  EXPECT_NO_THROW((void)RequestBuilder().frequencies("0.5,0.25,0.25").build());
  // A single allele with frequency 1 is allowed here, although an alpha of 1 is not: a frequency
  // may reach 1, since only the sum is bounded.
  EXPECT_NO_THROW((void)RequestBuilder().frequencies("1").build());
  try {
    (void)RequestBuilder().frequencies("0.1,0.9").build();
    ADD_FAILURE() << "0.1 + 0.9 accepted";
  } catch (const allele::query::FieldError& error) {
    EXPECT_EQ(error.problem(),
              "the frequencies sum to a little more than 1 as stored in binary: lower one of "
              "them slightly, or give counts");
  }
  EXPECT_NO_THROW((void)RequestBuilder().frequencies("0.1,0.2,0.7").build());
  const allele::query::Request request = RequestBuilder().counts("30,12,5,2,1").build();
  ASSERT_TRUE(request.by_profile());
  // A profile request holds one alpha of 0, a value that the alpha field itself refuses. As a
  // threshold, 0 leaves no allele out, so all five counts are required. The single entry in alphas
  // and in loci also gives the loops over rows exactly one pass.
  EXPECT_EQ(request.alphas, std::vector<double>{0.0});
  EXPECT_EQ(request.loci, std::vector<double>{1.0});
  const auto rows = allele::query::search_rows(RequestBuilder().counts("30,12,5,2,1").confidence("0.95").build());
  ASSERT_EQ(rows.size(), 1U);
  EXPECT_EQ(rows[0].sample_size, 151.0);
  EXPECT_EQ(rows[0].allele_count, 5);
  EXPECT_STREQ(allele::query::row_key(rows[0]), "profile");
  // Individuals: ploidy 4 needs ceil(N / 4), F = 1 needs N.
  const auto tetraploid = allele::query::search_rows(
      RequestBuilder().counts("30,12,5,2,1").confidence("0.95").ploidy("4").build());
  // 151 / 4 = 37.75, rounded up to 38.
  EXPECT_EQ(tetraploid.at(0).individuals, 38.0);
  const auto selfed = allele::query::search_rows(
      RequestBuilder().counts("30,12,5,2,1").confidence("0.95").selfing_value("1").build());
  // A selfing rate of 1 gives F = 1 / (2 - 1) = 1. Both copies of an individual are then the same
  // allele, so each individual counts as one draw and the need stays at 151.
  EXPECT_EQ(selfed.at(0).individuals, 151.0);
}

}  // namespace
