#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (and the sanitizers) into
# build-fuzz/ and runs each for SECONDS (default 60), seeded with the golden
# transcripts, the example profiles and the saved regressions in
# fuzz/regressions/ (an input that once timed out times out again if its
# slowness comes back). The corpora
# grow in build-fuzz/corpus/; an input that breaks a property is saved in
# build-fuzz/artifacts/ and fails the run.
# Usage: scripts/fuzz.sh [SECONDS] [TARGET...]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=(dialogue_fuzz number_reader_fuzz profile_csv_fuzz)

scripts/install-deps.sh calculator fuzz
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j"$(nproc)" --target "${targets[@]}"

mkdir -p build-fuzz/artifacts
for target in "${targets[@]}"; do
  corpus=build-fuzz/corpus/$target
  mkdir -p "$corpus"
  cp tests/transcripts/*.in fuzz/regressions/* examples/profiles/*.csv "$corpus"/
  echo "== $target, $seconds s"
  build-fuzz/fuzz/"$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
    -artifact_prefix=build-fuzz/artifacts/"$target"- -print_final_stats=1 "$corpus" \
    2>build-fuzz/"$target".log || { tail -n 40 build-fuzz/"$target".log; exit 1; }
  grep -E '^(Done|stat::number_of_executed_units|stat::peak_rss_mb)' build-fuzz/"$target".log || true
  echo "corpus: $(ls "$corpus" | wc -l) inputs"
done
