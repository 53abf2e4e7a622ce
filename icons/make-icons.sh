#!/usr/bin/env bash
# Regenerates the committed icon files from icon.svg (needs librsvg2-bin, imagemagick, icnsutils).
set -euo pipefail
cd "$(dirname "$0")"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
rsvg-convert -w 32 -h 32 icon.svg -o 32x32.png
rsvg-convert -w 128 -h 128 icon.svg -o 128x128.png
rsvg-convert -w 256 -h 256 icon.svg -o 128x128@2x.png
rsvg-convert -w 512 -h 512 icon.svg -o "$tmp"/icon-512.png
rsvg-convert -w 16 -h 16 icon.svg -o "$tmp"/icon-16.png
rsvg-convert -w 48 -h 48 icon.svg -o "$tmp"/icon-48.png
rsvg-convert -w 256 -h 256 icon.svg -o "$tmp"/icon-256.png
# Raw 8-bit RGBA of the window icon, built into the executable.
convert 32x32.png -depth 8 rgba:32x32.rgba
png2icns icon.icns "$tmp"/icon-16.png 32x32.png 128x128.png "$tmp"/icon-256.png "$tmp"/icon-512.png >/dev/null
convert "$tmp"/icon-16.png 32x32.png "$tmp"/icon-48.png "$tmp"/icon-256.png icon.ico
