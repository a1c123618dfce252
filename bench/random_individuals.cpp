// Individuals under a mating system, timed over the space the front ends
// accept: a seeded random search of forward entries and reverse points,
// every call timed alone (steady_clock) after a warm-up, the answers
// checked after the timing.
//
// The space:
// - the alleles: the uniform model (alpha log-uniform from 1 / 2147483647
//   to 0.6), biallelic markers (alpha from the smallest positive double to
//   0.6) and chosen counts (alpha to 0.5, k log-uniform from 2 to the most
//   alpha allows), in turn;
// - the confidence from four bands in turn: uniform over (0, 1), 1 - 10^-u
//   and 10^-u with u uniform over [1, 15], and 10^-u with u uniform over
//   [15, 323.3];
// - the mating system: two in five an inbreeding coefficient, two in five a
//   selfing rate (each uniform over [0, 1], one in ten of them exactly 0 or
//   1), one in five a ploidy uniform over 1 to 16 under random mating;
// - one locus, or (one in three) loci log-uniform over [1, 1e9];
// - the limit log-uniform over [1, 1e6] individuals;
// - reverse points: half with the expected number of unseen alleles among
//   the copies the individuals carry on average log-uniform over
//   [1e-330, 800], half with n log-uniform over [1, 1e6].
//
// Usage: random_individuals [entries] [points] [seed]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <random>
#include <string>
#include <vector>

#include "calculation/sample_size.h"
#include "random_space.h"

namespace {

using allele::MarkerModel;
using allele::MatingSystem;
using namespace allele::bench;

struct Entry {
  double alpha;
  std::int32_t k;
  const char* kind;
  MatingSystem mating;
  double loci;
  double limit;
  double confidence;
  double n = 0.0;
  double microseconds = 0.0;
};

Entry random_entry(std::mt19937_64& random, int i) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  Entry e{};
  switch (i % 3) {
    case 0:
      e.alpha = log_uniform(random, kSmallestUniformAlpha, 0.6);
      e.k = allele::allele_count(e.alpha, MarkerModel::Uniform);
      e.kind = "uniform";
      break;
    case 1:
      e.alpha = log_uniform(random, kSmallestDouble, 0.6);
      e.k = 2;
      e.kind = "biallelic";
      break;
    default: {
      e.alpha = log_uniform(random, kSmallestDouble, 0.5);
      const double most = std::min(2147483647.0, std::trunc(1.0 / e.alpha));
      e.k = static_cast<std::int32_t>(whole_log_uniform(random, 2.0, most));
      e.kind = "alleles";
    }
  }
  const double pick = unit(random);
  const auto fraction = [&] {
    const double edge = unit(random);
    return edge < 0.05 ? 0.0 : edge < 0.1 ? 1.0 : unit(random);
  };
  if (pick < 0.4) {
    e.mating.inbreeding = fraction();
  } else if (pick < 0.8) {
    e.mating.from_selfing = true;
    e.mating.selfing = fraction();
  } else {
    e.mating.ploidy = 1 + static_cast<int>(unit(random) * 16.0);
  }
  e.loci = (i / 3) % 3 == 2 ? whole_log_uniform(random, 1.0, 1e9) : 1.0;
  e.limit = whole_log_uniform(random, 1.0, 1e6);
  e.confidence = random_confidence(random, i / 3);
  return e;
}

// Gene copies an individual carries on average: x, or 2 - F.
double mean_copies(const MatingSystem& mating) {
  if (mating.ploidy != 2) return mating.ploidy;
  return 2.0 - allele::inbreeding_coefficient(mating);
}

std::string describe(const Entry& e) {
  char text[300];
  std::snprintf(text, sizeof text,
                "alpha %.17g, %s, %d alleles, %s %.17g, ploidy %d, %.0f loci, limit %.0f, "
                "confidence %.17g: n %.0f",
                e.alpha, e.kind, e.k, e.mating.from_selfing ? "s" : "F",
                e.mating.from_selfing ? e.mating.selfing : e.mating.inbreeding, e.mating.ploidy,
                e.loci, e.limit, e.confidence, e.n);
  return text;
}

struct Timed {
  double microseconds;
  std::string what;
};

void report(const char* title, std::vector<Timed> times) {
  std::sort(times.begin(), times.end(),
            [](const Timed& a, const Timed& b) { return a.microseconds < b.microseconds; });
  const auto at = [&](double fraction) {
    return times[static_cast<std::size_t>(fraction * static_cast<double>(times.size() - 1))]
        .microseconds;
  };
  std::printf("%s: %zu calls, median %.2f us, 90th percentile %.2f us, 99th percentile %.2f us,"
              " maximum %.2f us\n",
              title, times.size(), at(0.5), at(0.9), at(0.99), times.back().microseconds);
  for (std::size_t i = 0; i < 5 && i < times.size(); ++i) {
    const Timed& t = times[times.size() - 1 - i];
    std::printf("  %10.2f us  %s\n", t.microseconds, t.what.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 6000;
  const int points = argc > 2 ? std::atoi(argv[2]) : 6000;
  const auto seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 25ULL;
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);

  // Warm-up, as the other benchmark does: the first high-precision call
  // pays for loading that code once per process.
  MatingSystem warm;
  warm.inbreeding = 0.5;
  (void)allele::minimal_individuals(0.001, 1e-12, 1000, warm, 1e6);
  (void)allele::individuals_loss_value(0.001, 1000, warm, 3000);

  std::vector<Entry> forward;
  forward.reserve(static_cast<std::size_t>(entries));
  for (int i = 0; i < entries; ++i) forward.push_back(random_entry(random, i));
  for (Entry& e : forward) {
    const auto start = Clock::now();
    e.n = allele::minimal_individuals(e.alpha, 1.0 - e.confidence, e.k, e.mating, e.limit, e.loci);
    e.microseconds = since(start);
  }
  std::vector<Entry> reverse;
  reverse.reserve(static_cast<std::size_t>(points));
  for (int i = 0; i < points; ++i) {
    Entry e = random_entry(random, i);
    if (i % 2 == 0) {
      const double m = std::max(1.0, static_cast<double>(e.k) - 1.0);
      const double log_unseen = std::uniform_real_distribution<double>(
          -330.0 * std::numbers::ln10, std::log(800.0))(random);
      const double copies = (log_unseen - std::log(m)) / std::log1p(-e.alpha);
      e.n = std::clamp(std::round(copies / mean_copies(e.mating)), 0.0, 1e6);
    } else {
      e.n = whole_log_uniform(random, 1.0, 1e6);
    }
    reverse.push_back(e);
  }
  std::vector<allele::LossBoundValue> values(reverse.size());
  for (std::size_t i = 0; i < reverse.size(); ++i) {
    const Entry& e = reverse[i];
    const auto start = Clock::now();
    values[i] = allele::individuals_loss_value(e.alpha, e.k, e.mating, e.n, e.loci);
    reverse[i].microseconds = since(start);
  }

  std::vector<Timed> times;
  for (const Entry& e : forward) times.push_back({e.microseconds, describe(e)});
  report("forward entries", times);
  times.clear();
  for (std::size_t i = 0; i < reverse.size(); ++i) {
    char text[80];
    std::snprintf(text, sizeof text, ": miss %.17g", values[i].miss_probability);
    times.push_back({reverse[i].microseconds, describe(reverse[i]) + text});
  }
  report("reverse points", times);

  // Checks, after the timing: the answer is the crossing (or the limit),
  // and the two values add up to 1.
  int failures = 0;
  for (const Entry& e : forward) {
    const double level = 1.0 - e.confidence;
    const bool at_n = e.n == e.limit ||
                      allele::individuals_bound_not_above(e.alpha, level, e.k, e.mating, e.n, e.loci);
    const bool below = e.n == 0.0 || !allele::individuals_bound_not_above(
                                         e.alpha, level, e.k, e.mating, e.n - 1.0, e.loci);
    if (!at_n || !below) {
      std::printf("WRONG: %s\n", describe(e).c_str());
      ++failures;
    }
  }
  for (std::size_t i = 0; i < reverse.size(); ++i) {
    const double sum = values[i].miss_probability + values[i].confidence;
    if (!(std::fabs(sum - 1.0) <= 0x1p-52)) {
      std::printf("WRONG point: %s\n", describe(reverse[i]).c_str());
      ++failures;
    }
  }
  std::printf("checks: %d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
