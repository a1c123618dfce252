#include "console/dialogue.h"

#include <istream>
#include <ostream>
#include <string>

#include "calculation/sample_size.h"
#include "console/readers.h"
#include "query/render.h"

namespace allele {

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

    out << "\n\n" << std::string(52, '*') << "\nResults:";
    try {
      const SampleSizes sizes = calculate_sample_sizes(alpha, confidence, model);
      out << "\n\nSample size required without assuming H-W-E\t= "
          << query::format_whole(sizes.sample_size)
          << "\n\nSample size required assuming H-W-E\t\t= "
          << query::format_whole(sizes.hwe_sample_size);
    } catch (const UndecidedError& error) {
      // No accepted entry is known to get here; if one does, it gets no
      // number rather than a guess, and the dialogue goes on.
      out << "\n\nError: " << query::undecided_message(error) << '.';
    }
    out << "\n\nMore calculations or end (e)?\t";
    out.flush();

    const int answer = characters.read();
    if (answer != '\n') (void)characters.read();
    out << "\n\n" << std::string(61, '*') << "\n\n";
    if (answer == 'e' || answer == CharacterReader::kEndOfInput) return exit_status(out);
  }
}

}  // namespace allele
