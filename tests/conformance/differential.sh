#!/usr/bin/env bash
# Runs the differential for longer than the suite's few fixed seeds: COUNT seeds from FIRST
# on, on the POSIX terminal and, when the Windows build tree is there, on the Windows console
# under wine. Each seed's failure prints the line, its keys and both screens side by side;
# replay one with --first=<seed> --seeds=1.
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
seeds=(--seeds="$count" --first="$first")
failed=0

if [ ! -f "$posix/CMakeCache.txt" ]; then
  (cd "$root" && cmake --preset default >/dev/null)
fi
cmake --build "$posix" --target conformance_differential_test --parallel 6 >/dev/null
echo "differential: terminal, seeds $first to $((first + count - 1))"
"$posix/tests/conformance/conformance_differential_test" "${seeds[@]}" --gtest_brief=1 || failed=1

if [ -f "$windows/CMakeCache.txt" ]; then
  cmake --build "$windows" --target conformance_console_test --parallel 6 >/dev/null
  echo "differential: Windows console, seeds $first to $((first + count - 1))"
  # Wine's console works only inside a terminal: the test's own pty, as in the suite.
  "$windows/tests/windows/pty_run" 24 80 "$root/cmake/wine-run" "$windows/wine-prefix" \
    "$windows/tests/windows/conformance_console_test.exe" "${seeds[@]}" \
    --gtest_filter='Seeds/*' --gtest_brief=1 || failed=1
fi
exit "$failed"
