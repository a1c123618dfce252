// Exact decisions about the loss bound S(N) and its value for the reverse
// question. The double arithmetic of the written formula overflows for
// k > 1030 and cancels catastrophically when the terms of its alternating
// sum are large; nothing here does.
//
// Each probe goes through these steps, each used only when the ones before
// cannot decide:
//  1. closed forms (no terms, S(0), N below k, alpha 0);
//  2. for 0 < alpha and (k - 1) alpha <= 1 (the probabilistic reading),
//     rigorous bounds (union bound above, negative association below);
//  3. the alternating sum in double arithmetic with a running error bound
//     (skipped where its error must be far wider than the margin to decide,
//     as the bounds or, near the crossing, the saddle point show);
//  4. in the probabilistic reading, the precise sum: every term positive,
//     with a running bound on every rounding. First in 128- and 192-bit
//     numbers with truncating operations (wide_number.h), where their
//     roughly n 2^-125 and n 2^-187 relative errors suffice; then in MPFR,
//     each term once correctly rounded, at the precision its size needs for
//     a resolution chosen once (from the largest term and the margin
//     wanted, both measured by step 3); the precision doubles, up to 65536
//     bits, only where that does not decide. Within one search the last
//     precise sum is kept and moved to the next probe's size. Outside the
//     reading (negative alpha with two alleles and an error level above 1,
//     counts allele_count never forms), MPFR interval arithmetic at 256
//     bits and then four times as many, up to 65536.
// Step 4 runs wherever step 3's error bound is wider than the distance to
// the error level: thin margins and exact ties, and probes near the
// crossing at low confidences with many alleles, where 1 - S(N) is small
// and the alternating sum cancels. There the search aims by a saddle-point
// approximation of 1 - S, so that most such searches need two precise
// probes, a size apart.
//
// The reverse question's values come from the bounds where S or 1 - S
// rounds to 0, and otherwise from the precise sum, narrowed until both ends
// of its enclosure of S, and of 1 - S, round to the same double.
#include <gmp.h>
#include <mpfr.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <deque>
#include <functional>
#include <memory>
#include <numbers>
#include <optional>
#include <vector>

#include "calculation/internal.h"
#include "calculation/wide_number.h"

namespace allele {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// Unit roundoff of double arithmetic.
constexpr double kUnit = 0x1p-53;
// Relative error allowed for each result of exp, log and log1p: 32 ulps,
// against the 1 to 2 ulps glibc documents for these on x86-64.
constexpr double kLibm = 64 * kUnit;

// compare(): the error bound's own rounding is far below this fraction of it.
constexpr double kErrorBoundRounding = 0x1p-20;
// compare(): the two roundings of value -/+ error, relative to the value.
constexpr double kComparisonRounding = 4 * kUnit;
// compare(): absolute floor for results in the subnormal range.
constexpr double kSubnormalFloor = 0x1p-1060;

enum class Verdict { Above, NotAbove, Unknown };

// Decides S > e from an estimate with |S - value| <= error, if it can. The
// error is widened enough to cover the rounding of the two comparisons.
Verdict compare(double value, double error, double e) {
  const double widened = error * (1.0 + kErrorBoundRounding) +
                         std::fabs(value) * kComparisonRounding + kSubnormalFloor;
  if (value - widened > e) return Verdict::Above;
  if (value + widened <= e) return Verdict::NotAbove;
  return Verdict::Unknown;
}

// ---------------------------------------------------------------------------
// The probabilistic reading. For 0 < alpha and (k - 1) * alpha <= 1, S(N)
// with N >= 1 is the probability that N draws from k alleles (k - 1 of
// frequency alpha, one of frequency r = 1 - (k - 1) * alpha) miss at least
// one of them. So 0 <= S <= 1, the union bound gives
//   S <= (k - 1) * q + s^N        with q = (1 - alpha)^N, s = (k - 1) * alpha,
// and since the events "allele j is seen" are negatively associated,
//   S >= 1 - (1 - q)^(k - 1) * (1 - s^N) >= 1 - exp(-((k - 1) * q + s^N)).
// These settle every probe far from the error level at the cost of a few
// libm calls.
struct MissBounds {
  double upper;             // S <= upper
  double lower;             // S >= lower
  double expected_misses;   // 1 - S <= exp(-expected_misses)
  double log_upper;         // log S <= log_upper
};

// Relative slack on every exponent and every exp result of the bounds: far
// above the libm errors (2^-47) and the roundings of n * log(...).
constexpr double kBoundSlack = 0x1p-40;
// Absolute slack on 1 - exp(...), which rounds to within 2^-53.
constexpr double kComplementSlack = 0x1p-50;
// Absolute slack on log_upper, a sum of two rounded logs.
constexpr double kLogUpperSlack = 1e-9;

MissBounds miss_bounds(double alpha, double m, double n) {
  // Each exponent carries kBoundSlack relative plus, for log s, the
  // absolute error of rounding (k - 1) * alpha before the log.
  const double log_q = n * std::log1p(-alpha);
  const double log_s = n * std::log(m * alpha);
  const double slack_q = (std::fabs(log_q) + 1.0) * kBoundSlack;
  const double slack_s = (std::fabs(log_s) + 1.0) * kBoundSlack + n * 2 * kUnit;
  constexpr double up = 1.0 + kBoundSlack;
  constexpr double down = 1.0 - kBoundSlack;
  MissBounds bounds{};
  bounds.upper = (m * (std::exp(log_q + slack_q) * up) + std::exp(log_s + slack_s) * up) * up;
  bounds.expected_misses =
      (m * (std::exp(log_q - slack_q) * down) + std::exp(log_s - slack_s) * down) * down;
  bounds.lower = 1.0 - std::exp(-bounds.expected_misses) * up - kComplementSlack;
  bounds.log_upper =
      (std::log(m + 1.0) + std::max(log_q + slack_q, log_s + slack_s)) * down + kLogUpperSlack;
  return bounds;
}

// The alternating sum S = sum_i (-1)^(i+1) (t_i + v_i) with
//   t_i = C(m, i) * (1 - i * alpha)^N,
//   v_i = C(m, i) * i * alpha * (alpha * (m + 1 - i))^(N - 1),   m = k - 1,
// in double arithmetic, each term through its logarithm (so that neither the
// coefficient nor the power leaves the double range), with a running bound
// on every error. Both t_i and v_i are log-concave in i, so once each has
// fallen to at most kFallRatio of its predecessor (under half even after
// the errors), all later ones fall at least as fast, and the tail is at
// most twice the first term left out.
//
// The sum stops once the tail is below kTruncation times the larger of
// `scale` and the first term. Returns the sum and a bound on its error, or
// nothing where a term's error bound is too wide to be worth summing.
struct Estimate {
  double value;
  double error;  // |S - value| <= error
};

// A term at most this fraction of its predecessor, as computed, is below
// half of it exactly (the terms' relative errors are below 1e-3).
constexpr double kFallRatio = 0.4;
// A tail of terms each at most half the one before sums to at most twice
// the first; the extra tenth covers that term's own error.
constexpr double kTailFactor = 2.1;
// Absolute floor on the tail, for terms computed in the subnormal range.
constexpr double kTailFloor = 0x1p-1020;
// The sum stops once its tail is below this fraction of its scale.
constexpr double kTruncation = 0x1p-70;
// A term whose log is known only to this absolute error is not summed: the
// sum could not decide anything the intervals cannot.
constexpr double kMaxLogError = 1e-3;
// From an error d <= kMaxLogError in a log to the relative error of its
// exp: e^d - 1 <= d (1 + d) <= 1.001 d.
constexpr double kLogToRelative = 1.001;
// Rounding of x / (1 - x) in the error of log1p(-x), computed in doubles.
constexpr double kRatioRounding = 1.01;
// Absolute error of a term computed in the subnormal range.
constexpr double kTermFloor = 0x1p-1021;
// Recursive summation of n terms errs by at most (n - 1) u times the sum of
// their magnitudes, to first order; n + 2 and this factor cover the rest.
constexpr double kSummationSlack = 1.01;

// What the double pass learnt besides its estimate: the log of the largest
// term it met and how many terms it took; the high-precision step chooses
// its precision from these.
struct SumScan {
  std::optional<Estimate> estimate;
  double log_max_term = -kInf;
  std::int64_t terms = 0;
};

SumScan double_sum(double alpha, std::int64_t m, double n, double scale) {
  SumScan scan;
  double log_c = 0.0;  // log C(m, i)
  double log_c_error = 0.0;
  double sum = 0.0;
  double magnitude = 0.0;  // sum of |terms| added
  double term_error = 0.0;
  double previous_t = kInf;
  double previous_v = kInf;
  std::int64_t added = 0;
  for (std::int64_t i = 1; i <= m; ++i) {
    const double log_ratio = std::log(static_cast<double>(m - i + 1) / static_cast<double>(i));
    log_c += log_ratio;  // C(m, i) = C(m, i - 1) * (m - i + 1) / i
    log_c_error += kUnit + kLibm * std::fabs(log_ratio) + kUnit * std::fabs(log_c);
    const double x = static_cast<double>(i) * alpha;  // i * alpha, relative error <= u
    if (x >= 1.0) return scan;                        // 1 - i * alpha may be 0: leave it
    const bool x_exact = std::fma(static_cast<double>(i), alpha, -x) == 0.0;
    const double log_base = std::log1p(-x);
    const double log_base_error =
        (x_exact ? 0.0 : kUnit * x / (1.0 - x) * kRatioRounding) + kLibm * std::fabs(log_base);
    const double n_log_base = n * log_base;
    const double log_t = log_c + n_log_base;
    const double log_t_error = log_c_error + n * log_base_error +
                               kUnit * (std::fabs(n_log_base) + std::fabs(log_t));

    const double w = alpha * static_cast<double>(m + 1 - i);
    const double log_w = std::log(w);
    const double log_x = std::log(x);
    const double head = log_c + log_x;
    const double tail_power = (n - 1.0) * log_w;
    const double log_v = head + tail_power;
    const double log_v_error =
        log_c_error + ((x_exact ? 0.0 : kUnit) + kLibm * std::fabs(log_x)) +
        (n - 1.0) * (kUnit + kLibm * std::fabs(log_w)) +
        kUnit * (std::fabs(tail_power) + std::fabs(head) + std::fabs(log_v));

    scan.log_max_term = std::max({scan.log_max_term, log_t, log_v});
    scan.terms = i;
    if (!(log_t_error < kMaxLogError && log_v_error < kMaxLogError)) return scan;
    const double t = std::exp(log_t);
    const double v = std::exp(log_v);
    const double t_relative = log_t_error * kLogToRelative + kLibm;
    const double v_relative = log_v_error * kLogToRelative + kLibm;

    if (i > 1 && t <= kFallRatio * previous_t && v <= kFallRatio * previous_v) {
      const double tail = kTailFactor * (t + v) + kTailFloor;
      if (tail <= kTruncation * scale) {
        term_error += tail;
        break;
      }
    }
    sum += (i % 2 == 1) ? (t + v) : -(t + v);
    magnitude += t + v;
    term_error += t * t_relative + v * v_relative + kTermFloor;
    previous_t = t;
    previous_v = v;
    if (i == 1) scale = std::max(scale, t + v);
    ++added;
  }
  const double sum_error = static_cast<double>(added + 2) * kUnit * kSummationSlack * magnitude;
  scan.estimate = Estimate{sum, term_error + sum_error};
  return scan;
}

// ---------------------------------------------------------------------------
// Interval evaluation in MPFR: every term is enclosed from below and above by
// directed rounding, the coefficients are exact integers, and the bases
// 1 - i * alpha and alpha * (m + 1 - i) are exact, so the enclosure of S is
// rigorous at any precision and shrinks as the precision grows.

// Wide enough to hold the sum or difference of any two doubles exactly, and
// a double times a 32-bit integer.
constexpr mpfr_prec_t kExactPrecision = 2300;

class Mpfr {
 public:
  explicit Mpfr(mpfr_prec_t precision) { mpfr_init2(value_, precision); }
  ~Mpfr() { mpfr_clear(value_); }
  Mpfr(const Mpfr&) = delete;
  Mpfr& operator=(const Mpfr&) = delete;
  operator mpfr_ptr() { return value_; }  // NOLINT: used as an MPFR argument
  mpfr_srcptr get() const { return value_; }

 private:
  mpfr_t value_;
};

class Mpz {
 public:
  Mpz() { mpz_init_set_ui(value_, 1); }
  ~Mpz() { mpz_clear(value_); }
  Mpz(const Mpz&) = delete;
  Mpz& operator=(const Mpz&) = delete;
  operator mpz_ptr() { return value_; }  // NOLINT: used as a GMP argument

 private:
  mpz_t value_;
};

// Widens MPFR's exponent range for the duration of a call, so that powers
// with exponents up to 2^32 neither overflow nor underflow.
class WideExponents {
 public:
  WideExponents() : emin_(mpfr_get_emin()), emax_(mpfr_get_emax()) {
    mpfr_set_emin(mpfr_get_emin_min());
    mpfr_set_emax(mpfr_get_emax_max());
  }
  ~WideExponents() {
    mpfr_set_emin(emin_);
    mpfr_set_emax(emax_);
  }
  WideExponents(const WideExponents&) = delete;
  WideExponents& operator=(const WideExponents&) = delete;

 private:
  mpfr_exp_t emin_;
  mpfr_exp_t emax_;
};

// Encloses S(N) at the given precision, every term; N >= 1. Used outside
// the probabilistic reading, where terms may be negative.
void enclose_sum(double alpha, std::int64_t m, unsigned long n, mpfr_prec_t precision,
                 mpfr_ptr low, mpfr_ptr high) {
  Mpz coefficient;
  Mpfr a(64), x(128), base(kExactPrecision), w(128);
  Mpfr t_low(precision), t_high(precision), v_low(precision), v_high(precision);
  mpfr_set_d(a, alpha, MPFR_RNDN);  // exact
  mpfr_set_zero(low, 1);
  mpfr_set_zero(high, 1);
  const bool negative_alpha = alpha < 0.0;

  for (std::int64_t i = 1; i <= m; ++i) {
    const auto ui = static_cast<unsigned long>(i);
    mpz_mul_ui(coefficient, coefficient, static_cast<unsigned long>(m - i + 1));
    mpz_divexact_ui(coefficient, coefficient, ui);

    // t_i = C * (1 - i * alpha)^N, the base exact.
    mpfr_mul_ui(x, a, ui, MPFR_RNDN);  // exact
    mpfr_ui_sub(base, 1, x, MPFR_RNDN);  // exact
    mpfr_pow_ui(t_low, base, n, MPFR_RNDD);
    mpfr_pow_ui(t_high, base, n, MPFR_RNDU);
    mpfr_mul_z(t_low, t_low, coefficient, MPFR_RNDD);
    mpfr_mul_z(t_high, t_high, coefficient, MPFR_RNDU);

    // v_i = C * (i * alpha) * (alpha * (m + 1 - i))^(N - 1).
    mpfr_mul_ui(w, a, static_cast<unsigned long>(m + 1 - i), MPFR_RNDN);  // exact
    mpfr_pow_ui(v_low, w, n - 1, MPFR_RNDD);
    mpfr_pow_ui(v_high, w, n - 1, MPFR_RNDU);
    if (negative_alpha) mpfr_swap(v_low, v_high);  // i * alpha < 0 flips the order
    mpfr_mul(v_low, v_low, x, MPFR_RNDD);
    mpfr_mul(v_high, v_high, x, MPFR_RNDU);
    mpfr_mul_z(v_low, v_low, coefficient, MPFR_RNDD);
    mpfr_mul_z(v_high, v_high, coefficient, MPFR_RNDU);

    if (i % 2 == 1) {
      mpfr_add(low, low, t_low, MPFR_RNDD);
      mpfr_add(low, low, v_low, MPFR_RNDD);
      mpfr_add(high, high, t_high, MPFR_RNDU);
      mpfr_add(high, high, v_high, MPFR_RNDU);
    } else {
      mpfr_sub(low, low, t_high, MPFR_RNDD);
      mpfr_sub(low, low, v_high, MPFR_RNDD);
      mpfr_sub(high, high, t_low, MPFR_RNDU);
      mpfr_sub(high, high, v_low, MPFR_RNDU);
    }
  }
}

// S(N) is a polynomial in alpha of degree N with integer coefficients, so
// S(N) * 2^(p * N) is an integer when alpha * 2^p is; every double is a
// multiple of 2^-1074. Two such numbers closer than 2^-bits are equal, where
// bits is the larger exponent.
double tie_resolution_bits(double alpha, double n) {
  int exponent = 0;
  (void)std::frexp(alpha, &exponent);
  const double p = std::max(0, 53 - exponent);
  return std::max(1074.0, p * n);
}

// Outside the probabilistic reading: the interval enclosure at 256 bits and
// then four times as many, up to 65536, until it decides or proves a tie.
// An enclosure still holding error_level at 65536 bits is taken as a tie:
// that needs S within about 2^-65000 of a double without equalling it,
// which no entry is known to reach, and it keeps every call within a
// bounded time.
constexpr mpfr_prec_t kFirstPrecision = 256;
constexpr mpfr_prec_t kMaxPrecision = 65536;

Verdict settle_by_intervals(double alpha, std::int64_t m, double n, double e,
                            mpfr_prec_t precision) {
  Mpfr low(precision), high(precision), width(64);
  enclose_sum(alpha, m, static_cast<unsigned long>(n), precision, low, high);
  if (mpfr_cmp_d(low, e) > 0) return Verdict::Above;
  if (mpfr_cmp_d(high, e) <= 0) return Verdict::NotAbove;
  // e lies in [low, high]; if the enclosure is narrower than the spacing of
  // the values S and e can take, S equals e: a tie, which counts as below.
  mpfr_sub(width, high, low, MPFR_RNDU);
  const double bits = tie_resolution_bits(alpha, n);
  if (bits < 4e18 && mpfr_cmp_ui_2exp(width, 1, -static_cast<mpfr_exp_t>(bits)) < 0) {
    return Verdict::NotAbove;
  }
  return Verdict::Unknown;
}

bool exceeds_by_intervals(double alpha, std::int64_t m, double n, double e) {
  const WideExponents wide;
  for (mpfr_prec_t precision = kFirstPrecision; precision <= kMaxPrecision; precision *= 4) {
    const Verdict verdict = settle_by_intervals(alpha, m, n, e, precision);
    if (verdict != Verdict::Unknown) return verdict == Verdict::Above;
  }
  return false;
}

// ---------------------------------------------------------------------------
// The probabilistic reading at a chosen precision. Every term is positive
// there, so one correctly rounded evaluation per term and a running bound
// on the roundings replace the interval's two: the precision is chosen once
// from the size of the largest term and the resolution wanted (the double
// pass measures both), and doubled only where that is not enough.

// Bits that hold 1 - i * alpha exactly for 0 <= i * alpha <= 1: from 2^0
// down to alpha's last bit, 2^(exponent - 53).
mpfr_prec_t exact_base_precision(double alpha) {
  int exponent = 0;
  (void)std::frexp(alpha, &exponent);
  return std::max<mpfr_prec_t>(64, 56 - exponent);
}

// A term falling to at most this fraction of its predecessor, as computed,
// falls below half of it exactly: each is within 2^-40 relative.
constexpr double kPreciseFallRatio = 0.4;
// The tail after such a term is at most twice its exact value, at most
// 2.001 times its computed value.
constexpr double kPreciseTailFactor = 2.001;
// Bits each term keeps beyond the resolution wanted of the sum.
constexpr double kTermGuardBits = 12;
// The sum stops once its tail is below 2^-kTailBits of the resolution.
constexpr long kTailBits = 8;
// PreciseSum::move_to goes up to this many sizes one step at a time.
constexpr unsigned long kSingleSteps = 4;

// The terms of S(N) in the probabilistic reading (0 < alpha,
// (k - 1) alpha <= 1, N >= k), each held as C(m, i), (1 - i alpha)^N and
// (alpha (m + 1 - i))^(N - 1) in MPFR at the precision its size calls for:
// enough to resolve 2^log2_resolution with kTermGuardBits to spare, from 64
// bits up to the sum's precision p. step() moves to N + 1 by multiplying
// each power by its base, so a run of sample sizes shares the powers.
//
// Error, after s steps either way: each power is within (1 + u_i)^(s + 1) of its
// value (u_i = 2^-p_i), and a term t_i + v_i, at most four correctly
// rounded operations further, within (s + 5) u_i (1 + 2^-10) of its
// computed value; each of the `added` additions into the sum errs by at
// most 2^-p times a partial sum, at most the computed magnitude times
// 1 + 2^-32; the tail after a truncation is bounded by log-concavity. So
//   |S - value| <= (s + 5) * 1.001 * sum_i u_i |T_i|
//                  + (added + 1) 2^-p magnitude + tail,
// where a term no operation of which rounded (MPFR says so) counts 0 in the
// first sum, and additions none of which rounded count 0 in the second: so
// an exact sum (a dyadic alpha and a small N) gives an exact enclosure,
// which settles ties at once.
class PreciseSum {
 public:
  PreciseSum(double alpha, std::int64_t m, unsigned long n, mpfr_prec_t p, double log2_resolution)
      : alpha_(alpha), m_(m), n_(n), p_(p), log2_resolution_(log2_resolution), a_(64) {
    mpfr_set_d(a_, alpha, MPFR_RNDN);  // exact
  }

  unsigned long n() const { return n_; }
  mpfr_prec_t precision() const { return p_; }

  // Moves every power to the sample size n() + 1.
  void step() {
    for (Term& term : terms_) {
      term.exact = mpfr_mul(term.power_t, term.power_t, term.base, MPFR_RNDN) == 0 && term.exact;
      term.exact = mpfr_mul(term.power_v, term.power_v, term.w, MPFR_RNDN) == 0 && term.exact;
    }
    ++n_;
    ++steps_;
  }

  // Moves every power to the sample size n() - 1, which is at least k. A
  // base of 0 (1 - m alpha = 0) leaves its power at 0.
  void step_down() {
    for (Term& term : terms_) {
      if (!mpfr_zero_p(term.base.get())) {
        term.exact = mpfr_div(term.power_t, term.power_t, term.base, MPFR_RNDN) == 0 && term.exact;
      }
      term.exact = mpfr_div(term.power_v, term.power_v, term.w, MPFR_RNDN) == 0 && term.exact;
    }
    --n_;
    ++steps_;
  }

  // Moves to sample size n (at least k): a few sizes by steps, more by
  // multiplying each power by its base to the power of the distance (or
  // dividing), which rounds twice, so counts as two steps.
  void move_to(unsigned long n) {
    const unsigned long distance = n > n_ ? n - n_ : n_ - n;
    if (distance <= kSingleSteps) {
      while (n_ < n) step();
      while (n_ > n) step_down();
      return;
    }
    const auto scale = n > n_ ? mpfr_mul : mpfr_div;
    for (Term& term : terms_) {
      Mpfr factor(mpfr_get_prec(term.power_t.get()));
      if (!mpfr_zero_p(term.base.get())) {
        term.exact = mpfr_pow_ui(factor, term.base, distance, MPFR_RNDN) == 0 && term.exact;
        term.exact = scale(term.power_t, term.power_t, factor, MPFR_RNDN) == 0 && term.exact;
      }
      term.exact = mpfr_pow_ui(factor, term.w, distance, MPFR_RNDN) == 0 && term.exact;
      term.exact = scale(term.power_v, term.power_v, factor, MPFR_RNDN) == 0 && term.exact;
    }
    n_ = n;
    steps_ += 2;
  }

  // Encloses S(n()) in [low, high] (rounded outwards), and drops the terms
  // the truncation no longer needs.
  void enclose(mpfr_ptr low, mpfr_ptr high) {
    Mpfr value(p_), t(p_), v(p_), term(p_);
    Mpfr magnitude(64), term_errors(64), scratch(64), tail(64), falls_t(64), falls_v(64);
    mpfr_set_zero(value, 1);
    mpfr_set_zero(magnitude, 1);
    mpfr_set_zero(term_errors, 1);
    mpfr_set_zero(tail, 1);
    const auto tail_exponent = static_cast<mpfr_exp_t>(std::floor(log2_resolution_)) - kTailBits;
    long added = 0;
    bool sum_exact = true;
    for (std::size_t i = 1; static_cast<std::int64_t>(i) <= m_; ++i) {
      if (i > terms_.size()) append();
      Term& current = terms_[i - 1];
      bool exact = current.exact;
      exact = mpfr_mul(t, current.coefficient, current.power_t, MPFR_RNDN) == 0 && exact;
      exact = mpfr_mul(v, current.power_v, current.x, MPFR_RNDN) == 0 && exact;
      exact = mpfr_mul(v, v, current.coefficient, MPFR_RNDN) == 0 && exact;
      if (i > 1 && mpfr_lessequal_p(t, falls_t) && mpfr_lessequal_p(v, falls_v)) {
        mpfr_add(tail, t, v, MPFR_RNDU);
        mpfr_mul_d(tail, tail, kPreciseTailFactor, MPFR_RNDU);
        if (mpfr_cmp_ui_2exp(tail, 1, tail_exponent) <= 0) {
          while (terms_.size() > i) terms_.pop_back();
          break;
        }
        mpfr_set_zero(tail, 1);
      }
      exact = mpfr_add(term, t, v, MPFR_RNDN) == 0 && exact;
      const int summed = i % 2 == 1 ? mpfr_add(value, value, term, MPFR_RNDN)
                                    : mpfr_sub(value, value, term, MPFR_RNDN);
      sum_exact = sum_exact && summed == 0;
      mpfr_add(magnitude, magnitude, term, MPFR_RNDU);
      if (!exact) {  // an exact term adds no error
        mpfr_mul_2si(scratch, term, -static_cast<long>(mpfr_get_prec(current.power_t.get())),
                     MPFR_RNDU);
        mpfr_add(term_errors, term_errors, scratch, MPFR_RNDU);
      }
      ++added;
      mpfr_mul_d(falls_t, t, kPreciseFallRatio, MPFR_RNDD);
      mpfr_mul_d(falls_v, v, kPreciseFallRatio, MPFR_RNDD);
    }
    Mpfr error(64);
    mpfr_mul_d(error, term_errors, (static_cast<double>(steps_) + 5.0) * 1.001, MPFR_RNDU);
    if (!sum_exact) {  // exact additions add no error
      mpfr_mul_ui(scratch, magnitude, static_cast<unsigned long>(added + 1), MPFR_RNDU);
      mpfr_div_2ui(scratch, scratch, static_cast<unsigned long>(p_), MPFR_RNDU);
      mpfr_add(error, error, scratch, MPFR_RNDU);
    }
    mpfr_add(error, error, tail, MPFR_RNDU);
    mpfr_sub(low, value, error, MPFR_RNDD);
    mpfr_add(high, value, error, MPFR_RNDU);
    long exponent = 0;
    const double mantissa = mpfr_get_d_2exp(&exponent, magnitude, MPFR_RNDU);
    magnitude_log2_ = static_cast<double>(exponent) + std::log2(mantissa);
    terms_used_ = added;
  }

  // After enclose(): log2 of the sum of the terms' sizes, and their number.
  double magnitude_log2() const { return magnitude_log2_; }
  long terms_used() const { return terms_used_; }

 private:
  struct Term {
    Term(mpfr_prec_t precision, mpfr_prec_t base_precision)
        : coefficient(precision), power_t(precision), power_v(precision), base(base_precision),
          w(128), x(128) {}
    Mpfr coefficient, power_t, power_v;
    Mpfr base, w, x;  // 1 - i alpha, alpha (m + 1 - i) and i alpha, exact
    bool exact = true;  // no operation behind the three values above rounded
  };

  // Adds term i = terms_.size() + 1, at n().
  void append() {
    const std::size_t i = terms_.size() + 1;
    if (coefficient_index_ + 1 == i) {
      mpz_mul_ui(coefficient_, coefficient_, static_cast<unsigned long>(m_ + 1) - i);
      mpz_divexact_ui(coefficient_, coefficient_, i);
    } else {
      mpz_bin_uiui(coefficient_, static_cast<unsigned long>(m_), i);
    }
    coefficient_index_ = i;
    // The term's size, roughly, from logs in doubles: it only sets the
    // precision, never the error bound.
    long exponent = 0;
    const double mantissa = mpz_get_d_2exp(&exponent, coefficient_);
    const double log_c = (static_cast<double>(exponent) + std::log2(mantissa)) * std::log(2.0);
    const double x = static_cast<double>(i) * alpha_;
    const double log_t = log_c + static_cast<double>(n_) * std::log1p(-x);
    const double w = alpha_ * static_cast<double>(m_ + 1 - static_cast<std::int64_t>(i));
    const double log_v = log_c + std::log(x) + static_cast<double>(n_ - 1) * std::log(w);
    double bits = std::max(log_t, log_v) / std::log(2.0) - log2_resolution_ + kTermGuardBits;
    if (!(bits >= 64.0)) bits = 64.0;
    const mpfr_prec_t precision =
        std::min(p_, static_cast<mpfr_prec_t>(std::ceil(bits / 64.0) * 64.0));
    Term& term = terms_.emplace_back(precision, exact_base_precision(alpha_));
    term.exact = mpfr_set_z(term.coefficient, coefficient_, MPFR_RNDN) == 0;
    mpfr_mul_ui(term.x, a_, i, MPFR_RNDN);               // exact
    mpfr_ui_sub(term.base, 1, term.x, MPFR_RNDN);        // exact
    mpfr_mul_ui(term.w, a_, static_cast<unsigned long>(m_ + 1) - i, MPFR_RNDN);  // exact
    term.exact = mpfr_pow_ui(term.power_t, term.base, n_, MPFR_RNDN) == 0 && term.exact;
    term.exact = mpfr_pow_ui(term.power_v, term.w, n_ - 1, MPFR_RNDN) == 0 && term.exact;
  }

  double alpha_;
  std::int64_t m_;
  unsigned long n_;
  mpfr_prec_t p_;
  double log2_resolution_;
  long steps_ = 0;
  double magnitude_log2_ = 0.0;
  long terms_used_ = 0;
  Mpfr a_;
  Mpz coefficient_;  // C(m, coefficient_index_)
  std::size_t coefficient_index_ = 0;
  std::deque<Term> terms_;
};

// Extra bits beyond the largest term's size over the resolution wanted.
constexpr double kPrecisionGuardBits = 8;
// The precision at which the step runs out: doubling stops once this is
// reached (65536 bits for decisions, the first doubling at or above it for
// values).
constexpr mpfr_prec_t kMaxPreciseBits = 65536;
constexpr double kLog2E = 1.4426950408889634;  // 1 / log(2)

// Enough bits that the roundings of `terms` terms up to 2^log2_max_term
// stay below 2^log2_resolution; a multiple of 64 from 64 to
// kMaxPreciseBits.
mpfr_prec_t precision_for(double log2_max_term, double log2_resolution, std::int64_t terms) {
  double bits = log2_max_term - log2_resolution + std::log2(static_cast<double>(terms) + 2.0) +
                kPrecisionGuardBits;
  if (!(bits >= 64.0)) bits = 64.0;  // also NaN, from an empty scan
  if (bits > static_cast<double>(kMaxPreciseBits)) bits = kMaxPreciseBits;
  return static_cast<mpfr_prec_t>(std::ceil(bits / 64.0) * 64.0);
}

// S(N) in [low, high], both at precision p + 64 and rounded outwards.
struct Enclosure {
  explicit Enclosure(mpfr_prec_t p) : low(p + 64), high(p + 64) {}
  Mpfr low, high;
};

// Bits by which the first precision of a decision resolves beyond the
// smaller of e and 1 - e, and beyond the double pass's error bound.
constexpr double kDecisionBitsBeyondLevel = 16;
constexpr double kDecisionBitsBeyondDouble = 8;

// log S and log(1 - S) from an enclosure of S, where it knows them to
// kAimAccuracy relative (NaN otherwise); only for aiming the search.
constexpr double kAimAccuracy = 1e-2;

// log x for x > 0, to about 2^-50 relative: enough to aim with, and far
// cheaper than mpfr_log.
double rough_log(mpfr_srcptr x) {
  long exponent = 0;
  const double mantissa = mpfr_get_d_2exp(&exponent, x, MPFR_RNDN);
  return std::log(mantissa) + static_cast<double>(exponent) * std::log(2.0);
}

internal::ProbeDecision decision_from(bool above, mpfr_srcptr low, mpfr_srcptr high) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  internal::ProbeDecision decision{above, kNaN, kNaN, 0.0};
  Mpfr width(64), relative(64), rest(mpfr_get_prec(high));
  mpfr_sub(width, high, low, MPFR_RNDU);
  mpfr_ui_sub(rest, 1, high, MPFR_RNDD);
  // |log x - log y| <= 2 |x - y| / x when |x - y| <= x / 100.
  if (mpfr_sgn(low) > 0) {
    mpfr_div(relative, width, low, MPFR_RNDU);
    const double spread = mpfr_get_d(relative, MPFR_RNDU);
    if (spread <= kAimAccuracy) {
      decision.log_error = 2.0 * spread;
      decision.log_s = rough_log(low);
    }
  }
  if (mpfr_sgn(rest.get()) > 0) {
    mpfr_div(relative, width, rest, MPFR_RNDU);
    const double spread = mpfr_get_d(relative, MPFR_RNDU);
    if (spread <= kAimAccuracy) {
      decision.log_error = std::max(decision.log_error, 2.0 * spread);
      decision.log_rest = rough_log(rest);
    }
  }
  return decision;
}

// ---------------------------------------------------------------------------
// The precise sum in 192-bit numbers (wide_number.h) where that is enough:
// the same terms as PreciseSum at a fraction of its cost, without tracking
// exactness (ties, and all this cannot settle, go on to PreciseSum).
//
// alpha = a * 2^scale with a whole a below 2^53; the bases 1 - i alpha,
// alpha (m + 1 - i) and i alpha are then whole numbers below 2^128 times
// 2^scale, exact, when -scale <= kWideScaleLimit.
constexpr int kWideScaleLimit = 120;
// A term at most 2^-kWideFall of its predecessor by wide_rough_log2 is
// below half of it exactly (2^-1.11, with the terms' own errors, below
// 2^-140, and the rough logs' 0.0861).
constexpr double kWideFall = 1.2;
// The tail after such a term is at most twice its exact value: with the
// term's own error, at most 4.01 times the larger of its two parts.
constexpr double kWideTailFactor = 4.01;
// Covers the roundings of the error bound's own double arithmetic (sums of
// fewer than 2^40 positive terms, each product within 2^-51) and
// 1 / (1 - u)^c <= 1 + 1.0001 c u for c u below 2^-100.
constexpr double kWideErrorSlack = 1.01;
// Absolute floor added to each term's error: covers its rounding where it
// falls below the normal range. The sum serves only resolutions above
// 2^-900 (wide_serves).
constexpr double kWideErrorFloor = 0x1p-1000;
// Bits a term kept to 128 bits leaves between its error and the resolution.
constexpr double kShortGuardBits = 16;

// A first try of a fresh wide sum truncates this many bits coarser.
constexpr double kWideCoarseBits = 12;
// Sums below 2^kWideLeastExponent are left to MPFR.
constexpr std::int64_t kWideLeastExponent = -(std::int64_t{1} << 20);
// A search's kept sum serves probes up to this far from its own size.
constexpr double kMaxCachedSteps = 512;

// x exactly in MPFR, whose precision must be at least 192.
void wide_to_mpfr(const internal::Wide& x, mpfr_ptr out) {
  if (x.is_zero()) {
    mpfr_set_zero(out, 1);
    return;
  }
  const std::uint64_t words[3] = {x.low, x.middle, x.high};
  Mpz mantissa;
  mpz_import(mantissa, 3, -1, sizeof(std::uint64_t), 0, 0, words);
  mpfr_set_z_2exp(out, mantissa, x.exponent - 192, MPFR_RNDN);  // exact
}

// The terms are held at an anchor size n() and multiplied by their bases'
// powers to the distance for a larger size; move_anchor() moves them all.
class WideSum {
 public:
  // Whether alpha's bases fit (see kWideScaleLimit).
  static bool fits(double alpha) {
    int exponent = 0;
    (void)std::frexp(alpha, &exponent);
    return 53 - exponent <= kWideScaleLimit;
  }

  WideSum(double alpha, std::int64_t m, unsigned long n)
      : m_(m), n_(n), log2_moved_size_(std::log2(static_cast<double>(n) + kMaxCachedSteps)) {
    int exponent = 0;
    const double fraction = std::frexp(alpha, &exponent);
    a_ = static_cast<std::uint64_t>(std::ldexp(fraction, 53));  // exact
    scale_ = exponent - 53;
  }

  unsigned long n() const { return n_; }

  // Room for about this many terms, so that appending does not move them.
  void reserve(std::int64_t terms) {
    terms_.reserve(static_cast<std::size_t>(std::clamp<std::int64_t>(terms + 16, 0, m_)));
  }

  // Moves every term to the size `to`, at least n().
  void move_anchor(unsigned long to) {
    const std::uint64_t distance = to - n_;
    if (distance == 0) return;
    for (Term& term : terms_) {
      term.t = times_power(term.t, term.base, distance, term.short_t);
      term.v = times_power(term.v, term.w, distance, term.short_v);
    }
    n_ = to;
  }

  // Encloses S(size), size >= n(), in [low, high] (precision at least 256),
  // summing until the tail is below 2^(log2_resolution + coarser_bits) /
  // 2^kTailBits (terms appended get 128 or 192 bits by log2_resolution); false
  // where a term is too large for the error bound's doubles (2^1000), or a
  // pile's sum below 2^kWideLeastExponent. With
  // P and Q the computed sums of the odd and even terms T_i, each term
  // within (1 - u)^c_i below its value (wide_pow's counts), as are the sums
  // after their `adds` additions:
  //   S - (P - Q) in [-1.01 (sum_even c_i u T_i + adds u Q) - tail,
  //                    1.01 (sum_odd c_i u T_i + adds u P) + tail].
  bool enclose(unsigned long size, double log2_resolution, mpfr_ptr low, mpfr_ptr high,
               double coarser_bits = 0.0) {
    const std::uint64_t distance = size - n_;
    internal::Wide sums[2];  // the even terms, the odd terms
    double term_errors[2] = {0.0, 0.0};
    long adds[2] = {0, 0};
    double tail = 0.0;
    const double tail_limit =
        std::ldexp(1.0, static_cast<int>(std::floor(log2_resolution + coarser_bits)) -
                            static_cast<int>(kTailBits));
    double previous_t = kInf, previous_v = kInf;
    for (std::size_t i = 1; static_cast<std::int64_t>(i) <= m_; ++i) {
      if (i > terms_.size()) append(log2_resolution);
      const Term& term = terms_[i - 1];
      const internal::WidePower t = times_power(term.t, term.base, distance, term.short_t);
      const internal::WidePower v = times_power(term.v, term.w, distance, term.short_v);
      const double log_t = t.value.is_zero() ? -kInf : internal::wide_rough_log2(t.value);
      const double log_v = internal::wide_rough_log2(v.value);
      const double t_up = t.value.is_zero() ? 0.0 : internal::wide_to_double_up(t.value);
      const double v_up = internal::wide_to_double_up(v.value);
      if (i > 1 && log_t <= previous_t - kWideFall && log_v <= previous_v - kWideFall) {
        const double bound = kWideTailFactor * std::max(t_up, v_up);
        if (bound <= tail_limit) {
          tail = bound;
          break;
        }
      }
      if (!(t_up < 0x1p1000 && v_up < 0x1p1000)) return false;
      const std::size_t pile = i % 2;
      sums[pile] = internal::wide_add(internal::wide_add(sums[pile], t.value), v.value);
      adds[pile] += 2;
      term_errors[pile] +=
          (t_up * t.count + v_up * v.count) * internal::kWideUnit + kWideErrorFloor;
      previous_t = log_t;
      previous_v = log_v;
    }
    double errors[2];
    for (std::size_t pile = 0; pile < 2; ++pile) {
      const double total = sums[pile].is_zero() ? 0.0 : internal::wide_to_double_up(sums[pile]);
      if (!(total < 0x1p1000)) return false;
      // MPFR's exponents have 32 bits in WebAssembly.
      if (!sums[pile].is_zero() && sums[pile].exponent < kWideLeastExponent) return false;
      errors[pile] = (term_errors[pile] +
                      static_cast<double>(adds[pile]) * internal::kWideUnit * total) *
                     kWideErrorSlack;
      errors[pile] += tail;
      errors[pile] *= 1.0 + 0x1p-52;  // the sum with the tail rounds by 2^-53
    }
    Mpfr odd(192), even(192);
    wide_to_mpfr(sums[1], odd);
    wide_to_mpfr(sums[0], even);
    mpfr_sub(low, odd, even, MPFR_RNDD);
    mpfr_sub_d(low, low, errors[0], MPFR_RNDD);
    mpfr_sub(high, odd, even, MPFR_RNDU);
    mpfr_add_d(high, high, errors[1], MPFR_RNDU);
    return true;
  }

 private:
  struct Term {
    internal::WidePower t;  // C(m, i) (1 - i alpha)^n
    internal::WidePower v;  // C(m, i) i alpha (alpha (m + 1 - i))^(n - 1)
    internal::Wide base;    // 1 - i alpha, exact
    internal::Wide w;       // alpha (m + 1 - i), exact
    bool short_t;           // t to 128 bits (wide_mul_short)
    bool short_v;           // v to 128 bits
  };

  // x base^distance, base exact.
  static internal::WidePower times_power(const internal::WidePower& x, const internal::Wide& base,
                                         std::uint64_t distance, bool short_product) {
    if (distance == 0) return x;
    const internal::WidePower f = internal::wide_pow(base, distance, short_product);
    if (short_product) {
      return {internal::wide_mul_short(x.value, f.value),
              x.count + f.count + internal::kShortUnits};
    }
    return {internal::wide_mul(x.value, f.value), x.count + f.count + 1.0};
  }

  // C(m, i) to 192 bits, truncated: within 2^-191 below.
  internal::WidePower coefficient() {
    const std::size_t bits = mpz_sizeinbase(coefficient_, 2);
    std::uint64_t words[3] = {0, 0, 0};
    const std::size_t shift = bits > 192 ? bits - 192 : 0;
    if (shift > 0) mpz_tdiv_q_2exp(scratch_, coefficient_, shift);
    mpz_export(words, nullptr, -1, sizeof(std::uint64_t), 0, 0,
               shift > 0 ? scratch_ : coefficient_);
    const internal::Wide high_part =
        internal::wide_from((internal::WideCarry{words[2]} << 64) | words[1],
                            static_cast<std::int64_t>(shift) + 64);
    const internal::Wide low_part =
        internal::wide_from(words[0], static_cast<std::int64_t>(shift));
    // The sum is exact: the parts' bits do not overlap and fit in 192.
    return {internal::wide_add(high_part, low_part), shift > 0 ? 1.0 : 0.0};
  }

  // factors[0] bases[0]^n and factors[1] bases[1]^(n - 1), n = n(), the
  // powers to n - 1 side by side and the first times its base once more;
  // to 128 bits (short) or 192.
  std::array<internal::WidePower, 2> powered(const std::array<internal::WidePower, 2>& factors,
                                             const std::array<internal::Wide, 2>& bases,
                                             bool short_product) const {
    std::array<internal::WidePower, 2> r = internal::wide_pows<2>(bases, n_ - 1, short_product);
    if (short_product) {
      r[0] = {internal::wide_mul_short(r[0].value, bases[0]), r[0].count + internal::kShortUnits};
      // A product drops the factor's low limb (below 2^-127 of it) and
      // rounds once: two short operations' worth.
      for (std::size_t j = 0; j < 2; ++j) {
        r[j] = {internal::wide_mul_short(factors[j].value, r[j].value),
                factors[j].count + r[j].count + 2.0 * internal::kShortUnits};
      }
    } else {
      r[0] = {internal::wide_mul(r[0].value, bases[0]), r[0].count + 1.0};
      for (std::size_t j = 0; j < 2; ++j) {
        r[j] = {internal::wide_mul(factors[j].value, r[j].value),
                factors[j].count + r[j].count + 1.0};
      }
    }
    return r;
  }

  // Adds term i = terms_.size() + 1, at n(). Its two parts are kept to 128
  // bits where that leaves kShortGuardBits between their error (about n
  // 2^-125 of them, allowing for moves) and the resolution, by their sizes
  // so computed; else computed again to 192 bits.
  void append(double log2_resolution) {
    const std::size_t i = terms_.size() + 1;
    mpz_mul_ui(coefficient_, coefficient_, static_cast<unsigned long>(m_ + 1) - i);
    mpz_divexact_ui(coefficient_, coefficient_, i);
    const internal::WidePower c = coefficient();
    const internal::WideCarry x = internal::WideCarry{a_} * i;
    const internal::WideCarry one = internal::WideCarry{1} << -scale_;
    Term term;
    term.base = internal::wide_from(one - x, scale_);
    term.w = internal::wide_from(
        internal::WideCarry{a_} * (static_cast<std::uint64_t>(m_ + 1) - i), scale_);
    const internal::WidePower cx{internal::wide_mul(c.value, internal::wide_from(x, scale_)),
                                 c.count + 1.0};  // C(m, i) i alpha
    const std::array<internal::WidePower, 2> factors{c, cx};
    const std::array<internal::Wide, 2> bases{term.base, term.w};
    std::array<internal::WidePower, 2> parts = powered(factors, bases, true);
    bool short_product[2];
    for (std::size_t j = 0; j < 2; ++j) {
      short_product[j] = parts[j].value.is_zero() ||
                         internal::wide_rough_log2(parts[j].value) + log2_moved_size_ - 125.0 +
                                 kShortGuardBits <= log2_resolution;
    }
    if (!short_product[0] && !short_product[1]) {
      parts = powered(factors, bases, false);
    } else {
      for (std::size_t j = 0; j < 2; ++j) {
        if (short_product[j]) continue;
        const internal::WidePower power =
            internal::wide_pow(bases[j], j == 0 ? n_ : n_ - 1, false);
        parts[j] = {internal::wide_mul(factors[j].value, power.value),
                    factors[j].count + power.count + 1.0};
      }
    }
    term.t = parts[0];
    term.v = parts[1];
    term.short_t = short_product[0];
    term.short_v = short_product[1];
    terms_.push_back(term);
  }

  std::int64_t m_;
  unsigned long n_;
  std::uint64_t a_ = 0;
  int scale_ = 0;
  Mpz coefficient_;  // C(m, terms_.size())
  double log2_moved_size_;  // log2 of the largest size a kept sum serves
  Mpz scratch_;
  std::vector<Term> terms_;
};

// Bits the wide sum's roundings keep below the resolution wanted, by the
// estimate in wide_serves().
constexpr double kWideGuardBits = 4;

// Whether a decision wanting resolution 2^log2_resolution is worth trying
// in WideSum: its roundings, about n 2^-187 of the largest term for each
// term, fall below it, and everything stays inside the range of its error
// bound's doubles.
bool wide_serves(double alpha, double log2_max_term, double log2_resolution, double n,
                 std::int64_t terms) {
  return WideSum::fits(alpha) && log2_max_term < 900.0 && log2_resolution > -900.0 &&
         log2_max_term + std::log2(n) + std::log2(static_cast<double>(terms) + 2.0) +
                 kWideGuardBits - 187.0 <=
             log2_resolution;
}

// S > e, or not, where the enclosure lies wholly on one side of e.
std::optional<internal::ProbeDecision> decide_by_enclosure(Enclosure& s, double e) {
  if (mpfr_cmp_d(s.low, e) > 0) return decision_from(true, s.low, s.high);
  if (mpfr_cmp_d(s.high, e) <= 0) return decision_from(false, s.low, s.high);
  return std::nullopt;
}

// S > e by the wide sum at n, if it can decide. Most decisions need far
// fewer terms than the resolution asks for: the first try stops with a tail
// 2^coarser_bits coarser, the second (after the same terms and more) does
// not.
std::optional<internal::ProbeDecision> decide_by_wide(WideSum& sum, unsigned long n,
                                                      double log2_resolution, double e,
                                                      double coarser_bits) {
  for (const double coarser : {coarser_bits, 0.0}) {
    Enclosure s(192);
    if (!sum.enclose(n, log2_resolution, s.low, s.high, coarser)) continue;
    if (const auto decision = decide_by_enclosure(s, e)) return decision;
  }
  return std::nullopt;
}

// Newton steps and tolerance (in log rho) of the saddle point.
constexpr int kSaddleSteps = 40;
constexpr double kSaddleTolerance = 1e-12;

// log(1 - S(N)), roughly: the log of the probability that N draws show all
// k alleles, N! [z^N] (e^(alpha z) - 1)^(k - 1) (e^(r z) - 1), by the saddle
// point. Where 1 - S is small (log below -5 or so) its log(-log(1 - S)) is
// within about 1e-4 of the exact one in the cases tried (1e-7 with
// thousands of alleles), where the straight model misses by 0.02 to 0.7.
// Only for aiming the search; NaN where it cannot say.
double saddle_log_all_seen(double alpha, double m, double n) {
  const double r = 1.0 - m * alpha;
  if (!(r > 0.0) || !(n > m + 1.0)) return std::numeric_limits<double>::quiet_NaN();
  const auto mean = [](double x) { return x / -std::expm1(-x); };  // x / (1 - e^-x)
  const auto spread = [](double x) {  // x times the derivative of mean
    const double d = -std::expm1(-x);
    return x * (d - x * std::exp(-x)) / (d * d);
  };
  // The saddle rho = e^t: m mean(alpha rho) + mean(r rho) = n, by Newton's
  // method in t (the left side grows with t, and is convex enough that a
  // few steps from the many-alleles guess settle it).
  double t = std::log(n / (m * alpha));
  double b = 0.0;
  for (int step = 0; step < kSaddleSteps; ++step) {
    const double rho = std::exp(t);
    const double g = m * mean(alpha * rho) + mean(r * rho);
    b = m * spread(alpha * rho) + spread(r * rho);
    const double change = (g - n) / b;
    t -= change;
    if (!(std::fabs(change) > kSaddleTolerance)) break;
  }
  const double rho = std::exp(t);
  b = m * spread(alpha * rho) + spread(r * rho);
  const double log_f = m * std::log(std::expm1(alpha * rho)) + std::log(std::expm1(r * rho));
  return std::lgamma(n + 1.0) + log_f - n * t - 0.5 * std::log(2.0 * std::numbers::pi * b);
}

// The double pass cannot decide where its error is far above the distance
// of S from e. Its terms' relative errors grow with the logs they are
// computed from, about kLibm times n alpha lambda at the largest term (the
// log of its power), lambda the expected number of unseen alleles, and that
// term is about e^lambda / sqrt(2 pi lambda): the error is predicted as
// their product, taken kPredictionSlack lower (over the 556 double passes
// of the benchmark's hardest entries, the error each pass found was e^-1.8
// to e^3.1 times the product). The distance is at most the larger of
// 1 - S (at most e^-lambda) and 1 - e; where that does not show it, the
// saddle point's 1 - S does, with a floor of 1% of 1 - e for its own error
// (near the crossing, where the search aims its first hard probe, the
// double pass is hopeless by far). There the precise sum is used at once,
// with lambda for the size of the largest term and e^2 lambda terms for its
// count (the terms fall like lambda^i / i!). Only a shortcut: either way
// the decision is exact.
constexpr double kHopelessLambda = 12.0;  // below this the double pass mostly decides
constexpr double kHopelessMarginLog = 1.0;  // a factor of e
constexpr double kPredictionSlack = 2.0;    // e^-2
constexpr double kSaddleErrorFloor = 0.01;
std::optional<SumScan> hopeless_for_doubles(double alpha, double m, double n, double lambda,
                                            double e) {
  if (!(lambda > kHopelessLambda) || !(e < 1.0)) return std::nullopt;
  const double log_double_error = lambda - 0.5 * std::log(2.0 * std::numbers::pi * lambda) +
                                  std::log(kUnit + kLibm * n * alpha * lambda) -
                                  kPredictionSlack;
  const double rest = 1.0 - e;
  double log_distance = std::max(-lambda, std::log(rest));
  if (!(log_double_error > log_distance + kHopelessMarginLog)) {
    const double all_seen = std::exp(saddle_log_all_seen(alpha, m, n));
    log_distance = std::log(std::max(std::fabs(all_seen - rest), kSaddleErrorFloor * rest));
    if (!(log_double_error > log_distance + kHopelessMarginLog)) return std::nullopt;
  }
  SumScan scan;
  scan.log_max_term = lambda;
  scan.terms =
      static_cast<std::int64_t>(std::ceil(std::numbers::e * std::numbers::e * lambda)) + 16;
  return scan;
}

// A precise sum kept for later calls: a search's last hard probe (the next
// probe, usually a few sizes away, moves it there instead of computing
// every power again), or a curve's last size.
struct KeptSum {
  std::unique_ptr<PreciseSum> sum;
  std::unique_ptr<WideSum> wide;
  long summed = 0;  // a curve's sizes that came to a sum so far
};
// A kept wide sum is anchored this far below a size it moves to, so that
// the search's next probes, mostly a size or two either way, are a few
// products from it; it serves sizes up to kWideSteps above its anchor
// without the double pass (further ones pay for their powers like a fresh
// sum, and the double pass may settle them for less).
constexpr unsigned long kWideBelow = 1;
constexpr unsigned long kWideSteps = 12;
// Without the double pass, a kept wide sum sums to this many bits beyond
// the resolution a fresh decision starts from.
constexpr double kWideKeptBits = 8;
// A search's kept MPFR sum gets these bits to spare for later sizes.
constexpr mpfr_prec_t kCachedSpareBits = 64;

// Decides S > e from an enclosure at one precision, if it can. e lies in
// [low, high] otherwise; an enclosure narrower than the spacing of the
// values S and e can take proves S = e: a tie, which counts as below, and
// so does an enclosure still holding e at kMaxPreciseBits, as outside the
// reading.
std::optional<internal::ProbeDecision> decide_by(PreciseSum& sum, double alpha, double e) {
  Enclosure s(sum.precision());
  sum.enclose(s.low, s.high);
  if (const auto decision = decide_by_enclosure(s, e)) return decision;
  Mpfr width(64);
  mpfr_sub(width, s.high, s.low, MPFR_RNDU);
  const double bits = tie_resolution_bits(alpha, static_cast<double>(sum.n()));
  if ((bits < 4e18 && mpfr_cmp_ui_2exp(width, 1, -static_cast<mpfr_exp_t>(bits)) < 0) ||
      sum.precision() >= kMaxPreciseBits) {
    return decision_from(false, s.low, s.high);
  }
  return std::nullopt;
}

// Moves the cached sum to n and decides by it, if it is near enough and
// can decide.
std::optional<internal::ProbeDecision> decide_by_cache(KeptSum* cache, double alpha, double n,
                                                       double e, mpfr_prec_t least_precision) {
  if (cache == nullptr || !cache->sum || cache->sum->precision() < least_precision ||
      std::fabs(n - static_cast<double>(cache->sum->n())) > kMaxCachedSteps) {
    return std::nullopt;
  }
  const WideExponents wide;
  cache->sum->move_to(static_cast<unsigned long>(n));
  return decide_by(*cache->sum, alpha, e);
}

internal::ProbeDecision exceeds_precisely(double alpha, std::int64_t m, double n, double e,
                                          const SumScan& scan, KeptSum* cache) {
  double log2_resolution = std::log2(std::min(e, 1.0 - e)) - kDecisionBitsBeyondLevel;
  if (scan.estimate) {
    log2_resolution =
        std::min(log2_resolution, std::log2(scan.estimate->error) - kDecisionBitsBeyondDouble);
  }
  const auto size = static_cast<unsigned long>(n);
  if (wide_serves(alpha, scan.log_max_term * kLog2E, log2_resolution, n, scan.terms)) {
    const WideExponents wide;
    KeptSum local;
    KeptSum& kept = cache != nullptr ? *cache : local;
    WideSum* sum = kept.wide.get();
    if (sum != nullptr && size >= sum->n() &&
        static_cast<double>(size - sum->n()) <= kMaxCachedSteps) {
      if (size - sum->n() > kWideSteps) sum->move_anchor(size - kWideBelow);
    } else {
      kept.wide = std::make_unique<WideSum>(alpha, m, size > kWideBelow ? size - kWideBelow : size);
      sum = kept.wide.get();
      sum->reserve(scan.terms);
    }
    if (const auto decision = decide_by_wide(*sum, size, log2_resolution, e, kWideCoarseBits)) {
      return *decision;
    }
  }
  mpfr_prec_t p = precision_for(scan.log_max_term * kLog2E, log2_resolution, scan.terms);
  if (const auto decision = decide_by_cache(cache, alpha, n, e, p)) return *decision;
  // A sum kept for later probes gets bits to spare for their sizes.
  if (cache != nullptr) p += kCachedSpareBits;
  const WideExponents wide;
  for (;;) {
    auto sum = std::make_unique<PreciseSum>(alpha, m, size, p, log2_resolution);
    const auto decision = decide_by(*sum, alpha, e);
    if (decision) {
      if (cache != nullptr) cache->sum = std::move(sum);
      return *decision;
    }
    log2_resolution -= static_cast<double>(p);
    p *= 2;
  }
}

// 1 + alpha > e, exactly.
bool one_plus_exceeds(double alpha, double e) {
  Mpfr sum(kExactPrecision);
  mpfr_set_d(sum, alpha, MPFR_RNDN);
  mpfr_add_ui(sum, sum, 1, MPFR_RNDN);  // exact
  return mpfr_cmp_d(sum, e) > 0;
}

// (k - 1) * alpha <= 1 exactly, for finite alpha > 0.
bool within_unit_mass(double alpha, std::int64_t m) {
  const double md = static_cast<double>(m);
  const double product = md * alpha;
  const double remainder = std::fma(md, alpha, -product);  // product + remainder is exact
  return product < 1.0 || (product == 1.0 && remainder <= 0.0);
}

// Below 2^-1075 (about e^-745.13) a value rounds to 0.
constexpr double kLogRoundsToZero = -745.2;
// Bits by which the first precision of a value resolves beyond the smaller
// of S and 1 - S: a rounding then stays undecided only for values within
// 2^-(72 - 53) of a midpoint between two doubles.
constexpr double kValueBitsBeyondSize = 72;
// The largest tie resolution a value's enclosure is narrowed to (bits).
constexpr double kMaxTieBits = 1 << 20;

// The double nearest to x, a zero always +0: MPFR gives an exact zero the
// sign of its rounding direction (1 - 1 rounded down is -0), which a value
// of the reverse question must not show.
double nearest_double(mpfr_srcptr x) {
  const double value = mpfr_get_d(x, MPFR_RNDN);
  return value == 0.0 ? 0.0 : value;
}

// Sets exact to the one multiple of 2^-bits in [low, high], which holds S.
void snap_to_grid(mpfr_srcptr low, double bits, mpfr_ptr exact) {
  mpfr_mul_2ui(exact, low, static_cast<unsigned long>(bits), MPFR_RNDU);
  mpfr_ceil(exact, exact);
  mpfr_div_2ui(exact, exact, static_cast<unsigned long>(bits), MPFR_RNDN);  // exact
}

// The nearest doubles to S and 1 - S from an enclosure of S (at precision
// p + 64), if they are settled: both ends round alike, or the enclosure is
// narrower than the spacing of the values S can take, or the last
// precision has been reached.
std::optional<LossBoundValue> round_enclosure(Enclosure& s, mpfr_prec_t p, double alpha,
                                              double n) {
  if (mpfr_sgn(s.low.get()) < 0) mpfr_set_zero(s.low, 1);
  if (mpfr_cmp_ui(s.high, 1) > 0) mpfr_set_ui(s.high, 1, MPFR_RNDN);
  Mpfr rest_low(p + 64), rest_high(p + 64);
  mpfr_ui_sub(rest_low, 1, s.high, MPFR_RNDD);
  mpfr_ui_sub(rest_high, 1, s.low, MPFR_RNDU);
  const double miss = nearest_double(s.low);
  const double rest = nearest_double(rest_low);
  if (miss == nearest_double(s.high) && rest == nearest_double(rest_high)) {
    return LossBoundValue{miss, rest};
  }
  Mpfr width(64);
  mpfr_sub(width, s.high, s.low, MPFR_RNDU);
  const double bits = tie_resolution_bits(alpha, n);
  if (bits <= kMaxTieBits && mpfr_cmp_ui_2exp(width, 1, -static_cast<mpfr_exp_t>(bits)) < 0) {
    const auto exact_bits = static_cast<mpfr_prec_t>(bits) + 64;
    Mpfr exact(exact_bits), exact_rest(exact_bits);
    snap_to_grid(s.low, bits, exact);
    mpfr_ui_sub(exact_rest, 1, exact, MPFR_RNDN);  // exact
    return LossBoundValue{nearest_double(exact), nearest_double(exact_rest)};
  }
  if (p >= kMaxPreciseBits) {
    Mpfr middle(p + 64);
    mpfr_add(middle, s.low, s.high, MPFR_RNDN);
    mpfr_div_2ui(middle, middle, 1, MPFR_RNDN);
    mpfr_ui_sub(rest_low, 1, middle, MPFR_RNDN);
    return LossBoundValue{nearest_double(middle), nearest_double(rest_low)};
  }
  return std::nullopt;
}

// A curve's kept sum is moved along its sizes; it is made with
// kCurveSpareBits beyond what its first size needs, so that the roundings
// of many steps and the shrinking of S or 1 - S along the curve leave it
// enough. A size it cannot round gets a fresh sum, which is kept instead.
constexpr mpfr_prec_t kCurveSpareBits = 64;
// A kept sum serves sizes up to this far beyond its own.
constexpr double kMaxCurveSteps = 1 << 16;

// S(N) and 1 - S(N) in the probabilistic reading, N >= k, each the double
// nearest to its exact value (ties to even, subnormals included): zero or
// one from the bounds where S or 1 - S lies below 2^-1075; otherwise from an
// enclosure of S narrowed until both of its ends, and both ends of 1 - S,
// round to the same double. An enclosure narrower than the spacing of the
// values S can take (S * 2^(p N) is a whole number) gives S itself, which
// settles exact midpoints. Precision starts from the double pass's measure
// of the terms and doubles; at the first precision of 65536 bits or more
// the rounding of the enclosure's midpoint is returned (no value is known
// to get there).
LossBoundValue probabilistic_value(double alpha, std::int64_t m, double n, KeptSum* curve) {
  const MissBounds bounds = miss_bounds(alpha, static_cast<double>(m), n);
  if (bounds.log_upper < kLogRoundsToZero) return {0.0, 1.0};
  if (bounds.expected_misses > -kLogRoundsToZero) return {1.0, 0.0};
  const WideExponents wide;
  if (curve != nullptr && curve->sum && n >= static_cast<double>(curve->sum->n()) &&
      n - static_cast<double>(curve->sum->n()) <= kMaxCurveSteps) {
    PreciseSum& sum = *curve->sum;
    sum.move_to(static_cast<unsigned long>(n));
    Enclosure s(sum.precision());
    sum.enclose(s.low, s.high);
    if (const auto value = round_enclosure(s, sum.precision(), alpha, n)) {
      // A sum with more than twice the bits this size needs is dropped: the
      // next size gets a fresh one at its own precision, cheaper to move.
      const double smaller = std::min(value->miss_probability, value->confidence);
      const double needed = sum.magnitude_log2() -
                            std::max(std::log2(smaller), kLogRoundsToZero * kLog2E) +
                            kValueBitsBeyondSize +
                            std::log2(static_cast<double>(sum.terms_used()) + 2.0) +
                            kPrecisionGuardBits;
      if (static_cast<double>(sum.precision()) > 2.0 * needed + kCurveSpareBits) {
        curve->sum.reset();
      }
      return *value;
    }
  }
  const SumScan scan = double_sum(alpha, m, n, 0.0);
  // Sizes of S and 1 - S: the double estimate where it knows them to a
  // factor of two, else the bounds (upper bounds, so perhaps too large: the
  // precision then doubles).
  double log_s = bounds.log_upper;
  double log_rest = -bounds.expected_misses;
  if (scan.estimate) {
    const double s = scan.estimate->value;
    const double error = scan.estimate->error + kUnit;
    if (s > 2.0 * error) log_s = std::log(s);
    if (1.0 - s > 2.0 * error) log_rest = std::log(1.0 - s);
  }
  double log2_resolution =
      std::max(std::min(log_s, log_rest), kLogRoundsToZero) * kLog2E - kValueBitsBeyondSize;
  // A single value, or a curve's first (often its only one, as a table of
  // one size asks for it): the wide sum first, where its roundings leave
  // room. Later sizes of a curve get the MPFR sum, carried from size to size.
  const bool single = curve == nullptr || curve->summed++ == 0;
  if (single &&
      wide_serves(alpha, scan.log_max_term * kLog2E, log2_resolution, n, scan.terms)) {
    WideSum sum(alpha, m, static_cast<unsigned long>(n));
    sum.reserve(scan.terms);
    Enclosure s(192);
    if (sum.enclose(static_cast<unsigned long>(n), log2_resolution, s.low, s.high)) {
      if (const auto value = round_enclosure(s, 192, alpha, n)) return *value;
    }
  }
  mpfr_prec_t p = precision_for(scan.log_max_term * kLog2E, log2_resolution, scan.terms);
  if (curve != nullptr) {
    p += kCurveSpareBits;
    log2_resolution -= static_cast<double>(kCurveSpareBits);
  }
  for (;; log2_resolution -= static_cast<double>(p), p *= 2) {
    auto sum = std::make_unique<PreciseSum>(alpha, m, static_cast<unsigned long>(n), p,
                                            log2_resolution);
    Enclosure s(p);
    sum->enclose(s.low, s.high);
    if (const auto value = round_enclosure(s, p, alpha, n)) {
      if (curve != nullptr) curve->sum = std::move(sum);
      return *value;
    }
  }
}

LossBoundValue value_with(double alpha, std::int32_t allele_count, double n, KeptSum* curve) {
  constexpr LossBoundValue kCertainMiss{1.0, 0.0};
  const std::int64_t k = allele_count;
  if (k <= 1) return {0.0, 1.0};  // no terms: S = 0
  if (std::isnan(alpha)) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    return {nan, nan};
  }
  if (n == 0.0) {
    if (k > 2 || alpha >= 0.0) return kCertainMiss;  // S(0) is 1, or 1 + alpha
    if (alpha <= -1.0) return {0.0, 1.0};
    return {1.0 + alpha, -alpha};
  }
  if (n <= static_cast<double>(k - 1) || alpha == 0.0 || std::isinf(alpha)) return kCertainMiss;
  const std::int64_t m = k - 1;
  if (alpha > 0.0 && within_unit_mass(alpha, m)) return probabilistic_value(alpha, m, n, curve);
  // Outside the probabilistic reading (two alleles with alpha < 0 or > 1,
  // or a count that allele_count never forms) the bound is above 1 or
  // computed as an enclosure at a fixed, generous precision.
  if (k == 2) return kCertainMiss;
  const WideExponents wide;
  Mpfr low(kExactPrecision), high(kExactPrecision);
  enclose_sum(alpha, m, static_cast<unsigned long>(n), kExactPrecision, low, high);
  const double s = std::clamp(nearest_double(low), 0.0, 1.0);
  return {s, 1.0 - s};
}

}  // namespace

LossBoundValue loss_bound_value(double alpha, std::int32_t allele_count, double n) {
  return value_with(alpha, allele_count, n, nullptr);
}

struct LossBoundCurve::Carried {
  KeptSum cache;
};

LossBoundCurve::LossBoundCurve(double alpha, std::int32_t allele_count)
    : alpha_(alpha), allele_count_(allele_count), carried_(std::make_unique<Carried>()) {}
LossBoundCurve::~LossBoundCurve() = default;
LossBoundCurve::LossBoundCurve(LossBoundCurve&&) noexcept = default;
LossBoundCurve& LossBoundCurve::operator=(LossBoundCurve&&) noexcept = default;

LossBoundValue LossBoundCurve::value(double n) {
  if (!carried_) carried_ = std::make_unique<Carried>();  // after a move
  return value_with(alpha_, allele_count_, n, &carried_->cache);
}

std::vector<LossBoundValue> loss_bound_values(double alpha, std::int32_t allele_count,
                                              const std::vector<double>& sample_sizes) {
  LossBoundCurve curve(alpha, allele_count);
  std::vector<LossBoundValue> values;
  values.reserve(sample_sizes.size());
  for (const double n : sample_sizes) values.push_back(curve.value(n));
  return values;
}

namespace internal {

namespace {

ProbeDecision decide_probe_with(double alpha, std::int32_t allele_count, double n,
                                double error_level, KeptSum* cache) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  const auto plain = [](bool above) { return ProbeDecision{above, kNaN, kNaN, 0.0}; };
  const double e = error_level;
  if (std::isnan(e)) return plain(false);
  const std::int64_t k = allele_count;
  if (k <= 1) return plain(0.0 > e);  // no terms: S = 0
  if (std::isnan(alpha)) return plain(false);
  // S(0) = 1 + alpha for two alleles and 1 for more (the alternating sums
  // of the binomial coefficients); S(N) = 1 for 1 <= N <= k - 1, since no
  // N draws can then show all k alleles.
  if (n == 0.0) return plain(k == 2 ? one_plus_exceeds(alpha, e) : 1.0 > e);
  if (n <= static_cast<double>(k - 1)) return plain(1.0 > e);
  if (alpha == 0.0) return plain(1.0 > e);  // every term but C(k - 1, i) vanishes
  if (std::isinf(alpha)) return plain(true);  // only k = 2 gets here: S grows without bound

  const std::int64_t m = k - 1;
  if (alpha > 0.0 && within_unit_mass(alpha, m)) {
    if (e >= 1.0) return plain(false);  // S is a probability
    if (e <= 0.0) return plain(true);   // and a positive one
    const MissBounds bounds = miss_bounds(alpha, static_cast<double>(m), n);
    if (bounds.upper <= e) return plain(false);
    if (bounds.lower > e) return plain(true);
    if (cache != nullptr && cache->wide && n >= static_cast<double>(cache->wide->n()) &&
        n - static_cast<double>(cache->wide->n()) <= kWideSteps) {
      const WideExponents wide;
      const double log2_resolution =
          std::log2(std::min(e, 1.0 - e)) - kDecisionBitsBeyondLevel - kWideKeptBits;
      // The first try stops where a fresh sum's does.
      if (const auto decision = decide_by_wide(*cache->wide, static_cast<unsigned long>(n),
                                               log2_resolution, e,
                                               kWideCoarseBits + kWideKeptBits)) {
        return *decision;
      }
    }
    const bool near_crossing = cache != nullptr && cache->sum;
    if (near_crossing) {
      if (const auto decision = decide_by_cache(cache, alpha, n, e, 0)) return *decision;
    }
    if (const auto scan =
            hopeless_for_doubles(alpha, static_cast<double>(m), n, bounds.expected_misses, e)) {
      return exceeds_precisely(alpha, m, n, e, *scan, cache);
    }
    const SumScan scan = double_sum(alpha, m, n, e);
    if (scan.estimate && !near_crossing) {
      const double value = scan.estimate->value;
      const double error = scan.estimate->error;
      const Verdict by_sum = compare(value, error, e);
      if (by_sum != Verdict::Unknown) {
        ProbeDecision decision = plain(by_sum == Verdict::Above);
        // 1 - value rounds once more, by at most 2^-53.
        if (error <= kAimAccuracy * value) {
          decision.log_s = std::log(value);
          decision.log_error = 2.0 * error / value;
        }
        if (error + kUnit <= kAimAccuracy * (1.0 - value)) {
          decision.log_rest = std::log1p(-value);
          decision.log_error = std::max(decision.log_error, 2.0 * (error + kUnit) / (1.0 - value));
        }
        return decision;
      }
    }
    return exceeds_precisely(alpha, m, n, e, scan, cache);
  }
  // Two alleles and alpha < 0: S = (1 + |alpha|)^N + (-|alpha|)^N > 1 for N >= 2.
  if (k == 2 && alpha < 0.0 && e <= 1.0) return plain(true);
  return plain(exceeds_by_intervals(alpha, m, n, e));
}

}  // namespace

ProbeDecision decide_probe(double alpha, std::int32_t allele_count, double n,
                           double error_level) {
  return decide_probe_with(alpha, allele_count, n, error_level, nullptr);
}

bool loss_bound_exceeds(double alpha, std::int32_t allele_count, double n, double error_level) {
  return decide_probe(alpha, allele_count, n, error_level).above;
}

// From this many alleles on, 1 - S behaves like exp(-(k - 1)(1 - alpha)^N).
constexpr std::int32_t kManyAlleles = 8;
// The search aims by the saddle point where -log(confidence) is at least
// this: there it is close, and the double pass cannot give values.
constexpr double kSaddleFrom = 5.0;
// Nor where the straight model puts the crossing this far beyond the limit:
// the search then ends at the limit whatever it aims at.
constexpr double kSaddleBeyondLimit = 1.1;

double search_never_increasing(double alpha, std::int32_t allele_count, double error_level,
                               double limit,
                               const std::function<void(double, bool)>& at_decision) {
  KeptSum cache;
  const double m = static_cast<double>(allele_count) - 1.0;
  // The model of y: log of the expected number of unseen alleles among the
  // k - 1 of frequency alpha, (k - 1)(1 - alpha)^N, which is about S where
  // S is small and, with many alleles, about -log(1 - S) where 1 - S is
  // small. The search follows -log(1 - S) for error levels from 1/2 up with
  // kManyAlleles or more, and S otherwise.
  const double log_m = std::log(m);
  const double slope = std::log1p(-alpha);
  const auto model = [&](double n) { return log_m + n * slope; };
  const bool by_rest = error_level >= 0.5 && allele_count >= kManyAlleles;
  // Where 1 - S at the crossing is small the straight model misses it by
  // tens to hundreds of sizes and no double pass gives a value to correct
  // it; the saddle point's log(-log(1 - S)) near the straight model's
  // crossing, as a line through two sizes, aims within a size or so.
  bool by_line = false;
  double line_at = 0.0, line_value = 0.0, line_slope = 0.0;
  const double log_confidence = by_rest ? std::log1p(-error_level) : 0.0;
  const double target = std::log(-log_confidence);
  const double straight = (target - log_m) / slope;
  if (-log_confidence >= kSaddleFrom && std::isfinite(log_confidence) &&
      straight <= limit * kSaddleBeyondLimit) {
    const auto y = [&](double n) { return std::log(-saddle_log_all_seen(alpha, m, n)); };
    const double step = std::max(1.0, std::ceil(1.0 / -slope));
    const double y0 = y(straight);
    line_slope = (y(straight + step) - y0) / step;
    line_at = straight + (target - y0) / line_slope;
    line_value = y(line_at);
    by_line = std::isfinite(line_value) && std::isfinite(line_slope) && line_slope < 0.0;
  }
  const auto aim = [&](double n) {
    return by_line ? line_value + line_slope * (n - line_at) : model(n);
  };
  return guided_search(
      limit, error_level, by_rest,
      [&](double n) {
        const ProbeDecision decision =
            decide_probe_with(alpha, allele_count, n, error_level, &cache);
        at_decision(n, decision.above);
        return decision;
      },
      aim);
}

bool bound_never_increases(double alpha, std::int32_t allele_count) {
  return allele_count >= 2 && alpha > 0.0 && std::isfinite(alpha) &&
         within_unit_mass(alpha, allele_count - 1);
}

}  // namespace internal
}  // namespace allele
