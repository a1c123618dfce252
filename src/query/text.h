// Reading the text of lists and fields: what the request's parsers and
// the profile's reader share.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "query/numbers.h"
#include "query/query.h"

namespace allele::query {

inline std::string quoted(std::string_view text) {
  std::string result(1, '\'');
  result.append(text);
  result += '\'';
  return result;
}

inline std::string_view trim(std::string_view text) {
  const auto first = text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

// The items of a comma-separated list, each trimmed of blanks and tabs.
inline std::vector<std::string_view> split_list(const std::string& field, std::string_view text) {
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
inline double parse_number(const std::string& field, std::string_view text) {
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

// Runs check(values[i]) for each value, naming the position of the first
// bad one in its FieldError.
template <typename Values, typename Check>
void each_item(const Values& values, Check check) {
  for (std::size_t i = 0; i < values.size(); ++i) {
    try {
      check(values[i]);
    } catch (const FieldError& error) {
      throw FieldError(error.field(), error.problem(), i);
    }
  }
}

}  // namespace allele::query
