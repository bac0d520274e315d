#!/usr/bin/env bash
# Sets up, builds and starts the standalone program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
GLIMBO_BUILD_DIR=build bash scripts/build.sh -DGLIMBO_BUILD_TESTS=OFF -DGLIMBO_BUILD_BENCH=OFF
exec ./build/plugin/GLIMBO_DEMO_artefacts/Release/Standalone/GLIMBO-DEMO
