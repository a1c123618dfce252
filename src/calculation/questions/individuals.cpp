// Both questions for individuals under a mating system (docs/design.md,
// "Individuals"): random mating and F = 0 or 1 are gene copies counted
// x n or n at a time; an F strictly between 0 and 1 is bracketed by those
// two and settled, where they do not, by the mixture's own sum.
#include <cmath>
#include <numbers>
#include <optional>
#include <type_traits>
#include <utility>

#include "calculation/engines/mixture_sum.h"
#include "calculation/engines/saddle_point.h"
#include "calculation/ladder/ladder.h"
#include "calculation/ladder/regions.h"
#include "calculation/questions/search.h"
#include "calculation/sample_size.h"

namespace allele {

namespace {

using internal::Enclosure;
using internal::Inbreeding;
using internal::Level;

// How n individuals are read: gene copies, `per` of them each, or the
// mixture for an F strictly between 0 and 1.
struct Reading {
  double per;
  std::optional<Inbreeding> mixture;
};

Reading reading_of(const MatingSystem& mating, double alpha, std::int32_t allele_count) {
  if (mating.ploidy != 2) return {static_cast<double>(mating.ploidy), std::nullopt};
  const double f = mating.from_selfing ? mating.selfing : mating.inbreeding;
  if (f == 0.0) return {2.0, std::nullopt};
  if (f == 1.0) return {1.0, std::nullopt};
  if (!internal::bound_never_increases(alpha, allele_count)) return {2.0, std::nullopt};
  return {2.0, Inbreeding{f, mating.from_selfing}};
}

// The precision the mixture's sum needs to resolve 2^log2_resolution: its
// largest term's bits, the growth of the bounds' width through the n-th
// powers and the roundings of its terms, a multiple of 64.
mpfr_prec_t mixture_precision(const internal::MixtureEstimate& estimate, double n,
                              double log2_resolution) {
  const double bits = estimate.log2_max_term + std::log2(n + 1.0) +
                      std::log2(estimate.terms + 1.0) + 16.0 - log2_resolution;
  return static_cast<mpfr_prec_t>(64.0 * std::ceil(std::max(bits, 64.0) / 64.0));
}

// Encloses S_F(n) at rising resolution until settle(enclosure, bits of its
// grid) gives a value; throws UndecidedError where none up to the last
// precision does.
template <typename Settle>
auto settle_mixture(double alpha, std::int32_t allele_count, double n, const Inbreeding& f,
                    double log2_resolution, double error_level, double loci, Settle settle)
    -> std::decay_t<decltype(settle(std::declval<Enclosure&>(), 0.0).value())> {
  const std::int64_t m = static_cast<std::int64_t>(allele_count) - 1;
  const double value = f.from_selfing ? f.value / (2.0 - f.value) : f.value;
  const internal::MixtureEstimate estimate = internal::estimate_mixture(alpha, m, n, value);
  const double grid = internal::mixture_grid_bits(alpha, n, f);
  // A first miss is most often a resolution a few dozen bits short: 64
  // more; after that, as many more as the precision had.
  for (bool first = true;; first = false) {
    const mpfr_prec_t p = mixture_precision(estimate, n, log2_resolution);
    if (p > 2 * internal::kMaxPrecisionBits) {
      throw UndecidedError(alpha, allele_count, n, error_level, loci);
    }
    Enclosure s(p);
    internal::enclose_mixture(alpha, m, static_cast<unsigned long>(n), f, p, log2_resolution,
                              s);
    if (auto settled = settle(s, grid)) return *settled;
    log2_resolution -= first ? 64.0 : static_cast<double>(p);
  }
}

// log2 of the resolution a comparison with t starts at: 24 bits below it.
double probe_resolution(const Level& level) {
  const double t = level.approximately();
  return (t > 0.0 ? std::log2(t) : -1100.0) - 24.0;
}

// S_F(n) > t for n >= 1 in the mixture's region, where S(2n) <= t < S(n).
bool mixture_above(double alpha, std::int32_t allele_count, double n, const Inbreeding& f,
                   const Level& level) {
  return settle_mixture(alpha, allele_count, n, f, probe_resolution(level), level.error_level(),
                        level.loci(),
                        [&](Enclosure& s, double grid) -> std::optional<bool> {
                          const internal::Verdict verdict =
                              internal::decide_enclosure_on_grid(s, level, grid);
                          if (verdict == internal::Verdict::Unknown) return std::nullopt;
                          return verdict == internal::Verdict::Above;
                        });
}

// The bound for n individuals above the level, bracketed first: D lies
// between n and 2n and S never increases, so S(2n) <= S_F(n) <= S(n).
bool individuals_above(double alpha, std::int32_t allele_count, double n, const Reading& reading,
                       const Level& level) {
  if (!reading.mixture || n == 0.0) {
    return internal::loss_bound_exceeds(alpha, allele_count, reading.per * n, level);
  }
  if (internal::loss_bound_exceeds(alpha, allele_count, 2.0 * n, level)) return true;
  if (!internal::loss_bound_exceeds(alpha, allele_count, n, level)) return false;
  return mixture_above(alpha, allele_count, n, *reading.mixture, level);
}

// The estimate's joint miss probability over `loci`, NaN where it has none.
double estimated_miss(double alpha, std::int32_t allele_count, double n, double f,
                      double loci) {
  const double s =
      internal::estimate_mixture(alpha, static_cast<std::int64_t>(allele_count) - 1, n, f).s;
  return -std::expm1(loci * std::log1p(-std::min(s, 1.0)));
}

}  // namespace

double inbreeding_coefficient(const MatingSystem& mating) {
  if (mating.ploidy != 2) return 0.0;
  if (!mating.from_selfing) return mating.inbreeding;
  return mating.selfing / (2.0 - mating.selfing);  // two roundings; nearest up to one ulp
}

bool individuals_bound_not_above(double alpha, double error_level, std::int32_t allele_count,
                                 const MatingSystem& mating, double n, double loci) {
  return !individuals_above(alpha, allele_count, n, reading_of(mating, alpha, allele_count),
                            Level(error_level, loci));
}

double minimal_individuals(double alpha, double error_level, std::int32_t allele_count,
                           const MatingSystem& mating, double limit, double loci) {
  const Reading reading = reading_of(mating, alpha, allele_count);
  const Level level(error_level, loci);
  const auto ignore = [](double, const internal::ProbeDecision&) {};
  if (!reading.mixture) {
    // S(x n) <= t exactly where x n reaches the copies' answer N.
    const double copies =
        internal::search_sample_size(alpha, allele_count, level, reading.per * limit, ignore);
    return std::ceil(copies / reading.per);
  }
  if (!(error_level > 0.0 && error_level < 1.0)) {
    return internal::bisect_sample_size(
        limit, [&](double n) { return individuals_above(alpha, allele_count, n, reading, level); },
        [](double) {});
  }
  // The bracket: below ceil(N2 / 2), S(2n) > t; from N1 on, S(n) <= t (or
  // N1 is the limit).
  const double lowest =
      std::ceil(internal::search_sample_size(alpha, allele_count, level, 2.0 * limit, ignore) /
                2.0);
  double hi = internal::search_sample_size(alpha, allele_count, level, limit, ignore);
  double lo = lowest - 1.0;  // above, or -1
  if (hi <= lowest) return hi;
  const Inbreeding& f = *reading.mixture;
  const auto above = [&](double n) {
    return n == 0.0 ? internal::loss_bound_exceeds(alpha, allele_count, 0.0, level)
                    : mixture_above(alpha, allele_count, n, f, level);
  };
  // Aim by the estimate: the first n of the bracket it puts at or below e,
  // then confirm it and the one before exactly.
  const double value = f.from_selfing ? f.value / (2.0 - f.value) : f.value;
  double aim_lo = lo, aim_hi = hi;
  bool estimated = true;
  while (aim_hi - aim_lo > 1.0 && estimated) {
    const double mid = std::floor(aim_lo + (aim_hi - aim_lo) / 2.0);
    const double miss = estimated_miss(alpha, allele_count, mid, value, loci);
    estimated = !std::isnan(miss);
    (miss > error_level ? aim_lo : aim_hi) = mid;
  }
  if (estimated) {
    if (aim_hi < hi && above(aim_hi)) {
      lo = aim_hi;
    } else {
      hi = aim_hi;
      if (hi - 1.0 == lo || above(hi - 1.0)) return hi;
      hi -= 1.0;
    }
  }
  while (hi - lo > 1.0) {
    const double mid = std::floor(lo + (hi - lo) / 2.0);
    (above(mid) ? lo : hi) = mid;
  }
  return hi;
}

LossBoundValue individuals_loss_value(double alpha, std::int32_t allele_count,
                                      const MatingSystem& mating, double n, double loci) {
  const Reading reading = reading_of(mating, alpha, allele_count);
  if (!reading.mixture || n == 0.0) {
    return internal::value_at(alpha, allele_count, reading.per * n, loci).value;
  }
  // Rounding never decreases: where the values at n and 2n gene copies,
  // which bracket these, round alike, so do these.
  const LossBoundValue fewest = internal::value_at(alpha, allele_count, n, loci).value;
  const LossBoundValue most = internal::value_at(alpha, allele_count, 2.0 * n, loci).value;
  if (fewest.miss_probability == most.miss_probability &&
      fewest.confidence == most.confidence) {
    return fewest;
  }
  const Inbreeding& f = *reading.mixture;
  const double value = f.from_selfing ? f.value / (2.0 - f.value) : f.value;
  const double s =
      internal::estimate_mixture(alpha, static_cast<std::int64_t>(allele_count) - 1, n, value).s;
  // Enough to round the smaller of S and (1 - S) / L, 72 bits below it.
  // Where the doubles cannot tell S, 1 - S is small: the saddle point's
  // log(1 - S(D)) near D = 2n, as a line of slope c in D, makes the mean
  // of (1 - S(2n - B)) about (1 - S(2n)) (1 - F + F e^-c)^n, to a few dozen
  // bits, which 32 more cover.
  double log2_scale = std::log2(std::max(std::min(s, (1.0 - s) / loci), 0x1p-1074));
  if (std::isnan(s)) {
    const double m = static_cast<double>(allele_count) - 1.0;
    const double at = internal::saddle_log_all_seen(alpha, m, 2.0 * n);
    const double slope = at - internal::saddle_log_all_seen(alpha, m, 2.0 * n - 1.0);
    const double log_rest = at + n * std::log1p(value * std::expm1(-slope));
    log2_scale = std::isfinite(log_rest)
                     ? std::max(std::min(log_rest / std::numbers::ln2 - std::log2(loci), 0.0),
                                -1074.0) -
                           32.0
                     : -200.0;
  }
  const double resolution = log2_scale - 72.0;
  return settle_mixture(alpha, allele_count, n, f, resolution, std::nan(""), loci,
                        [&](Enclosure& enclosure, double grid) {
                          return internal::round_enclosure_on_grid(enclosure, grid, loci);
                        });
}

}  // namespace allele
