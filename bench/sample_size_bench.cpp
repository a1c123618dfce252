// Times calculate_sample_sizes, and the same search with the bound evaluated
// by the double arithmetic of loss_bound() as written (the reference the
// exact decisions replaced), on entries from common to extreme. Each
// benchmark checks its result after timing, so a fast wrong answer fails.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "calculation/ladder/ladder.h"
#include "calculation/ladder/regions.h"
#include "calculation/questions/search.h"
#include "written/written_bound.h"
#include "calculation/sample_size.h"

namespace {

using allele::MarkerModel;

struct Entry {
  double alpha;
  double confidence;
  MarkerModel model;
  double expected;       // N; 0 where there is no value to check
  bool time_written;     // the written arithmetic finishes in seconds here
  double written_expected;
};

constexpr auto U = MarkerModel::Uniform;
constexpr auto B = MarkerModel::Biallelic;

const Entry kEntries[] = {
    {0.05, 0.95, U, 117, true, 117},
    {0.01, 0.95, U, 754, true, 754},
    {0.001, 0.95, U, 9874, true, 9874},
    {0.0005, 0.95, U, 21138, false, 0},
    {0.0001, 0.95, U, 100000, false, 0},
    {0.00002, 0.95, U, 100000, false, 0},
    {1e-9, 0.95, U, 100000, false, 0},
    {0.0001, 0.95, B, 29956, true, 29956},
    {0.0017428463772924672, 0.01, U, 2778, true, 851},
};

std::string label(const Entry& entry) {
  char text[96];
  std::snprintf(text, sizeof text, "%.17g/%g/%s", entry.alpha, entry.confidence,
                entry.model == U ? "uniform" : "biallelic");
  return text;
}

void exact(benchmark::State& state, Entry entry) {
  allele::SampleSizes sizes{};
  for (auto _ : state) {
    sizes = allele::calculate_sample_sizes(entry.alpha, entry.confidence, entry.model);
    benchmark::DoNotOptimize(sizes);
  }
  if (sizes.sample_size != entry.expected) state.SkipWithError("wrong sample size");
}

// The search with every probe decided by loss_bound() in double arithmetic.
void written(benchmark::State& state, Entry entry) {
  double n = 0;
  for (auto _ : state) {
    const double error_level = 1.0 - entry.confidence;
    const std::int32_t k = allele::allele_count(entry.alpha, entry.model);
    n = allele::internal::bisect_sample_size(
        allele::kSearchLimit, [&](double probe) { return allele::written::loss_bound(entry.alpha, k, probe) > error_level; },
        [](double) {});
    benchmark::DoNotOptimize(n);
  }
  if (n != entry.written_expected) state.SkipWithError("unexpected sample size");
}

// The usual entries of a planning session (the page's grid benchmark uses
// the same list): every alpha with every confidence, both models.
constexpr double kUsualAlphas[] = {0.5, 0.3, 0.1, 0.05, 0.02, 0.01, 0.005, 0.002, 0.001};
constexpr double kUsualConfidences[] = {0.5, 0.75, 0.9, 0.95, 0.99, 0.999};

void usual_grid(benchmark::State& state) {
  double n_0_05 = 0, n_0_001 = 0;
  for (auto _ : state) {
    for (const MarkerModel model : {U, B}) {
      for (const double alpha : kUsualAlphas) {
        for (const double confidence : kUsualConfidences) {
          const auto sizes = allele::calculate_sample_sizes(alpha, confidence, model);
          benchmark::DoNotOptimize(sizes);
          if (model == U && confidence == 0.95 && alpha == 0.05) n_0_05 = sizes.sample_size;
          if (model == U && confidence == 0.95 && alpha == 0.001) n_0_001 = sizes.sample_size;
        }
      }
    }
  }
  state.SetItemsProcessed(state.iterations() * 2 * 9 * 6);
  if (n_0_05 != 117 || n_0_001 != 9874) state.SkipWithError("wrong sample size");
}

const bool registered = [] {
  benchmark::RegisterBenchmark("usual_grid/108_entries", usual_grid)->Unit(benchmark::kMicrosecond);
  for (const Entry& entry : kEntries) {
    benchmark::RegisterBenchmark(("exact/" + label(entry)).c_str(), exact, entry)
        ->Unit(benchmark::kMicrosecond);
    if (entry.time_written) {
      benchmark::RegisterBenchmark(("written/" + label(entry)).c_str(), written, entry)
          ->Unit(benchmark::kMillisecond)
          ->MinTime(0.01);
    }
  }
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
