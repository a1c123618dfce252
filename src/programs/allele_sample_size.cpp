// allele-sample-size: the interactive calculator on the standard streams.
// Its command line is ignored but for --help (or -h) and --version, which
// print how to use it and its version and exit; without them, the dialogue.
#include <cstring>
#include <iostream>

#include "console/dialogue.h"
#include "query/version.h"

namespace {

constexpr const char* kUsage =
    "Usage: allele-sample-size [--help | --version]\n"
    "\n"
    "The interactive calculator of the minimal sample size N of genotypes that\n"
    "detects every allele at a locus with a frequency of at least alpha with a\n"
    "given confidence, without and with assuming Hardy-Weinberg equilibrium.\n"
    "\n"
    "It asks for alpha, the confidence and whether the markers have uniformly\n"
    "distributed alleles (u) or are biallelic, writes both sample sizes and\n"
    "asks again until the answer e. Alpha and the confidence must be less\n"
    "than 1. It reads standard input and writes standard output, so a file\n"
    "of answers gives the same dialogue as typing them.\n"
    "\n"
    "  -h, --help     print this help and exit\n"
    "  --version      print the version and exit\n"
    "\n"
    "allele-sample-table answers many entries at once, for chosen numbers of\n"
    "alleles and loci, and the reverse question; see its --help.\n";

}  // namespace

int main(int argc, char** argv) {
  std::ios::sync_with_stdio(false);
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
      std::cout << kUsage << std::flush;
      return std::cout ? 0 : 1;
    }
    if (std::strcmp(argv[i], "--version") == 0) {
      std::cout << "allele-sample-size " << ALLELE_VERSION << '\n' << std::flush;
      return std::cout ? 0 : 1;
    }
  }
  return allele::run_dialogue(std::cin, std::cout);
}
