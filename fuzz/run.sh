#!/usr/bin/env bash
# Builds the fuzz targets with clang++ and runs each one for a bounded time, starting from
# its seed corpus in fuzz/corpus/<target>/. A crash, a sanitizer report, a leak or a hang
# fails the run, and the input that did it is kept under <build>/artifacts/.
#
#   fuzz/run.sh [seconds per target]     (default 20; build dir: FUZZ_BUILD_DIR or build/fuzz)
#
# Inputs found along the way go to <build>/corpus/<target>/, so later runs start further on;
# the seed corpus in the tree is only read.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(realpath -m "${FUZZ_BUILD_DIR:-$here/../build/fuzz}")
seconds=${1:-20}
targets=(guess_number_fuzz key_decoder_fuzz console_fuzz)

cxx=${FUZZ_CXX:-$(command -v clang++ || command -v clang++-14 || true)}
if [ -z "$cxx" ]; then
  echo "fuzz: clang++ not found (install clang and libclang-rt-14-dev)" >&2
  exit 1
fi

generator=()
command -v ninja >/dev/null && [ ! -f "$build/CMakeCache.txt" ] && generator=(-G Ninja)
cmake -S "$here" -B "$build" "${generator[@]}" -DCMAKE_CXX_COMPILER="$cxx" >/dev/null
cmake --build "$build" --parallel

mkdir -p "$build/artifacts"
failed=()
for target in "${targets[@]}"; do
  mkdir -p "$build/corpus/$target"
  log="$build/$target.log"
  echo "fuzz: $target for ${seconds}s"
  if ! "$build/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -print_final_stats=1 -artifact_prefix="$build/artifacts/$target-" \
      "$build/corpus/$target" "$here/corpus/$target" >"$log" 2>&1; then
    echo "fuzz: $target FAILED; the end of its log ($log):" >&2
    grep -v '^    #' "$log" | tail -n 25 >&2
    failed+=("$target")
    continue
  fi
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log")
  echo "fuzz: $target passed: $runs runs, $((runs / seconds)) per second"
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: FAILED: ${failed[*]}; failing inputs under $build/artifacts/" >&2
  exit 1
fi
echo "fuzz: all passed"
