#!/usr/bin/env bash
# Builds the Debian package twice from the same tree, in two build directories of different
# names, and fails unless the two packages are byte for byte the same: no build path, time
# or user may reach the binary or the package.
#   packaging/reproducible.sh [WORK_DIR]     (default build/reproducible)
# Every time stamp in the package is SOURCE_DATE_EPOCH: the last commit's time unless set.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
work=$(realpath -m "${1:-$root/build/reproducible}")
fail() {
  echo "reproducibility check FAILED: $*" >&2
  exit 1
}

if [[ -z ${SOURCE_DATE_EPOCH:-} ]]; then
  SOURCE_DATE_EPOCH=$(git -C "$root" log -1 --format=%ct) ||
    fail "not a git checkout: set SOURCE_DATE_EPOCH"
fi
export SOURCE_DATE_EPOCH

debs=()
for dir in "$work/a" "$work/second-build"; do
  rm -rf "$dir"
  # With debug information, the harder case: it names source and build paths, and the
  # build ID of the stripped binary is a hash of it.
  cmake --preset play -S "$root" -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$dir" --parallel 8 >/dev/null
  (cd "$dir" && cpack -G DEB -B "$dir/package" >/dev/null)
  found=("$dir"/package/guess_*.deb)
  [[ -f ${found[0]} ]] || fail "no package in $dir/package"
  debs+=("${found[0]}")
done

if ! cmp "${debs[0]}" "${debs[1]}"; then
  diff <(dpkg-deb --contents "${debs[0]}") <(dpkg-deb --contents "${debs[1]}") >&2 || true
  diff <(dpkg-deb --ctrl-tarfile "${debs[0]}" | tar -xOf - ./md5sums) \
    <(dpkg-deb --ctrl-tarfile "${debs[1]}" | tar -xOf - ./md5sums) >&2 || true
  fail "${debs[0]} and ${debs[1]} differ"
fi
echo "reproducible: two builds gave the same $(basename "${debs[0]}") (SOURCE_DATE_EPOCH=$SOURCE_DATE_EPOCH)"
