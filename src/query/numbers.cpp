#include "query/numbers.h"

#include <charconv>  // defines __cpp_lib_to_chars where the library has it

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <utility>

namespace allele::query {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

bool equals_ignoring_case(std::string_view text, std::string_view lower) {
  if (text.size() != lower.size()) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i] >= 'A' && text[i] <= 'Z' ? static_cast<char>(text[i] - 'A' + 'a') : text[i];
    if (c != lower[i]) return false;
  }
  return true;
}

// inf, infinity, nan or nan(chars), after the sign.
bool is_special(std::string_view text) {
  if (equals_ignoring_case(text, "inf") || equals_ignoring_case(text, "infinity") ||
      equals_ignoring_case(text, "nan")) {
    return true;
  }
  if (text.size() < 5 || !equals_ignoring_case(text.substr(0, 4), "nan(") || text.back() != ')') {
    return false;
  }
  for (const char c : text.substr(4, text.size() - 5)) {
    if (!(is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_')) return false;
  }
  return true;
}

// Whether digits d1 d2 ... (d1.d2... x 10^exponent) read back as |value|.
bool reads_back(const std::string& digits, int exponent, double value) {
  std::string text = digits;
  text.insert(1, 1, '.');
  text += 'e';
  text += std::to_string(exponent);
  return std::strtod(text.c_str(), nullptr) == std::fabs(value);
}

// The decimal one unit in the last digit further from zero.
std::pair<std::string, int> one_unit_up(std::string digits, int exponent) {
  std::size_t i = digits.size();
  while (i > 0 && digits[i - 1] == '9') digits[--i] = '0';
  if (i == 0) {  // 99...9 becomes 10...0: one more power of ten
    digits.insert(digits.begin(), '1');
    digits.pop_back();
    return {digits, exponent + 1};
  }
  ++digits[i - 1];
  return {digits, exponent};
}

}  // namespace

std::string format_shortest(double value) {
#if defined(__cpp_lib_to_chars) && __cpp_lib_to_chars >= 201611L
  char text[64];
  return std::string(text, std::to_chars(text, text + sizeof text, value).ptr);
#else
  return format_shortest_portable(value);
#endif
}

std::string format_shortest_portable(double value) {
  if (std::isnan(value)) return std::signbit(value) ? "-nan" : "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (value == 0.0) return std::signbit(value) ? "-0" : "0";

  // The decimal with the fewest significant digits that reads back as the
  // value, the nearest one of those: for each count of digits, the
  // correctly rounded decimal, or else (where the value is a power of two
  // and the doubles below it lie closer than those above) the decimal one
  // unit further from zero.
  const std::string sign = value < 0 ? "-" : "";
  // The p-digit decimal that reads back, if there is one: (digits, exponent).
  const auto candidate = [value](int precision) -> std::optional<std::pair<std::string, int>> {
    char scientific[40];
    std::snprintf(scientific, sizeof scientific, "%.*e", precision - 1, std::fabs(value));
    const std::string text = scientific;
    const auto e = text.find('e');
    std::string digits;
    for (std::size_t i = 0; i < e; ++i) {
      if (text[i] != '.') digits += text[i];
    }
    const int exponent = std::atoi(text.c_str() + e + 1);
    if (reads_back(digits, exponent, value)) return std::pair{digits, exponent};
    auto up = one_unit_up(digits, exponent);
    if (reads_back(up.first, up.second, value)) return up;
    return std::nullopt;
  };
  // Whether some p-digit decimal reads back never changes from no to yes
  // as p falls (every p-digit decimal has p + 1 digits too, and the
  // decimals that read back form an interval around the value), so the
  // fewest digits are found by halving 1..17; 17 digits always read back.
  int fewest = 17;
  for (int low = 0; fewest - low > 1;) {
    const int middle = (low + fewest) / 2;
    (candidate(middle) ? fewest : low) = middle;
  }
  const auto [digits, exponent] = *candidate(fewest);

  // Scientific: d[.ddd]e[+-]XX with at least two exponent digits.
  char exponent_text[16];
  std::snprintf(exponent_text, sizeof exponent_text, "e%c%02d", exponent < 0 ? '-' : '+',
                std::abs(exponent));
  std::string scientific_form = sign;
  scientific_form += digits[0];
  if (digits.size() > 1) {
    scientific_form += '.';
    scientific_form.append(digits, 1);
  }
  scientific_form += exponent_text;

  // Fixed: the same digits with the point placed, padded with zeros.
  const auto count = static_cast<int>(digits.size());
  std::string fixed_form = sign;
  if (exponent < 0) {
    fixed_form += "0.";
    fixed_form.append(static_cast<std::size_t>(-exponent - 1), '0');
    fixed_form += digits;
  } else if (exponent >= count - 1 && std::fabs(value) >= 0x1p53) {
    // A whole number beyond 2^53 is written with all its exact digits.
    char whole[400];
    std::snprintf(whole, sizeof whole, "%.0f", std::fabs(value));
    fixed_form += whole;
  } else if (exponent >= count - 1) {
    fixed_form += digits;
    fixed_form.append(static_cast<std::size_t>(exponent - (count - 1)), '0');
  } else {
    fixed_form.append(digits, 0, static_cast<std::size_t>(exponent) + 1);
    fixed_form += '.';
    fixed_form.append(digits, static_cast<std::size_t>(exponent) + 1);
  }
  return fixed_form.size() <= scientific_form.size() ? fixed_form : scientific_form;
}

ParsedNumber parse_decimal(std::string_view text) {
  constexpr ParsedNumber kNotANumber{ParseStatus::NotANumber, 0.0};
  std::size_t i = text.empty() || text[0] != '-' ? 0 : 1;
  if (is_special(text.substr(i))) {
    return {ParseStatus::Number, std::strtod(std::string(text).c_str(), nullptr)};
  }
  bool any_digit = false;
  bool nonzero_digit = false;
  while (i < text.size() && is_digit(text[i])) {
    any_digit = true;
    nonzero_digit = nonzero_digit || text[i] != '0';
    ++i;
  }
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (i < text.size() && is_digit(text[i])) {
      any_digit = true;
      nonzero_digit = nonzero_digit || text[i] != '0';
      ++i;
    }
  }
  if (!any_digit) return kNotANumber;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    const std::size_t first = i;
    while (i < text.size() && is_digit(text[i])) ++i;
    if (i == first) return kNotANumber;
  }
  if (i != text.size()) return kNotANumber;

  const double value = std::strtod(std::string(text).c_str(), nullptr);
  if (std::isinf(value)) return {ParseStatus::BeyondRange, value};
  if (value == 0.0 && nonzero_digit) return {ParseStatus::BelowRange, value};
  return {ParseStatus::Number, value};
}

}  // namespace allele::query
