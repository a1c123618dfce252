#!/usr/bin/env bash
# Builds and checks the R package, installs it into build-r/library and runs
# the benchmark r/bench/bench.R.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/r-package.sh >/dev/null
mkdir -p build-r/library
R CMD INSTALL --library=build-r/library build-r/allelesamplesize_*.tar.gz >/dev/null 2>&1
R_LIBS=build-r/library Rscript r/bench/bench.R
