#!/usr/bin/env bash
# Runs the tests of a cross build (cmake/toolchain-*.cmake) under qemu-user:
# every unit test, and the end-to-end suites of files and redirected
# streams. Left out are the suites that drive a terminal through tmux, the
# install suite (it starts the installed programs without the emulator), the
# suite of signals at random moments, which needs the machine's own speed and
# the real-time signals that qemu-user renumbers, and the suite of one run at
# a time, whose messages name the process holding the lock (qemu there).
# One unit test is left out too: qemu-user 7.2 has no host signal left for
# the guest's last two real-time signals (raise(SIGRTMAX) fails there with
# EINVAL), and that test raises every ending signal up to SIGRTMAX.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:?usage: tools/test-cross.sh BUILD_FOLDER}
suites=(completion endings ending_signals files index_tool line_ends messages output_files
        random_boards)
pattern="^e2e\\.test_($(IFS='|'; echo "${suites[*]}"))\$"
# A suite renamed or gone must not drop out of the run unseen.
found=$(ctest --test-dir "$build" -N -R "$pattern" | grep -c 'Test *#' || true)
if [ "$found" -ne "${#suites[@]}" ]; then
  echo "$build has $found of the ${#suites[@]} suites ${suites[*]}" >&2
  exit 1
fi
units_left_out='^ProcessSignals\.EveryEndingSignalAsksTheRunToEndAndTheFirstOneCounts$'
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)" \
  -E "^e2e\\.|$units_left_out"
ctest --test-dir "$build" --output-on-failure --no-tests=error -j"$(nproc)" -R "$pattern"
