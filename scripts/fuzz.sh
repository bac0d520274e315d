#!/usr/bin/env bash
# Builds one fuzz target with clang's libFuzzer and runs it for N minutes:
#   bash scripts/fuzz.sh TARGET MINUTES
# The build goes to build-fuzz/, the corpus and any findings to build-fuzz/corpus/TARGET and
# build-fuzz/findings/TARGET.
set -euo pipefail
cd "$(dirname "$0")/.."

target="${1:?usage: fuzz.sh TARGET MINUTES}"
minutes="${2:?usage: fuzz.sh TARGET MINUTES}"
build_dir="${GLIMBO_FUZZ_BUILD_DIR:-build-fuzz}"

export CCACHE_BASEDIR="$PWD"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DGLIMBO_FUZZ=ON -DGLIMBO_BUILD_TESTS=OFF -DGLIMBO_BUILD_BENCH=OFF
cmake --build "$build_dir" --target "$target" -j "${GLIMBO_JOBS:-$(nproc)}"

corpus="$build_dir/corpus/$target"
findings="$build_dir/findings/$target"
mkdir -p "$corpus" "$findings"
home="$(mktemp -d)"
trap 'rm -rf "$home"' EXIT

# The target writes its seeds (small files like the ones the tests build) into an empty corpus
# when GLIMBO_FUZZ_WRITE_SEEDS names a folder (see LLVMFuzzerInitialize in each target).
if [ -z "$(ls -A "$corpus")" ]; then
    HOME="$home" GLIMBO_FUZZ_WRITE_SEEDS="$corpus" "$build_dir/fuzz/$target" -runs=0
fi

HOME="$home" "$build_dir/fuzz/$target" "$corpus" \
    -max_total_time=$((minutes * 60)) -timeout=2 -rss_limit_mb=4096 \
    -artifact_prefix="$findings/" -print_final_stats=1
