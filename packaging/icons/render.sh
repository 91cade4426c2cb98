#!/bin/sh
# Renders the PNG icons from guess.svg with rsvg-convert (Debian package librsvg2-bin), then
# packs them into guess.ico, the Windows application icon, with icotool (package icoutils).
# The PNGs and the .ico are committed; run this again only after changing the drawing.
# "render.sh ico" remakes only the .ico from the PNGs.
set -eu
cd "$(dirname "$0")"
if [ "${1:-}" != ico ]; then
  for size in 16 32 48 64 128 256; do
    rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio \
      --output "guess-$size.png" guess.svg
  done
fi
# Six images; 16 to 128 become 32-bit bitmaps with alpha, 256 is stored as the PNG itself,
# the form Windows (since Vista) reads for that size.
icotool --create --output=guess.ico guess-16.png guess-32.png guess-48.png guess-64.png \
  guess-128.png --raw=guess-256.png
