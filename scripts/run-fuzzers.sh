#!/bin/sh
# Builds the libFuzzer targets (tests/fuzz) with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer in build-fuzz, then runs each for DRIFTGLOW_FUZZ_SECONDS seconds
# (default 60), as many at a time as there are cores. Fails on any finding: the crashing input
# is left in build-fuzz/tests/fuzz/findings/<target>/; keep it as a regression fixture in
# tests/fuzz/regressions/<reader>/ once the fault is mended.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

seconds=${DRIFTGLOW_FUZZ_SECONDS:-60}
jobs=$(nproc)
export CCACHE_BASEDIR="$root"

CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=Debug \
    -DDRIFTGLOW_BUILD_FUZZERS=ON -DDRIFTGLOW_FUZZ_SECONDS="$seconds"
cmake --build build-fuzz -j "$jobs"

cd build-fuzz
ctest -L fuzz -j "$jobs" --output-on-failure
