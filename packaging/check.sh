#!/usr/bin/env bash
# Checks the install rules and the Debian package of a configured CMake build directory:
#   packaging/check.sh BUILD_DIR
# Needs cmake, cpack, desktop-file-validate (desktop-file-utils), man (man-db), dpkg-deb,
# dpkg-shlibdeps (dpkg-dev) and lintian. Leaves the package in BUILD_DIR/package/.
set -euo pipefail

fail() {
  echo "packaging check FAILED: $*" >&2
  exit 1
}
step() { printf '\n== %s\n' "$*"; }

[[ $# -eq 1 ]] || fail "usage: $0 BUILD_DIR"
[[ -f $1/CMakeCache.txt ]] || fail "$1 is not a configured CMake build directory"
build=$(cd "$1" && pwd)

for tool in cmake cpack desktop-file-validate man dpkg-deb dpkg-shlibdeps lintian gzip; do
  command -v "$tool" >/dev/null || fail "$tool is not installed"
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

bindir=$(sed -n 's/^CMAKE_INSTALL_BINDIR:[A-Z]*=//p' "$build/CMakeCache.txt")
[[ -n $bindir ]] || fail "CMAKE_INSTALL_BINDIR is not in $build/CMakeCache.txt"
[[ $bindir != /* ]] || fail "CMAKE_INSTALL_BINDIR must be relative to the prefix, not $bindir"

icon_sizes=(16 32 48 64 128 256)
# Every file the install puts under the prefix /usr, the executable aside.
shared_files=(
  usr/share/applications/guess.desktop
  usr/share/doc/guess/changelog.gz
  usr/share/doc/guess/copyright
  usr/share/icons/hicolor/scalable/apps/guess.svg
  usr/share/man/man6/guess.6.gz
)
for size in "${icon_sizes[@]}"; do
  shared_files+=("usr/share/icons/hicolor/${size}x${size}/apps/guess.png")
done

# compare_lists WHAT EXPECTED_FILE ACTUAL_FILE: both lists sorted, one path a line.
compare_lists() {
  if ! diff -u "$2" "$3" >"$work/diff"; then
    cat "$work/diff" >&2
    fail "$1 differs from the expected list (- expected, + found)"
  fi
}

step "build the game and its documents"
cmake --build "$build" --target guess guess_docs

step "install into a DESTDIR with the prefix /usr"
root=$work/root
DESTDIR=$root cmake --install "$build" --prefix /usr
printf '%s\n' "usr/$bindir/guess" "${shared_files[@]}" | sort >"$work/expected"
(cd "$root" && find . ! -type d | sed 's|^\./||' | sort) >"$work/installed"
cat "$work/installed"
compare_lists "the installed tree" "$work/expected" "$work/installed"
[[ -x $root/usr/$bindir/guess ]] || fail "usr/$bindir/guess is not executable"
if [[ -n $(find "$root" -perm /6000) ]]; then
  fail "setuid or setgid files installed: $(find "$root" -perm /6000)"
fi
if [[ -n $(find "$root" -perm -o+w ! -type l) ]]; then
  fail "world-writable files installed: $(find "$root" -perm -o+w ! -type l)"
fi

step "install and uninstall, prefixes with a space and other signs in them"
places=$work/places
mkdir "$places"
# snapshot: every entry under $places with its type, one a line.
snapshot() { (cd "$places" && find . -printf '%y %p\n' | sort); }
# A prefix none of whose folders exists yet, one above it included.
fresh="$places/un install/pre fix"
cmake --install "$build" --prefix "$fresh" >"$work/install.out"
[[ -x $fresh/bin/guess ]] || fail "no $fresh/bin/guess after the install"
cmake --build "$build" --target uninstall >"$work/uninstall.out"
[[ -z $(ls -A "$places") ]] || fail "the uninstall left $(cd "$places" && find . -mindepth 1)"
# A prefix that has some of the folders already, one of them empty, and others' files;
# installed twice over, as a player might, then a package staged (cpack's DESTDIR install,
# which is not to be undone), then uninstalled once.
home="$places/it's a \$HOME; [really]/.local"
mkdir -p "$home/bin" "$home/share/applications" "$home/share/icons/hicolor/48x48/apps"
echo other >"$home/bin/other"
echo other >"$home/share/icons/hicolor/48x48/apps/other.png"
snapshot >"$work/before"
cmake --install "$build" --prefix "$home" >"$work/install.out"
cmake --install "$build" --prefix "$home" >"$work/install.out"
[[ -x $home/bin/guess && -f $home/share/icons/hicolor/48x48/apps/guess.png ]] ||
  fail "the install into $home left out files"
DESTDIR=$work/stage cmake --install "$build" --prefix /usr >"$work/install.out"
cmake --build "$build" --target uninstall >"$work/uninstall.out"
snapshot >"$work/after"
compare_lists "the folders after install and uninstall" "$work/before" "$work/after"
echo ok

step "icon sizes"
for size in "${icon_sizes[@]}"; do
  png=$root/usr/share/icons/hicolor/${size}x${size}/apps/guess.png
  # The PNG signature, then the IHDR chunk: width and height as 32-bit big-endian numbers.
  [[ $(od -An -tx1 -N8 "$png" | tr -d ' \n') == 89504e470d0a1a0a ]] || fail "$png is not a PNG"
  read -r w1 w2 w3 w4 h1 h2 h3 h4 < <(od -An -tu1 -j16 -N8 "$png")
  width=$(((w1 << 24) | (w2 << 16) | (w3 << 8) | w4))
  height=$(((h1 << 24) | (h2 << 16) | (h3 << 8) | h4))
  [[ $width == "$size" && $height == "$size" ]] ||
    fail "$png is ${width}x${height}, not ${size}x${size}"
  echo "${size}x${size} ok"
done

step "desktop-file-validate"
desktop=$root/usr/share/applications/guess.desktop
if ! desktop-file-validate "$desktop" >"$work/desktop.out" 2>&1 || [[ -s $work/desktop.out ]]; then
  cat "$work/desktop.out" >&2
  fail "desktop-file-validate found problems in guess.desktop"
fi
for line in Exec=guess Icon=guess Terminal=true 'Categories=Game;LogicGame;'; do
  grep -qxF "$line" "$desktop" || fail "guess.desktop lacks the line $line"
done
echo ok

step "manual page renders without warnings, in a UTF-8 locale and in none"
page=$root/usr/share/man/man6/guess.6.gz
# A locale without UTF-8 gets the code points of the control characters' glyphs instead.
for locale in C.UTF-8 ""; do
  if ! env -u LC_ALL -u LC_CTYPE LANG=$locale MANWIDTH=80 man --warnings -l "$page" >"$work/man.out" 2>"$work/man.err"; then
    cat "$work/man.err" >&2
    fail "man could not render guess.6 with LANG=$locale"
  fi
  if [[ -s $work/man.err ]]; then
    cat "$work/man.err" >&2
    fail "man reported warnings for guess.6 with LANG=$locale"
  fi
  for section in NAME SYNOPSIS DESCRIPTION NUMBERS KEYS 'EXIT STATUS'; do
    grep -qx "$section" "$work/man.out" || fail "guess.6 has no $section section with LANG=$locale"
  done
  if [[ -n $locale ]]; then glyph='Ctrl+A  ☺'; else glyph='Ctrl+A  U+263A'; fi
  grep -qF "$glyph" "$work/man.out" || fail "guess.6 with LANG=$locale does not show '$glyph'"
  echo "LANG=$locale ok"
done

step "cpack -G DEB"
rm -rf "$build/package"
(cd "$build" && cpack -G DEB -B "$build/package")
debs=("$build"/package/guess_*.deb)
[[ ${#debs[@]} -eq 1 && -f ${debs[0]} ]] || fail "expected one guess_*.deb in $build/package"
deb=${debs[0]}

step "dpkg-deb --info"
dpkg-deb --info "$deb"
field() { dpkg-deb --field "$deb" "$1"; }
[[ $(field Package) == guess ]] || fail "package name is '$(field Package)', not guess"
[[ $(field Section) == games ]] || fail "section is '$(field Section)', not games"
[[ $(field Depends) == *libc6* ]] || fail "Depends '$(field Depends)' was not computed from the binary"
[[ -n $(field Maintainer) ]] || fail "no Maintainer field"
[[ -n $(field Description) ]] || fail "no Description field"
dpkg-deb --fsys-tarfile "$deb" | tar -xOf - ./usr/share/doc/guess/changelog.gz | gzip -dc |
  sed -n 1p >"$work/changelog.top"
[[ $(cat "$work/changelog.top") == "guess ($(field Version)) "* ]] ||
  fail "packaging/changelog starts with '$(cat "$work/changelog.top")'; add an entry for $(field Version)"

step "dpkg-deb --contents"
dpkg-deb --contents "$deb" | tee "$work/contents"
# Debian keeps the binaries of games in /usr/games.
printf '%s\n' usr/games/guess "${shared_files[@]}" | sort >"$work/expected.deb"
awk '$1 !~ /^d/ { sub(/^\.\//, "", $6); print $6 }' "$work/contents" | sort >"$work/packaged"
compare_lists "the package's contents" "$work/expected.deb" "$work/packaged"
if awk '$1 ~ /[sStT]/ || $2 != "root/root"' "$work/contents" | grep .; then
  fail "the package holds setuid, setgid, sticky or non-root-owned entries (above)"
fi

step "lintian"
status=0
lintian --fail-on none "$deb" >"$work/lintian" 2>&1 || status=$?
cat "$work/lintian"
[[ $status -eq 0 ]] || fail "lintian stopped with status $status"
if grep -q '^E: ' "$work/lintian"; then
  fail "lintian reported errors"
fi

printf '\npackaging checks passed: %s\n' "$deb"
