#!/usr/bin/env bash
# Installs the Debian packages that a part of the project needs, when
# missing. Usage: scripts/install-deps.sh GROUP...
#   calculator  a compiler, CMake, GMP, MPFR, {fmt} and fast_float: the
#               console calculator
#   table       CLI11: allele-sample-table
#   test        GoogleTest, GoogleMock and nlohmann-json: the tests
#   bench       Google Benchmark
#   fuzz        clang with its libFuzzer and sanitizer runtimes
#   r           R with Rcpp, testthat and roxygen2: the R package
#   web         Emscripten, node-acorn, Node.js and Chromium: the web page
# Runs apt-get only as root; otherwise it lists what is missing and fails.
set -euo pipefail

packages=()
for group in "$@"; do
  case "$group" in
    calculator) packages+=(cmake g++ make libgmp-dev libmpfr-dev libfmt-dev libfast-float-dev) ;;
    table) packages+=(libcli11-dev) ;;
    test) packages+=(libgtest-dev libgmock-dev nlohmann-json3-dev) ;;
    bench) packages+=(libbenchmark-dev) ;;
    fuzz) packages+=(clang libclang-rt-14-dev) ;;
    r) packages+=(r-base-dev r-cran-rcpp r-cran-testthat r-cran-roxygen2) ;;
    web) packages+=(emscripten node-acorn nodejs chromium dpkg-dev) ;;
    *) echo "install-deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
    missing+=("$package")
done
[ ${#missing[@]} -eq 0 ] && exit 0

if [ "$(id -u)" -ne 0 ]; then
  echo "missing packages: ${missing[*]} (run as root to install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq
apt-get install -y -qq --no-install-recommends "${missing[@]}"
