#!/bin/sh
# Installs what is needed, builds the standalone application and the VST3 plug-in, and starts
# the standalone application. Run as root from anywhere.
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

./scripts/install-deps.sh

export CCACHE_BASEDIR="$root"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
cmake --build build -j "$(nproc)" --target Driftglow_Standalone Driftglow_VST3

exec build/plugin/Driftglow_artefacts/Release/Standalone/Driftglow "$@"
