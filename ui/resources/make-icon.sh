#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Renders halvora.svg into the PNG and the Windows icon the window and the desktop entry use.
# Needs rsvg-convert (Debian's librsvg2-bin) and python3; the results are kept in the tree.
set -euo pipefail
cd "$(dirname "$0")"
for size in 16 32 48 64 256; do rsvg-convert -w "$size" -h "$size" halvora.svg -o "/tmp/halvora-$size.png"; done
cp /tmp/halvora-64.png halvora.png
cp /tmp/halvora-256.png halvora-256.png
python3 - <<'PY'
import struct
sizes = [16, 32, 48, 64, 256]
images = [open(f"/tmp/halvora-{s}.png", "rb").read() for s in sizes]
header = struct.pack("<HHH", 0, 1, len(images))
offset = 6 + 16 * len(images)
entries = b""
for s, data in zip(sizes, images):
    entries += struct.pack("<BBBBHHII", s % 256, s % 256, 0, 0, 1, 32, len(data), offset)
    offset += len(data)
open("halvora.ico", "wb").write(header + entries + b"".join(images))
PY
