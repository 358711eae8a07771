#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Starts the window program under Xvfb, checks that it shows its icon (_NET_WM_ICON), types the
# path of a sample stream made by ffmpeg into it, runs PROCESS with Ctrl+Return, closes the message
# with Return, and writes a PNG of the window: build/screenshot.png, or the path given. Then runs
# PROCESS again, and writes a PNG of the question whether to replace the output just written
# (build/screenshot-replace.png, or beside the path given), which it answers Cancel.
# Any build of the tree will do (./run.sh builds without tests): only the program is built.
set -euo pipefail
cd "$(dirname "$0")/.."
out="$(realpath -m "${1:-build/screenshot.png}")"
question="${out%.png}-replace.png"
queue="${out%.png}-queue.png"
scripts/deps.sh --screenshot
[ -f build/CMakeCache.txt ] || cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHALVORA_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" --target halvora >/dev/null

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
sample="$work/concert delay 120ms.ac3"
ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:duration=5:sample_rate=48000" \
    -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:a ac3 -b:a 448k "$sample"

# The window keeps its settings under the temporary folder, not the user's.
# For the list: two copies of the sample under other names and a file that holds no stream.
cp "$sample" "${sample%.ac3}-a.ac3"
cp "$sample" "${sample%.ac3}-b.ac3"
head -c 5000 /dev/zero >"$work/silence.ac3"
export HALVORA="$PWD/build/app/halvora" SAMPLE="$sample" OUT="$out" QUESTION="$question" QUEUE="$queue" \
    NOSTREAM="$work/silence.ac3" XDG_CONFIG_HOME="$work"
xvfb-run -a -s "-screen 0 1280x900x24" bash -c '
set -euo pipefail
QT_QPA_PLATFORM=xcb "$HALVORA" 2>/dev/null &
pid=$!
trap "kill $pid 2>/dev/null || true; wait $pid 2>/dev/null || true" EXIT
find_window() { timeout 20 xdotool search --sync --onlyvisible --name "$1" | head -n 1; }

window="$(find_window "^halvora v")"
if ! xprop -id "$window" _NET_WM_ICON | grep -q "^_NET_WM_ICON(CARDINAL) = "; then
    echo "screenshot.sh: the window has no icon (_NET_WM_ICON is not set)" >&2
    exit 1
fi
xdotool windowfocus --sync "$window"
xdotool type --delay 2 "$SAMPLE"
sleep 0.5
xdotool key ctrl+Return
box="$(find_window "^Halvora$")"
xdotool windowfocus --sync "$box"
xdotool key Return
sleep 0.5
grab() {
    eval "$(xdotool getwindowgeometry --shell "$1")"
    ffmpeg -nostdin -v error -y -f x11grab -video_size "${WIDTH}x${HEIGHT}" -i "$DISPLAY+$X,$Y" -frames:v 1 "$2"
}
grab "$window" "$OUT"
# The output is there now: PROCESS asks before it replaces it.
xdotool windowfocus --sync "$window"
xdotool key ctrl+Return
box="$(find_window "^Halvora$")"
sleep 0.5
grab "$box" "$QUESTION"
xdotool windowfocus --sync "$box"
xdotool key Escape
kill $pid 2>/dev/null || true
wait $pid 2>/dev/null || true

# Three files named at start go into the list: run, then the list with their outcomes.
QT_QPA_PLATFORM=xcb "$HALVORA" "${SAMPLE%.ac3}-a.ac3" "${SAMPLE%.ac3}-b.ac3" "$NOSTREAM" 2>/dev/null &
pid=$!
window="$(find_window "^halvora v")"
xdotool windowfocus --sync "$window"
sleep 0.5
xdotool key ctrl+Return
box="$(find_window "^Halvora$")"
xdotool windowfocus --sync "$box"
xdotool key Return
sleep 0.5
grab "$window" "$QUEUE"
'
echo "$out"
echo "$question"
echo "$queue"
