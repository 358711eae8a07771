#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# A real WAV case beyond 4 GiB, outside CI. A 6-channel 24-bit 48 kHz file just below 4 GiB (82
# minutes of noise, a JUNK chunk kept for ds64 as ffmpeg's "-rf64 auto" writes it, a LIST chunk
# with a title before the data and one after it) gets a 60 s start delay, which takes it past
# 4 GiB: the output must be RF64 with the ds64 chunk in the JUNK chunk's place, ffprobe and
# mediainfo must read its length, its last second must be the input's last second and the LIST
# chunk must follow its data. The output then goes back with -60 s, which must give the input
# byte for byte. Needs about 14 GB free; everything it makes is removed at the end.
#   bench/wav-rf64.sh
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/deps.sh --bench
work=bench/work/rf64
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT

needed_kb=$((14 * 1000 * 1000))
free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
if [ "$free_kb" -lt "$needed_kb" ]; then
    echo "needs 14 GB free in $work, has $((free_kb / 1000000)) GB" >&2
    exit 1
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target halvora-cli >/dev/null
cli="$PWD/build/cli/halvora-cli"

rate=48000 channels=6
minutes=82
delay_ms=60000

# le32 N: N as four little-endian bytes.
le32() { printf '%b' "$(printf '\\x%02x\\x%02x\\x%02x\\x%02x' $(($1 & 255)) $(($1 >> 8 & 255)) $(($1 >> 16 & 255)) $(($1 >> 24 & 255)))"; }

echo "making the input: $minutes minutes of $channels-channel 24-bit noise"
ffmpeg -nostdin -v error -y -f lavfi -i "anoisesrc=color=pink:duration=60:sample_rate=$rate" \
    -af "pan=5.1|c0=c0|c1=0.9*c0|c2=0.8*c0|c3=0.7*c0|c4=0.6*c0|c5=0.5*c0" -f s24le "$work/piece.raw"
for _ in $(seq "$minutes"); do cat "$work/piece.raw"; done >"$work/all.raw"
rm "$work/piece.raw"
ffmpeg -nostdin -v error -y -f s24le -ar "$rate" -ac "$channels" -i "$work/all.raw" -c copy -rf64 auto \
    -metadata title="before the data" "$work/in.wav"
rm "$work/all.raw"
# A LIST chunk after the data, with the RIFF size covering it.
{ printf 'LIST'; le32 18; printf 'INFOICMT'; le32 6; printf 'after\0'; } >>"$work/in.wav"
size=$(stat -c %s "$work/in.wav")
le32 $((size - 8)) | dd of="$work/in.wav" bs=1 seek=4 conv=notrunc status=none

input_bytes=$(stat -c %s "$work/in.wav")
header=$("$cli" --info --json "$work/in.wav" | sed 's/.*"headerSize":\([0-9]*\).*/\1/')
frames=$("$cli" --info --json "$work/in.wav" | sed 's/.*"totalFrames":\([0-9]*\).*/\1/')
echo "input: $input_bytes bytes, starts $(head -c 4 "$work/in.wav"), chunk at 12: $(dd if="$work/in.wav" bs=1 skip=12 count=4 status=none), header $header, $frames sample frames"

failures=0
check() { # check WHAT EXPECTED ACTUAL
    if [ "$2" = "$3" ]; then echo "  ok    $1: $3"; else echo "  FAIL  $1: expected $2, got $3"; failures=$((failures + 1)); fi
}
seconds() { awk "BEGIN { printf \"%.1f\", $1 }"; }

sync
start=$(date +%s.%N)
cp "$work/in.wav" "$work/copy.wav"
sync
t_cp=$(awk "BEGIN { print $(date +%s.%N) - $start }")
rm "$work/copy.wav"

echo "halvora-cli -s $delay_ms"
sync
start=$(date +%s.%N)
"$cli" -q -s "$delay_ms" -o "$work/out.wav" --log "$work/out_log.txt" "$work/in.wav"
sync
t_out=$(awk "BEGIN { print $(date +%s.%N) - $start }")
out="$work/out.wav"
out_frames=$((frames + delay_ms * rate / 1000))
check "output size beyond 4 GiB" yes "$([ "$(stat -c %s "$out")" -gt 4294967296 ] && echo yes || echo no)"
check "form" RF64 "$(head -c 4 "$out")"
check "ds64 in the JUNK chunk's place" ds64 "$(dd if="$out" bs=1 skip=12 count=4 status=none)"
check "header size unchanged" "$header" "$("$cli" --info --json "$out" | sed 's/.*"headerSize":\([0-9]*\).*/\1/')"
check "log line" "Note: the output is larger than 4 GiB and written as RF64 (EBU Tech 3306), its sizes in the ds64 chunk." \
    "$(grep '^Note:' "$work/out_log.txt")"
check "sample frames, read back by halvora-cli" "$out_frames" \
    "$("$cli" --info --json "$out" | sed 's/.*"totalFrames":\([0-9]*\).*/\1/')"
check "sample frames, ffprobe" "$out_frames" \
    "$(ffprobe -v error -show_entries stream=duration_ts -of csv=p=0 "$out")"
check "duration, ffprobe" "$(awk "BEGIN { printf \"%.6f\", $out_frames / $rate }")" \
    "$(ffprobe -v error -show_entries format=duration -of csv=p=0 "$out")"
check "duration and sample frames, mediainfo" "$((out_frames * 1000 / rate))|$out_frames" \
    "$(mediainfo --Inform='Audio;%Duration%|%SamplingCount%' "$out")"
check "format, mediainfo" "Wave|RF64" "$(mediainfo --Inform='General;%Format%|%Format_Profile%' "$out")"
check "title from the LIST chunk before the data, ffprobe" "before the data" \
    "$(ffprobe -v error -show_entries format_tags=title -of csv=p=0 "$out")"
check "the LIST chunk after the data" "$(tail -c 26 "$work/in.wav" | od -An -tx1 | tr -d ' \n')" \
    "$(tail -c 26 "$out" | od -An -tx1 | tr -d ' \n')"
last_second() { ffmpeg -nostdin -v error -ss "$2" -i "$1" -t 1 -f s24le - | md5sum | cut -d' ' -f1; }
in_end=$(awk "BEGIN { print $frames / $rate - 1 }")
out_end=$(awk "BEGIN { print $out_frames / $rate - 1 }")
check "the last second, decoded by ffmpeg" "$(last_second "$work/in.wav" "$in_end")" "$(last_second "$out" "$out_end")"

echo "halvora-cli -s -$delay_ms on the RF64 output"
"$cli" -q -s "-$delay_ms" -o "$work/back.wav" --log "$work/back_log.txt" "$out"
check "back below 4 GiB: the input, byte for byte" same "$(cmp -s "$work/in.wav" "$work/back.wav" && echo same || echo differs)"

echo "cp $(seconds "$t_cp") s, halvora-cli $(seconds "$t_out") s, ratio $(awk "BEGIN { printf \"%.2f\", $t_out / $t_cp }")"
[ "$failures" -eq 0 ] || { echo "$failures checks failed" >&2; exit 1; }
echo "all checks passed"
