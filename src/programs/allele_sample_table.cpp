// allele-sample-table: the command line to a request of the query layer,
// its answer to standard output. Sample sizes for lists of allele
// frequencies and confidences, both marker models or chosen allele counts,
// one locus or many, and individuals under a mating system, as an aligned
// table, CSV or JSON; or, with --sample-size (--individuals), the chance
// that a sample of N gene copies (individuals) misses an allele.
#include <CLI/CLI.hpp>

#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "query/query.h"
#include "query/render.h"
#include "query/version.h"

namespace {

using namespace allele;

constexpr const char* kProgram = "allele-sample-table";
// The exit status of an entry the calculation could not settle exactly:
// apart from 0 (answered), 1 (output could not be written) and 2 (a bad
// argument).
constexpr int kUndecided = 3;

std::string joined(const std::vector<std::string>& items, const char* separator) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : separator) + item;
  return text;
}

// A CLI11 check that runs one of the query layer's parsers on the option's
// text, so that the message is the query layer's and every front end
// refuses the same entries with the same words. `parse` returns the
// accepted text as CLI11 should convert it to the option's variable.
template <typename Parse>
CLI::Validator checked_by(Parse parse, std::string description) {
  return CLI::Validator(
      [parse](std::string& text) -> std::string {
        try {
          text = parse(text);
          return {};
        } catch (const query::FieldError& error) {
          return error.problem();
        }
      },
      std::move(description));
}

// The panel of the --profile files, in order; '-' is standard input, read
// once. A file that cannot be read is a bad argument.
query::Panel read_profiles(const std::vector<std::string>& paths) {
  std::vector<query::Panel> panels;
  bool stdin_read = false;
  for (const std::string& path : paths) {
    std::string text;
    if (path == "-") {
      if (stdin_read) throw query::FieldError("profile", "standard input ('-') is given twice");
      stdin_read = true;
      std::ostringstream buffer;
      buffer << std::cin.rdbuf();
      text = buffer.str();
    } else {
      std::error_code error;
      if (std::filesystem::is_directory(path, error)) {
        throw query::FieldError("profile", path + ": is a directory, not a CSV file");
      }
      std::ifstream file(path, std::ios::binary);
      std::ostringstream buffer;
      if (file) buffer << file.rdbuf();
      if (!file || file.bad()) {
        throw query::FieldError("profile", path + ": cannot be read");
      }
      text = buffer.str();
    }
    panels.push_back(query::parse_profile_csv(text, path == "-" ? "standard input" : path));
  }
  std::vector<std::string> sources;
  for (const std::string& path : paths) sources.push_back(path == "-" ? "standard input" : path);
  return query::combine_panels(std::move(panels), sources);
}

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  CLI::App app{
      "Minimal sample sizes N of genotypes such that all alleles at a locus with a frequency of\n"
      "at least alpha are detected with a given confidence, with and without assuming\n"
      "Hardy-Weinberg equilibrium, at one locus or at each of several independent loci; or,\n"
      "with --sample-size, the chance that a sample of N misses such an allele.",
      kProgram};

  // The lists are parsed by the query layer after CLI11 has collected them:
  // CLI11 reads numbers through long double (rounding twice, so some
  // entries would become a neighbouring double) and takes hex floats and
  // leading blanks, and an empty list item would get no message of its own.
  std::string alphas, sample_sizes;
  std::vector<std::string> default_confidences;
  for (const double c : query::kDefaultConfidences) {
    default_confidences.push_back(query::format_shortest(c));
  }
  std::string confidences = joined(default_confidences, ",");
  std::string model = "both";
  std::string allele_counts;
  std::string loci = "1";
  std::string format = "table";
  std::string inbreeding, selfing, ploidies = "2", individuals;
  double limit = query::kDefaultLimit;

  auto* alpha_option = app.add_option(
      "-a,--alpha", alphas,
      "Minimal allele frequencies, comma-separated, in (0, 1); with known frequencies,\n"
      "optional thresholds (only alleles at least this frequent are required)");
  auto* confidence_option =
      app.add_option("-c,--confidence", confidences, "Confidences, comma-separated, in (0, 1)")
          ->capture_default_str();
  auto* size_option = app.add_option(
      "-n,--sample-size", sample_sizes,
      "Sample sizes for the reverse question: whole numbers from 0 to " +
          query::format_whole(query::kMaxSampleSize) +
          " or ranges\nFROM:TO:STEP (FROM:TO steps by 1, at most " +
          std::to_string(query::kMaxRangeItems) + " items), comma-separated");
  size_option->excludes(confidence_option);
  auto* model_option =
      app.add_option("-m,--model", model, "Marker model")
          ->check(checked_by(
              [](const std::string& text) {
                (void)query::parse_model_choice("model", text);
                return text;
              },
              joined(query::model_choice_names(), "|")))
          ->capture_default_str();
  auto* alleles_option = app.add_option(
      "--alleles", allele_counts,
      "Numbers of alleles instead of a model, comma-separated: whole numbers from 2 to\n"
      "trunc(1 / alpha), k - 1 alleles of frequency alpha and one common allele");
  alleles_option->excludes(model_option);
  app.add_option("--loci", loci,
                 "Numbers of independent loci, comma-separated: whole numbers from 1 to\n" +
                     query::format_whole(query::kMaxLoci) +
                     "; every allele at every locus is to be seen")
      ->capture_default_str();
  app.add_option("--limit", limit, "Largest sample size searched")
      ->type_name("INT")
      ->transform(checked_by(
          [](const std::string& text) {
            return query::format_whole(query::parse_whole_number("limit", text, 1, query::kMaxLimit));
          },
          "1 to " + query::format_whole(query::kMaxLimit)))
      ->capture_default_str();
  auto* inbreeding_option = app.add_option(
      "--inbreeding", inbreeding,
      "Inbreeding coefficients F of a diploid population, comma-separated, from 0 to 1:\n"
      "adds the individuals to collect (F = 0 is random mating, F = 1 each individual\n"
      "one draw)");
  auto* selfing_option = app.add_option(
      "--selfing", selfing,
      "Selfing rates s instead, comma-separated, from 0 to 1: F = s / (2 - s)");
  selfing_option->excludes(inbreeding_option);
  auto* ploidy_option =
      app.add_option("--ploidy", ploidies,
                     "Ploidies, comma-separated, whole numbers from 1 to " +
                         query::format_whole(query::kMaxPloidy) +
                         ": gene copies per individual under random mating")
          ->capture_default_str();
  auto* individuals_option = app.add_option(
      "--individuals", individuals,
      "Numbers of individuals for the reverse question, as for --sample-size, under the\n"
      "mating system given");
  individuals_option->excludes(confidence_option);
  individuals_option->excludes(size_option);
  std::string counts, frequencies;
  std::vector<std::string> profiles;
  auto* counts_option = app.add_option(
      "--counts", counts,
      "Known allele counts at one locus, comma-separated whole numbers from 1 (a pilot\n"
      "sample's), instead of a model: every allele listed is required");
  auto* frequencies_option = app.add_option(
      "--frequencies", frequencies,
      "Known allele frequencies at one locus instead, comma-separated, above 0 and summing\n"
      "to at most 1 (the rest is alleles not listed)");
  auto* profile_option = app.add_option(
      "--profile", profiles,
      "A panel's known counts or frequencies from a CSV file with the header\n"
      "locus,allele,count or locus,allele,frequency ('-' reads standard input); given\n"
      "more than once, the panel is all the files' loci");
  for (auto* known : {counts_option, frequencies_option, profile_option}) {
    known->excludes(model_option);
    known->excludes(alleles_option);
  }
  counts_option->excludes(frequencies_option);
  counts_option->excludes(profile_option);
  frequencies_option->excludes(profile_option);
  app.add_option("-f,--format", format, "Output format")
      ->check(checked_by(
          [](const std::string& text) {
            (void)query::parse_format(text);
            return text;
          },
          joined(query::format_names(), "|")))
      ->capture_default_str();
  app.set_version_flag("--version", std::string(kProgram) + " " + ALLELE_VERSION);
  app.footer(
      "Examples:\n"
      "  allele-sample-table -a 0.1,0.05,0.01\n"
      "  allele-sample-table -a 0.05 -c 0.95 -m uniform -f csv\n"
      "  allele-sample-table -a 0.01 -n 0:500:50\n"
      "  allele-sample-table -a 0.05,0.03 --alleles 2,3,4 --loci 10,100 -c 0.9,0.95\n"
      "  allele-sample-table -a 0.05 --alleles 20 -c 0.95 --selfing 0,0.5,0.9\n"
      "  allele-sample-table -a 0.05 --alleles 20 --inbreeding 0.5 --individuals 50:100:10\n"
      "  allele-sample-table --counts 30,12,5,2,1 -c 0.95\n"
      "  allele-sample-table --profile panel.csv -a 0.02 -c 0.95");

  query::Request request;
  query::Format output_format = query::Format::Table;
  try {
    app.parse(argc, argv);
    query::RequestBuilder builder;
    const bool known = counts_option->count() + frequencies_option->count() +
                           profile_option->count() > 0;
    if (alpha_option->count() > 0) {
      builder.alphas(alphas);
    } else if (!known) {
      throw CLI::RequiredError("--alpha");
    }
    if (counts_option->count() > 0) builder.counts(counts);
    if (frequencies_option->count() > 0) builder.frequencies(frequencies);
    if (profile_option->count() > 0) builder.panel(read_profiles(profiles));
    if (size_option->count() > 0) {
      builder.sample_sizes(sample_sizes);
    } else if (individuals_option->count() > 0) {
      builder.individuals(individuals);
    } else {
      builder.confidences(confidences);
    }
    if (inbreeding_option->count() > 0) builder.inbreeding(inbreeding);
    if (selfing_option->count() > 0) builder.selfing(selfing);
    if (ploidy_option->count() > 0) builder.ploidies(ploidies);
    if (alleles_option->count() > 0) {
      builder.allele_counts(allele_counts);
    } else if (!known) {
      builder.models(model);
    }
    if (!known || app.get_option("--loci")->count() > 0) builder.loci_counts(loci);
    builder.limit(limit);
    request = builder.build();
    output_format = query::parse_format(format);
  } catch (const CLI::CallForHelp&) {
    std::cout << app.help();
    return 0;
  } catch (const CLI::CallForVersion&) {
    std::cout << kProgram << ' ' << ALLELE_VERSION << '\n';
    return 0;
  } catch (const CLI::ParseError& error) {
    std::cerr << kProgram << ": " << error.what() << '\n';
    return 2;
  } catch (const query::FieldError& error) {
    std::cerr << kProgram << ": --" << error.field() << ": " << error.problem() << '\n';
    return 2;
  }

  // Everything is computed before anything is written, so output is whole.
  std::ostringstream results;
  try {
    query::write_answer(results, request, output_format);
  } catch (const UndecidedError& error) {
    std::cerr << kProgram << ": " << query::undecided_message(error) << '\n';
    return kUndecided;
  }
  std::cout << results.str();
  std::cout.flush();
  return std::cout ? 0 : 1;  // results that could not be written are a failure
}
