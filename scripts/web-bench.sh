#!/usr/bin/env bash
# Builds the page and times it (web/bench/bench.mjs): the WebAssembly
# calculation per entry, the first results after loading and each update
# after a keystroke in headless Chromium. Compare the first figure with the
# native usual_grid benchmark (scripts/bench.sh --benchmark_filter=usual).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/web.sh build >/dev/null
cd web && ALLELE_SITE=../build-web/site ALLELE_MODULE=../build-web/cmake/web node bench/bench.mjs
