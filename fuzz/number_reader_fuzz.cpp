// Checks the number reader against a small model of its rules, read after
// read until input ends: the same outcome, the same value (to the bit) and
// the same unread rest of the line.
//
// The model states the collection rules as a grammar rather than as checks
// on each character: the longest prefix of
//   [sign] {digit | one point} [exponent letter {sign} {digit}]
// (no sign once an exponent digit is seen), cut at 28 characters; then an
// exponent letter without digits gives back the last character; a number
// needs a digit before the exponent and at most 27 characters.
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "console/readers.h"
#include "fuzz_check.h"

namespace {

using Status = allele::NumberReader::Status;

struct Outcome {
  Status status;
  double value;
  std::string rest;
};

class Model {
 public:
  explicit Model(std::string_view input) {
    for (std::size_t start = 0; start < input.size();) {
      std::size_t end = input.find('\n', start);
      end = end == std::string_view::npos ? input.size() : end + 1;
      std::string line(input.substr(start, end - start));
      if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) {
        line.erase(line.size() - 2, 1);
      }
      lines_.push_back(line);
      start = end;
    }
  }

  Outcome read(double previous) {
    for (;;) {
      const auto first = rest_.find_first_not_of(" \t\n\v\f\r");
      if (first != std::string::npos) {
        rest_.erase(0, first);
        break;
      }
      if (next_line_ == lines_.size()) return {Status::EndOfInput, previous, ""};
      rest_ = lines_[next_line_++];
    }

    std::size_t length = 0;
    auto is_digit = [&](std::size_t i) { return rest_[i] >= '0' && rest_[i] <= '9'; };
    auto at = [&](std::size_t i) { return i < rest_.size() ? rest_[i] : '\0'; };
    if (at(length) == '+' || at(length) == '-') ++length;
    bool point = false;
    std::size_t mantissa_digits = 0;
    while (length < rest_.size() && (is_digit(length) || (at(length) == '.' && !point))) {
      if (at(length) == '.') {
        point = true;
      } else {
        ++mantissa_digits;
      }
      ++length;
    }
    bool exponent = false;
    std::size_t exponent_digits = 0;
    if (at(length) == 'e' || at(length) == 'E') {
      exponent = true;
      ++length;
      while (at(length) == '+' || at(length) == '-') ++length;
      while (length < rest_.size() && is_digit(length)) ++length, ++exponent_digits;
    }
    if (length > 28) {  // the cut may fall inside the exponent
      length = 28;
      const auto letter = rest_.find_first_of("eE");
      exponent = letter < 28;
      exponent_digits = 0;
      mantissa_digits = 0;
      for (std::size_t i = 0; i < 28; ++i) {
        if (is_digit(i)) ++(exponent && i > letter ? exponent_digits : mantissa_digits);
      }
    }
    if (exponent && exponent_digits == 0) --length;
    if (mantissa_digits == 0 || length >= 28) {
      rest_.clear();
      return {Status::NotANumber, previous, ""};
    }
    const std::string text = rest_.substr(0, length);
    rest_.erase(0, length);
    // A result that would be subnormal becomes a zero of its sign; a normal
    // result stays, also where the decimal value lies below the normal range.
    double value = std::strtod(text.c_str(), nullptr);
    if (std::fpclassify(value) == FP_SUBNORMAL) value = std::copysign(0.0, value);
    return {Status::Number, value, rest_};
  }

 private:
  std::vector<std::string> lines_;
  std::size_t next_line_ = 0;
  std::string rest_;
};

bool same_bits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::istringstream in(input);
  allele::LineSource source(in);
  allele::NumberReader reader(source);
  Model model(input);
  double value = -7.0;
  for (std::size_t reads = 0; reads <= size + 1; ++reads) {
    const double before = value;
    const Status status = reader.read(value);
    const Outcome expected = model.read(before);
    FUZZ_CHECK(status == expected.status);
    FUZZ_CHECK(same_bits(value, expected.value));
    if (status == Status::EndOfInput) return 0;
    FUZZ_CHECK(reader.pending() == expected.rest);
  }
  FUZZ_CHECK(false);  // every read takes at least one character or line
  return 0;
}
