#!/bin/sh
# check_exe.sh resources EXE VERSION: EXE holds the application icon (one group of six images,
#   16 to 256 pixels), a manifest asking for the invoker's execution level and version 6.0.0.0
#   of the common controls, and version information saying VERSION (major.minor.patch).
# check_exe.sh imports OBJDUMP EXE: EXE's import table names only DLLs of Windows itself.
# Needs wrestool and icotool (Debian package icoutils).
set -u
failures=0
fail() {
  echo "$*"
  failures=$((failures + 1))
}

check_resources() {
  exe=$1 version=$2
  for tool in wrestool icotool; do
    command -v $tool >/dev/null || { echo "$tool is missing: install icoutils"; exit 1; }
  done
  listing=$(wrestool -l "$exe") || { echo "wrestool cannot read $exe"; exit 1; }
  printf '%s\n' "$listing"
  for wanted in '--type=14 --name=1 ' '--type=16 --name=1 ' '--type=24 --name=1 '; do
    printf '%s\n' "$listing" | grep -q -e "^$wanted" || fail "no resource $wanted"
  done

  # The icon group, rebuilt as an .ico by wrestool: the sizes of its images, in order. (icotool
  # reads a PNG image only from a file it can seek in.)
  icon=$(mktemp)
  wrestool -x --type=14 --name=1 "$exe" >"$icon"
  sizes=$(icotool -l "$icon" |
    sed -n 's/^.*--width=\([0-9]*\) --height=\([0-9]*\) .*$/\1x\2/p' | tr '\n' ' ')
  rm -f "$icon"
  [ "$sizes" = "16x16 32x32 48x48 64x64 128x128 256x256 " ] || fail "icon images: $sizes"

  manifest=$(wrestool -x --raw --type=24 --name=1 "$exe")
  # Windows refuses to start a program whose manifest is not well-formed XML.
  if command -v xmllint >/dev/null; then
    printf '%s\n' "$manifest" | xmllint --noout - || fail "the manifest is not well-formed"
  else
    echo "xmllint (libxml2-utils) is missing: the manifest's XML is not checked"
  fi
  printf '%s\n' "$manifest" | grep -q '<requestedExecutionLevel level="asInvoker"' ||
    fail "the manifest asks for no asInvoker level"
  printf '%s\n' "$manifest" | tr '\n' ' ' |
    grep -q 'name="Microsoft.Windows.Common-Controls" version="6.0.0.0"' ||
    fail "the manifest names no Common-Controls 6.0.0.0"

  # VS_FIXEDFILEINFO: its signature and structure version, then the file and product
  # versions, each as two little-endian words of (major << 16 | minor, patch << 16 | 0).
  major=${version%%.*} rest=${version#*.}
  minor=${rest%%.*} patch=${rest#*.}
  le() { printf '%02x%02x%02x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) \
    $(($1 >> 24 & 255)); }
  numbers=$(le $((major << 16 | minor)))$(le $((patch << 16)))
  fixed=$(wrestool -x --raw --type=16 --name=1 "$exe" | od -An -tx1 -v | tr -d ' \n')
  case $fixed in
    *bd04effe00000100"$numbers$numbers"*) ;;
    *) fail "the fixed version information is not $version" ;;
  esac
  strings=$(wrestool -x --raw --type=16 --name=1 "$exe" | tr -d '\000')
  for key in FileVersion ProductVersion; do
    case $strings in
      *"$key$version"*) ;;
      *) fail "no $key $version in the version strings" ;;
    esac
  done
}

# Windows' own DLLs that a MinGW-w64 or MSVC build may import: the kernel and user APIs and
# the C runtime Windows ships (msvcrt.dll, or the Universal C Runtime and its API sets).
check_imports() {
  objdump=$1 exe=$2
  dlls=$("$objdump" -p "$exe" | sed -n 's/^[[:space:]]*DLL Name: //p')
  [ -n "$dlls" ] || fail "no imports found in $exe"
  for dll in $dlls; do
    echo "imports $dll"
    case $(printf '%s' "$dll" | tr 'A-Z' 'a-z') in
      kernel32.dll | user32.dll | msvcrt.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
      *) fail "$dll is not a DLL of Windows itself" ;;
    esac
  done
}

case ${1:-} in
  resources) check_resources "$2" "$3" ;;
  imports) check_imports "$2" "$3" ;;
  *)
    echo "usage: check_exe.sh resources EXE VERSION | imports OBJDUMP EXE"
    exit 2
    ;;
esac
[ "$failures" -eq 0 ] || { echo "$failures checks failed"; exit 1; }
