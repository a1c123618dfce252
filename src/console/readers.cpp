#include "console/readers.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <istream>
#include <streambuf>

namespace allele {

LineSource::LineSource(std::istream& in) : input_(in.rdbuf()) {}

namespace {

// A character from `read`, or `end` at end of input or on a read error
// (standard input closed, a terminal hung up), which the stream buffer
// reports for some errors by throwing.
template <typename Read>
int character_or_end(Read read, int end) {
  using Traits = std::streambuf::traits_type;
  try {
    const auto c = read();
    return Traits::eq_int_type(c, Traits::eof()) ? end : c;
  } catch (...) {
    return end;
  }
}

}  // namespace

int LineSource::take() { return character_or_end([this] { return input_->sbumpc(); }, kEnd); }

int LineSource::peek() { return character_or_end([this] { return input_->sgetc(); }, kEnd); }

bool LineSource::next_line(std::string& line) {
  line.clear();
  if (ended_ || input_ == nullptr) return false;
  bool took_any = false;
  for (;;) {
    int c = take();
    if (c == kEnd) {
      ended_ = true;
      return took_any;
    }
    took_any = true;
    if (c == '\r' && peek() == '\n') c = take();
    if (c == '\n') {
      line.push_back('\n');
      return true;
    }
    if (line.size() < kMaxLineLength) line.push_back(static_cast<char>(c));
  }
}

namespace {

bool is_white_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The standard conversion, with every result that would be subnormal taken
// as a zero of the text's sign. The result decides, not the C library's
// range error: a text just below the smallest normal double that rounds to
// it (2.2250738585072012e-308) stays that normal double.
double convert(const std::string& text) {
  const double value = std::strtod(text.c_str(), nullptr);
  if (std::fabs(value) < DBL_MIN) return std::copysign(0.0, value);
  return value;
}

}  // namespace

NumberReader::Status NumberReader::read(double& value) {
  for (;;) {
    if (next_ == line_.size()) {
      next_ = 0;
      if (!source_.next_line(line_)) return Status::EndOfInput;
      continue;
    }
    if (!is_white_space(line_[next_])) break;
    ++next_;
  }

  const std::size_t start = next_;
  bool point = false;
  bool exponent = false;
  int mantissa_digits = 0;
  int exponent_digits = 0;
  while (next_ < line_.size() && next_ - start <= kMaxNumberLength) {
    const char c = line_[next_];
    bool accepted = false;
    if (c == '+' || c == '-') {
      accepted = next_ == start || (exponent && exponent_digits == 0);
    } else if (c == '.') {
      accepted = !point && !exponent;
      point = point || accepted;
    } else if (c == 'e' || c == 'E') {
      accepted = !exponent;
      exponent = true;
    } else if (is_digit(c)) {
      accepted = true;
      ++(exponent ? exponent_digits : mantissa_digits);
    }
    if (!accepted) break;
    ++next_;
  }
  // An exponent letter without digits is not part of the number: give back
  // the last character collected (the letter, or the last sign after it).
  if (exponent && exponent_digits == 0) --next_;

  const std::size_t length = next_ - start;
  if (mantissa_digits == 0 || length > kMaxNumberLength) {
    next_ = line_.size();
    return Status::NotANumber;
  }
  value = convert(line_.substr(start, length));
  return Status::Number;
}

std::string_view NumberReader::pending() const {
  return std::string_view(line_).substr(next_);
}

int CharacterReader::read() {
  if (next_ == line_.size()) {
    next_ = 0;
    if (!source_.next_line(line_)) return kEndOfInput;
  }
  return static_cast<unsigned char>(line_[next_++]);
}

}  // namespace allele
