#!/usr/bin/env bash
# Builds Vastor and runs it on the sample board under examples/board, in a
# scratch copy so the sample itself is never changed; the copy is removed at
# the end. Any arguments are passed on to Vastor (the sample's additional list
# is EXTRA.LST). Started without a terminal (from a script or CI), Vastor runs
# with --batch, since nobody is there to press a key.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${VASTOR_BUILD_DIR:-build}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j"$(nproc)" --target vastor >/dev/null
board=$(mktemp -d "${TMPDIR:-/tmp}/vastor-board.XXXXXX")
trap 'rm -rf "$board"' EXIT
cp -p examples/board/* "$board"/
case $build in
  /*) binary=$build/vastor ;;
  *) binary=$(pwd)/$build/vastor ;;
esac
batch=()
[ -t 0 ] || batch=(--batch)
status=0
(cd "$board" && "$binary" "${batch[@]}" "$@") || status=$?
echo
echo "Vastor ended with status $status. It wrote:"
for file in DOWNLOAD.NEW NOTFOUND.LST; do
  if [ -f "$board/$file" ]; then
    echo "--- $file"
    cat "$board/$file"
  fi
done
exit "$status"
