#!/usr/bin/env bash
# Builds the benchmarks (Release) and runs them: median of 3 repetitions.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target sample_size_bench -j"$(nproc)" >/dev/null
exec build/sample_size_bench --benchmark_repetitions=3 --benchmark_report_aggregates_only=true \
  --benchmark_display_aggregates_only=true "$@"
