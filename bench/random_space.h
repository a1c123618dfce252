// What the benchmarks' seeded random searches draw from: the bounds of the
// inputs the front ends accept, log-uniform draws, the confidence bands,
// and a call's time.
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <random>

namespace allele::bench {

using Clock = std::chrono::steady_clock;

// The smallest alpha the uniform model takes (below, it would count more
// alleles than the calculation holds), and the smallest positive double.
inline constexpr double kSmallestUniformAlpha = 1.0 / 2147483647.0;
inline constexpr double kSmallestDouble = 4.9406564584124654e-324;

inline double log_uniform(std::mt19937_64& random, double low, double high) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  return std::exp(std::log(low) + unit(random) * (std::log(high) - std::log(low)));
}

// A whole number log-uniform over [low, high].
inline double whole_log_uniform(std::mt19937_64& random, double low, double high) {
  return std::clamp(std::round(log_uniform(random, low, high)), low, high);
}

// The confidence bands, taken in turn: uniform over (0, 1), 1 - 10^-u and
// 10^-u with u uniform over [1, 15], and 10^-u with u uniform over
// [15, 323.3], down to the smallest positive double.
inline double random_confidence(std::mt19937_64& random, int band) {
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  switch (band % 4) {
    case 0: return unit(random);
    case 1: return 1.0 - std::pow(10.0, -(1.0 + 14.0 * unit(random)));
    case 2: return std::pow(10.0, -(1.0 + 14.0 * unit(random)));
    default: return std::max(kSmallestDouble, std::pow(10.0, -(15.0 + 308.3 * unit(random))));
  }
}

// Microseconds since `start`.
inline double since(Clock::time_point start) {
  return std::chrono::duration<double, std::micro>(Clock::now() - start).count();
}

}  // namespace allele::bench
