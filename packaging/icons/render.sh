#!/bin/sh
# Renders the PNG icons from guess.svg with rsvg-convert (Debian package librsvg2-bin).
# The PNGs are committed; run this again only after changing the drawing.
set -eu
cd "$(dirname "$0")"
for size in 16 32 48 64 128 256; do
  rsvg-convert --width "$size" --height "$size" --keep-aspect-ratio \
    --output "guess-$size.png" guess.svg
done
