#!/usr/bin/env bash
# Builds and runs bench/random_individuals (Release, in build-bench/): the
# seeded random search over individuals under a mating system (forward
# entries and reverse points over random F, selfing rates, ploidies,
# alleles, loci and limits up to 1e6), each call timed alone, the answers
# checked after the timing.
# Arguments: [entries] [points] [seed], default 6000 6000 25.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh calculator bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" --target random_individuals >/dev/null
build-bench/bench/random_individuals "${1:-6000}" "${2:-6000}" "${3:-25}"
