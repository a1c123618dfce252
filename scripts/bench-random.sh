#!/usr/bin/env bash
# Builds and runs bench/random_entries (Release, in build-bench/): the
# seeded random search over every input the front ends accept (forward
# entries, the 573-allele curve, random reverse points), each call timed
# alone, results checked after the timing, with the rung of every probe
# and value; then the curve as a whole run of the table tool.
# Arguments: [entries] [points] [seed] [joint entries], default 20000 4000
# 20261216 20000; the joint entries (chosen allele counts over many loci)
# are drawn from the seed plus one.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh calculator table bench
cmake --preset bench >/dev/null
cmake --build --preset bench -j"$(nproc)" --target random_entries allele-sample-table >/dev/null
build-bench/bench/random_entries "${1:-20000}" "${2:-4000}" "${3:-20261216}" "${4:-20000}"
start=$(date +%s%N)
build-bench/src/programs/allele-sample-table -a 0.0017452006980802793 -m uniform -n 0:99999 \
  -f csv >/dev/null
end=$(date +%s%N)
echo "allele-sample-table -a 0.0017452006980802793 -m uniform -n 0:99999 -f csv:" \
  "$(( (end - start) / 1000000 )) ms as a whole process"
