#!/usr/bin/env bash
# Installs what the web page needs (Emscripten, node-acorn for its
# optimizer, Chromium for the browser tests, Node.js and npm), copies the
# {fmt} and fast_float headers for Emscripten, and builds GMP and MPFR for
# WebAssembly from Debian's source packages of the installed versions, once
# for each version of Emscripten, GMP and MPFR: later runs find them in
# build-web/deps/. Prints the folder that holds include/ and lib/ as its
# only line on standard output; the rest goes to standard error.
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/web-tools.sh
scripts/install-deps.sh calculator web >&2
# npm comes with some Node.js packages and separately with Debian's.
command -v npm >/dev/null || scripts/install-deps.sh npm >&2

source_version() { dpkg-query -W -f='${source:Version}' "$1"; }
key="emscripten-$(source_version emscripten)_gmp-$(source_version libgmp-dev)"
key="${key}_mpfr-$(source_version libmpfr-dev)"
deps=$PWD/build-web/deps/$(printf '%s' "$key" | tr -c 'A-Za-z0-9._+-' '_')
prefix=$deps/prefix

# {fmt} and fast_float are header-only: Emscripten gets copies of the
# installed headers, apart from the rest of /usr/include.
mkdir -p "$prefix/include"
cp -r "$(header_folder fmt/format.h)/fmt" "$(header_folder fast_float/fast_float.h)/fast_float" \
  "$prefix/include"/

if [ ! -f "$prefix/lib/libmpfr.a" ] || [ ! -f "$prefix/lib/libgmp.a" ]; then
  scripts/debian-source.sh "$deps/src" libgmp-dev libmpfr-dev >&2
  logs=$deps/logs
  mkdir -p "$logs"
  NODE_PATH=$(node_modules_with acorn)  # node-acorn, for Emscripten's optimizer
  export NODE_PATH
  jobs=$(nproc)
  echo "building GMP for WebAssembly (a few minutes, once)" >&2
  (cd "$deps"/src/gmp-*/ &&
    # Debian's tarball has no doc/, so configure must not generate its Makefile.
    sed -i 's| doc/Makefile||' configure &&
    emconfigure ./configure --host=none --disable-assembly --disable-shared --enable-static \
      --prefix="$prefix" CFLAGS="-O2" >"$logs"/gmp-configure.log 2>&1 &&
    mkdir -p doc && printf 'all install check clean distclean:\n\t@:\n' >doc/Makefile &&
    emmake make -j"$jobs" >"$logs"/gmp-make.log 2>&1 &&
    emmake make install >>"$logs"/gmp-make.log 2>&1) ||
    { echo "web-deps.sh: building GMP failed; see $logs/gmp-*.log" >&2; exit 1; }
  echo "building MPFR for WebAssembly" >&2
  (cd "$deps"/src/mpfr4-*/ &&
    emconfigure ./configure --host=none --disable-shared --enable-static --with-gmp="$prefix" \
      --prefix="$prefix" CFLAGS="-O2" >"$logs"/mpfr-configure.log 2>&1 &&
    emmake make -j"$jobs" >"$logs"/mpfr-make.log 2>&1 &&
    emmake make install >>"$logs"/mpfr-make.log 2>&1) ||
    { echo "web-deps.sh: building MPFR failed; see $logs/mpfr-*.log" >&2; exit 1; }
fi
echo "$prefix"
