#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite twice:
# once in a normal build (build/) and once under AddressSanitizer and
# UndefinedBehaviorSanitizer (build-asan/), failing on any report.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

JOBS=$(nproc)
export TZ=America/New_York

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$JOBS"
ctest --test-dir build -j "$JOBS" --output-on-failure

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVALDOR_SANITIZE=ON
cmake --build build-asan -j "$JOBS"
ctest --test-dir build-asan -j "$JOBS" --output-on-failure

# A short run of every fuzz target when clang is there; scripts/fuzz.sh with a
# longer time per target is the real fuzzing run.
bash scripts/fuzz.sh 15
