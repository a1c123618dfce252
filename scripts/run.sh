#!/usr/bin/env bash
# Builds the calculator into build/ and starts it.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build --target allele-sample-size -j"$(nproc)" >/dev/null
exec build/allele-sample-size
