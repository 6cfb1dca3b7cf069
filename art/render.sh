#!/usr/bin/env bash
# Rasterises the stage artwork and the application icons from their SVG sources.
# Same sources and same tools give byte-identical files, so the PNGs can live in git.
set -euo pipefail
cd "$(dirname "$0")/.."

for tool in rsvg-convert convert identify; do
  command -v "$tool" >/dev/null 2>&1 || {
    echo "render: falta o programa $tool; rode scripts/bootstrap (pacotes librsvg2-bin e imagemagick)." >&2
    exit 1
  }
done

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# svg, output, width, height
render() {
  rsvg-convert --width "$3" --height "$4" --output "$2" "$1"
  local size
  size=$(identify -format '%wx%h' "$2")
  [[ "$size" == "$3x$4" ]] || { echo "render: $2 saiu com $size; esperado $3x$4." >&2; exit 1; }
  echo "render: $2 ($size)"
}

mkdir -p web/assets web/icons
render art/voting-hand.svg web/assets/voting-hand-v2.png 341 512
render art/portrait-22.svg web/assets/portrait-22.png 512 512
render art/portrait-13.svg web/assets/portrait-13.png 512 512

render web/favicon.svg web/icons/icon-512.png 512 512
render web/favicon.svg web/icons/icon-192.png 192 192
render web/favicon.svg web/icons/apple-touch-icon.png 180 180

# The small sizes are drawn from the vector, not shrunk from a big raster, so they stay crisp.
rsvg-convert --width 16 --height 16 --output "$work/16.png" web/favicon.svg
rsvg-convert --width 32 --height 32 --output "$work/32.png" web/favicon.svg
convert "$work/16.png" "$work/32.png" web/favicon.ico
echo "render: web/favicon.ico ($(identify -format '%wx%h ' web/favicon.ico | sed 's/ $//'))"

# The share card is a page; Chromium draws it, exactly as a browser shows it.
node art/og-shot.mjs
