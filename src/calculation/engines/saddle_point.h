// The saddle-point approximation of 1 - S(N), the probability that N draws
// show every allele: cheap and close where 1 - S is small, but without an
// error bound, so it only aims the search and skips hopeless work, never
// decides (docs/design.md, "The saddle point").
#pragma once

#include <cmath>

namespace allele::internal {

// The saddle point rho = e^log_radius of (e^(alpha z) - 1)^m (e^(r z) - 1)
// z^-n, r = 1 - m alpha: where rho F'(rho) / F(rho) = n, and the spread
// there, the variance of the distribution tilted by rho. NaN where it
// cannot say (r <= 0, or n <= m + 1).
struct Saddle {
  double log_radius;
  double spread;
};
// Newton's method, kept inside a bracket that always holds the saddle,
// starts from start_log_radius where one is given (a nearby saddle), else
// from the bracket's upper end, log n.
[[nodiscard]] Saddle saddle(double alpha, double m, double n, double start_log_radius = NAN);

// log(1 - S(N)), roughly: the log of N! [z^N] (e^(alpha z) - 1)^m
// (e^(r z) - 1), r = 1 - m alpha, at the saddle point; close where 1 - S is
// small (how close is in docs/performance.md). NaN where it cannot say
// (r <= 0, or N <= m + 1).
[[nodiscard]] double saddle_log_all_seen(double alpha, double m, double n);

}  // namespace allele::internal
