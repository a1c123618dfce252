#include <gtest/gtest.h>

#include <cstdio>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>

#include "console/readers.h"

namespace {

using allele::CharacterReader;
using allele::LineSource;
using allele::NumberReader;
using Status = NumberReader::Status;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kUntouched = -12345.0;

struct ReadCase {
  const char* input;
  Status status;
  double value;         // kUntouched: the variable keeps its old value
  const char* pending;  // what stays in the reader's buffer afterwards
};

// The input with control characters escaped, so that test names and
// messages stay printable.
std::ostream& operator<<(std::ostream& os, const ReadCase& c) {
  os << "input \"";
  for (const char* p = c.input; *p != '\0'; ++p) {
    const auto byte = static_cast<unsigned char>(*p);
    if (*p == '\n') {
      os << "\\n";
    } else if (*p == '\r') {
      os << "\\r";
    } else if (byte < 0x20 || byte >= 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02x", byte);
      os << escaped;
    } else {
      os << *p;
    }
  }
  return os << "\"";
}

class FirstRead : public ::testing::TestWithParam<ReadCase> {};

TEST_P(FirstRead, GivesValueAndLeavesTheRest) {
  const ReadCase& c = GetParam();
  std::istringstream in(c.input);
  LineSource source(in);
  NumberReader reader(source);
  double value = kUntouched;
  EXPECT_EQ(reader.read(value), c.status) << c;
  char digits[40];
  std::snprintf(digits, sizeof digits, "%.17g", value);
  EXPECT_EQ(value, c.value) << c << " gave " << digits;
  EXPECT_EQ(std::signbit(value), std::signbit(c.value)) << c << " gave " << digits;
  EXPECT_EQ(reader.pending(), c.pending) << c;
}

INSTANTIATE_TEST_SUITE_P(
    Table, FirstRead,
    ::testing::Values(
        ReadCase{"0.05\n", Status::Number, 0.05, "\n"},
        ReadCase{".05\n", Status::Number, 0.05, "\n"},
        ReadCase{"+.05\n", Status::Number, 0.05, "\n"},
        ReadCase{"5e-2\n", Status::Number, 0.05, "\n"},
        ReadCase{"5E-2\n", Status::Number, 0.05, "\n"},
        ReadCase{"5.\n", Status::Number, 5.0, "\n"},
        ReadCase{"-3\n", Status::Number, -3.0, "\n"},
        ReadCase{"0.05xyz\n", Status::Number, 0.05, "xyz\n"},
        ReadCase{"0,05\n", Status::Number, 0.0, ",05\n"},
        ReadCase{"0.05 0.95\n", Status::Number, 0.05, " 0.95\n"},
        ReadCase{"1.2.3\n", Status::Number, 1.2, ".3\n"},
        ReadCase{"1-2\n", Status::Number, 1.0, "-2\n"},
        // Signs after the exponent letter are collected up to its first digit;
        // the conversion then uses the longest leading number.
        ReadCase{"1e+-5\n", Status::Number, 1.0, "\n"},
        ReadCase{"2e5e\n", Status::Number, 2e5, "e\n"},
        // After exponent digits neither a sign nor a point is collected.
        ReadCase{"1e5+3\n", Status::Number, 1e5, "+3\n"},
        ReadCase{"1e-5-3\n", Status::Number, 1e-5, "-3\n"},
        ReadCase{"1e5.3\n", Status::Number, 1e5, ".3\n"},
        // An exponent letter without digits gives back its last character.
        ReadCase{"1e\n", Status::Number, 1.0, "e\n"},
        ReadCase{"1e+x\n", Status::Number, 1.0, "+x\n"},
        ReadCase{"3E-\n", Status::Number, 3.0, "-\n"},
        // White space, empty lines and carriage returns before the number.
        ReadCase{"\n\n \t\v\f\r 0.25\n", Status::Number, 0.25, "\n"},
        ReadCase{"0.5\r\n", Status::Number, 0.5, "\n"},
        ReadCase{"0.5\rx\n", Status::Number, 0.5, "\rx\n"},
        ReadCase{"0.05", Status::Number, 0.05, ""},
        // Out of range: infinities with the text's sign, zeros below normal.
        ReadCase{"1e999\n", Status::Number, kInf, "\n"},
        ReadCase{"-1e999\n", Status::Number, -kInf, "\n"},
        ReadCase{"1e-400\n", Status::Number, 0.0, "\n"},
        ReadCase{"-1e-400\n", Status::Number, -0.0, "\n"},
        ReadCase{"4e-320\n", Status::Number, 0.0, "\n"},
        ReadCase{"2.2250738585072014e-308\n", Status::Number, 2.2250738585072014e-308, "\n"},
        // Below the smallest normal double in decimal, but rounding to it: a
        // normal result stays; one that would be subnormal becomes 0.
        ReadCase{"2.2250738585072012e-308\n", Status::Number, 2.2250738585072014e-308, "\n"},
        ReadCase{"-2.2250738585072012e-308\n", Status::Number, -2.2250738585072014e-308, "\n"},
        ReadCase{"2.2250738585072013e-308\n", Status::Number, 2.2250738585072014e-308, "\n"},
        ReadCase{"2.2250738585072009e-308\n", Status::Number, 0.0, "\n"},
        ReadCase{"-4.9406564584124654e-324\n", Status::Number, -0.0, "\n"},
        ReadCase{"123456789012345678901234567\n", Status::Number, 123456789012345678901234567.0,
                 "\n"},
        // Not a number: the rest of the line goes, the variable stays.
        ReadCase{"123456789012345678901234567890\n", Status::NotANumber, kUntouched, ""},
        ReadCase{"1234567890123456789012345678\n", Status::NotANumber, kUntouched, ""},
        ReadCase{"abc\n", Status::NotANumber, kUntouched, ""},
        ReadCase{"-\n", Status::NotANumber, kUntouched, ""},
        ReadCase{".e5 1\n", Status::NotANumber, kUntouched, ""},
        ReadCase{"e5\n", Status::NotANumber, kUntouched, ""},
        ReadCase{",05\n0.5\n", Status::NotANumber, kUntouched, ""},
        ReadCase{"x", Status::NotANumber, kUntouched, ""},
        // End of input before any number.
        ReadCase{"", Status::EndOfInput, kUntouched, ""},
        ReadCase{" \n\t\n  ", Status::EndOfInput, kUntouched, ""}));

TEST(NumberReader, TakesOneLineAtATimeAndKeepsItsRest) {
  std::istringstream in("0.05 0.95\nu\n\n0.2\n");
  LineSource source(in);
  NumberReader numbers(source);
  CharacterReader characters(source);
  double value = 0;
  ASSERT_EQ(numbers.read(value), Status::Number);
  EXPECT_EQ(value, 0.05);
  ASSERT_EQ(numbers.read(value), Status::Number);
  EXPECT_EQ(value, 0.95);
  // The number reader's line feed is not the character reader's.
  EXPECT_EQ(characters.read(), 'u');
  EXPECT_EQ(characters.read(), '\n');
  EXPECT_EQ(characters.read(), '\n');
  ASSERT_EQ(numbers.read(value), Status::Number);
  EXPECT_EQ(value, 0.2);
  EXPECT_EQ(characters.read(), CharacterReader::kEndOfInput);
  EXPECT_EQ(numbers.read(value), Status::EndOfInput);
  EXPECT_EQ(characters.read(), CharacterReader::kEndOfInput);
}

TEST(NumberReader, NotANumberDropsOnlyItsOwnLine) {
  std::istringstream in("abc 0.3\n0.4\n");
  LineSource source(in);
  NumberReader numbers(source);
  double value = 7;
  EXPECT_EQ(numbers.read(value), Status::NotANumber);
  EXPECT_EQ(value, 7);
  ASSERT_EQ(numbers.read(value), Status::Number);
  EXPECT_EQ(value, 0.4);
}

TEST(LineSource, CapsLongLinesAndKeepsTheLineFeed) {
  const std::size_t cap = LineSource::kMaxLineLength;
  std::istringstream in(std::string(cap, 'a') + "bcd\r\n" + std::string(cap, 'x') + "\n\rz\r");
  LineSource source(in);
  std::string line;
  ASSERT_TRUE(source.next_line(line));
  EXPECT_EQ(line, std::string(cap, 'a') + "\n");
  ASSERT_TRUE(source.next_line(line));
  EXPECT_EQ(line, std::string(cap, 'x') + "\n");
  ASSERT_TRUE(source.next_line(line));
  EXPECT_EQ(line, "\rz\r");
  EXPECT_FALSE(source.next_line(line));
  EXPECT_EQ(line, "");
}

TEST(CharacterReader, HandsOutBytesAsUnsignedValues) {
  std::istringstream in(std::string("\xff\x00u\r\n", 5));
  LineSource source(in);
  CharacterReader characters(source);
  EXPECT_EQ(characters.read(), 255);
  EXPECT_EQ(characters.read(), 0);
  EXPECT_EQ(characters.read(), 'u');
  EXPECT_EQ(characters.read(), '\n');
  EXPECT_EQ(characters.read(), CharacterReader::kEndOfInput);
}

}  // namespace
