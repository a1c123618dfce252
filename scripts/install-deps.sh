#!/usr/bin/env bash
# Installs the Debian packages that a part of the project needs, when
# missing. Usage: scripts/install-deps.sh GROUP...
#   calculator  a compiler, CMake, GMP, MPFR, {fmt} and fast_float: the
#               console calculator
#   table       CLI11: allele-sample-table
#   test        GoogleTest, GoogleMock and nlohmann-json: the tests
#   bench       Google Benchmark
#   fuzz        clang with the libFuzzer and sanitizer runtimes of its own
#               version
#   r           R with Rcpp, testthat, roxygen2, knitr and markdown: the R
#               package and its vignette; qpdf, tidy, pandoc and LaTeX
#               for the checks of its manual and README, and devscripts'
#               checkbashisms for the check of its configure script
#   web         Emscripten, node-acorn, Node.js and Chromium: the web page
#   npm         Debian's npm, where Node.js came without it
# Runs apt-get only as root; otherwise it lists what is missing and fails.
set -euo pipefail

packages=()
fuzz=false
for group in "$@"; do
  case "$group" in
    calculator) packages+=(cmake g++ make libgmp-dev libmpfr-dev libfmt-dev libfast-float-dev) ;;
    table) packages+=(libcli11-dev) ;;
    test) packages+=(libgtest-dev libgmock-dev nlohmann-json3-dev) ;;
    bench) packages+=(libbenchmark-dev) ;;
    fuzz) packages+=(clang) && fuzz=true ;;
    r) packages+=(r-base-dev r-cran-rcpp r-cran-testthat r-cran-roxygen2 r-cran-knitr r-cran-markdown
       qpdf tidy pandoc texlive-latex-base texlive-latex-recommended texlive-fonts-recommended
       devscripts) ;;
    web) packages+=(emscripten node-acorn nodejs chromium dpkg-dev) ;;
    npm) packages+=(npm) ;;
    *) echo "install-deps.sh: unknown group '$group'" >&2; exit 2 ;;
  esac
done

updated=false
install_missing() {
  local missing=() package
  for package in "$@"; do
    dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$package")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "missing packages: ${missing[*]} (run as root to install them)" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  if [ "$updated" = false ]; then
    apt-get update -qq
    updated=true
  fi
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

install_missing "${packages[@]}"

# libFuzzer and the sanitizers' runtimes come with compiler-rt, packaged
# per clang version: libclang-rt-N-dev, or within libclang-common-N-dev
# before clang 14.
if [ "$fuzz" = true ]; then
  major=$(clang --version | sed -n 's/.*clang version \([0-9][0-9]*\).*/\1/p' | head -n 1)
  if [ -z "$major" ]; then
    echo "install-deps.sh: cannot tell the version of clang" >&2
    exit 1
  fi
  if apt-cache show "libclang-rt-$major-dev" >/dev/null 2>&1; then
    install_missing "libclang-rt-$major-dev"
  else
    install_missing "libclang-common-$major-dev"
  fi
fi
