#!/usr/bin/env bash
# Builds everything and runs every test: a normal build, the same suite under AddressSanitizer +
# UndefinedBehaviorSanitizer, and a short run of every libFuzzer target. Installs its own
# dependencies first. Usage: scripts/test.sh [--quick]   (--quick: normal build and suite only)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
cd "$here"

"$here/scripts/install-deps.sh"

jobs=$(nproc)
export CCACHE_BASEDIR="$here"
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
export CTEST_OUTPUT_ON_FAILURE=1

step() { printf '\n=== %s (%s)\n' "$1" "$(date +%T)"; }

step "normal build"
cmake -S . -B build/ci -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/ci -j "$jobs"
step "normal suite"
ctest --test-dir build/ci -j "$jobs" --timeout 600 -LE fuzz

[ "${1:-}" = "--quick" ] && exit 0

step "ASan+UBSan build"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTERVANE_SANITIZE=ON -DTERVANE_BUILD_BENCH=OFF
cmake --build build/asan -j "$jobs"
step "ASan+UBSan suite"
ASAN_OPTIONS=detect_leaks=1 ctest --test-dir build/asan -j "$jobs" --timeout 900 -LE fuzz

step "fuzz build (clang, libFuzzer)"
CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTERVANE_FUZZ=ON \
  -DTERVANE_BUILD_TESTS=OFF -DTERVANE_BUILD_BENCH=OFF -DTERVANE_BUILD_SIM=OFF -DTERVANE_BUILD_APP=ON
cmake --build build/fuzz -j "$jobs"
step "fuzz runs"
if ctest --test-dir build/fuzz -N -L fuzz | grep -q 'Total Tests: 0'; then
  echo "no fuzz targets yet"
else
  ctest --test-dir build/fuzz -j "$jobs" -L fuzz
fi
step "all green"
