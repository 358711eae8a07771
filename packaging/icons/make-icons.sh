#!/usr/bin/env bash
# Renders the icon's SVG source (ui/resources/halvora.svg) into the hicolor sizes the desktop
# entry's icon is installed at. Needs rsvg-convert (Debian's librsvg2-bin); the PNGs are kept in
# the tree, so a build does not need it.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" ../../ui/resources/halvora.svg -o "halvora-$size.png"
done
