// Both questions for individuals under a mating system (docs/design.md,
// "Individuals"): random mating and F = 0 or 1 are gene copies counted
// x n or n at a time; an F strictly between 0 and 1 is bracketed by those
// two and settled, where they do not, by the mixture's own sum.
#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <type_traits>
#include <utility>

#include "calculation/arithmetic/mpfr_values.h"
#include "calculation/engines/mixture_sum.h"
#include "calculation/ladder/ladder.h"
#include "calculation/ladder/regions.h"
#include "calculation/questions/search.h"
#include "calculation/sample_size.h"

namespace allele {

namespace {

using internal::Enclosure;
using internal::Inbreeding;
using internal::Level;

// A reverse value tries the brackets first where the joint confidence is
// estimated below e^-600, not far above the smallest subnormal (e^-745).
constexpr double kBracketBelowLogRest = -600.0;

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

// F as a double, within two units in its last place of the exact value.
double inbreeding_value(const Inbreeding& f) {
  return f.from_selfing ? f.value / (2.0 - f.value) : f.value;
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
// precision does. A joint value over several loci is rounded at the
// enclosure's own precision, so its enclosures hold every bit down to the
// resolution (`whole`).
template <typename Settle>
auto settle_mixture(double alpha, std::int32_t allele_count, double n, const Inbreeding& f,
                    double log2_resolution, double error_level, double loci, bool whole,
                    Settle settle)
    -> std::decay_t<decltype(settle(std::declval<Enclosure&>(), 0.0).value())> {
  const auto least = [&](double resolution) {
    return whole ? static_cast<mpfr_prec_t>(64.0 * std::ceil((64.0 - resolution) / 64.0)) : 64;
  };
  const std::int64_t m = static_cast<std::int64_t>(allele_count) - 1;
  const double value = inbreeding_value(f);
  const internal::MixtureEstimate estimate = internal::estimate_mixture(alpha, m, n, value);
  const double grid = internal::mixture_grid_bits(alpha, n, f);
  // The double-double sum first, where its bounds can resolve that much:
  // its error is about 2^-101 times 16 n times the largest term.
  if (estimate.log2_max_term + std::log2(16.0 * n + 64.0) - 96.0 <= log2_resolution) {
    Enclosure s(least(log2_resolution));
    if (internal::enclose_mixture_fast(alpha, m, static_cast<unsigned long>(n), f,
                                       log2_resolution, s)) {
      if (auto settled = settle(s, grid)) return *settled;
    }
  }
  // A first miss is most often a resolution a few dozen bits short: 64
  // more; after that, as many more as the precision had.
  for (bool first = true;; first = false) {
    const mpfr_prec_t p =
        std::max(mixture_precision(estimate, n, log2_resolution), least(log2_resolution));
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

// log2 of the resolution a comparison with t starts at: 12 bits below t,
// or below 1 - t = (1 - e)^(1 / L) where that is smaller (near the
// crossing the bound moves by a few per cent a size; a finer one follows
// where that does not settle it).
double probe_resolution(const Level& level) {
  const double t = level.approximately();
  const double rest = std::exp(std::log1p(-level.error_level()) / level.loci());
  const double scale = std::min(t, rest);
  return (scale > 0x1p-1000 ? std::log2(scale) : -1000.0) - 12.0;
}

// S_F(n) > t for n >= 1 in the mixture's region, where S(2n) <= t < S(n).
// With `value`, also the middle of the enclosure that settled it: S_F(n)
// to aim by, never to decide.
bool mixture_above(double alpha, std::int32_t allele_count, double n, const Inbreeding& f,
                   const Level& level, double* value = nullptr) {
  return settle_mixture(alpha, allele_count, n, f, probe_resolution(level), level.error_level(),
                        level.loci(), false,
                        [&](Enclosure& s, double grid) -> std::optional<bool> {
                          const internal::Verdict verdict =
                              internal::decide_enclosure_on_grid(s, level, grid);
                          if (verdict == internal::Verdict::Unknown) return std::nullopt;
                          if (value != nullptr) {
                            *value = (mpfr_get_d(s.low.get(), MPFR_RNDN) +
                                      mpfr_get_d(s.high.get(), MPFR_RNDN)) /
                                     2.0;
                          }
                          return verdict == internal::Verdict::Above;
                        });
}

// log Pr(B <= a) for B ~ Binomial(n, F), a < nF, or log Pr(B >= a), a > nF,
// at most: -n KL(a / n || F) (Chernoff), made a millionth larger than its
// evaluation in doubles so that their roundings and F's never matter.
double log_binomial_tail(double n, double f, double a) {
  const double q = a / n;
  const auto part = [](double x, double y) { return x == 0.0 ? 0.0 : x * std::log(x / y); };
  const double divergence = part(q, f) + part(1.0 - q, 1.0 - f);
  return -n * divergence * (1.0 - 1e-6) + 1e-6;
}

// log P(D), P(D) = 1 - min(S(D), 1) the chance that D gene copies show
// every allele at one locus, in [low, high]: from its nearest double, and
// from above also by the product of the alleles' chances to be seen,
//   P(D) <= (1 - (1 - alpha)^D)^(k - 1) (1 - ((k - 1) alpha)^D),
// since the alleles' counts are negatively associated (a bound that stays
// meaningful where the double rounds to 0). A millionth of slack covers
// the roundings of the logs.
struct LogRest {
  double low, high;
};
LogRest log_rest_at(double alpha, std::int32_t allele_count, double copies) {
  const double c = internal::value_at(alpha, allele_count, copies, 1.0).value.confidence;
  const double m = static_cast<double>(allele_count) - 1.0;
  const double product = m * std::log1p(-std::exp(copies * std::log1p(-alpha))) +
                         std::log1p(-std::exp(copies * std::log(m * alpha)));
  const double slack = 1e-6 * std::fabs(product) + 1e-12;
  // Nearest rounding: within half a unit in the last place, 2^-1075 among
  // the subnormals.
  const double high = c == 0.0 ? -1075.0 * std::numbers::ln2
                              : std::log(std::max(c * (1.0 + 0x1p-52), c + 0x1p-1074));
  const double low = c < 0x1p-1021 ? -std::numeric_limits<double>::infinity()
                                   : std::log(c * (1.0 - 0x1p-52));
  return {low, std::min(high, product + slack)};
}

// log P_F(n), P_F = 1 - S_F(n) the mean of P(2n - B), between two
// quantiles of B (docs/design.md, "Individuals"): P never decreases with
// D, so with b1 at most the mean and b2 at least it,
//   P_F <= P(2n - b1) + Pr(B < b1) P(2n),  P_F >= Pr(B <= b2) P(2n - b2).
// b1 is the largest whose tail is at most 2^-tail_bits, b2 the smallest
// above the mean whose tail beyond is at most 2^-20.
LogRest mixture_log_rest(double alpha, std::int32_t allele_count, double n, double f,
                         double tail_bits) {
  const double mean = n * f;
  const double limit = -tail_bits * std::numbers::ln2;
  // Largest a <= mean with log Pr(B <= a) <= limit; b1 = a + 1.
  double b1 = 0.0;
  if (log_binomial_tail(n, f, 0.0) <= limit) {
    double lo = 0.0, hi = std::floor(mean);
    if (log_binomial_tail(n, f, hi) <= limit) lo = hi;
    while (hi - lo > 1.0) {
      const double mid = std::floor(lo + (hi - lo) / 2.0);
      (log_binomial_tail(n, f, mid) <= limit ? lo : hi) = mid;
    }
    b1 = lo + 1.0;
  }
  // Smallest b2 >= mean with log Pr(B >= b2 + 1) <= -20 ln 2.
  const double near_limit = -20.0 * std::numbers::ln2;
  double b2 = n;
  double lo = std::ceil(mean), hi = n;
  if (lo < n && log_binomial_tail(n, f, lo + 1.0) <= near_limit) {
    b2 = lo;
  } else {
    while (hi - lo > 1.0) {
      const double mid = std::floor(lo + (hi - lo) / 2.0);
      (log_binomial_tail(n, f, mid + 1.0) <= near_limit ? hi : lo) = mid;
    }
    b2 = hi;
  }
  const LogRest most = log_rest_at(alpha, allele_count, 2.0 * n);
  const LogRest high = log_rest_at(alpha, allele_count, 2.0 * n - b1);
  const LogRest low = b2 == b1 ? high : log_rest_at(alpha, allele_count, 2.0 * n - b2);
  const double tail = b1 == 0.0 ? -std::numeric_limits<double>::infinity() : most.high + limit;
  const double sum = std::max(high.high, tail) + std::log1p(std::exp(-std::fabs(high.high - tail)));
  return {low.low + (b2 == n ? 0.0 : std::log1p(-0x1p-20)) - 1e-12, sum + 1e-12};
}

// Where the joint confidence (1 - S_F)^L is small, S_F > t is
// P_F < c = (1 - e)^(1 / L): settled by the quantile bounds where they lie
// clearly on one side of c (a millionth of log c between).
std::optional<bool> rest_decides(double alpha, std::int32_t allele_count, double n, double f,
                                 const Level& level) {
  const double log_c = std::log1p(-level.error_level()) / level.loci();
  if (!(log_c < std::log(0.5))) return std::nullopt;
  const double margin = 1e-6 * -log_c + 1e-9;
  const double tail_bits = std::max(64.0, 8.0 - log_c / std::numbers::ln2);
  const LogRest rest = mixture_log_rest(alpha, allele_count, n, f, tail_bits);
  if (rest.high < log_c - margin) return true;
  if (rest.low > log_c + margin) return false;
  return std::nullopt;
}

// The bound for n individuals above the level, bracketed first: D lies
// between n and 2n and S never increases, so S(2n) <= S_F(n) <= S(n); then
// by quantiles of the copies (mixture_rest); then by the mixture's sum.
bool individuals_above(double alpha, std::int32_t allele_count, double n, const Reading& reading,
                       const Level& level, bool bracketed = false, double* value = nullptr) {
  if (!reading.mixture || n == 0.0) {
    return internal::loss_bound_exceeds(alpha, allele_count, reading.per * n, level);
  }
  if (!bracketed) {
    if (internal::loss_bound_exceeds(alpha, allele_count, 2.0 * n, level)) return true;
    if (!internal::loss_bound_exceeds(alpha, allele_count, n, level)) return false;
  }
  const Inbreeding& f = *reading.mixture;
  if (const auto above = rest_decides(alpha, allele_count, n, inbreeding_value(f), level)) {
    return *above;
  }
  return mixture_above(alpha, allele_count, n, f, level, value);
}

// log(1 - S_F(n)), roughly, where 1 - S is small: an allele of frequency
// p goes unseen by n individuals with probability g(1 - p)^n, and the
// alleles' chances to be seen, nearly independent where few are missed,
// multiply: m log(1 - g(1 - alpha)^n) + log(1 - g(m alpha)^n), with
// g(y) = y (F + (1 - F) y). NaN where that is not finite.
double estimated_log_rest(double alpha, std::int32_t allele_count, double n, double f) {
  const double m = static_cast<double>(allele_count) - 1.0;
  const auto unseen = [&](double y) {
    return std::exp(n * (std::log(y) + std::log(f + (1.0 - f) * y)));
  };
  const double log_rest = m * std::log1p(-unseen(1.0 - alpha)) + std::log1p(-unseen(m * alpha));
  return std::isfinite(log_rest) ? log_rest : std::nan("");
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
  // s / (2 - s) rounded once: 2 - s exactly (the bits of any two doubles'
  // difference), then the quotient to 53 bits, to nearest.
  internal::Mpfr selfing(64), denominator(internal::kExactDoubleBits), f(53);
  mpfr_set_d(selfing, mating.selfing, MPFR_RNDN);
  mpfr_ui_sub(denominator, 2, selfing.get(), MPFR_RNDN);
  mpfr_div(f, selfing.get(), denominator.get(), MPFR_RNDN);
  return mpfr_get_d(f.get(), MPFR_RNDN);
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
  double settled = std::nan("");  // S_F at the last probe the sums settled
  const auto above = [&](double n) {
    settled = std::nan("");
    return individuals_above(alpha, allele_count, n, reading, level, true, &settled);
  };
  // Aim by the estimate: the first n of the bracket it puts at or below e,
  // then confirm it and the one before exactly. Where the joint confidence
  // asked is small, the doubles cannot tell S from 1 there, and the aim
  // follows an estimate of log(1 - S_F) instead. A probe the sums settle
  // tells how far the estimate is off there: the aim is taken again with
  // that offset, twice at most.
  const double value = inbreeding_value(f);
  const double log_confidence = std::log1p(-error_level) / loci;
  const bool by_rest = log_confidence < std::log(0.5);
  // The estimate on the scale it is compared on: log(1 - S_F), or the
  // joint miss probability's log.
  const auto estimate = [&](double n) {
    return by_rest ? estimated_log_rest(alpha, allele_count, n, value)
                   : std::log(estimated_miss(alpha, allele_count, n, value, loci));
  };
  const auto exact_scale = [&](double s) {
    return by_rest ? std::log1p(-s) : std::log(-std::expm1(loci * std::log1p(-s)));
  };
  const double target = by_rest ? log_confidence : std::log(error_level);
  double offset = 0.0;
  for (int aim = 0; aim < 3 && hi - lo > 1.0; ++aim) {
    double aim_lo = lo, aim_hi = hi;
    bool estimated = true;
    while (aim_hi - aim_lo > 1.0 && estimated) {
      const double mid = std::floor(aim_lo + (aim_hi - aim_lo) / 2.0);
      const double at = estimate(mid) + offset;
      estimated = !std::isnan(at);
      const bool aim_above = by_rest ? at < target : at > target;
      (aim_above ? aim_lo : aim_hi) = mid;
    }
    if (!estimated) break;
    // The aim, and the size below it, exactly.
    const double probe = aim_hi < hi ? aim_hi : hi - 1.0;
    const bool probe_above = above(probe);
    (probe_above ? lo : hi) = probe;
    if (hi - lo <= 1.0) return hi;
    const double other = probe_above ? probe + 1.0 : probe - 1.0;
    const double offset_before = offset;
    if (!std::isnan(settled)) offset = exact_scale(settled) - estimate(probe);
    if (other > lo && other < hi) {
      (above(other) ? lo : hi) = other;
      if (hi - lo <= 1.0) return hi;
    }
    if (offset == offset_before || !std::isfinite(offset)) break;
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
  // At most 2n copies, fewer than the alleles: certainly a miss.
  if (2.0 * n < static_cast<double>(allele_count)) {
    return internal::value_at(alpha, allele_count, 2.0 * n, loci).value;
  }
  const Inbreeding& f = *reading.mixture;
  const double value = inbreeding_value(f);
  // The brackets below settle only values at the ends of the range: where
  // the joint confidence is about to round to 0 (estimated_log_rest), or
  // the alleles expected unseen among the 2n - nF copies the individuals
  // carry on average are so few that S is tiny. Elsewhere the sums answer
  // at once (docs/performance.md, "Individuals", measures both ways).
  const double m = static_cast<double>(allele_count) - 1.0;
  const double unseen = m * std::exp(n * (2.0 - value) * std::log1p(-alpha));
  const double log_rest = estimated_log_rest(alpha, allele_count, n, value);
  if (!(loci * log_rest > kBracketBelowLogRest && unseen > 1e-290)) {
    // Rounding never decreases: where the values at n and 2n gene copies,
    // which bracket these, round alike, so do these.
    const LossBoundValue fewest = internal::value_at(alpha, allele_count, n, loci).value;
    const LossBoundValue most = internal::value_at(alpha, allele_count, 2.0 * n, loci).value;
    if (fewest.miss_probability == most.miss_probability &&
        fewest.confidence == most.confidence) {
      return fewest;
    }
    // A joint confidence at most half the smallest subnormal rounds to 0,
    // and the miss probability to 1.
    if (fewest.confidence == 0.0) {
      // The tail beyond b1 weighs P(2n) down to 2^-1100.
      const double tail_bits =
          std::clamp(1100.0 + std::log2(most.confidence) / loci, 64.0, 1100.0);
      const LogRest rest = mixture_log_rest(alpha, allele_count, n, value, tail_bits);
      if (loci * rest.high < -1076.0 * std::numbers::ln2) return {1.0, 0.0};
    }
  }
  const double s =
      internal::estimate_mixture(alpha, static_cast<std::int64_t>(allele_count) - 1, n, value).s;
  // Enough to round the smaller of S and (1 - S) / L, 72 bits below it.
  // Where the doubles cannot tell S, 1 - S is small: estimated_log_rest
  // gives it to within a few dozen bits, which 32 more cover.
  double log2_scale = std::log2(std::max(std::min(s, (1.0 - s) / loci), 0x1p-1074));
  if (std::isnan(s)) {
    const double log_rest = estimated_log_rest(alpha, allele_count, n, value);
    log2_scale = std::isfinite(log_rest)
                     ? std::max(std::min(log_rest / std::numbers::ln2 - std::log2(loci), 0.0),
                                -1074.0) -
                           32.0
                     : -200.0;
  }
  const double resolution = log2_scale - 72.0;
  return settle_mixture(alpha, allele_count, n, f, resolution, std::nan(""), loci, loci != 1.0,
                        [&](Enclosure& enclosure, double grid) {
                          return internal::round_enclosure_on_grid(enclosure, grid, loci);
                        });
}

IndividualsCurve::IndividualsCurve(double alpha, std::int32_t allele_count,
                                   const MatingSystem& mating, double loci)
    : alpha_(alpha),
      allele_count_(allele_count),
      mating_(mating),
      loci_(loci),
      copies_per_individual_(0.0),
      copies_(alpha, allele_count, loci) {
  const Reading reading = reading_of(mating, alpha, allele_count);
  if (!reading.mixture) copies_per_individual_ = reading.per;
}

LossBoundValue IndividualsCurve::value(double n) {
  if (copies_per_individual_ > 0.0) return copies_.value(copies_per_individual_ * n);
  return individuals_loss_value(alpha_, allele_count_, mating_, n, loci_);
}

}  // namespace allele
