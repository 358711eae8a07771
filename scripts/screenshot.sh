#!/usr/bin/env bash
# Starts the window under Xvfb, loads a sample stream made by ffmpeg and writes a PNG of the
# window with its information panel filled: build/screenshot.png (or the path given).
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build/screenshot.png}"
scripts/deps.sh --test
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target halvora-harness >/dev/null
sample="$(mktemp -d)/concert delay 120ms.ac3"
ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:duration=5:sample_rate=48000" \
    -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:a ac3 -b:a 448k "$sample"
QT_QPA_PLATFORM=xcb xvfb-run -a -s "-screen 0 1024x768x24" build/tests/ui/halvora-harness screenshot "$sample" "$out"
rm -rf "$(dirname "$sample")"
echo "$out"
