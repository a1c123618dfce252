// Decimal text to double and back, the same on every platform the query
// layer is built for (some C++ libraries lack the floating-point
// std::from_chars and std::to_chars). The portable conversions rest on the
// C library's strtod and printf, which round correctly in glibc and musl.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace allele::query {

// The shortest text that reads back as the same double, in the form
// std::to_chars(value) gives: the fewest significant digits that round-trip
// (the nearest such decimal), written fixed or scientific, whichever is
// shorter, fixed on a tie (0.05, 1e-05, 117, 5e-324, nan, -inf).
// Where the C++ library has the floating-point std::to_chars it writes the
// text (much faster); elsewhere format_shortest_portable does,
// which gives the same text for every double (checked against std::to_chars
// by the tests).
[[nodiscard]] std::string format_shortest(double value);
[[nodiscard]] std::string format_shortest_portable(double value);

enum class ParseStatus { Number, NotANumber, BelowRange, BeyondRange };

struct ParsedNumber {
  ParseStatus status;
  double value;  // the correctly rounded double when status is Number
};

// The whole text as a decimal number: an optional '-', digits with an
// optional point, an optional exponent; or inf, infinity, nan (any case).
// No leading '+', blanks or hex. A finite number whose magnitude rounds to
// 0 is BelowRange, one that rounds past the largest double BeyondRange;
// subnormal results are numbers.
[[nodiscard]] ParsedNumber parse_decimal(std::string_view text);

}  // namespace allele::query
