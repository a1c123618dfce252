// Decimal text to double and back, the same on every platform the query
// layer is built for: {fmt} finds the shortest digits (Dragonbox) and
// fast_float reads decimals, both correctly rounded; the rules here are
// the query layer's own (docs/design.md, "Numbers in text").
#pragma once

#include <string>
#include <string_view>

namespace allele::query {

// The shortest text that reads back as the same double, in the form
// std::to_chars(value) gives: the fewest significant digits that
// round-trip (the nearest such decimal), written fixed or scientific,
// whichever is shorter, fixed on a tie (0.05, 1e-05, 117, 5e-324, nan,
// -inf); a whole number of 2^53 or more written fixed has all its exact
// digits.
[[nodiscard]] std::string format_shortest(double value);

// A whole number as its digits, with no point ("%.0f": 117, 1000000000).
[[nodiscard]] std::string format_whole(double value);

// Twelve significant digits, as "%.12g" writes them: what a reader of a
// table can use.
[[nodiscard]] std::string format_significant(double value);

enum class ParseStatus { Number, NotANumber, BelowRange, BeyondRange };

struct ParsedNumber {
  ParseStatus status;
  double value;  // the correctly rounded double when status is Number
};

// The whole text as a decimal number: an optional '-', digits with an
// optional point, an optional exponent; or inf, infinity, nan, nan(chars)
// (any case). No leading '+', blanks or hex. A finite number whose
// magnitude rounds to 0 is BelowRange, one that rounds past the largest
// double BeyondRange; subnormal results are numbers.
[[nodiscard]] ParsedNumber parse_decimal(std::string_view text);

}  // namespace allele::query
