#!/usr/bin/env bash
# Runs the differential for longer than the suite's few fixed seeds: COUNT seeds from FIRST
# on, on the POSIX terminal (libvterm, and tmux) and, when the Windows build tree is there, on
# the Windows console under wine. Each seed's failure prints the line, its keys and both screens side by side;
# replay one with --first=<seed> --seeds=1. A line after each 100 seeds tells how far it is.
#
#   tests/conformance/differential.sh [COUNT [FIRST]]     (default 200 seeds from 1000)
#
# Build trees: build/default and build/windows (the presets'), or DIFFERENTIAL_POSIX_BUILD
# and DIFFERENTIAL_WINDOWS_BUILD; a missing POSIX tree is configured with the default preset.
set -euo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
count=${1:-200}
first=${2:-1000}
posix=${DIFFERENTIAL_POSIX_BUILD:-$root/build/default}
windows=${DIFFERENTIAL_WINDOWS_BUILD:-$root/build/windows}
failed=0

# run_chunks NAME COMMAND...: COMMAND with --first and --seeds for each 100 seeds in turn,
# one progress line after each.
run_chunks() {
  local name=$1 start=$SECONDS done=0 size
  shift
  echo "differential: $name, seeds $first to $((first + count - 1))"
  while [ "$done" -lt "$count" ]; do
    size=$((count - done < 100 ? count - done : 100))
    "$@" --first=$((first + done)) --seeds="$size" --gtest_brief=1 || failed=1
    done=$((done + size))
    echo "differential: $name, $done of $count seeds, $((SECONDS - start)) s"
  done
}

if [ ! -f "$posix/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset default >/dev/null)
fi
cmake --build "$posix" --target conformance_differential_test --parallel 4 >/dev/null
run_chunks terminal "$posix/tests/conformance/conformance_differential_test"

if [ -f "$windows/CMakeCache.txt" ]; then
  cmake --build "$windows" --target conformance_console_test --parallel 4 >/dev/null
  # Wine's console works only inside a terminal: the test's own pty, as in the suite.
  run_chunks "Windows console" "$windows/tests/windows/pty_run" 24 80 "$root/cmake/wine-run" \
    "$windows/wine-prefix" "$windows/tests/windows/conformance_console_test.exe" \
    --gtest_filter='Seeds/*'
fi
exit "$failed"
