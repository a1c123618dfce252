// Feeds arbitrary bytes to the dialogue as standard input and checks what
// it writes:
// - it ends, with exit status 0, and its output starts with the banner;
// - every result block holds two whole numbers, N from 0 to 100000 and the
//   H-W-E figure from 1 to 50001, with H-W-E = trunc(N / 2) + 1;
// - after the closing line that follows an end answer "e" (or end of input)
//   nothing more is written, and after any other answer the next cycle
//   begins.
// The end answers are worked out independently of the program: the input
// is recorded as it is consumed, each line is assigned to the reader that
// took it by what the dialogue had written at that moment (a question for
// the character reader, a prompt for the number reader), and the
// character reader's rules are replayed on its lines.
#include <cstdint>
#include <sstream>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

#include "console/dialogue.h"
#include "fuzz_check.h"

namespace {

const std::string kBanner = std::string(57, '*') + "\nCalculation of the minimal sample size N";
const std::string kMarkerQuestion = "\nalleles (u) or biallelic markers? ";
const std::string kEndQuestion = "\n\nMore calculations or end (e)?\t";
const std::string kClosingLine = "\n\n" + std::string(61, '*') + "\n\n";
const std::string kNextCycle = "\nPlease enter following values:";
const std::string kWithout = "Sample size required without assuming H-W-E\t= ";
const std::string kWith = "\n\nSample size required assuming H-W-E\t\t= ";

// Input that notes, for every byte taken, how much output had been written.
class RecordingInput : public std::streambuf {
 public:
  RecordingInput(std::string_view data, std::ostringstream& out) : data_(data), out_(out) {}
  const std::vector<std::size_t>& output_at_take() const { return output_at_take_; }

 protected:
  int_type underflow() override {  // peek
    return next_ < data_.size() ? traits_type::to_int_type(data_[next_]) : traits_type::eof();
  }
  int_type uflow() override {  // take
    if (next_ == data_.size()) return traits_type::eof();
    output_at_take_.push_back(static_cast<std::size_t>(out_.tellp()));
    return traits_type::to_int_type(data_[next_++]);
  }

 private:
  std::string_view data_;
  std::ostringstream& out_;
  std::size_t next_ = 0;
  std::vector<std::size_t> output_at_take_;
};

bool ends_with(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// A whole number written with digits only, or -1.
long whole_number_at(const std::string& text, std::size_t& at) {
  const std::size_t start = at;
  long value = 0;
  while (at < text.size() && text[at] >= '0' && text[at] <= '9' && at - start < 9) {
    value = value * 10 + (text[at++] - '0');
  }
  return at == start ? -1 : value;
}

void check_results(const std::string& out) {
  for (std::size_t at = out.find(kWithout); at != std::string::npos;
       at = out.find(kWithout, at)) {
    at += kWithout.size();
    const long n = whole_number_at(out, at);
    FUZZ_CHECK(out.compare(at, kWith.size(), kWith) == 0);
    at += kWith.size();
    const long hwe = whole_number_at(out, at);
    FUZZ_CHECK(out.compare(at, kEndQuestion.size(), kEndQuestion) == 0);
    FUZZ_CHECK(n >= 0 && n <= 100000);
    FUZZ_CHECK(hwe >= 1 && hwe <= 50001);
    FUZZ_CHECK(hwe == n / 2 + 1);
  }
}

void check_end_answers(std::string_view input, const std::string& out,
                       const std::vector<std::size_t>& output_at_take) {
  // The lines the character reader took, in order, carriage return and
  // line feed folded into a line feed.
  std::string answers;
  for (std::size_t start = 0; start < output_at_take.size();) {
    std::size_t end = input.find('\n', start);
    end = end == std::string_view::npos ? input.size() : end + 1;
    const std::string_view written(out.data(), output_at_take[start]);
    if (ends_with(written, kMarkerQuestion) || ends_with(written, kEndQuestion)) {
      std::string line(input.substr(start, end - start));
      if (ends_with(line, "\r\n")) line.erase(line.size() - 2, 1);
      answers += line;
    }
    start = end;
  }
  std::size_t next_answer = 0;
  auto read = [&]() -> int {
    return next_answer < answers.size() ? static_cast<unsigned char>(answers[next_answer++]) : -1;
  };
  auto answer_question = [&]() {
    const int answer = read();
    if (answer != '\n') (void)read();
    return answer;
  };

  std::size_t at = 0;
  for (;;) {
    const std::size_t marker = out.find(kMarkerQuestion, at);
    if (marker == std::string::npos) return;
    (void)answer_question();
    const std::size_t end_question = out.find(kEndQuestion, marker);
    if (end_question == std::string::npos) return;
    const int answer = answer_question();
    at = end_question + kEndQuestion.size();
    FUZZ_CHECK(out.compare(at, kClosingLine.size(), kClosingLine) == 0);
    at += kClosingLine.size();
    if (answer == 'e' || answer == -1) {
      FUZZ_CHECK(at == out.size());
      return;
    }
    FUZZ_CHECK(out.compare(at, kNextCycle.size(), kNextCycle) == 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  std::ostringstream out;
  RecordingInput recording(input, out);
  std::istream in(&recording);
  const int status = allele::run_dialogue(in, out);
  const std::string text = out.str();

  FUZZ_CHECK(status == 0);
  FUZZ_CHECK(text.compare(0, kBanner.size(), kBanner) == 0);
  check_results(text);
  check_end_answers(input, text, recording.output_at_take());
  return 0;
}
