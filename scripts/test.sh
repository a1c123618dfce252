#!/usr/bin/env bash
# Builds and runs the tests: with no argument every part, else the parts
# named (installing what each needs when missing):
#   cpp  both programs and the C++ tests (CTest)
#   r    the R package's build and R CMD check with its tests
#        (scripts/r-package.sh)
#   web  the page: the calculation's tests compiled to WebAssembly under
#        node, the module against the native table tool, the page in
#        Chromium (scripts/web.sh test)
# Each part ends with its runner's summary line. Under CI (CI=true)
# warnings are errors.
# Usage: scripts/test.sh [cpp] [r] [web]
set -euo pipefail
cd "$(dirname "$0")/.."
parts=("$@")
[ ${#parts[@]} -eq 0 ] && parts=(cpp r web)
for part in "${parts[@]}"; do
  case "$part" in
    cpp | r | web) ;;
    *) echo "usage: scripts/test.sh [cpp] [r] [web]" >&2; exit 2 ;;
  esac
done
wants() { [[ " ${parts[*]} " == *" $1 "* ]]; }
preset=default
[ "${CI:-}" = true ] && preset=ci

if wants cpp; then
  echo "== the C++ tests"
  scripts/install-deps.sh calculator table test
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j"$(nproc)"
  ctest --preset "$preset"
fi
if wants r; then
  echo "== the R package"
  scripts/r-package.sh
fi
if wants web; then
  echo "== the page"
  ALLELE_PRESET=$preset scripts/web.sh test
fi
