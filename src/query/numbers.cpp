#include "query/numbers.h"

#include <fast_float/fast_float.h>
#include <fmt/compile.h>
#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <system_error>

namespace allele::query {

namespace {

// The shortest round-trip decimal of a finite, nonzero |value|: its
// significant digits (no leading or trailing zeros) and the power of ten
// of the first, read from {fmt}'s shortest text ("0.0001", "1.5e+20",
// "117"), in place.
struct Decimal {
  char digits[24];
  int count;
  int exponent;
};

Decimal shortest_decimal(double magnitude) {
  char text[40];
  char* const end = fmt::format_to(text, FMT_COMPILE("{}"), magnitude);
  *end = '\0';  // for atoi
  Decimal d{};
  int power = 0;
  int whole_digits = -1;  // digits before the point
  int leading_zeros = 0;
  int position = 0;
  for (const char* c = text; c != end; ++c) {
    if (*c == 'e') {
      power = std::atoi(c + 1);
      break;
    }
    if (*c == '.') {
      whole_digits = position;
      continue;
    }
    ++position;
    if (d.count == 0 && *c == '0') {
      ++leading_zeros;
      continue;
    }
    d.digits[d.count++] = *c;
  }
  if (whole_digits < 0) whole_digits = position;
  while (d.count > 1 && d.digits[d.count - 1] == '0') --d.count;
  d.exponent = power + whole_digits - 1 - leading_zeros;
  return d;
}

}  // namespace

std::string format_shortest(double value) {
  if (!std::isfinite(value) || value == 0.0) return fmt::format("{}", value);  // nan, inf, 0
  const Decimal d = shortest_decimal(std::fabs(value));
  const bool negative = value < 0;
  const int count = d.count;
  const int exponent = d.exponent;

  // Scientific: d[.ddd]e[+-]XX with at least two exponent digits.
  char scientific[40];
  char* s = scientific;
  if (negative) *s++ = '-';
  *s++ = d.digits[0];
  if (count > 1) {
    *s++ = '.';
    s = std::copy(d.digits + 1, d.digits + count, s);
  }
  *s++ = 'e';
  *s++ = exponent < 0 ? '-' : '+';
  const int magnitude = std::abs(exponent);  // at most 324
  if (magnitude >= 100) *s++ = static_cast<char>('0' + magnitude / 100);
  *s++ = static_cast<char>('0' + magnitude / 10 % 10);
  *s++ = static_cast<char>('0' + magnitude % 10);
  const auto scientific_size = static_cast<std::size_t>(s - scientific);

  // Fixed: the same digits with the point placed, padded with zeros; its
  // length is known before it is written.
  const auto digits = std::string_view(d.digits, static_cast<std::size_t>(count));
  std::size_t fixed_size = negative ? 1 : 0;
  if (exponent < 0) {
    fixed_size += 2 + static_cast<std::size_t>(-exponent - 1) + digits.size();
  } else if (exponent >= count - 1) {
    fixed_size += static_cast<std::size_t>(exponent) + 1;
  } else {
    fixed_size += digits.size() + 1;
  }
  if (fixed_size > scientific_size) return std::string(scientific, scientific_size);

  std::string fixed;
  fixed.reserve(fixed_size);
  if (negative) fixed += '-';
  if (exponent < 0) {
    fixed += "0.";
    fixed.append(static_cast<std::size_t>(-exponent - 1), '0');
    fixed += digits;
  } else if (exponent >= count - 1 && std::fabs(value) >= 0x1p53) {
    fixed += fmt::format("{:.0f}", std::fabs(value));  // every exact digit
  } else if (exponent >= count - 1) {
    fixed += digits;
    fixed.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
  } else {
    fixed += digits.substr(0, static_cast<std::size_t>(exponent) + 1);
    fixed += '.';
    fixed += digits.substr(static_cast<std::size_t>(exponent) + 1);
  }
  return fixed;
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
