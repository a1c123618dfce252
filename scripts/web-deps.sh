#!/usr/bin/env bash
# Installs what the web page needs (Emscripten, node-acorn for its
# optimizer, Chromium for the browser tests, Node.js and npm) and builds GMP
# and MPFR for WebAssembly from Debian's source packages into
# build-web/deps/prefix, once: later runs find them there.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh calculator web
# npm comes with some Node.js packages and separately with Debian's.
command -v npm >/dev/null || DEBIAN_FRONTEND=noninteractive apt-get install -y -qq npm

prefix=$PWD/build-web/deps/prefix
# {fmt} and fast_float are header-only: Emscripten gets copies of the
# installed headers, apart from the rest of /usr/include.
headers=$PWD/build-web/deps/include
mkdir -p "$headers"
cp -r /usr/include/fmt /usr/include/fast_float "$headers"/
[ -f "$prefix/lib/libmpfr.a" ] && [ -f "$prefix/lib/libgmp.a" ] && exit 0

# Debian's source packages: enable deb-src beside the existing entry.
sources=/etc/apt/sources.list.d/debian.sources
if [ -f "$sources" ] && ! grep -q 'deb-src' "$sources"; then
  sed -i '0,/^Types: deb$/s//Types: deb deb-src/' "$sources"
  apt-get update -qq
fi

work=build-web/deps/src
rm -rf "$work"
mkdir -p "$work" "$prefix"
# apt checks the downloaded files against the signed package index; the
# maintainers' own signatures are not checked (no keyring is installed).
(cd "$work" && apt-get source --download-only gmp mpfr4 >/dev/null 2>&1 &&
  dpkg-source -x gmp_*.dsc gmp >/dev/null 2>&1 && dpkg-source -x mpfr4_*.dsc mpfr >/dev/null 2>&1)

export NODE_PATH=/usr/share/nodejs
jobs=$(nproc)
echo "building GMP for WebAssembly (a few minutes, once)"
(cd "$work/gmp" &&
  # Debian's tarball has no doc/, so configure must not generate its Makefile.
  sed -i 's| doc/Makefile||' configure &&
  emconfigure ./configure --host=none --disable-assembly --disable-shared --enable-static \
    --prefix="$prefix" CFLAGS="-O2" >../gmp-configure.log 2>&1 &&
  mkdir -p doc && printf 'all install check clean distclean:\n\t@:\n' >doc/Makefile &&
  emmake make -j"$jobs" >../gmp-make.log 2>&1 && emmake make install >>../gmp-make.log 2>&1)
echo "building MPFR for WebAssembly"
(cd "$work/mpfr" &&
  emconfigure ./configure --host=none --disable-shared --enable-static --with-gmp="$prefix" \
    --prefix="$prefix" CFLAGS="-O2" >../mpfr-configure.log 2>&1 &&
  emmake make -j"$jobs" >../mpfr-make.log 2>&1 && emmake make install >>../mpfr-make.log 2>&1)
