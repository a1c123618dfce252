#include "calculation/engines/profile_contour.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <vector>

#include "calculation/arithmetic/double_double.h"
#include "calculation/arithmetic/double_errors.h"

// Every bound below is absolute unless it says otherwise, carried in
// double and rounded up by the slack written out: u is one rounding's
// relative error, E a libm function's (double_errors.h). The derivation is
// in docs/design.md, "Known allele frequencies".

namespace allele::internal {

namespace {

constexpr double u = kUnit;
constexpr double E = kLibm;
constexpr double kPi = std::numbers::pi;
constexpr double kInfinity = std::numeric_limits<double>::infinity();
// Beyond this |x| = |c cos theta|, e^x - 1 is taken as e^x or as -1.
constexpr double kFar = 40.0;
constexpr double kFarDD = 80.0;
// The most nodes the rule takes; past them the sums answer.
constexpr long kMaxNodes = 1L << 13;

struct Group {
  double p;      // the frequency, rounded once
  double m;      // its alleles
  double c;      // p r, rounded: within 2.01 u of the real p r
  double base;   // B = log(e^c - 1) in double: any fixed number serves
};

// log(e^x - 1) for x > 0, in double.
double log_expm1(double x) {
  return x > 1.0 ? x + std::log1p(-std::exp(-x)) : std::log(std::expm1(x));
}

// A bound on the error of log_expm1(x) for an x within 4 u of its real
// value: the functions' errors and the derivative e^x / (e^x - 1) <= 1 +
// 1 / x times the argument's.
double log_expm1_error(double x, double value) {
  return 4.0 * E * (std::fabs(value) + 1.0) + (x + 1.0) * 5.0 * u;
}

// log F(s) - log F~ and a bound on its error, for s = r e^t: the upper
// end of a Chernoff bound's logarithm.
double log_ratio_high(const std::vector<Group>& groups, double q, double s, double log_normal) {
  double value = q * s, error = std::fabs(value) * 4.0 * u;
  for (const Group& g : groups) {
    const double x = g.p * s;
    const double v = log_expm1(x);
    value += g.m * v;
    error += g.m * (log_expm1_error(x, v) + std::fabs(v) * 2.0 * u);
  }
  return value - log_normal + error + (std::fabs(value) + std::fabs(log_normal)) * 4.0 * u +
         0x1p-40;
}

// log h(x), h(x) = (e^x - 1) / x (h(0) = 1), in double.
double log_h(double x) {
  if (x == 0.0) return 0.0;
  if (x > 1.0) return x + std::log1p(-std::exp(-x)) - std::log(x);
  return std::log(std::expm1(x) / x);
}

// The majorant: |R| at theta, rounded up in log. (e^(c w) - 1) / (c w)
// is the mean of e^(t c w) over t in [0, 1], whose modulus is e^(t c cos
// theta), so |e^(c w) - 1| <= c h(c cos theta) = (e^c - 1) h(c cos theta)
// / h(c); and |e^(q r w)| = e^(q r cos theta). Each group's B differs from
// log(e^c - 1) by its roundings only (2^-40 of it covers them), and the
// logs here err by libm's few ulps (the slack covers them). It falls as
// theta grows to pi: h increases and cos theta falls.
double log_majorant(const std::vector<Group>& groups, double q, double r, double theta) {
  const double cosine = std::cos(theta) + 0x1p-49;
  double value = q * r * (cosine - 1.0), slack = std::fabs(value) * 0x1p-46;
  for (const Group& g : groups) {
    const double a = log_h(g.c * cosine), b = log_h(g.c);
    value += g.m * (a - b);
    slack += g.m * ((std::fabs(a) + std::fabs(b) + std::fabs(g.base) + 1.0) * 0x1p-40);
  }
  return value + slack;
}

// The saddle point: the r > 0 with sum_j m_j c_j / (1 - e^(-c_j)) + q r =
// N, c_j = p_j r, by Newton's method in log r kept inside a bracket; and
// the variance there. Any r gives a valid enclosure: this one makes it
// cheap.
struct Saddle {
  double r;
  double variance;
};

Saddle saddle(const std::vector<Group>& groups, double q, double n) {
  const auto at = [&](double r, double& variance) {
    double mean = q * r;
    variance = q * r;
    for (const Group& g : groups) {
      const double c = g.p * r;
      const double one_minus = -std::expm1(-c);
      const double h = c < 1e-8 ? 1.0 + c / 2.0 : c / one_minus;
      mean += g.m * h;
      // d h / d log c = h - h^2 e^(-c)
      variance += g.m * (h - h * h * std::exp(-c));
    }
    return mean;
  };
  double low = std::log(1e-300), high = std::log(std::max(n, 1.0)) + 1.0;
  double log_r = std::log(std::max(n, 1.0)), variance = 1.0;
  for (int i = 0; i < 100; ++i) {
    const double mean = at(std::exp(log_r), variance);
    if (mean > n) {
      high = log_r;
    } else {
      low = log_r;
    }
    double next = log_r - (mean - n) / std::max(variance, 1e-300);
    if (!(next > low && next < high)) next = (low + high) / 2.0;
    if (std::fabs(next - log_r) < 1e-10 * std::max(1.0, std::fabs(log_r))) {
      log_r = next;
      break;
    }
    log_r = next;
  }
  const double r = std::exp(log_r);
  at(r, variance);
  return {r, variance};
}

// Re R at one node, as value and radius: R = F(r w) w^(-N) / F~, w =
// e^(i theta), theta = 2 pi k / M with k = l, and N theta reduced exactly
// as 2 pi (N l mod M) / M.
// 2 e^t rounded up, for t < -kFar: 2^-1000 for any t below -690 (e^t is
// then below 2^-995), so that no call reaches the slow path of exp's
// underflow.
double far_term(double t) {
  return t < -690.0 ? 0x1p-1000 : 2.0 * std::exp(t) * (1.0 + 4.0 * E);
}

struct NodeSum {
  double value = 0.0, radius = 0.0;
  double value_lo = 0.0;  // the double-double node's low part
  bool ok = true;
};

NodeSum node(const std::vector<Group>& groups, double q, double r, double theta,
             double phase) {
  const double cosine = std::cos(theta), sine = std::sin(theta);
  // cos and sin within E each, theta within 2 u of 2 pi l / M (its
  // rounding and the products): 4 E covers both, absolutely.
  const double trig = 4.0 * E + 8.0 * u;
  double re = 0.0, im = 0.0, re_abs = 0.0, im_abs = 0.0, re_radius = 0.0, im_radius = 0.0;
  bool bounded_only = false;  // a factor near 0: only |R| is bounded
  for (const Group& g : groups) {
    const double c = g.c;
    const double x = c * cosine, y = c * sine;
    // x and y within d of the real c cos theta and c sin theta.
    const double d = c * (trig + 4.0 * u);
    double log_modulus = 0.0, arg = 0.0, modulus_error = 0.0, arg_error = 0.0;
    if (x > kFar) {
      // log(e^z - 1) = z + log(1 - e^-z), the second part below 2 e^-x.
      log_modulus = x;
      arg = y;
      modulus_error = arg_error = d + far_term(-x + d);
    } else if (x < -kFar) {
      // log(e^z - 1) = i pi + log(1 - e^z), the second part below 2 e^x.
      log_modulus = 0.0;
      arg = kPi;
      modulus_error = arg_error = far_term(x + d) + kPi * u;
    } else {
      const double em = std::expm1(x);
      const double ex = em + 1.0;
      const double sh = std::sin(y / 2.0), ch = std::cos(y / 2.0);
      const double cm1 = -2.0 * sh * sh;  // cos y - 1
      const double sy = 2.0 * sh * ch;     // sin y
      const double w_re = em + ex * cm1, w_im = ex * sy;
      // The formula's own errors: expm1 and the sines within E, each
      // product and sum within u, all relative to the parts' sizes.
      const double evaluation =
          16.0 * E * (std::fabs(em) + std::fabs(ex) * (2.0 * std::fabs(sh) + 2.0 * std::fabs(ch)));
      // The inputs' errors: e^z - 1 moves by at most e^(x + d) |dz|, and
      // e^(x + d) <= ex (1 + E) (1 + 2 d) for d below 1.
      const double input = std::fabs(ex) * (1.0 + 4.0 * E) * (1.0 + 2.0 * d) * 2.0 * d;
      const double error = evaluation + input;
      // |w|^2 within 3 u (squares and a sum of positive terms); its root
      // and half its log from it, where it is normal.
      const double square = w_re * w_re + w_im * w_im;
      const bool normal = square > 0x1p-1000;
      const double hypotenuse = normal ? std::sqrt(square) : std::hypot(w_re, w_im);
      const double modulus = hypotenuse * (1.0 - 4.0 * E);
      if (!(modulus > 4.0 * error)) {
        // Too near 0 to take its log: |w| <= modulus + error bounds it.
        bounded_only = true;
        const double bound = std::log((hypotenuse + error) * (1.0 + 8.0 * E));
        log_modulus = bound + 4.0 * E * std::fabs(bound) + 0x1p-50;
        modulus_error = 0.0;
      } else {
        const double relative = error / (modulus - error) * 1.01;
        log_modulus = normal ? 0.5 * std::log(square) : std::log(hypotenuse);
        modulus_error = relative + 8.0 * E * (std::fabs(log_modulus) + 1.0);
        arg = std::atan2(w_im, w_re);
        arg_error = relative + 4.0 * E * kPi;
      }
    }
    const double term_re = g.m * (log_modulus - g.base);
    re += term_re;
    re_abs += std::fabs(term_re) + g.m * std::fabs(g.base);
    re_radius += g.m * modulus_error;
    const double term_im = g.m * arg;
    im += term_im;
    im_abs += std::fabs(term_im);
    im_radius += g.m * arg_error;
  }
  // The others: q r (e^(i theta) - 1), and the phase -N theta.
  const double q_re = q * r * (cosine - 1.0), q_im = q * r * sine;
  re += q_re;
  im += q_im - phase;
  re_abs += std::fabs(q_re);
  im_abs += std::fabs(q_im) + std::fabs(phase);
  re_radius += q * r * (trig + 4.0 * u);
  im_radius += q * r * (trig + 4.0 * u) + std::fabs(phase) * 4.0 * u;
  // The sums' roundings.
  const double terms = static_cast<double>(groups.size()) + 3.0;
  re_radius += terms * u * re_abs * 1.01;
  im_radius += terms * u * im_abs * 1.01;
  NodeSum result;
  const double size = std::exp(re + re_radius) * (1.0 + 4.0 * E);
  if (bounded_only) {
    result.value = 0.0;
    result.radius = size;
    return result;
  }
  result.value = std::exp(re) * std::cos(im);
  // e^(re) within E and cos within E; the exponent's and the angle's radii.
  result.radius = size * (std::expm1(re_radius) + im_radius + 8.0 * E) * 1.01;
  result.ok = std::isfinite(result.value) && std::isfinite(result.radius);
  return result;
}


// The same node in double-double, with their bounds: F for a function
// (double_double.h, kFunctionError), O for an operation (kOpError).
struct DDGroup {
  dd::DD c;     // p r, within 3 O of the real p r
  double m;
  dd::DD base;  // B = log(e^c - 1) in double-double: any fixed number serves
};

NodeSum node_dd(const std::vector<DDGroup>& groups, dd::DD q_r, dd::DD theta, dd::DD phase) {
  using dd::DD;
  constexpr double F = dd::kFunctionError;
  constexpr double O = dd::kOpError;
  const auto size = [](DD x) { return std::fabs(x.hi) * (1.0 + 0x1p-50); };
  DD sine{}, cosine{};
  dd::sincos(theta, sine, cosine);
  // sin and cos within F of their value plus F, theta within 4 O of
  // itself (|theta| < 7).
  const double trig = 4.0 * F + 32.0 * O;
  DD re{}, im{};
  double re_abs = 0.0, im_abs = 0.0, re_radius = 0.0, im_radius = 0.0;
  bool bounded_only = false;
  for (const DDGroup& g : groups) {
    const DD x = g.c * cosine, y = g.c * sine;
    const double d = size(g.c) * (trig + 8.0 * O);
    DD log_modulus{}, arg{};
    double modulus_error = 0.0, arg_error = 0.0;
    if (x.hi > kFarDD) {
      log_modulus = x;
      arg = y;
      modulus_error = arg_error = d + 2.0 * std::exp(-x.hi + d + 1e-9) * 1.01;
    } else if (x.hi < -kFarDD) {
      log_modulus = DD{};
      arg = dd::scale(dd::two_pi(), -1);
      modulus_error = arg_error = 2.0 * std::exp(x.hi + d + 1e-9) * 1.01 + 8.0 * O;
    } else {
      const DD em = dd::expm1(x);
      const DD ex = em + 1.0;
      DD sh{}, ch{};
      dd::sincos(dd::scale(y, -1), sh, ch);
      const DD cm1 = -dd::scale(sh * sh, 1);
      const DD sy = dd::scale(sh * ch, 1);
      const DD w_re = em + ex * cm1, w_im = ex * sy;
      const double a_em = size(em), a_ex = size(ex);
      const double evaluation =
          16.0 * F * (a_em + a_ex * (2.0 * size(sh) + 2.0 * size(ch) + 1.0));
      const double input = std::exp(x.hi + d + 1e-9) * 1.01 * 2.0 * d;
      const double error = evaluation + input;
      const double modulus = std::hypot(w_re.hi, w_im.hi) * (1.0 - 0x1p-40);
      if (!(modulus > 4.0 * error)) {
        bounded_only = true;
        const double bound = std::log((modulus + error) * (1.0 + 0x1p-30));
        log_modulus = DD{bound + std::fabs(bound) * 0x1p-40 + 0x1p-50, 0.0};
      } else if (!dd::clog(w_re, w_im, log_modulus, arg)) {
        NodeSum failed;
        failed.ok = false;
        return failed;
      } else {
        const double relative = error / (modulus - error) * 1.01;
        modulus_error = relative + 8.0 * F + 0x1p-104 * size(log_modulus);
        arg_error = relative + 8.0 * F + 0x1p-104 * size(log_modulus);
      }
    }
    const DD term_re = (log_modulus - g.base) * g.m;
    re = re + term_re;
    re_abs += size(term_re) + g.m * (size(log_modulus) + size(g.base));
    re_radius += g.m * modulus_error;
    const DD term_im = arg * g.m;
    im = im + term_im;
    im_abs += size(term_im);
    im_radius += g.m * arg_error;
  }
  const DD q_re = q_r * (cosine - 1.0), q_im = q_r * sine;
  re = re + q_re;
  im = im + q_im - phase;
  re_abs += size(q_re) + size(q_r);
  im_abs += size(q_im) + size(phase);
  re_radius += size(q_r) * (trig + 8.0 * O);
  im_radius += size(q_r) * (trig + 8.0 * O) + size(phase) * 8.0 * O;
  const double terms = static_cast<double>(groups.size()) + 4.0;
  re_radius += 4.0 * terms * O * re_abs * 1.01;
  im_radius += 4.0 * terms * O * im_abs * 1.01;
  NodeSum result;
  const double bound = std::exp(re.hi + re_radius + 1e-9) * 1.01;
  if (bounded_only || re.hi < -600.0) {
    result.radius = bound;
    return result;
  }
  // The angle reduced by whole turns, then its cosine.
  const DD two_pi = dd::two_pi();
  const double turns = std::nearbyint(im.hi / two_pi.hi);
  const DD reduced = im - two_pi * turns;
  im_radius += (std::fabs(turns) * 8.0 + size(im) + 8.0) * O * 4.0;
  DD s_im{}, c_im{};
  dd::sincos(reduced, s_im, c_im);
  const DD value = dd::exp(re) * c_im;
  result.value = value.hi;
  result.value_lo = value.lo;
  result.radius = bound * (std::expm1(re_radius * 1.01) * 1.01 + im_radius + 8.0 * F);
  result.ok = std::isfinite(result.value) && std::isfinite(result.radius);
  return result;
}

}  // namespace

bool enclose_locus_all_seen_contour(const PreparedLocus& locus, double n, LocusEnclosure& result,
                                    bool extended) {
  using dd::DD;
  const double k = static_cast<double>(locus.required);
  if (!(n > k) || locus.required == 0 || n > 0x1p32 || !dd::contract_holds()) return false;
  WideExponents wide;
  // The others' share q, exactly as a double-double (within 2^-106).
  Mpfr mass(kExactDoubleBits), rest(kExactDoubleBits);
  mpfr_set_ui(mass, 0, MPFR_RNDN);
  std::vector<Group> groups;
  std::vector<DDGroup> dd_groups;
  for (const FrequencyGroup& g : locus.groups) {
    for (std::int64_t i = 0; i < g.count; ++i) mpfr_add_d(mass, mass, g.numerator, MPFR_RNDN);
    groups.push_back(Group{g.numerator / locus.denominator, static_cast<double>(g.count), 0.0,
                           0.0});
  }
  mpfr_d_sub(rest, locus.denominator, mass, MPFR_RNDN);
  mpfr_div_d(rest, rest, locus.denominator, MPFR_RNDN);
  const double q = mpfr_get_d(rest, MPFR_RNDN);
  mpfr_sub_d(rest, rest, q, MPFR_RNDN);
  const DD q_dd{q, mpfr_get_d(rest, MPFR_RNDN)};

  const Saddle point = saddle(groups, q, n);
  const double r = point.r;
  if (!(r > 0.0) || !std::isfinite(r)) return false;
  // log F~ = q r + sum m_j B_j, F~ defined by the very numbers B_j the
  // nodes divide by, so that only this sum's own roundings count.
  const DD q_r = q_dd * r;
  DD log_normal = q_r;
  double log_normal_abs = std::fabs(q_r.hi);
  for (std::size_t j = 0; j < groups.size(); ++j) {
    Group& g = groups[j];
    g.c = g.p * r;
    const DD c = DD{locus.groups[j].numerator, 0.0} / DD{locus.denominator, 0.0} * r;
    // B: log(e^c - 1), or c itself where e^-c is below 2^-110.
    const DD base = c.hi > kFarDD ? c : dd::log(dd::expm1(c));
    if (extended) {
      g.base = base.hi;
      dd_groups.push_back(DDGroup{c, g.m, base});
    } else {
      g.base = base.hi;  // a double: any fixed number serves
    }
    const DD used = extended ? base : DD{g.base, 0.0};
    log_normal = log_normal + used * g.m;
    log_normal_abs += g.m * std::fabs(used.hi);
  }
  const double log_normal_error =
      (static_cast<double>(groups.size()) + 2.0) * 4.0 * dd::kOpError * log_normal_abs;

  // The aliasing: the tilted coefficients at N + j M (j != 0), in units
  // of F~ r^-N, are at most the tails beyond N + M and below N - M, each
  // bounded by Chernoff; the log of that bound for M = count nodes.
  const auto alias_log_of = [&](double count) {
    // The tilts: each tail's optimal one puts the tilted mean at N + M
    // (N - M), found as that size's saddle point; and the Gaussian guess
    // M / sigma^2 and its neighbours. Any t > 0 gives a valid bound.
    const double spread = count / std::max(point.variance, 1e-300);
    const double best_up = std::log(saddle(groups, q, n + count).r / r);
    const double best_low = n - count > k ? std::log(r / saddle(groups, q, n - count).r) : 0.0;
    const auto upper_tail = [&](double t) {
      return log_ratio_high(groups, q, r * std::exp(t), log_normal.hi) - t * (n + count) +
             t * (n + count) * 4.0 * u + log_normal_error;
      };
      const auto lower_tail = [&](double t) {
        return log_ratio_high(groups, q, r * std::exp(-t), log_normal.hi) + t * (n - count) +
               t * (n - count) * 4.0 * u + log_normal_error;
      };
      double up = kInfinity, down = n - count >= k ? kInfinity : -kInfinity;
      for (const double t : {best_up, spread, spread / 2.0}) {
        if (t > 0.0 && std::isfinite(t)) up = std::min(up, upper_tail(t));
      }
      if (n - count >= k) {
        for (const double t : {best_low, spread, spread / 2.0}) {
          if (t > 0.0 && std::isfinite(t)) down = std::min(down, lower_tail(t));
        }
      }
      return std::max(up, down) + std::log(2.0) + 0x1p-40;
  };

  // The nodes: the fewest (odd, rising by a sixth) whose aliasing
  // bound lies the bits asked for below the tilted coefficient's likely
  // size, about 1 / (sigma sqrt(2 pi)); checked against its computed value
  // after.
  const double sigma = std::sqrt(std::max(point.variance, 0.0));
  const double aliasing_bits = extended ? 92.0 : 34.0;
  const double likely = -std::log(1.0 + sigma * 2.5066282746310002);
  // From the Gaussian guess sqrt(2 bits log 2) sigma, four fifths of it.
  long nodes = std::max<long>(
      7, static_cast<long>(std::ceil(0.8 * std::sqrt(2.0 * aliasing_bits * std::log(2.0)) * sigma)));
  while (nodes < kMaxNodes &&
         !(alias_log_of(static_cast<double>(nodes)) <= likely - aliasing_bits * std::log(2.0))) {
    nodes = std::max(nodes + 2, nodes + nodes / 6);
  }
  const DD two_pi = dd::two_pi();
  for (int attempt = 0; attempt < 3; ++attempt, nodes += nodes / 2) {
    if (nodes % 2 == 0) ++nodes;
    if (nodes > kMaxNodes) return false;
    const auto m = static_cast<std::uint64_t>(nodes);
    const double count = static_cast<double>(m);
    const auto n_mod = static_cast<std::uint64_t>(std::fmod(n, count));
    DD sum{};
    double radius = 0.0, sum_abs = 0.0;
    bool ok = true;
    // The nodes whose majorant, times the nodes still to come, lies this
    // far below the sum's likely size are not evaluated: the majorant falls
    // as theta grows to pi, so it bounds every one of them.
    const double skip_below = count * std::exp(likely) * std::ldexp(1.0, -static_cast<int>(aliasing_bits) - 4);
    for (std::uint64_t l = 0; 2 * l < m; ++l) {
      if (l > 0) {
        const double theta = 2.0 * kPi * static_cast<double>(l) / count;
        const double remaining = static_cast<double>((m - 1) / 2 - l + 1);
        const double bound = 2.0 * remaining * std::exp(log_majorant(groups, q, r, theta)) * 1.01;
        if (bound <= skip_below) {
          radius += bound;
          break;
        }
      }
      NodeSum value;
      if (extended) {
        const DD theta = two_pi * static_cast<double>(l) / DD{count, 0.0};
        const DD phase = two_pi * static_cast<double>((n_mod * l) % m) / DD{count, 0.0};
        value = node_dd(dd_groups, q_r, theta, phase);
      } else {
        const double theta = 2.0 * kPi * static_cast<double>(l) / count;
        const double phase = 2.0 * kPi * static_cast<double>((n_mod * l) % m) / count;
        value = node(groups, q, r, theta, phase);
      }
      if (!value.ok) {
        ok = false;
        break;
      }
      const double weight = l == 0 ? 1.0 : 2.0;  // a node and its mirror
      sum = sum + DD{value.value, value.value_lo} * weight;
      sum_abs += weight * std::fabs(value.value);
      radius += weight * value.radius;
    }
    if (!ok) return false;
    // The sum's roundings: each addition within O (or u) of the sum so far.
    radius += (count / 2.0 + 2.0) * (extended ? 4.0 * dd::kOpError : u) * sum_abs * 1.01;
    const DD mean = sum / DD{count, 0.0};
    const double mean_radius =
        radius / count * 1.01 + std::fabs(mean.hi) * (extended ? 8.0 * dd::kOpError : 2.0 * u);
    // The aliasing: the tilted coefficients at N + j M (j != 0), in units
    // of F~ r^-N, are at most the tails beyond N + M and below N - M, each
    // bounded by Chernoff at a few tilts t.
    const double alias_log = alias_log_of(count);
    const double alias = std::exp(alias_log) * (1.0 + 4.0 * E);
    if (!(mean.hi - mean_radius - alias > 0.0)) continue;
    if (alias > mean.hi * std::ldexp(1.0, -static_cast<int>(aliasing_bits)) && attempt < 2) {
      continue;  // more nodes
    }
    // 1 - S = N! r^-N F~ times the tilted coefficient at N: its log within
    // its error (double_double.h's bounds, with room).
    const DD log_factorial = dd::log_factorial(n);
    const DD n_log_r = dd::log(DD{r, 0.0}) * n;
    const DD log_scale = log_factorial - n_log_r + log_normal;
    const double log_scale_error =
        (2.0 + n) * dd::kFunctionError + 0x1p-100 * (std::fabs(log_factorial.hi) +
                                                     std::fabs(n_log_r.hi) + log_normal_abs) +
        log_normal_error + 8.0 * dd::kOpError * (std::fabs(log_scale.hi) + 1.0);
    const mpfr_prec_t p = mpfr_get_prec(result.low);
    const mpfr_prec_t wide_bits = std::max<mpfr_prec_t>(p, 256);
    Mpfr scale(wide_bits), factor(wide_bits), part(wide_bits);
    // The scale's ends: exp of its log moved out by the error.
    mpfr_set_d(part, log_scale.hi, MPFR_RNDN);
    mpfr_add_d(part, part, log_scale.lo, MPFR_RNDN);  // exact at this precision
    mpfr_sub_d(scale, part, log_scale_error, MPFR_RNDD);
    mpfr_exp(scale, scale, MPFR_RNDD);
    mpfr_set_d(factor, mean.hi, MPFR_RNDN);
    mpfr_add_d(factor, factor, mean.lo, MPFR_RNDN);
    mpfr_sub_d(factor, factor, mean_radius, MPFR_RNDD);
    mpfr_sub_d(factor, factor, alias, MPFR_RNDD);
    mpfr_mul(result.seen_low, scale, factor, MPFR_RNDD);
    mpfr_add_d(scale, part, log_scale_error, MPFR_RNDU);
    mpfr_exp(scale, scale, MPFR_RNDU);
    mpfr_set_d(factor, mean.hi, MPFR_RNDN);
    mpfr_add_d(factor, factor, mean.lo, MPFR_RNDN);
    mpfr_add_d(factor, factor, mean_radius, MPFR_RNDU);
    mpfr_mul(result.seen_high, scale, factor, MPFR_RNDU);
    if (mpfr_cmp_ui(result.seen_high, 1) > 0) mpfr_set_ui(result.seen_high, 1, MPFR_RNDN);
    mpfr_ui_sub(result.low, 1, result.seen_high, MPFR_RNDD);
    mpfr_ui_sub(result.high, 1, result.seen_low, MPFR_RNDU);
    result.terms = nodes;
    return true;
  }
  return false;
}

}  // namespace allele::internal
