#!/usr/bin/env bash
# Fails when a glyph the terminal backend can draw is missing from a font: the terminal would
# show an empty box in its place. The glyphs come from the program's own table (glyph_dump).
#
# Usage: tests/font_check.sh GLYPH_DUMP [FONT_FILE...]
# Without font files: DejaVu Sans Mono, from Debian's fonts-dejavu-core. Needs fc-query
# (fontconfig).
set -euo pipefail

fail() {
  echo "font_check: $*" >&2
  exit 1
}

dump=${1:?usage: font_check.sh GLYPH_DUMP [FONT_FILE...]}
shift
fonts=("$@")
if [[ ${#fonts[@]} -eq 0 ]]; then
  font=$(dpkg-query -L fonts-dejavu-core 2>/dev/null | grep '/DejaVuSansMono\.ttf$' || true)
  [[ -n $font ]] || fail "DejaVu Sans Mono not found: install fonts-dejavu-core"
  fonts=("$font")
fi
command -v fc-query >/dev/null || fail "fc-query not found: install fontconfig"

mapfile -t glyphs < <("$dump")
[[ ${#glyphs[@]} -eq 256 ]] || fail "$dump gave ${#glyphs[@]} lines, not one for each of 256 codes"
for line in "${glyphs[@]}"; do
  [[ $line =~ ^0x[0-9A-F]{2}\ U\+[0-9A-F]{4,6}$ ]] || fail "$dump gave \"$line\""
done

status=0
for font in "${fonts[@]}"; do
  [[ -r $font ]] || fail "cannot read $font"
  # The character map as ranges of hexadecimal code points: "20-7e a0 a2-ff ...".
  charset=$(fc-query --index 0 --format='%{charset}' "$font")
  [[ -n $charset ]] || fail "fc-query found no character map in $font"
  lows=()
  highs=()
  for range in $charset; do
    lows+=($((16#${range%-*})))
    highs+=($((16#${range#*-})))
  done
  missing=()
  for line in "${glyphs[@]}"; do
    cp=$((16#${line#*U+}))
    found=0
    for i in "${!lows[@]}"; do
      if ((cp >= lows[i] && cp <= highs[i])); then
        found=1
        break
      fi
    done
    ((found)) || missing+=("${line% *} as ${line#* }")
  done
  if [[ ${#missing[@]} -gt 0 ]]; then
    echo "font_check: $font lacks ${#missing[@]} of the glyphs:" >&2
    printf '  %s\n' "${missing[@]}" >&2
    status=1
  else
    echo "font_check: $font has all the glyphs of the 256 codes"
  fi
done
exit $status
