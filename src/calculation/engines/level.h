// What a probe compares S(N) with (docs/design.md, "Many loci and chosen
// counts"). For one locus that is the error level e, a double. Over L
// independent loci the chance to miss an allele somewhere,
// M(N) = 1 - (1 - min(S(N), 1))^L, exceeds e exactly where e < 1 and S(N)
// exceeds
//   t = 1 - (1 - e)^(1/L) = -expm1(log1p(-e) / L),
// a real number this class encloses; for e >= 1 (and a NaN e) it never
// does.
#pragma once

#include <optional>

#include "calculation/arithmetic/mpfr_values.h"

namespace allele::internal {

// What a comparison of S(N) with the level can say: above, not above (a
// tie counts as not above), or not yet.
enum class Verdict { Above, NotAbove, Unknown };

class Level {
 public:
  // loci: a whole number from 1 to 2^32.
  Level(double error_level, double loci = 1.0);

  [[nodiscard]] double error_level() const { return e_; }
  [[nodiscard]] double loci() const { return loci_; }
  // One locus: t is the double e, compared as it is.
  [[nodiscard]] bool single() const { return loci_ == 1.0; }
  // M(N) cannot exceed e (several loci and e >= 1, or e NaN).
  [[nodiscard]] bool never_exceeded() const { return never_; }

  // Doubles around t: below() <= t <= above(), both e for one locus; for
  // several, within 2^-40 of t, relatively, or t's neighbours.
  [[nodiscard]] double below() const { return below_; }
  [[nodiscard]] double above() const { return above_; }
  // t to about 2^-50, relatively: to aim with, never to decide.
  [[nodiscard]] double approximately() const { return approximately_; }

  // t in [low, high], rounded outwards at their own precisions.
  void enclose(mpfr_ptr low, mpfr_ptr high) const;

  // Whether the exactly known s exceeds t, where that can be told: for one
  // locus s > e; for several, (1 - s)^L < 1 - e, computed exactly where
  // that takes at most max_bits bits, else by enclosures of t up to that
  // precision. Nothing where neither settles it.
  [[nodiscard]] std::optional<bool> exceeded_by(mpfr_srcptr s, double max_bits) const;

 private:
  double e_;
  double loci_;
  bool never_;
  double below_;
  double above_;
  double approximately_;
};

}  // namespace allele::internal
