#!/usr/bin/env bash
# The page in the browser.
#   scripts/web.sh build   builds the static site into build-web/site/
#   scripts/web.sh test    builds it and runs the WebAssembly tests under
#                          node and the page's tests in Chromium, against
#                          allele-sample-table built with the CMake preset
#                          ALLELE_PRESET (default: default)
#   scripts/web.sh         builds it and serves it on http://127.0.0.1:8000/
# Chromium is ALLELE_CHROMIUM, or the first of chromium, chromium-browser
# and google-chrome on the PATH that runs.
set -euo pipefail
cd "$(dirname "$0")/.."
command=${1:-serve}
. scripts/web-tools.sh

prefix=$(scripts/web-deps.sh)
NODE_PATH=$(node_modules_with acorn)  # node-acorn, for Emscripten's optimizer
export NODE_PATH
emcmake cmake -S . -B build-web/cmake -DCMAKE_BUILD_TYPE=Release -DALLELE_BUILD_WEB=ON \
  -DALLELE_BUILD_TESTS=OFF -DALLELE_BUILD_TABLE=OFF \
  -DMPFR_INCLUDE_DIR="$prefix/include" -DMPFR_LIBRARY="$prefix/lib/libmpfr.a" \
  -DGMP_INCLUDE_DIR="$prefix/include" -DGMP_LIBRARY="$prefix/lib/libmpfr.a" -DALLELE_MINI_GMP=ON \
  -DALLELE_WEB_INCLUDE_DIR="$prefix/include" >/dev/null
targets=(allele_calculator)
[ "$command" = test ] && targets+=(calculation_tests_wasm)
cmake --build build-web/cmake -j"$(nproc)" --target "${targets[@]}"

(cd web && npm ci --no-audit --no-fund --loglevel=error)
site=build-web/site
rm -rf "$site" build-web/page
mkdir -p "$site" build-web/page
cp web/page/index.html web/page/style.css build-web/cmake/web/allele_calculator.wasm "$site"/
# The page's scripts, bundled with the query layer's constants as the
# module gives them and with the module's loader: main.js (the page) with
# plotting.js (the plot and its library, loaded beside the first results),
# and worker.js (the tables). The loader's reading of files under node is
# never run in a browser.
node web/tools/constants.mjs build-web/cmake/web >build-web/page/constants.json
bundle=(web/node_modules/.bin/esbuild --bundle --minify --target=es2020 --log-level=warning
  --alias:allele-constants=./build-web/page/constants.json
  --alias:allele-calculator=./build-web/cmake/web/allele_calculator.js
  --external:fs --external:path)
# Three files, no chunks shared between them, so that each is one request
# the page can start at once.
"${bundle[@]}" web/page/main.js --format=esm --external:./plotting.js --outdir="$site"
"${bundle[@]}" web/page/plotting.js --format=esm --outdir="$site"
"${bundle[@]}" web/page/worker.js --format=iife --outdir="$site"
echo "site: $site"

case "$command" in
  build) ;;
  test)
    # The native table tool the module and the page are compared with.
    preset=${ALLELE_PRESET:-default}
    scripts/install-deps.sh calculator table test
    binary_dir=$(cmake --preset "$preset" | sed -n 's/^-- Build files have been written to: //p')
    cmake --build --preset "$preset" -j"$(nproc)" --target allele-sample-table >/dev/null
    export ALLELE_TABLE_BINARY=$binary_dir/src/programs/allele-sample-table
    chromium=$(working_chromium) || {
      echo "web.sh: no working Chromium found (a snap's stub does not count): install" \
        "Debian's chromium, or set ALLELE_CHROMIUM to one" >&2
      exit 1
    }
    export ALLELE_CHROMIUM=$chromium
    echo "== the calculation tests, compiled to WebAssembly, under node"
    # Without node's fetch, Emscripten's loader reads the .wasm from disk.
    # In as many shards as there are processors, each ending with its
    # summary; a failing shard's whole output is shown.
    shards=$(nproc)
    logs=build-web/test-logs
    rm -rf "$logs" && mkdir -p "$logs"
    pids=()
    for ((shard = 0; shard < shards; shard++)); do
      GTEST_TOTAL_SHARDS=$shards GTEST_SHARD_INDEX=$shard \
        node --no-experimental-fetch build-web/cmake/web/calculation_tests_wasm.js \
        --gtest_color=no >"$logs/shard-$shard.log" 2>&1 &
      pids+=($!)
    done
    failed=0
    for ((shard = 0; shard < shards; shard++)); do
      if wait "${pids[$shard]}"; then
        grep -E '^\[(==========|  PASSED  ) *\] [0-9]' "$logs/shard-$shard.log" | sed "s/^/shard $shard: /" || true
      else
        cat "$logs/shard-$shard.log"
        failed=1
      fi
    done
    [ "$failed" = 0 ]
    echo "== the WebAssembly module against the native table tool"
    (cd web && ALLELE_MODULE=../build-web/cmake/web node --test tests/node/)
    echo "== the page in Chromium"
    (cd web && npx playwright test --config tests/browser/playwright.config.mjs)
    ;;
  serve)
    echo "http://127.0.0.1:8000/"
    exec node web/serve.mjs "$site" 8000
    ;;
  *) echo "usage: scripts/web.sh [build|test|serve]" >&2; exit 2 ;;
esac
