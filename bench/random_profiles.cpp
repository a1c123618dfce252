// Known allele frequencies, timed over the space the front ends accept: a
// seeded random search of pilot profiles, every call timed alone
// (steady_clock) after a warm-up, each forward answer checked after the
// timing by the exact probes either side of it.
//
// The space:
// - one locus: 1 to 40 alleles; two in four counts (a pilot of C gene
//   copies, C log-uniform over [k, 5000], the alleles' weights U^g with g
//   uniform over [0.5, 4], each count at least 1), one in four the same
//   counts with a threshold alpha log-uniform between the rarest and the
//   commonest frequency, one in four frequencies (the weights scaled to a
//   sum uniform over [0.7, 1], each a double, the exact sum at most 1);
// - panels: 50 loci of 5 to 40 alleles each, and 10,000 biallelic loci
//   (minor counts of a pilot of 120 copies, as from a beta distribution);
// - the confidence from the four bands of random_space.h in turn;
// - the limit log-uniform over [1, 1e9];
// - reverse points at one locus: half n log-uniform over [1, 1e9], half n
//   where the rarest allele's chance to stay unseen, (1 - p)^n, is
//   log-uniform over [1e-330, 1].
//
// Usage: random_profiles [entries] [points] [panels] [seed]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "calculation/sample_size.h"
#include "random_space.h"

namespace {

using allele::Profile;
using allele::ProfileLocus;
using allele::ProfilePlan;
using namespace allele::bench;

std::vector<double> pilot_counts(std::mt19937_64& random, int alleles, double copies) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double shape = 0.5 + 3.5 * unit(random);
  std::vector<double> weights(static_cast<std::size_t>(alleles));
  double total = 0.0;
  for (double& w : weights) total += (w = std::pow(unit(random), shape) + 1e-9);
  std::vector<double> counts;
  for (const double w : weights) counts.push_back(std::max(1.0, std::round(copies * w / total)));
  return counts;
}

ProfileLocus random_locus(std::mt19937_64& random, int alleles, bool counts) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  std::vector<double> values =
      pilot_counts(random, alleles, whole_log_uniform(random, alleles, 5000.0));
  if (!counts) {
    double total = 0.0;
    for (const double c : values) total += c;
    const double sum = 0.7 + 0.3 * unit(random);
    for (double& v : values) v = v / total * sum * (1.0 - 1e-12);
  }
  return ProfileLocus{values};
}

struct Timed {
  double microseconds;
  std::string what;
};

// The percentiles, the share of calls above the target, the three
// slowest.
void report(const char* name, std::vector<Timed> times, double target) {
  if (times.empty()) return;
  std::sort(times.begin(), times.end(),
            [](const Timed& a, const Timed& b) { return a.microseconds < b.microseconds; });
  const auto at = [&](double q) {
    return times[std::min(times.size() - 1, static_cast<std::size_t>(q * times.size()))]
        .microseconds;
  };
  const auto above = std::count_if(times.begin(), times.end(),
                                   [&](const Timed& t) { return t.microseconds > target; });
  std::printf("%-34s %7zu calls  median %9.1f us  95th %10.1f us  99th %10.1f us  slowest %11.1f us"
              "  above %.0f us: %.2f %%\n",
              name, times.size(), at(0.5), at(0.95), at(0.99), times.back().microseconds, target,
              100.0 * static_cast<double>(above) / static_cast<double>(times.size()));
  for (std::size_t i = times.size() >= 3 ? times.size() - 3 : 0; i < times.size(); ++i) {
    std::printf("    %10.1f us  %s\n", times[i].microseconds, times[i].what.c_str());
  }
}

std::string describe(const Profile& profile, double e, double limit) {
  char text[160];
  std::snprintf(text, sizeof text, "%zu loci, %s, alleles %zu, threshold %.3g, e %.3g, limit %.0f",
                profile.loci.size(), profile.counts ? "counts" : "frequencies",
                profile.loci.front().values.size(), profile.threshold, e, limit);
  return text;
}

bool checked(const ProfilePlan& plan, double e, double limit, double n) {
  if (n < limit && !plan.bound_not_above(e, n)) return false;
  return n == 0.0 || !plan.bound_not_above(e, n - 1.0);
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 4000;
  const int points = argc > 2 ? std::atoi(argv[2]) : 4000;
  const int panels = argc > 3 ? std::atoi(argv[3]) : 40;
  std::mt19937_64 random(argc > 4 ? std::strtoull(argv[4], nullptr, 10) : 26);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int wrong = 0;

  // One locus, forward.
  std::vector<Timed> forward;
  for (int i = -20; i < entries; ++i) {  // the first 20 warm up
    const int kind = (i + 20) % 4;
    Profile profile;
    profile.counts = kind != 3;
    profile.loci.push_back(random_locus(random, 1 + static_cast<int>(random() % 40),
                                        profile.counts));
    if (kind == 2) {
      const auto [low, high] =
          std::minmax_element(profile.loci[0].values.begin(), profile.loci[0].values.end());
      double total = 0.0;
      for (const double c : profile.loci[0].values) total += c;
      profile.threshold = log_uniform(random, *low / total, *high / total);
    }
    const double e = 1.0 - random_confidence(random, i + 20);
    const double limit = whole_log_uniform(random, 1.0, 1e9);
    const auto start = Clock::now();
    const ProfilePlan plan(profile);
    const double n = plan.minimal_sample_size(e, limit);
    const double took = since(start);
    if (i < 0) continue;
    forward.push_back({took, describe(profile, e, limit) + ", N " + std::to_string(n)});
    if (!checked(plan, e, limit, n)) {
      ++wrong;
      std::printf("WRONG: %s\n", forward.back().what.c_str());
    }
  }
  report("one locus, forward", forward, 200.0);

  // One locus, reverse.
  std::vector<Timed> reverse;
  for (int i = -20; i < points; ++i) {
    Profile profile;
    profile.counts = i % 4 != 3;
    profile.loci.push_back(random_locus(random, 1 + static_cast<int>(random() % 40),
                                        profile.counts));
    double total = 0.0, rarest = 1e300;
    for (const double c : profile.loci[0].values) {
      total += c;
      rarest = std::min(rarest, c);
    }
    const double p = profile.counts ? rarest / total : rarest;
    double n = 0.0;
    if (i % 2 == 0) {
      n = whole_log_uniform(random, 1.0, 1e9);
    } else {
      const double unseen = std::exp(-std::log(10.0) * 330.0 * unit(random));
      n = std::clamp(std::round(std::log(unseen) / std::log1p(-p)), 0.0, 1e9);
    }
    const auto start = Clock::now();
    const ProfilePlan plan(profile);
    allele::LossBoundValue value{};
    try {
      value = plan.loss_value(n);
    } catch (const allele::UndecidedError& error) {
      std::printf("UNDECIDED: %s; values", error.what());
      for (const double v : profile.loci[0].values) std::printf(" %.17g", v);
      std::printf("\n");
      ++wrong;
      continue;
    }
    const double took = since(start);
    if (i < 0) continue;
    std::string values;
    for (const double v : profile.loci[0].values) values.append(" ").append(std::to_string(v));
    reverse.push_back({took, describe(profile, 0.0, 0.0) + ", n " + std::to_string(n) +
                                 ", miss " + std::to_string(value.miss_probability) +
                                 (took > 20000.0 ? ", values" + values : std::string())});
  }
  report("one locus, reverse", reverse, 100.0);

  // Panels: 50 microsatellite loci, and 10,000 biallelic loci.
  std::vector<Timed> microsatellites, snps;
  for (int i = -2; i < panels; ++i) {
    Profile panel;
    panel.counts = true;
    for (int l = 0; l < 50; ++l) {
      panel.loci.push_back(random_locus(random, 5 + static_cast<int>(random() % 36), true));
    }
    const double e = 1.0 - random_confidence(random, i + 2);
    const double limit = whole_log_uniform(random, 1.0, 1e9);
    const auto start = Clock::now();
    const ProfilePlan plan(panel);
    const double n = plan.minimal_sample_size(e, limit);
    const double took = since(start);
    if (i < 0) continue;
    microsatellites.push_back({took, describe(panel, e, limit) + ", N " + std::to_string(n)});
    if (!checked(plan, e, limit, n)) {
      ++wrong;
      std::printf("WRONG: %s\n", microsatellites.back().what.c_str());
    }
  }
  report("50 loci of 5 to 40 alleles, forward", microsatellites, 20000.0);
  for (int i = -2; i < panels; ++i) {
    Profile panel;
    panel.counts = true;
    for (int l = 0; l < 10000; ++l) {
      const double minor = std::max(1.0, std::round(60.0 * std::pow(unit(random), 2.0)));
      panel.loci.push_back(ProfileLocus{{120.0 - minor, minor}});
    }
    const double e = 1.0 - random_confidence(random, i + 2);
    const double limit = whole_log_uniform(random, 1.0, 1e9);
    const auto start = Clock::now();
    const ProfilePlan plan(panel);
    const double n = plan.minimal_sample_size(e, limit);
    const double took = since(start);
    if (i < 0) continue;
    snps.push_back({took, describe(panel, e, limit) + ", N " + std::to_string(n)});
    if (!checked(plan, e, limit, n)) {
      ++wrong;
      std::printf("WRONG: %s\n", snps.back().what.c_str());
    }
  }
  report("10,000 biallelic loci, forward", snps, 200000.0);
  std::printf("answers checked: %d wrong\n", wrong);
  return wrong == 0 ? 0 : 1;
}
