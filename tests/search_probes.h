// The probes a search makes for the limit 100000, in order, with their
// decisions (over `loci` loci): what the tests check probe by probe.
#pragma once

#include <cstdint>
#include <vector>

#include "calculation/sample_size.h"
#include "calculation/questions/search.h"

namespace allele::testing {

struct Probe {
  double n;
  bool above;
  internal::Rung rung;
};

inline std::vector<Probe> search_decisions(double alpha, double error_level,
                                           std::int32_t allele_count, double loci = 1.0) {
  std::vector<Probe> probes;
  (void)internal::search_sample_size(alpha, allele_count, internal::Level(error_level, loci),
                                     kSearchLimit,
                                     [&](double n, const internal::ProbeDecision& decision) {
                                       probes.push_back({n, decision.above, decision.rung});
                                     });
  return probes;
}

inline std::vector<double> search_probes(double alpha, double error_level,
                                         std::int32_t allele_count) {
  std::vector<double> sizes;
  for (const Probe& probe : search_decisions(alpha, error_level, allele_count)) {
    sizes.push_back(probe.n);
  }
  return sizes;
}

}  // namespace allele::testing
