#include "dialogue.h"

#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <istream>
#include <ostream>
#include <streambuf>

#include "sample_size.h"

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

// The standard conversion, with every result below the normal range taken
// as a zero of the text's sign.
double convert(const std::string& text) {
  errno = 0;
  const double value = std::strtod(text.c_str(), nullptr);
  const bool underflow = errno == ERANGE && std::fabs(value) <= DBL_MIN;
  if (underflow || (value != 0.0 && std::fabs(value) < DBL_MIN)) return std::copysign(0.0, value);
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

namespace {

const std::string kFrequencyPrompt = "\n\nallele frequency\t>= ";
const std::string kConfidencePrompt = "\n\nconfidence\t\t>= ";

void write_banner(std::ostream& out) {
  out << std::string(57, '*')
      << "\nCalculation of the minimal sample size N of genotypes"
      << "\nrequired to ensure that all alleles at a locus with a"
      << "\nfrequency of at least alpha are detected with a given"
      << "\nconfidence (Tamrovic, 1980, Biometrics)"
      << "\n\n(No garantuee for correctness of results)"
      << "\n\n" << std::string(58, '*');
}

// A whole number in the format "%.0lf".
std::string whole_number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

// Reads one entry below 1, refusing others with a message and the prompt.
// False when input ends first.
bool read_entry(NumberReader& numbers, std::ostream& out, const char* name,
                const std::string& prompt, double& value) {
  for (;;) {
    out.flush();
    switch (numbers.read(value)) {
      case NumberReader::Status::EndOfInput:
        return false;
      case NumberReader::Status::NotANumber:
        out << "\nError: " << name << " must be a number." << prompt;
        break;
      case NumberReader::Status::Number:
        if (value < 1.0) return true;
        out << "\nError: " << name << " must be less than 1." << prompt;
        break;
    }
  }
}

// The marker answer: a line feed alone means biallelic; otherwise "u" means
// uniform, and one more character (normally the line feed) is dropped.
MarkerModel read_marker_model(CharacterReader& characters) {
  const int answer = characters.read();
  if (answer == '\n') return MarkerModel::Biallelic;
  (void)characters.read();
  return answer == 'u' ? MarkerModel::Uniform : MarkerModel::Biallelic;
}

// The exit status: 1 when any output could not be written (the stream
// keeps that failure once it has happened), else 0.
int exit_status(std::ostream& out) {
  out.flush();
  return out ? 0 : 1;
}

// Input ended at a numeric prompt: finish the prompt's line and end.
int end_of_input(std::ostream& out) {
  out << "\n";
  return exit_status(out);
}

}  // namespace

int run_dialogue(std::istream& in, std::ostream& out) {
  LineSource source(in);
  NumberReader numbers(source);
  CharacterReader characters(source);

  write_banner(out);
  for (;;) {
    out << "\nPlease enter following values:" << kFrequencyPrompt;
    double alpha = 0.0;
    if (!read_entry(numbers, out, "alpha", kFrequencyPrompt, alpha)) return end_of_input(out);
    out << "confidence\t\t>= ";
    double confidence = 0.0;
    if (!read_entry(numbers, out, "confidence", kConfidencePrompt, confidence)) {
      return end_of_input(out);
    }

    out << "\nAssuming markers with uniformly distributed"
        << "\nalleles (u) or biallelic markers? ";
    out.flush();
    const MarkerModel model = read_marker_model(characters);

    const SampleSizes sizes = calculate_sample_sizes(alpha, confidence, model);
    out << "\n\n" << std::string(52, '*') << "\nResults:"
        << "\n\nSample size required without assuming H-W-E\t= " << whole_number(sizes.sample_size)
        << "\n\nSample size required assuming H-W-E\t\t= " << whole_number(sizes.hwe_sample_size)
        << "\n\nMore calculations or end (e)?\t";
    out.flush();

    const int answer = characters.read();
    if (answer != '\n') (void)characters.read();
    out << "\n\n" << std::string(61, '*') << "\n\n";
    if (answer == 'e' || answer == CharacterReader::kEndOfInput) return exit_status(out);
  }
}

}  // namespace allele
