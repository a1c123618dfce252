#!/usr/bin/env bash
# Builds and runs bench/random_profiles (Release, in build-bench/): the
# seeded random search over known allele frequencies (one locus of 1 to 40
# alleles forward and reverse, panels of 50 microsatellite loci and of
# 10,000 biallelic loci forward), each call timed alone, the forward
# answers checked after the timing.
# Arguments: [entries] [points] [panels] [seed], default 6000 6000 60 60.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh calculator bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" --target random_profiles >/dev/null
build-bench/bench/random_profiles "${1:-6000}" "${2:-6000}" "${3:-60}" "${4:-60}"
