#!/usr/bin/env bash
# Builds the console calculator into build-calculator/ and starts it. Needs
# only a compiler, CMake, GMP, MPFR, {fmt} and fast_float, installed when
# missing; what the installer and the build print goes to
# build-calculator/setup.log.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build-calculator
log=build-calculator/setup.log
binary=build-calculator/src/programs/allele-sample-size
if [ ! -x "$binary" ]; then
  echo "First run: installing what the calculator needs and building it (log: $log)..." >&2
fi
{ scripts/install-deps.sh calculator &&
  cmake --preset calculator &&
  cmake --build --preset calculator -j"$(nproc)"; } >>"$log" 2>&1 ||
  { echo "run.sh: the build failed; see $log" >&2; exit 1; }
exec "$binary"
