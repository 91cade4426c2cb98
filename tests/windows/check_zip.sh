#!/bin/sh
# check_zip.sh CMAKE CPACK BUILD_DIR VERSION WORK_DIR: makes the ZIP of the Windows build in
# BUILD_DIR with CPack, in WORK_DIR, and checks it: guess-VERSION-win64.zip holds guess.exe,
# LICENSE.txt and README.txt in one folder, the texts with CR LF line ends, the program with
# its resources.
set -u
cmake=$1 cpack=$2 build=$3 version=$4 work=$5
here=$(cd "$(dirname "$0")" && pwd)
name=guess-$version-win64
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

rm -rf "$work"
mkdir -p "$work"
"$cpack" -G ZIP --config "$build/CPackConfig.cmake" -B "$work" >"$work/cpack.log" 2>&1 ||
  { cat "$work/cpack.log"; echo "cpack failed"; exit 1; }
zip=$work/$name.zip
[ -f "$zip" ] || { ls "$work"; echo "no $name.zip"; exit 1; }

contents=$(cd "$work" && "$cmake" -E tar tf "$zip" | grep -v '/$' | sort | tr '\n' ' ')
expected="$name/LICENSE.txt $name/README.txt $name/guess.exe "
[ "$contents" = "$expected" ] || fail "the ZIP holds: $contents; wanted: $expected"

mkdir -p "$work/unpacked"
(cd "$work/unpacked" && "$cmake" -E tar xf "$zip") || fail "the ZIP does not unpack"
for text in README.txt LICENSE.txt; do
  file=$work/unpacked/$name/$text
  [ -s "$file" ] || { fail "$text is empty or missing"; continue; }
  # Every line ends in CR LF: as many lines ending in CR as LFs and CRs, and a last line end.
  lf=$(tr -cd '\n' <"$file" | wc -c)
  cr=$(tr -cd '\r' <"$file" | wc -c)
  crlf=$(grep -c "$(printf '\r')\$" "$file")
  [ "$lf" -gt 0 ] && [ "$cr" -eq "$lf" ] && [ "$crlf" -eq "$lf" ] ||
    fail "$text: $lf LF, $cr CR, $crlf lines ending in CR LF"
  [ "$(tail -c 2 "$file" | od -An -tx1 | tr -d ' \n')" = 0d0a ] || fail "$text: no CR LF at the end"
done
readme=$work/unpacked/$name/README.txt
for section in "The game" "Keys while typing a line" "Exit status"; do
  grep -q "^$section" "$readme" || fail "README.txt has no section \"$section\""
done
for status in 0 217 -1073741510; do
  grep -q "^  $status " "$readme" || fail "README.txt names no exit status $status"
done

sh "$here/check_exe.sh" resources "$work/unpacked/$name/guess.exe" "$version" >/dev/null ||
  fail "the packed guess.exe lost its resources"

[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
echo "$name.zip: $contents"
