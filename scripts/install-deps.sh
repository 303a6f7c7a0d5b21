#!/bin/sh
# Installs on Debian 12 the packages that the build, the tests and the
# examples use, when any of them is missing; when all are there it changes
# nothing and asks for no password. apt-get runs as root, through sudo for
# another user. The README's set-up commands and .ci/run call it.
#
#     sh scripts/install-deps.sh          install what is missing
#     sh scripts/install-deps.sh --list   print the package list
#
# The packages, and what needs them:
#   g++ cmake make        the build
#   libpng-dev            PNG pictures
#   libopenblas-dev       matrix products
#   libgtest-dev          the tests (GoogleTest)
#   gnuplot-nox           the examples' plots and the plotting tests
#   ghostscript           the EPS pictures as PNG
#   python3 python3-numpy python3-matplotlib   the Python module and its test
#   parallel              sweeps on all cores (examples/sweep.sh)
#   groff-base man-db     the manual pages, their checks and man -k
#   util-linux            prlimit, for the tests of file-size limits
#   clang libclang-rt-14-dev   the clang build, the sanitizers and fuzzing
set -eu
packages="g++ cmake make libgtest-dev gnuplot-nox ghostscript util-linux
python3 python3-numpy python3-matplotlib groff-base man-db clang
libclang-rt-14-dev parallel libpng-dev libopenblas-dev"

if [ "${1:-}" = --list ]; then
    echo $packages
    exit 0
fi

if ! command -v dpkg-query > /dev/null || ! command -v apt-get > /dev/null; then
    echo "install-deps: no apt-get here (not Debian): install these packages or" \
         "their like by hand:" $packages >&2
    exit 1
fi

missing=""
for p in $packages; do
    status=$(dpkg-query -W -f='${db:Status-Status}' "$p" 2> /dev/null || true)
    [ "$status" = installed ] || missing="$missing $p"
done
if [ -z "$missing" ]; then
    echo "install-deps: every package is installed"
    exit 0
fi

if [ "$(id -u)" = 0 ]; then
    as_root=""
elif command -v sudo > /dev/null; then
    as_root=sudo
else
    echo "install-deps: missing:$missing; run this script as root, or install sudo" >&2
    exit 1
fi
echo "install-deps: installing$missing"
$as_root env DEBIAN_FRONTEND=noninteractive apt-get update
# shellcheck disable=SC2086 # one word per package
$as_root env DEBIAN_FRONTEND=noninteractive \
    apt-get install -y --no-install-recommends $missing
