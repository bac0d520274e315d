#!/usr/bin/env bash
# Sets up, builds and runs every test (headless, under Xvfb).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
GLIMBO_BUILD_DIR=build bash scripts/build.sh -DGLIMBO_BUILD_TESTS=ON -DGLIMBO_BUILD_BENCH=ON
cd build
xvfb-run -a -s "-screen 0 1920x1080x24" \
    ctest --output-on-failure -j "${GLIMBO_JOBS:-$(nproc)}" --timeout 900
