#!/usr/bin/env bash
# Builds the libFuzzer targets with clang under AddressSanitizer and
# UndefinedBehaviorSanitizer and runs each for its share of a bounded time
# (VASTOR_FUZZ_SECONDS in all, a minute by default), from its seeds and the
# sample board. A crash, a leak, a hang or a broken property fails the script;
# the input that caused it is kept in the build folder.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VASTOR_FUZZ_BUILD_DIR:-build-fuzz}
total=${VASTOR_FUZZ_SECONDS:-60}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
  -DVASTOR_FUZZ=ON -DVASTOR_TESTS=OFF -DVASTOR_WERROR=ON
cmake --build "$build" -j"$(nproc)"

mapfile -t targets < <(find "$build/tests/fuzz" -maxdepth 1 -type f -name 'fuzz_*' -perm -u+x |
                       sort)
if [ "${#targets[@]}" -eq 0 ]; then
  echo "no fuzz targets built" >&2
  exit 1
fi
each=$(( total / ${#targets[@]} > 0 ? total / ${#targets[@]} : 1 ))
failed=()
for binary in "${targets[@]}"; do
  name=${binary##*/fuzz_}
  corpus="$build/fuzz-corpus/$name"
  mkdir -p "$corpus"
  echo "== fuzzing $name for ${each}s"
  if ! "$binary" -max_total_time="$each" -timeout=10 -print_final_stats=1 \
       -artifact_prefix="$build/fuzz-$name-" \
       "$corpus" "tests/fuzz/seeds/$name" examples/board; then
    failed+=("$name")
  fi
done
if [ "${#failed[@]}" -ne 0 ]; then
  echo "fuzz targets that failed: ${failed[*]} (inputs in $build/fuzz-*)" >&2
  exit 1
fi
