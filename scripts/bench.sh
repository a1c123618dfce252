#!/usr/bin/env bash
# Builds the benchmarks (Release, in build-bench/) and runs them: median of
# 3 repetitions.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh calculator bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" --target sample_size_bench >/dev/null
exec build-bench/bench/sample_size_bench --benchmark_repetitions=3 \
  --benchmark_report_aggregates_only=true --benchmark_display_aggregates_only=true "$@"
