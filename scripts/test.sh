#!/usr/bin/env bash
# Builds both programs and the tests into build/ and runs every test, then
# builds and checks the R package (scripts/r-package.sh) and tests the page
# (scripts/web.sh test). Under
# CI (CI=true) warnings are errors.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh calculator table test
preset=default
[ "${CI:-}" = true ] && preset=ci
cmake --preset "$preset"
cmake --build --preset "$preset" -j"$(nproc)"
ctest --preset "$preset"
# The R package: built from its tarball and checked with its tests.
scripts/r-package.sh
# The page: the calculation tests compiled to WebAssembly under node, the
# module against the native table tool, and the page in Chromium.
ALLELE_PRESET=$preset scripts/web.sh test
