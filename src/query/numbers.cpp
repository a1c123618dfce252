#include "query/numbers.h"

#include <fast_float/fast_float.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace allele::query {

namespace {

// The shortest round-trip decimal of a finite, nonzero |value|: its
// significant digits (no leading or trailing zeros) and the power of ten
// of the first, read back from {fmt}'s shortest text.
struct Decimal {
  std::string digits;
  int exponent;
};

Decimal shortest_decimal(double magnitude) {
  const std::string text = fmt::format("{}", magnitude);
  const auto e = text.find('e');
  const std::string mantissa = text.substr(0, e);
  const int power = e == std::string::npos ? 0 : std::atoi(text.c_str() + e + 1);
  const auto point = mantissa.find('.');
  const auto whole_digits = static_cast<int>(point == std::string::npos ? mantissa.size() : point);
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  const auto first = digits.find_first_not_of('0');
  const int exponent = power + whole_digits - 1 - static_cast<int>(first);
  digits = digits.substr(first, digits.find_last_not_of('0') - first + 1);
  return {digits, exponent};
}

}  // namespace

std::string format_shortest(double value) {
  if (!std::isfinite(value) || value == 0.0) return fmt::format("{}", value);  // nan, inf, 0
  const std::string sign = value < 0 ? "-" : "";
  const auto [digits, exponent] = shortest_decimal(std::fabs(value));
  const auto count = static_cast<int>(digits.size());

  // Scientific: d[.ddd]e[+-]XX with at least two exponent digits.
  std::string scientific = sign + digits[0];
  if (count > 1) scientific += '.' + digits.substr(1);
  scientific += fmt::format("e{}{:02}", exponent < 0 ? '-' : '+', std::abs(exponent));

  // Fixed: the same digits with the point placed, padded with zeros.
  std::string fixed = sign;
  if (exponent < 0) {
    fixed += "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
  } else if (exponent >= count - 1 && std::fabs(value) >= 0x1p53) {
    fixed += fmt::format("{:.0f}", std::fabs(value));  // every exact digit
  } else if (exponent >= count - 1) {
    fixed += digits + std::string(static_cast<std::size_t>(exponent - (count - 1)), '0');
  } else {
    fixed += digits.substr(0, static_cast<std::size_t>(exponent) + 1) + '.' +
             digits.substr(static_cast<std::size_t>(exponent) + 1);
  }
  return fixed.size() <= scientific.size() ? fixed : scientific;
}

std::string format_whole(double value) { return fmt::format("{:.0f}", value); }

std::string format_significant(double value) { return fmt::format("{:.12g}", value); }

ParsedNumber parse_decimal(std::string_view text) {
  constexpr ParsedNumber kNotANumber{ParseStatus::NotANumber, 0.0};
  double value = 0.0;
  const char* const end = text.data() + text.size();
  const auto result = fast_float::from_chars(text.data(), end, value);
  if (result.ec != std::errc() || result.ptr != end) return kNotANumber;
  // The rest is the layer's own: fast_float gives a number that leaves the
  // double range as an infinity or a zero.
  const std::string_view unsigned_text = text.substr(text.starts_with('-') ? 1 : 0);
  const bool numeral = !unsigned_text.empty() &&
                       (unsigned_text[0] == '.' || (unsigned_text[0] >= '0' && unsigned_text[0] <= '9'));
  if (!numeral) return {ParseStatus::Number, value};  // inf, infinity, nan
  if (std::isinf(value)) return {ParseStatus::BeyondRange, value};
  const auto mantissa = unsigned_text.substr(0, unsigned_text.find_first_of("eE"));
  if (value == 0.0 && mantissa.find_first_of("123456789") != std::string_view::npos) {
    return {ParseStatus::BelowRange, value};
  }
  return {ParseStatus::Number, value};
}

}  // namespace allele::query
