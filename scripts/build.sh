#!/usr/bin/env bash
# Configures and builds everything (plug-in, standalone, tests, benchmarks) into build/.
set -euo pipefail
cd "$(dirname "$0")/.."

build_dir="${GLIMBO_BUILD_DIR:-build}"
jobs="${GLIMBO_JOBS:-$(nproc)}"
export CCACHE_BASEDIR="$PWD"

cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=Release "$@"
cmake --build "$build_dir" -j "$jobs"
