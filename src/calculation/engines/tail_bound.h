// The one rule by which every term sum stops early, with a rigorous bound
// on the terms it leaves out (docs/design.md, "The tail").
#pragma once

namespace allele::internal {

// Each part of the terms of S, t_i = C(m, i) (1 - i alpha)^N and
// v_i = C(m, i) i alpha (alpha (m + 1 - i))^(N - 1), is log-concave in i:
// the ratio of a part to the one before never increases. So once a part
// has fallen to at most half of its predecessor, every later one falls at
// least as fast, and the part's terms from there on sum to at most twice
// the first of them.
//
// A sum whose computed parts lie within a factor 1 + relative_error of the
// exact ones, either way, knows both parts have fallen by half where each
// computed part is at most fall_ratio times the one before, and then
// bounds all the terms from there on by tail_factor times the sum of the
// first one's computed parts. The factors 1 -/+ 2^-50 cover the roundings
// of these two products.
struct TailRule {
  double fall_ratio;
  double tail_factor;
};

[[nodiscard]] constexpr TailRule tail_rule(double relative_error) {
  const double grow = 1.0 + relative_error;
  return {0.5 / (grow * grow) * (1.0 - 0x1p-50), 2.0 * grow * (1.0 + 0x1p-50)};
}

}  // namespace allele::internal
