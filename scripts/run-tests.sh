#!/bin/sh
# Installs what is needed, builds everything and runs every test:
#   1. the normal build: unit tests, GL tests, the VST3 host test and the standalone smoke
#      test, all under a virtual X display (Mesa's software OpenGL);
#   2. the unit tests again under AddressSanitizer + UndefinedBehaviorSanitizer;
#   3. the concurrency tests under ThreadSanitizer;
#   4. the fuzz targets, each for a bounded time (when present).
# Run as root from anywhere; build folders go beside the sources (build, build-asan, build-tsan).
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

./scripts/install-deps.sh

jobs=$(nproc)
export CCACHE_BASEDIR="$root"
export CTEST_OUTPUT_ON_FAILURE=1

step() { printf '\n=== %s ===\n' "$*"; }

# Tests that open windows or OpenGL contexts get a virtual display with Mesa's software renderer.
on_display() { xvfb-run -a -s "-screen 0 1280x1024x24" "$@"; }

step "Build (Release)"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$jobs"

step "Tests"
(cd build && on_display ctest -j "$jobs" --timeout 900)

step "Unit tests under AddressSanitizer + UndefinedBehaviorSanitizer"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDRIFTGLOW_SANITIZER=address \
      -DDRIFTGLOW_BUILD_BENCHMARKS=OFF
cmake --build build-asan -j "$jobs" --target driftglow_unit_tests
(cd build-asan && on_display env ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     ctest -j "$jobs" -L unit --timeout 1800)

step "Concurrency tests under ThreadSanitizer"
cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DDRIFTGLOW_SANITIZER=thread \
      -DDRIFTGLOW_BUILD_BENCHMARKS=OFF
cmake --build build-tsan -j "$jobs" --target driftglow_tsan_tests
if [ -n "$(cd build-tsan && ctest -N -L tsan | grep 'Test *#' || true)" ]; then
    # ThreadSanitizer needs a memory layout that some kernels' address randomisation breaks.
    norandom=""
    if setarch "$(uname -m)" -R true 2>/dev/null; then norandom="setarch $(uname -m) -R"; fi
    (cd build-tsan && on_display $norandom env TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" \
         ctest -j "$jobs" -L tsan --timeout 1800)
else
    echo "no concurrency tests yet"
fi

if [ -x scripts/run-fuzzers.sh ]; then
    step "Fuzz targets"
    # Half a minute per target keeps the whole run short on a small machine; the corpus and the
    # regression inputs are replayed first either way. Set DRIFTGLOW_FUZZ_SECONDS for longer runs.
    DRIFTGLOW_FUZZ_SECONDS=${DRIFTGLOW_FUZZ_SECONDS:-30} ./scripts/run-fuzzers.sh
fi

step "All tests passed"
