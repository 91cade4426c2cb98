#!/usr/bin/env bash
# Builds guess, the baseline, the benchmarks and the soak in Release, prints the side-by-side
# table, then runs the soak (bench/README.md).
#   bench/run.sh [build-dir]      (default: build/bench)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/bench}"

if ! command -v strace >/dev/null; then
  echo "bench: strace is not installed: scripts/install-test-deps --all installs it" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGUESS_BENCH=ON -DGUESS_TESTS=OFF \
  >/dev/null
cmake --build "$build" --parallel --target guess guess_static guess_dynamic_runtime \
  guess_baseline bench_driver guess_number_bench conversion_table_bench line_editor_bench soak \
  >/dev/null

work="$build/bench"
for b in guess_number_bench conversion_table_bench line_editor_bench; do
  "$work/$b" --benchmark_out="$work/$b.csv" --benchmark_out_format=csv \
    >/dev/null 2>"$work/$b.log"
done

status=0
"$work/bench_driver" --guess "$build/guess" --baseline "$work/guess_baseline" \
  --variant "guess -static=$work/guess_static" \
  --variant "guess, all shared=$work/guess_dynamic_runtime" \
  --benchmark "line=$work/guess_number_bench.csv" \
  --benchmark "line=$work/conversion_table_bench.csv" \
  --benchmark "key=$work/line_editor_bench.csv" \
  --work "$work" || status=$?

echo
"$work/soak" || status=1

# The Windows edition, when its cross compiler and wine are here: the console calls per
# wake-up, from wine's relay trace, at 80x24 and 200x60.
wine64=$(command -v wine64 || true)
[ -n "$wine64" ] || wine64=/usr/lib/wine/wine64
if command -v x86_64-w64-mingw32-g++-posix >/dev/null && [ -x "$wine64" ]; then
  win="$build-windows"
  cmake -S "$root" -B "$win" -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-w64.cmake" \
    -DCMAKE_BUILD_TYPE=Release -DGUESS_BENCH=ON -DGUESS_TESTS=OFF >/dev/null
  cmake --build "$win" --parallel --target guess console_calls >/dev/null
  # Wine's console works only inside a terminal.
  c++ -std=c++20 -O2 -o "$win/pty_run" "$root/tests/windows/pty_run.cpp" -lutil
  session="$root/tests/windows/wine_session.sh"
  prefix="$win/wine-prefix"
  sh "$session" start "$root/cmake/wine-run" "$prefix"
  echo
  echo "| Windows edition: KERNEL32 calls per wake-up (wine's relay trace) | calls | target | met | the calls |"
  echo "|:--|--:|--:|--:|:--|"
  for size in 24x80 60x200; do
    rows=${size%x*}
    cols=${size#*x}
    trace="$win/console_calls-${cols}x${rows}.trace"
    # The game's relay trace goes to the standard error it shares with console_calls.
    "$win/pty_run" 24 80 "$root/cmake/wine-run" "$prefix" "$win/bench/console_calls.exe" \
      "Z:$win/guess.exe" "Z:$trace" "$rows" "$cols" 2>"$trace" || status=1
  done
  sh "$session" stop "$root/cmake/wine-run" "$prefix"
fi
exit "$status"
