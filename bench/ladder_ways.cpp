// The measurement behind the contour integral's thresholds in
// ladder/rungs.h: the entries that reach the precise rungs, each settled
// both ways, by the contour integral alone and by the precise sums alone
// (the double pass's scan, the wide sum where it serves, then MPFR at
// rising precision, as the ladder runs them without a kept sum), timed
// warm (median of 3), in groups by how small the bounds put 1 - S and by
// the number of alleles.
//
// The probes are those the searches of a seeded random search over the
// forward entries send past the bounds and the double pass (the space of
// bench/random_entries.cpp); the values are random reverse points of the
// same space that reach past the bounds.
//
// Usage: ladder_ways [entries] [points] [seed]
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "calculation/arithmetic/mpfr_values.h"
#include "calculation/engines/contour.h"
#include "calculation/engines/double_sum.h"
#include "calculation/engines/enclosure.h"
#include "calculation/engines/level.h"
#include "calculation/engines/miss_bounds.h"
#include "calculation/engines/mpfr_sum.h"
#include "calculation/engines/wide_sum.h"
#include "calculation/ladder/ladder.h"
#include "calculation/questions/search.h"
#include "calculation/sample_size.h"
#include "random_space.h"

namespace {

using namespace allele::internal;
using namespace allele::bench;

// The median of three timings of call(), which gives whether it settled.
template <typename Call>
std::pair<double, bool> timed(Call call) {
  std::vector<double> times;
  bool settled = false;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    settled = call();
    times.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return {times[1], settled};
}

struct Entry {
  double alpha;
  std::int32_t k;
  double n;
  double e;     // the error level of a probe; NaN for a value
  double loci;
};

// The contour integral's way: its enclosure, settled.
bool by_contour(const Entry& x) {
  const WideExponents wide;
  const std::int64_t m = x.k - 1;
  AllSeenEnclosure all_seen;
  if (!enclose_all_seen(x.alpha, m, x.n, all_seen) || mpfr_sgn(all_seen.high.get()) <= 0) {
    return false;
  }
  std::optional<Enclosure> s;
  enclose_miss(all_seen, s);
  if (std::isnan(x.e)) return round_enclosure(*s, x.alpha, x.n, x.loci).has_value();
  return decide_enclosure(*s, Level(x.e, x.loci), x.alpha, x.n) != Verdict::Unknown;
}

// The precise sums' way, without a kept sum: resolutions as the ladder
// sets them (16 bits beyond the level for a probe, 72 beyond the value).
bool by_sums(const Entry& x) {
  const WideExponents wide;
  const std::int64_t m = x.k - 1;
  const auto md = static_cast<double>(m);
  const MissBounds bounds = miss_bounds(x.alpha, md, x.n);
  const bool probe = !std::isnan(x.e);
  const Level level(probe ? x.e : 0.5, x.loci);
  SumScan scan;
  double resolution = 0.0;
  if (probe) {
    const double t = level.approximately();
    const auto hopeless = hopeless_for_doubles(x.alpha, md, x.n, bounds.expected_misses, t);
    scan = hopeless ? *hopeless : double_sum(x.alpha, m, x.n, t);
    resolution = std::log2(std::min(t, 1.0 - t)) - 16.0;
    if (scan.estimate) resolution = std::min(resolution, std::log2(scan.estimate->error) - 8.0);
  } else {
    scan = double_sum(x.alpha, m, x.n, 0.0);
    double log_s = bounds.log_upper, log_rest = bounds.log_rest_upper;
    if (scan.estimate) {
      const double value = scan.estimate->value, error = scan.estimate->error + 0x1p-53;
      if (value > 2.0 * error) log_s = std::log(value);
      if (1.0 - value > 2.0 * error) log_rest = std::log(1.0 - value);
    }
    resolution = std::max(std::min(log_s, log_rest), -745.2) * std::numbers::log2e - 72.0;
    if (x.loci != 1.0) {
      const double log_m = std::log(-std::expm1(x.loci * log_rest));
      resolution = std::max(std::min(log_m, log_rest), -745.2) * std::numbers::log2e -
                   std::log2(x.loci) - 72.0;
    }
  }
  const auto settle = [&](Enclosure& s) {
    return probe ? decide_enclosure(s, level, x.alpha, x.n) != Verdict::Unknown
                 : round_enclosure(s, x.alpha, x.n, x.loci).has_value();
  };
  const double log2_max = scan.log_max_term * std::numbers::log2e;
  if (wide_serves(x.alpha, log2_max, resolution, x.n, scan.terms)) {
    WideSum sum(x.alpha, m, static_cast<unsigned long>(x.n), 0.0);
    sum.reserve(scan.terms);
    Enclosure s(192);
    if (sum.enclose(static_cast<unsigned long>(x.n), resolution, s) && settle(s)) return true;
  }
  return with_rising_precision(precision_for(log2_max, resolution, scan.terms), resolution,
                               [&](mpfr_prec_t p, double r) -> std::optional<bool> {
                                 MpfrSum sum(x.alpha, m, static_cast<unsigned long>(x.n), p, r);
                                 Enclosure s(p);
                                 sum.enclose(s);
                                 if (settle(s)) return true;
                                 return std::nullopt;
                               })
      .value_or(false);
}

// Groups: N = k, else by -log(1 - S)'s upper bound from the bounds.
std::string group_of(const Entry& x) {
  const std::string alleles = x.k - 1 >= kContourManyAlleles ? "1,000 alleles or more"
                                                              : "fewer than 1,000 alleles";
  if (x.n == x.k) return alleles + ", N = k";
  const double rest = -miss_bounds(x.alpha, x.k - 1.0, x.n).log_rest_upper;
  const double edges[] = {4, 8, 16, 24, 32, 48, 64, 128};
  std::string range = "128 or more";
  double from = 0;
  for (const double edge : edges) {
    if (rest < edge) {
      char text[40];
      std::snprintf(text, sizeof text, "%3.0f to %3.0f", from, edge);
      range = text;
      break;
    }
    from = edge;
  }
  return alleles + ", -log(1 - S) >= " + range;
}

void measure(const char* title, const std::vector<Entry>& entries) {
  struct Times {
    std::vector<double> contour, sums;
    int contour_refused = 0, sums_refused = 0;
  };
  std::map<std::string, Times> groups;
  for (const Entry& x : entries) {
    Times& g = groups[group_of(x)];
    const auto [contour, contour_ok] = timed([&] { return by_contour(x); });
    const auto [sums, sums_ok] = timed([&] { return by_sums(x); });
    g.contour.push_back(contour);
    g.sums.push_back(sums);
    if (!contour_ok) ++g.contour_refused;
    if (!sums_ok) ++g.sums_refused;
  }
  std::printf("%s (%zu), median time of each way, us:\n", title, entries.size());
  std::printf("  %-58s %6s %10s %10s %s\n", "group", "count", "contour", "sums", "(unsettled)");
  for (auto& [name, g] : groups) {
    std::sort(g.contour.begin(), g.contour.end());
    std::sort(g.sums.begin(), g.sums.end());
    std::printf("  %-58s %6zu %10.1f %10.1f (%d, %d)\n", name.c_str(), g.contour.size(),
                g.contour[g.contour.size() / 2], g.sums[g.sums.size() / 2], g.contour_refused,
                g.sums_refused);
  }
}

}  // namespace

int main(int argc, char** argv) {
  const int entries = argc > 1 ? std::atoi(argv[1]) : 20000;
  const int points = argc > 2 ? std::atoi(argv[2]) : 20000;
  const auto seed = argc > 3 ? std::strtoull(argv[3], nullptr, 10) : 20261216ULL;
  std::mt19937_64 random(seed);
  (void)allele::loss_bound_value(0.001, 1000, 1000);  // the tables, built once

  // Probes past the bounds and the double pass, from the searches.
  std::vector<Entry> probes;
  for (int i = 0; i < entries; ++i) {
    const bool chosen = i % 3 == 2;
    Entry x{};
    if (chosen) {
      x.alpha = log_uniform(random, 5e-324, 0.5);
      const double most = std::min(2147483647.0, std::trunc(1.0 / x.alpha));
      x.k = static_cast<std::int32_t>(whole_log_uniform(random, 2.0, most));
      x.loci = whole_log_uniform(random, 1.0, 1e9);
    } else {
      const bool uniform = i % 3 == 0;
      x.alpha = log_uniform(random, uniform ? 1.0 / 2147483647.0 : 5e-324, 0.6);
      x.k = allele::allele_count(x.alpha, uniform ? allele::MarkerModel::Uniform
                                                  : allele::MarkerModel::Biallelic);
      x.loci = 1.0;
    }
    x.e = 1.0 - random_confidence(random, i);
    const double limit = whole_log_uniform(random, 1.0, 1e9);
    (void)search_sample_size(x.alpha, x.k, Level(x.e, x.loci), limit,
                             [&](double n, const ProbeDecision& decision) {
                               if (decision.rung >= Rung::Contour || decision.rung == Rung::KeptSum) {
                                 probes.push_back({x.alpha, x.k, n, x.e, x.loci});
                               }
                             });
  }
  measure("probes past the bounds and the double pass", probes);

  // Values past the bounds.
  std::vector<Entry> values;
  for (int i = 0; i < points; ++i) {
    Entry x{};
    x.alpha = log_uniform(random, 1.0 / 2147483647.0, 0.6);
    const double most = std::min(2147483647.0, std::trunc(1.0 / x.alpha));
    x.k = i % 2 == 0 ? allele::allele_count(x.alpha, allele::MarkerModel::Uniform)
                     : static_cast<std::int32_t>(whole_log_uniform(random, 2.0, most));
    const double m = std::max(1.0, x.k - 1.0);
    x.n = std::clamp(std::round(std::log(log_uniform(random, 1e-3, 800.0) / m) /
                                std::log1p(-x.alpha)),
                     static_cast<double>(x.k), 1e9);
    x.e = std::numeric_limits<double>::quiet_NaN();
    x.loci = i % 5 == 4 ? whole_log_uniform(random, 1.0, 1e9) : 1.0;
    const auto outcome = value_at(x.alpha, x.k, x.n, x.loci);
    if (outcome.rung >= Rung::Contour) values.push_back(x);
  }
  measure("values past the bounds", values);

  // The contour integral's enclosures, wherever it applies and the bounds
  // leave the value to a precise rung: how wide they are over their value
  // (a value within that of a rounding boundary falls back to the sums),
  // and how often it is refused.
  std::vector<double> widths;
  int refused = 0;
  double widest = 0.0;
  std::string widest_at;
  for (int i = 0; i < points; ++i) {
    const double alpha = log_uniform(random, 1.0 / 2147483647.0, 0.6);
    const double most = std::min(2147483647.0, std::trunc(1.0 / alpha));
    const auto k = static_cast<std::int32_t>(
        i % 2 == 0 ? most : whole_log_uniform(random, 2.0, std::max(2.0, most)));
    if (k < 2) continue;
    const double m = k - 1.0;
    const double n =
        i % 10 == 0
            ? k + std::floor(200.0 * log_uniform(random, 1e-3, 1.0))
            : std::clamp(std::round(std::log(log_uniform(random, 1e-3, 800.0) / m) /
                                    std::log1p(-alpha)),
                         static_cast<double>(k), 1e9);
    if (!contour_applies(alpha, k - 1, n)) continue;
    if (value_at(alpha, k, n, 1.0).rung <= Rung::Bounds) continue;
    const WideExponents wide;
    AllSeenEnclosure c;
    if (!enclose_all_seen(alpha, k - 1, n, c)) {
      ++refused;
      continue;
    }
    Mpfr width(64);
    mpfr_sub(width, c.high.get(), c.low.get(), MPFR_RNDU);
    mpfr_div(width, width.get(), c.low.get(), MPFR_RNDU);
    const double w = std::log2(mpfr_get_d(width.get(), MPFR_RNDU));
    widths.push_back(w);
    if (w > widest || widest_at.empty()) {
      widest = w;
      char text[120];
      std::snprintf(text, sizeof text, "alpha %.17g, %d alleles, N %.0f", alpha, k, n);
      widest_at = text;
    }
  }
  std::sort(widths.begin(), widths.end());
  if (!widths.empty()) {
    std::printf("contour enclosures (%zu, %d refused): width over value 2^%.1f at the median, "
                "2^%.1f at the 99th percentile, 2^%.1f at the widest (%s)\n",
                widths.size(), refused, widths[widths.size() / 2],
                widths[static_cast<std::size_t>(0.99 * (widths.size() - 1))], widths.back(),
                widest_at.c_str());
  }
  return 0;
}
