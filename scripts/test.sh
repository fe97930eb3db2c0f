#!/usr/bin/env bash
# Builds Pylonwatch and runs every test: the main build (logic, windows on the
# offscreen platform, the stand-in service end to end), the logic once more
# under AddressSanitizer and UndefinedBehaviorSanitizer, and each fuzzer for a
# short fixed time over its seed corpus.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
jobs=$(nproc)

scripts/install-deps.sh

# Compiler cache: the three builds below share headers, and a run after a
# small change rebuilds little. Paths are taken relative to the checkout, so
# another clone of the project on this machine finds the same entries.
export CCACHE_BASEDIR=$top CCACHE_NOHASHDIR=true
launcher=()
if command -v ccache >/dev/null; then
    launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi

echo "== main build"
cmake -S . -B build/dev -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo "${launcher[@]}"
cmake --build build/dev -j"$jobs"
ctest --test-dir build/dev --output-on-failure -j"$jobs"

echo "== logic under sanitizers"
cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPW_BUILD_UI=OFF -DPW_SANITIZE=ON \
    -DPW_BENCHMARKS=OFF "${launcher[@]}"
cmake --build build/asan -j"$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/asan --output-on-failure -j"$jobs"

echo "== fuzzers"
CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPW_BUILD_UI=OFF \
    -DPW_FUZZ=ON -DPW_BENCHMARKS=OFF -DBUILD_TESTING=ON "${launcher[@]}"
cmake --build build/fuzz -j"$jobs"
PW_FUZZ_SECONDS=${PW_FUZZ_SECONDS:-20} ctest --test-dir build/fuzz --output-on-failure -j"$jobs"

echo "All tests passed."
