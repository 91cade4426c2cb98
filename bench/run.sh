#!/usr/bin/env bash
# Builds guess, the baseline and the benchmarks in Release and prints the side-by-side table.
#   bench/run.sh [build-dir]      (default: build/bench)
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="${1:-$root/build/bench}"

if ! command -v strace >/dev/null; then
  echo "bench: installing strace" >&2
  apt-get update -qq && DEBIAN_FRONTEND=noninteractive apt-get install -y -qq strace >&2
fi

cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DGUESS_BENCH=ON -DGUESS_TESTS=OFF \
  >/dev/null
cmake --build "$build" --parallel --target guess guess_static guess_dynamic_runtime \
  guess_baseline bench_driver guess_number_bench conversion_table_bench line_editor_bench \
  >/dev/null

work="$build/bench"
for b in guess_number_bench conversion_table_bench line_editor_bench; do
  "$work/$b" --benchmark_out="$work/$b.csv" --benchmark_out_format=csv \
    >/dev/null 2>"$work/$b.log"
done

exec "$work/bench_driver" --guess "$build/guess" --baseline "$work/guess_baseline" \
  --variant "guess -static=$work/guess_static" \
  --variant "guess, all shared=$work/guess_dynamic_runtime" \
  --benchmark "line=$work/guess_number_bench.csv" \
  --benchmark "line=$work/conversion_table_bench.csv" \
  --benchmark "key=$work/line_editor_bench.csv" \
  --work "$work"
