#!/usr/bin/env bash
# Builds and runs bench/ladder_ways (Release, in build-bench/): the entries
# that reach the ladder's precise rungs, each settled both by the contour
# integral and by the precise sums, timed in groups: the measurement
# behind the thresholds in src/calculation/ladder/rungs.h.
# Arguments: [entries] [points] [seed], default 20000 20000 20261216.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh calculator table bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" --target ladder_ways >/dev/null
build-bench/bench/ladder_ways "${1:-20000}" "${2:-20000}" "${3:-20261216}"
