#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders the icon's SVG source (ui/resources/halvora.svg) into the hicolor sizes the desktop
# entry's icon is installed at, with rsvg-convert (installed by scripts/deps.sh --icons). The PNGs
# are kept in the tree, so a build does not need it.
set -euo pipefail
cd "$(dirname "$0")"
../../scripts/deps.sh --icons
for size in 16 22 24 32 48 64 128 256; do
    rsvg-convert -w "$size" -h "$size" ../../ui/resources/halvora.svg -o "halvora-$size.png"
done
