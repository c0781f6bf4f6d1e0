#!/usr/bin/env bash
# Makes the committed PNG icons from the SVG drawing. Run after changing the
# drawing; needs rsvg-convert (Debian package librsvg2-bin), which the build
# itself does not.
set -euo pipefail
cd "$(dirname "$0")"
for size in 48 256; do
  rsvg-convert -w "$size" -h "$size" scalable/brackenfold.svg -o "${size}x${size}/brackenfold.png"
done
