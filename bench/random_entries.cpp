// The calculation timed over the whole space of entries the front ends
// accept, the way a user exploring every corner would meet it: a seeded
// random search of forward entries, a long reverse curve and random
// reverse points. Every call is timed alone (steady_clock), after one
// warm-up call of each kind, and the results are checked after all the
// timing.
//
// The space (every bound is what the front ends accept):
// - alpha log-uniform from the smallest accepted value to 0.6: 1 /
//   2147483647 for the uniform model (below, it would count more alleles
//   than the calculation holds), the smallest positive double for
//   biallelic markers and chosen counts;
// - the confidence from one of four bands in turn: uniform over (0, 1),
//   1 - 10^-u and 10^-u with u uniform over [1, 15], and 10^-u with u
//   uniform over [15, 323.3], down to the smallest positive double;
// - the limit log-uniform over [1, 1e9];
// - for chosen counts, k log-uniform over [2, the most alpha allows] and
//   the number of loci log-uniform over [1, 1e9];
// - reverse points: a quarter with N such that the expected number of
//   unseen alleles, m (1 - alpha)^N, is log-uniform over [1e-3, 800] (from
//   S small to confidences near the bottom of the double range), a quarter
//   with it log-uniform over [1e-330, 1e-3] (S down through the bottom of
//   the double range), half with N log-uniform over [1, 1e9]; a third over
//   loci log-uniform in [1, 1e9].
// After the timing it counts the probes of each search, which rung of the
// ladder settled each probe and each value and what each cost, and
// measures the saddle-point approximation against the exact values.
//
// Usage: random_entries [entries] [points] [seed] [joint entries]
#include <algorithm>
#include <array>
#include <chrono>
#include <numbers>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "calculation/engines/level.h"
#include "calculation/engines/saddle_point.h"
#include "calculation/ladder/ladder.h"
#include "calculation/ladder/regions.h"
#include "calculation/questions/search.h"
#include "calculation/sample_size.h"
#include "query/query.h"
#include "random_space.h"

namespace {

using allele::MarkerModel;
using allele::internal::Rung;
using namespace allele::bench;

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

// A forward entry: a model's count (loci 1) or a chosen count over loci.
struct Forward {
  double alpha;
  double confidence;
  std::int32_t k;
  double loci;
  double limit;
  const char* kind;  // "uniform", "biallelic" or "alleles"
  double n = 0.0;
  double microseconds = 0.0;
};

std::string describe(const Forward& f) {
  char text[240];
  std::snprintf(text, sizeof text,
                "alpha %.17g confidence %.17g, %s, %d alleles, %.0f loci, limit %.0f: N %.0f",
                f.alpha, f.confidence, f.kind, f.k, f.loci, f.limit, f.n);
  return text;
}

double search(const Forward& f) {
  return allele::minimal_sample_size(f.alpha, 1.0 - f.confidence, f.k, f.limit, f.loci);
}

// N is the smallest size whose bound is not above 1 - confidence: checked
// probe by probe at N and N - 1 (or N is the limit).
bool consistent(const Forward& f) {
  const allele::internal::Level level(1.0 - f.confidence, f.loci);
  const bool n_ok =
      f.n == f.limit || !allele::internal::loss_bound_exceeds(f.alpha, f.k, f.n, level);
  const bool below_ok =
      f.n == 0 || allele::internal::loss_bound_exceeds(f.alpha, f.k, f.n - 1, level);
  return n_ok && below_ok;
}

struct Point {
  double alpha;
  std::int32_t k;
  double n;
  double loci;
  allele::LossBoundValue value{};
  Rung rung = Rung::ClosedForm;
  long bits = 0;
  double microseconds = 0.0;
};

// How often each rung settled something, and what that cost.
class RungCosts {
 public:
  void add(Rung rung, double microseconds, long bits) {
    times_[static_cast<std::size_t>(rung)].push_back(microseconds);
    most_bits_ = std::max(most_bits_, bits);
  }
  void print(const char* title) {
    std::size_t total = 0;
    for (const auto& times : times_) total += times.size();
    std::printf("%s, by the rung that settled them (%zu in all):\n", title, total);
    for (const Rung rung : allele::internal::kRungs) {
      auto& times = times_[static_cast<std::size_t>(rung)];
      if (times.empty()) continue;
      std::sort(times.begin(), times.end());
      std::printf("  %-17s %8zu  %6.2f%%  median %8.2f us  99th percentile %8.2f us  maximum "
                  "%9.2f us\n",
                  allele::internal::rung_name(rung), times.size(),
                  100.0 * static_cast<double>(times.size()) / static_cast<double>(total),
                  times[times.size() / 2], times[static_cast<std::size_t>(0.99 * (times.size() - 1))],
                  times.back());
    }
    std::printf("  the most precise enclosure that settled one: %ld bits\n", most_bits_);
  }

 private:
  std::array<std::vector<double>, allele::internal::kRungs.size()> times_;
  long most_bits_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int points = argc > 2 ? std::atoi(argv[2]) : 4000;
  const auto seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261216ULL;
  const int joint_entries = argc > 4 ? std::atoi(argv[4]) : entries;
  std::mt19937_64 random(seed);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  int failures = 0;

  // Warm-up: the first call into the high-precision code and the contour
  // integral pays for loading them and building their tables, once per
  // process (docs/performance.md); a hard entry and two reverse points take
  // that before the timing.
  (void)allele::calculate_sample_sizes(0.001, 1e-12, MarkerModel::Uniform);
  (void)allele::loss_bound_value(0.001, 1000, 3000);
  (void)allele::loss_bound_value(0.001, 1000, 1000);

  // Forward entries of the models, then of chosen counts over loci (from a
  // stream of their own, seed + 1). Nothing is allocated between the timed
  // calls: the bench's own memory, growing between them, made the calls'
  // first touches of fresh memory part of their time.
  std::vector<Forward> forward;
  forward.reserve(static_cast<std::size_t>(std::max(entries, 0)));
  for (int i = 0; i < entries; ++i) {
    const bool uniform = i % 2 == 0;
    Forward f{};
    f.alpha = log_uniform(random, uniform ? kSmallestUniformAlpha : kSmallestDouble, 0.6);
    f.confidence = random_confidence(random, i / 2);
    f.limit = whole_log_uniform(random, 1.0, 1e9);
    f.k = allele::allele_count(f.alpha, uniform ? MarkerModel::Uniform : MarkerModel::Biallelic);
    f.loci = 1.0;
    f.kind = uniform ? "uniform" : "biallelic";
    forward.push_back(f);
  }
  std::mt19937_64 joint_random(seed + 1);
  std::vector<Forward> joint;
  joint.reserve(static_cast<std::size_t>(std::max(joint_entries, 0)));
  for (int i = 0; i < joint_entries; ++i) {
    Forward f{};
    f.alpha = log_uniform(joint_random, kSmallestDouble, 0.5);
    const double most = std::min(2147483647.0, std::trunc(1.0 / f.alpha));
    f.k = static_cast<std::int32_t>(whole_log_uniform(joint_random, 2.0, most));
    f.loci = whole_log_uniform(joint_random, 1.0, 1e9);
    f.confidence = random_confidence(joint_random, i);
    f.limit = whole_log_uniform(joint_random, 1.0, 1e9);
    f.kind = "alleles";
    joint.push_back(f);
  }
  for (auto* part : {&forward, &joint}) {
    for (Forward& f : *part) {
      const auto start = Clock::now();
      f.n = search(f);
      f.microseconds = since(start);
    }
  }
  for (auto* part : {&forward, &joint}) {
    const char* title =
        part == &forward ? "forward entries, models" : "forward entries, chosen counts and loci";
    std::vector<Timed> times;
    std::vector<double> micros;
    for (const Forward& f : *part) {
      times.push_back({f.microseconds, describe(f)});
      micros.push_back(f.microseconds);
    }
    report(title, times);
    retime_slowest(title, micros, [&](std::size_t i) { (void)search((*part)[i]); });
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
  std::vector<Point> single;
  single.reserve(static_cast<std::size_t>(std::max(points, 0)));
  for (int i = 0; i < points; ++i) {
    Point p{};
    switch (i % 3) {
      case 0:  // the uniform model
        p.alpha = log_uniform(random, kSmallestUniformAlpha, 0.6);
        p.k = allele::allele_count(p.alpha, MarkerModel::Uniform);
        break;
      case 1:  // biallelic
        p.alpha = log_uniform(random, kSmallestDouble, 0.6);
        p.k = 2;
        break;
      default: {  // a chosen count
        p.alpha = log_uniform(random, kSmallestDouble, 0.5);
        const double most = std::min(2147483647.0, std::trunc(1.0 / p.alpha));
        p.k = static_cast<std::int32_t>(whole_log_uniform(random, 2.0, most));
      }
    }
    const double m = std::max(1.0, static_cast<double>(p.k - 1));
    if (i % 2 == 0) {
      // log of the unseen number: over [1e-3, 800], or, every other time,
      // over [1e-330, 1e-3], down through the bottom of the double range.
      const double log_unseen =
          i % 4 == 0 ? std::log(log_uniform(random, 1e-3, 800.0))
                     : std::uniform_real_distribution<double>(-330.0 * std::numbers::ln10,
                                                              std::log(1e-3))(random);
      p.n = std::clamp(std::round((log_unseen - std::log(m)) / std::log1p(-p.alpha)),
                       static_cast<double>(p.k), 1e9);
    } else {
      p.n = whole_log_uniform(random, 1.0, 1e9);
    }
    p.loci = (i / 2) % 3 == 2 ? whole_log_uniform(random, 1.0, 1e9) : 1.0;
    single.push_back(p);
  }
  for (Point& p : single) {
    const auto start = Clock::now();
    const auto outcome = allele::internal::value_at(p.alpha, p.k, p.n, p.loci);
    p.microseconds = since(start);
    p.value = outcome.value;
    p.rung = outcome.rung;
    p.bits = outcome.bits;
  }
  {
    std::vector<Timed> times;
    std::vector<double> micros;
    for (const Point& p : single) {
      char text[200];
      std::snprintf(text, sizeof text,
                    "alpha %.17g, %d alleles, N %.0f, %.0f loci: miss %.17g confidence %.17g (%s)",
                    p.alpha, p.k, p.n, p.loci, p.value.miss_probability, p.value.confidence,
                    allele::internal::rung_name(p.rung));
      times.push_back({p.microseconds, text});
      micros.push_back(p.microseconds);
    }
    report("reverse points", times);
    retime_slowest("reverse points", micros, [&](std::size_t i) {
      (void)allele::loss_bound_value(single[i].alpha, single[i].k, single[i].n, single[i].loci);
    });
  }

  // After the timing: the rung of every probe and value, and its cost (a
  // probe's from the end of the one before), and how many probes the
  // searches took: aimed where the bound never increases, bisection
  // elsewhere.
  RungCosts probe_costs;
  std::vector<int> aimed_probes;
  std::vector<int> bisected_probes;
  for (auto* part : {&forward, &joint}) {
    for (const Forward& f : *part) {
      const allele::internal::Level level(1.0 - f.confidence, f.loci);
      int count = 0;
      auto last = Clock::now();
      (void)allele::internal::search_sample_size(
          f.alpha, f.k, level, f.limit,
          [&](double, const allele::internal::ProbeDecision& decision) {
            probe_costs.add(decision.rung, since(last), decision.bits);
            ++count;
            last = Clock::now();
          });
      const double e = 1.0 - f.confidence;
      const bool aimed = allele::internal::bound_never_increases(f.alpha, f.k) && e > 0.0 && e < 1.0;
      (aimed ? aimed_probes : bisected_probes).push_back(count);
    }
  }
  probe_costs.print("probes of the forward entries");
  RungCosts value_costs;
  for (const Point& p : single) value_costs.add(p.rung, p.microseconds, p.bits);
  value_costs.print("reverse points");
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
    if (p.loci != 1.0 || !(p.value.confidence > 0.0 && p.value.confidence < std::exp(-5.0)) ||
        p.k < 3) {
      continue;
    }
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
  for (auto* part : {&forward, &joint}) {
    for (const Forward& f : *part) {
      if (!consistent(f)) {
        std::printf("WRONG: %s\n", describe(f).c_str());
        ++failures;
      }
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
    if (!(std::fabs(sum - 1.0) <= 0x1p-52) || p.value.miss_probability < 0.0 ||
        p.value.confidence < 0.0) {
      std::printf("WRONG point alpha %.17g, %d alleles, N %.0f, %.0f loci\n", p.alpha, p.k, p.n,
                  p.loci);
      ++failures;
    }
  }
  std::printf("checks: %d failures\n", failures);
  return failures == 0 ? 0 : 1;
}
