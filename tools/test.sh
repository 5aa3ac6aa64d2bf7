#!/usr/bin/env bash
# Builds Vastor and runs every test: the unit tests and the end-to-end tests of
# the binary (files, redirected standard input and output, a pseudo-terminal
# read back through tmux).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VASTOR_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVASTOR_TESTS=ON -DVASTOR_WERROR=ON -DVASTOR_TEST_FAULTS=ON
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)"
