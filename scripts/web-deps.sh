#!/usr/bin/env bash
# Installs what the web page needs (Emscripten, node-acorn for its
# optimizer, Chromium for the browser tests, Node.js and npm), copies the
# {fmt} and fast_float headers for Emscripten, and builds MPFR for
# WebAssembly on mini-gmp, the small GMP that GMP's source package ships
# (mini-gmp/), from Debian's source packages of the installed versions,
# once for each version of Emscripten, GMP and MPFR: later runs find it in
# build-web/deps/. mini-gmp is compiled into libmpfr.a; include/gmp.h is
# mini-gmp's header with what MPFR asks a program to add to it. Prints
# the folder that holds include/ and lib/ as its only line on standard
# output; the rest goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/web-tools.sh
scripts/install-deps.sh calculator web >&2
# npm comes with some Node.js packages and separately with Debian's.
command -v npm >/dev/null || scripts/install-deps.sh npm >&2

source_version() { dpkg-query -W -f='${source:Version}' "$1"; }
key="emscripten-$(source_version emscripten)_gmp-$(source_version libgmp-dev)"
key="${key}_mpfr-$(source_version libmpfr-dev)_mini-gmp"
deps=$PWD/build-web/deps/$(printf '%s' "$key" | tr -c 'A-Za-z0-9._+-' '_')
prefix=$deps/prefix

# {fmt} and fast_float are header-only: Emscripten gets copies of the
# installed headers, apart from the rest of /usr/include.
mkdir -p "$prefix/include"
cp -r "$(header_folder fmt/format.h)/fmt" "$(header_folder fast_float/fast_float.h)/fast_float" \
  "$prefix/include"/

if [ ! -f "$prefix/lib/libmpfr.a" ] || [ ! -f "$prefix/include/gmp.h" ]; then
  scripts/debian-source.sh "$deps/src" libgmp-dev libmpfr-dev >&2
  logs=$deps/logs
  mkdir -p "$logs"
  NODE_PATH=$(node_modules_with acorn)  # node-acorn, for Emscripten's optimizer
  export NODE_PATH
  mini=$(echo "$deps"/src/gmp-*/mini-gmp)
  [ -f "$mini/mini-gmp.c" ] ||
    { echo "web-deps.sh: GMP's source package has no mini-gmp/mini-gmp.c" >&2; exit 1; }
  echo "building MPFR for WebAssembly, on mini-gmp (a few minutes, once)" >&2
  (cd "$deps"/src/mpfr4-*/ &&
    emconfigure ./configure --host=none --disable-shared --enable-static --with-mini-gmp="$mini" \
      --prefix="$prefix" CFLAGS="-O2" >"$logs"/mpfr-configure.log 2>&1 &&
    emmake make -j"$(nproc)" -C src >"$logs"/mpfr-make.log 2>&1 &&
    emmake make -C src install >>"$logs"/mpfr-make.log 2>&1) ||
    { echo "web-deps.sh: building MPFR failed; see $logs/mpfr-*.log" >&2; exit 1; }
  cp "$mini/mini-gmp.h" "$prefix/include/"
  cat >"$prefix/include/gmp.h" <<'HEADER'
/* GMP for the WebAssembly build: mini-gmp, compiled into libmpfr.a, and the
   random state type MPFR's header needs and mini-gmp does not define. */
#include "mini-gmp.h"
typedef long int gmp_randstate_t[1];
HEADER
fi
echo "$prefix"
