// The two readers of standard input and the line source they share: the
// number reader serves the numeric prompts, the character reader the
// one-character questions. Each keeps the unread rest of its own line; what
// one has taken the other never sees.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>
#include <string_view>

namespace allele {

// Hands out standard input one line per call, as a console does: each call
// takes everything up to and including the next line feed. A carriage return
// directly before a line feed is folded into it; a lone one is an ordinary
// character. A line keeps at most kMaxLineLength characters before its line
// feed; the rest of it is read and dropped, so memory stays bounded whatever
// arrives. Once end of input (or a read error) is met, every later call
// reports end of input.
class LineSource {
 public:
  static constexpr std::size_t kMaxLineLength = 1024 * 1024;

  explicit LineSource(std::istream& in);

  // Replaces `line` with the next line; false at end of input (then `line`
  // is empty). The last line of the input may lack its line feed.
  bool next_line(std::string& line);

 private:
  static constexpr int kEnd = -1;
  int take();  // the next character, or kEnd
  int peek();  // the next character without taking it, or kEnd

  std::streambuf* input_;
  bool ended_ = false;
};

// Serves the numeric prompts. It keeps the unread rest of its own line
// between reads; the character reader never sees it.
class NumberReader {
 public:
  enum class Status { Number, NotANumber, EndOfInput };

  // A number has at most this many characters.
  static constexpr std::size_t kMaxNumberLength = 27;

  explicit NumberReader(LineSource& source) : source_(source) {}

  // Passes over white space (taking further lines as needed), then collects
  // the characters of a number: a leading sign, digits, one point before the
  // exponent, one exponent letter, signs after it before its first digit.
  // Number: `value` holds the conversion of the collected text; whatever
  //   stopped the collection stays in the buffer.
  // NotANumber: no mantissa digit, or 28 characters or more; the rest of the
  //   line is dropped and `value` is untouched.
  // EndOfInput: input ended before anything but white space; `value` is
  //   untouched.
  [[nodiscard]] Status read(double& value);

  // The unread rest of the current line.
  [[nodiscard]] std::string_view pending() const;

 private:
  LineSource& source_;
  std::string line_;
  std::size_t next_ = 0;
};

// Serves the one-character questions, one character at a time, from a line
// buffer of its own.
class CharacterReader {
 public:
  static constexpr int kEndOfInput = -1;

  explicit CharacterReader(LineSource& source) : source_(source) {}

  // The next character as 0..255, or kEndOfInput.
  [[nodiscard]] int read();

 private:
  LineSource& source_;
  std::string line_;
  std::size_t next_ = 0;
};

}  // namespace allele
