#!/usr/bin/env bash
# Times whole runs of allele-sample-table (wall clock, median of 11 runs):
# a 10 x 10 grid for both models (200 searches) and one search up to 1e9.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh calculator table bench
cmake --preset bench >/dev/null
cmake --build --preset bench --target allele-sample-table -j"$(nproc)" >/dev/null

median_ms() {
  local times=()
  for _ in $(seq 11); do
    local start end
    start=$(date +%s%N)
    "$@" >/dev/null
    end=$(date +%s%N)
    times+=($(( (end - start) / 1000 )))
  done
  printf '%s\n' "${times[@]}" | sort -n | sed -n 6p | awk '{printf "%.2f ms\n", $1 / 1000}'
}

alphas=0.1,0.05,0.02,0.01,0.005,0.002,0.001,0.0005,0.0002,0.0001
confidences=0.5,0.6,0.7,0.8,0.9,0.95,0.975,0.99,0.995,0.999
echo "10 x 10 grid, both models:   $(median_ms build-bench/src/programs/allele-sample-table -a $alphas -c $confidences -f csv)"
echo "alpha 1e-5 biallelic to 1e9: $(median_ms build-bench/src/programs/allele-sample-table -a 0.00001 -c 0.95 -m biallelic --limit 1000000000)"
