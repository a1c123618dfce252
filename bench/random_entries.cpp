// The calculation timed over the whole input space, the way a user exploring
// every corner would meet it: a seeded random search of forward entries, a
// long reverse curve and random reverse points. Every call is timed alone
// (steady_clock), after one warm-up call of each kind, and the results are
// checked after all the timing.
//
// Forward entries (both models): alpha log-uniform over [6e-8, 0.6]; the
// confidence from one of three bands in turn: uniform over (0, 1),
// 1 - 10^-u and 10^-u with u uniform over [1, 15].
// Forward entries for chosen allele counts over many loci: alpha
// log-uniform over [6e-8, 0.5], the allele count k log-uniform over
// [2, trunc(1 / alpha)] (rounded), the number of loci L log-uniform over
// [1, 1e6] (rounded), the confidence as above, the limit 100000.
// Reverse points: alpha log-uniform over [1e-7, 0.6] (up to 1e7 alleles),
// the sample size so that the expected number of unseen alleles,
// m exp(-N alpha), is log-uniform over [1e-3, 800]: from S tiny to
// confidences near the bottom of the double range.
// After the timing it also counts the probes of each search and measures
// the saddle-point approximation against the exact reverse values.
//
// Usage: random_entries [entries] [points] [seed] [joint entries]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "calculation/ladder/ladder.h"
#include "calculation/ladder/regions.h"
#include "calculation/engines/level.h"
#include "calculation/engines/saddle_point.h"
#include "calculation/sample_size.h"
#include "calculation/questions/search.h"
#include "query/query.h"

namespace {

using allele::MarkerModel;
using Clock = std::chrono::steady_clock;

double log_uniform(std::mt19937_64& random, double low, double high) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  return std::exp(std::log(low) + unit(random) * (std::log(high) - std::log(low)));
}

struct Timed {
  double microseconds;
  std::string what;
};

void report(const char* title, std::vector<Timed> times) {
  if (times.empty()) return;
  std::sort(times.begin(), times.end(),
            [](const Timed& a, const Timed& b) { return a.microseconds < b.microseconds; });
  const auto at = [&](double fraction) {
    const auto index = static_cast<std::size_t>(fraction * static_cast<double>(times.size() - 1));
    return times[index].microseconds;
  };
  const auto over = std::count_if(times.begin(), times.end(),
                                  [](const Timed& t) { return t.microseconds > 100.0; });
  std::printf("%s: %zu calls, median %.2f us, 99th percentile %.2f us, maximum %.2f us;"
              " %td over 100 us\n",
              title, times.size(), at(0.5), at(0.99), times.back().microseconds, over);
  std::printf("  slowest:\n");
  for (std::size_t i = 0; i < 5 && i < times.size(); ++i) {
    const Timed& t = times[times.size() - 1 - i];
    std::printf("  %10.2f us  %s\n", t.microseconds, t.what.c_str());
  }
}

double since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

// A single timing can catch the machine pausing the process. The slowest
// calls are timed again, `runs` times each, and their median is reported
// beside the first timing: a call slow every time is slow; one that was
// slow once was delayed.
template <typename Call>
void retime_slowest(const char* title, const std::vector<double>& microseconds, Call call,
                    std::size_t count = 10, int runs = 5) {
  std::vector<std::size_t> order(microseconds.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  count = std::min(count, order.size());
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(count), order.end(),
                    [&](std::size_t a, std::size_t b) { return microseconds[a] > microseconds[b]; });
  double worst = 0.0;
  std::size_t worst_index = 0;
  for (std::size_t j = 0; j < count; ++j) {
    std::vector<double> again;
    for (int r = 0; r < runs; ++r) {
      const auto start = Clock::now();
      call(order[j]);
      again.push_back(since(start));
    }
    std::sort(again.begin(), again.end());
    const double median = again[again.size() / 2];
    if (median > worst) {
      worst = median;
      worst_index = order[j];
    }
  }
  if (count > 0) {
    std::printf("  %s: the %zu slowest timed again (median of %d): slowest %.2f us (first timed"
                " %.2f us)\n",
                title, count, runs, worst, microseconds[worst_index]);
  }
}

struct Forward {
  double alpha;
  double confidence;
  MarkerModel model;
  allele::SampleSizes sizes;
  double microseconds;
};

// A forward entry for a chosen allele count over several loci.
struct Joint {
  double alpha;
  double confidence;
  std::int32_t k;
  double loci;
  double n;
  double microseconds;
};

// The confidence bands of the forward entries, taken in turn.
double random_confidence(std::mt19937_64& random, int band) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  const double u = 1.0 + 14.0 * unit(random);
  switch (band % 3) {
    case 0: return unit(random);
    case 1: return 1.0 - std::pow(10.0, -u);
    default: return std::pow(10.0, -u);
  }
}

// N is the smallest size whose bound is not above 1 - confidence: checked
// probe by probe at N and N - 1 (or N is the limit).
bool consistent(const Forward& f) {
  const double e = 1.0 - f.confidence;
  const std::int32_t k = allele::allele_count(f.alpha, f.model);
  const double n = f.sizes.sample_size;
  const bool n_ok = n == allele::kSearchLimit || !allele::internal::loss_bound_exceeds(f.alpha, k, n, e);
  const bool below_ok = n == 0 || allele::internal::loss_bound_exceeds(f.alpha, k, n - 1, e);
  return n_ok && below_ok && f.sizes.hwe_sample_size == allele::hwe_sample_size(n);
}

// The same for the joint miss probability over several loci.
bool consistent(const Joint& j) {
  const allele::internal::Level level(1.0 - j.confidence, j.loci);
  const bool n_ok = j.n == allele::kSearchLimit ||
                    !allele::internal::loss_bound_exceeds(j.alpha, j.k, j.n, level);
  const bool below_ok = j.n == 0 || allele::internal::loss_bound_exceeds(j.alpha, j.k, j.n - 1, level);
  return n_ok && below_ok;
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int points = argc > 2 ? std::atoi(argv[2]) : 2000;
  const auto seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261215ULL;
  const int joint_entries = argc > 4 ? std::atoi(argv[4]) : entries;
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int failures = 0;

  // Warm-up: the first call into the high-precision code pays for loading
  // it, once per process (docs/performance.md); one hard entry and one
  // reverse point take that before the timing.
  (void)allele::calculate_sample_sizes(0.001, 1e-12, MarkerModel::Uniform);
  (void)allele::loss_bound_value(0.001, 1000, 3000);

  // Forward entries.
  // Nothing is allocated between the timed calls (the descriptions are
  // written afterwards): the bench's own memory, growing between them, made
  // the calls' first touches of fresh memory part of their time.
  std::vector<Forward> forward;
  forward.reserve(static_cast<std::size_t>(std::max(entries, 0)));
  for (int i = 0; i < entries; ++i) {
    const MarkerModel model = i % 2 == 0 ? MarkerModel::Uniform : MarkerModel::Biallelic;
    const double alpha = log_uniform(random, 6e-8, 0.6);
    const double confidence = random_confidence(random, i / 2);
    const auto start = Clock::now();
    const auto sizes = allele::calculate_sample_sizes(alpha, confidence, model);
    const double elapsed = since(start);
    forward.push_back({alpha, confidence, model, sizes, elapsed});
  }
  std::vector<Timed> forward_times;
  for (const Forward& f : forward) {
    char text[160];
    std::snprintf(text, sizeof text, "alpha %.17g confidence %.17g %s (%d alleles): N %.0f",
                  f.alpha, f.confidence, f.model == MarkerModel::Uniform ? "uniform" : "biallelic",
                  allele::allele_count(f.alpha, f.model), f.sizes.sample_size);
    forward_times.push_back({f.microseconds, text});
  }
  report("forward entries", forward_times);
  {
    std::vector<double> micros;
    for (const Forward& f : forward) micros.push_back(f.microseconds);
    retime_slowest("forward entries", micros, [&](std::size_t i) {
      (void)allele::calculate_sample_sizes(forward[i].alpha, forward[i].confidence, forward[i].model);
    });
  }

  // Forward entries for chosen allele counts over many loci, from a stream
  // of their own (seed + 1), so that the other parts draw what they drew
  // before these were added.
  std::mt19937_64 joint_random(seed + 1);
  std::vector<Joint> joint;
  joint.reserve(static_cast<std::size_t>(std::max(joint_entries, 0)));
  for (int i = 0; i < joint_entries; ++i) {
    const double alpha = log_uniform(joint_random, 6e-8, 0.5);
    const auto most = allele::allele_count(alpha, MarkerModel::Uniform);
    const auto k = static_cast<std::int32_t>(
        std::clamp(std::round(log_uniform(joint_random, 2.0, most)), 2.0, static_cast<double>(most)));
    const double loci = std::round(log_uniform(joint_random, 1.0, 1e6));
    const double confidence = random_confidence(joint_random, i);
    const auto start = Clock::now();
    const double n = allele::minimal_sample_size(alpha, 1.0 - confidence, k, allele::kSearchLimit, loci);
    const double elapsed = since(start);
    joint.push_back({alpha, confidence, k, loci, n, elapsed});
  }
  std::vector<Timed> joint_times;
  for (const Joint& j : joint) {
    char text[200];
    std::snprintf(text, sizeof text, "alpha %.17g confidence %.17g, %d alleles, %.0f loci: N %.0f",
                  j.alpha, j.confidence, j.k, j.loci, j.n);
    joint_times.push_back({j.microseconds, text});
  }
  report("forward entries, chosen allele counts and loci", joint_times);
  {
    std::vector<double> micros;
    for (const Joint& j : joint) micros.push_back(j.microseconds);
    retime_slowest("chosen allele counts and loci", micros, [&](std::size_t i) {
      (void)allele::minimal_sample_size(joint[i].alpha, 1.0 - joint[i].confidence, joint[i].k,
                                        allele::kSearchLimit, joint[i].loci);
    });
  }

  // The reverse curve: 573 alleles, every size from 0 to 99999, as the
  // table tool asks for it.
  allele::query::Request curve;
  curve.alphas = {0.0017452006980802793};
  curve.models = {MarkerModel::Uniform};
  for (int n = 0; n < 100000; ++n) curve.sample_sizes.push_back(n);
  const auto curve_start = Clock::now();
  const auto curve_rows = allele::query::reverse_rows(curve);
  std::printf("reverse curve: 573 alleles, N from 0 to 99999: %.1f ms\n", since(curve_start) / 1000.0);

  // Random single reverse points.
  struct Point {
    double alpha;
    std::int32_t k;
    double n;
    allele::LossBoundValue value;
    double microseconds;
  };
  std::vector<Point> single;
  single.reserve(static_cast<std::size_t>(std::max(points, 0)));
  for (int i = 0; i < points; ++i) {
    const double alpha = log_uniform(random, 1e-7, 0.6);
    const std::int32_t k = allele::allele_count(alpha, MarkerModel::Uniform);
    const double unseen = log_uniform(random, 1e-3, 800.0);
    const double m = std::max(1.0, static_cast<double>(k - 1));
    const double n = std::max(static_cast<double>(k), std::round(std::log(m / unseen) / alpha));
    const auto start = Clock::now();
    const auto value = allele::loss_bound_value(alpha, k, n);
    const double elapsed = since(start);
    single.push_back({alpha, k, n, value, elapsed});
  }
  std::vector<Timed> point_times;
  for (const Point& p : single) {
    char text[160];
    std::snprintf(text, sizeof text, "alpha %.17g, %d alleles, N %.0f: miss %.17g confidence %.17g",
                  p.alpha, p.k, p.n, p.value.miss_probability, p.value.confidence);
    point_times.push_back({p.microseconds, text});
  }
  report("reverse points", point_times);
  // Which points are slow: many alleles expected unseen, or N = k, where
  // 1 - S is tiny and the alternating sum cancels.
  int slow = 0, slow_cancelling = 0;
  for (const Point& p : single) {
    if (p.microseconds <= 100.0) continue;
    ++slow;
    const double lambda = (p.k - 1.0) * std::pow(1.0 - p.alpha, p.n);
    if (lambda >= 20.0 || p.n == p.k) ++slow_cancelling;
  }
  std::printf("  of the %d over 100 us, %d have 20 or more alleles expected unseen or N = k\n",
              slow, slow_cancelling);

  // How many probes the searches took (counted after the timing): aimed
  // where the bound never increases, bisection elsewhere.
  std::vector<int> aimed_probes;
  std::vector<int> bisected_probes;
  for (const Forward& f : forward) {
    const double e = 1.0 - f.confidence;
    const std::int32_t k = allele::allele_count(f.alpha, f.model);
    int count = 0;
    (void)allele::internal::search_sample_size(f.alpha, k, allele::internal::Level(e),
                                               allele::kSearchLimit, [&](double, bool) { ++count; });
    const bool aimed = allele::internal::bound_never_increases(f.alpha, k) && e > 0.0 && e < 1.0;
    (aimed ? aimed_probes : bisected_probes).push_back(count);
  }
  for (auto* counts : {&aimed_probes, &bisected_probes}) {
    if (counts->empty()) continue;
    std::sort(counts->begin(), counts->end());
    const auto at = [&](double fraction) {
      return (*counts)[static_cast<std::size_t>(fraction * static_cast<double>(counts->size() - 1))];
    };
    const auto few = std::count_if(counts->begin(), counts->end(), [](int c) { return c <= 3; });
    std::printf("%s searches: %zu, probes from %d to %d, median %d, 90th percentile %d;"
                " %.1f%% with 3 or fewer\n",
                counts == &aimed_probes ? "aimed" : "bisecting", counts->size(), counts->front(),
                counts->back(), at(0.5), at(0.9),
                100.0 * static_cast<double>(few) / static_cast<double>(counts->size()));
  }

  // How close the saddle point, which aims the search at low confidences,
  // comes to the exact log(-log(1 - S)) where 1 - S is below e^-5.
  double worst_saddle = 0.0;
  int saddle_points = 0;
  for (const Point& p : single) {
    if (!(p.value.confidence > 0.0 && p.value.confidence < std::exp(-5.0)) || p.k < 3) continue;
    const double saddle = allele::internal::saddle_log_all_seen(p.alpha, p.k - 1.0, p.n);
    if (!std::isfinite(saddle)) continue;
    const double miss = std::fabs(std::log(-saddle) - std::log(-std::log(p.value.confidence)));
    worst_saddle = std::max(worst_saddle, miss);
    ++saddle_points;
  }
  std::printf("saddle point: %d reverse points with 1 - S in (0, e^-5), largest error of"
              " log(-log(1 - S)) %.2g\n",
              saddle_points, worst_saddle);

  // Checks, after all the timing.
  for (const Forward& f : forward) {
    if (!consistent(f)) {
      std::printf("WRONG: alpha %.17g confidence %.17g N %.0f\n", f.alpha, f.confidence,
                  f.sizes.sample_size);
      ++failures;
    }
  }
  for (const Joint& j : joint) {
    if (!consistent(j)) {
      std::printf("WRONG: alpha %.17g confidence %.17g, %d alleles, %.0f loci: N %.0f\n", j.alpha,
                  j.confidence, j.k, j.loci, j.n);
      ++failures;
    }
  }
  for (std::size_t i = 0; i < curve_rows.size(); ++i) {
    const auto& row = curve_rows[i];
    const auto again = allele::loss_bound_value(row.alpha, row.allele_count, row.sample_size);
    if (i % 97 == 0 && (again.miss_probability != row.value.miss_probability ||
                        again.confidence != row.value.confidence)) {
      std::printf("WRONG curve point N %.0f\n", row.sample_size);
      ++failures;
    }
    if (!(row.value.miss_probability >= 0.0 && row.value.miss_probability <= 1.0)) ++failures;
  }
  for (const Point& p : single) {
    const double sum = p.value.miss_probability + p.value.confidence;
    if (!(std::fabs(sum - 1.0) <= 0x1p-52)) {
      std::printf("WRONG point alpha %.17g N %.0f\n", p.alpha, p.n);
      ++failures;
    }
  }
  std::printf("checks: %d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
