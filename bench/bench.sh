#!/usr/bin/env bash
# Halvora against cp and against the tool a user would otherwise reach for, on large inputs
# made from encoder output. Prints wall-time ratios (best of RUNS) and peak memory.
#   bench/bench.sh [SIZE_MB]     default 500
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb="${1:-500}"
runs="${RUNS:-5}"
work=bench/work
mkdir -p "$work"

scripts/deps.sh --bench
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target halvora-cli halvora-harness >/dev/null
cli="$PWD/build/cli/halvora-cli"
harness="$PWD/build/tests/ui/halvora-harness"

# make_input NAME EXT FFMPEG-ENCODE-ARGS...: one minute of encoder output, concatenated up to
# SIZE_MB (frame-based streams stay valid when their frames are simply put one after another).
make_input() {
    local name="$1" ext="$2"
    shift 2
    local piece="$work/$name-piece.$ext" big="$work/$name.$ext"
    if [ ! -s "$big" ] || [ "$(($(stat -c %s "$big") / 1000000))" -lt "$size_mb" ]; then
        ffmpeg -nostdin -v error -y -f lavfi -i "anoisesrc=color=pink:duration=60:sample_rate=48000" "$@" "$piece"
        : >"$big"
        while [ "$(stat -c %s "$big")" -lt "$((size_mb * 1000000))" ]; do cat "$piece" >>"$big"; done
    fi
    echo "$big"
}

# best_of OUTPUT CMD...: the shortest wall time of RUNS runs, in seconds, and the peak memory in
# KiB of the last. OUTPUT is removed before each run, so that no run pays for truncating the last
# one's result, and the disk is synced, so that none pays for writing back the last one's.
best_of() {
    local best="" t output="$1"
    shift
    for _ in $(seq "$runs"); do
        rm -f "$output"
        sync
        /usr/bin/time -f "%e %M" -o "$work/time.txt" "$@" >/dev/null 2>&1
        t=$(cut -d' ' -f1 "$work/time.txt")
        if [ -z "$best" ] || awk "BEGIN{exit !($t < $best)}"; then best=$t; fi
    done
    echo "$best $(cut -d' ' -f2 "$work/time.txt")"
}

ratio() { awk "BEGIN{printf \"%.2f\", $1 / ($2 > 0 ? $2 : 0.001)}"; }

# bench_case LABEL INPUT PEER-LABEL PEER-CMD...: halvora-cli -s 250 against cp and the peer; the
# peer's command gets the output path as its last argument unless it names it itself ({}).
bench_case() {
    local label="$1" input="$2" peer="$3"
    shift 3
    local out="$work/out.${input##*.}"
    read -r t_cp _ < <(best_of "$out" cp "$input" "$out")
    local peer_cmd=() arg named=""
    for arg in "$@"; do
        if [ "$arg" = "{}" ]; then peer_cmd+=("$out"); named=1; else peer_cmd+=("$arg"); fi
    done
    [ -n "$named" ] || peer_cmd+=("$out")
    read -r t_peer _ < <(best_of "$out" "${peer_cmd[@]}")
    read -r t_h mem_h < <(best_of "$out" "$cli" -q -s 250 --crc fix -o "$out" --log "$work/log.txt" "$input")
    printf '%-6s %5d MB  halvora/cp %s  halvora/%s %s  peak memory %d MB\n' "$label" \
        "$(($(stat -c %s "$input") / 1000000))" "$(ratio "$t_h" "$t_cp")" "$peer" "$(ratio "$t_h" "$t_peer")" \
        "$((mem_h / 1024))"
    rm -f "$out"
}

ac3=$(make_input ac3 ac3 -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:a ac3 -b:a 448k)
bench_case AC3 "$ac3" ffmpeg ffmpeg -nostdin -v error -y -i "$ac3" -c copy -f ac3

# The same run through the window (driven offscreen by the test harness) against halvora-cli:
# the delay comes from the file name, the CRC mode is "fix" in both.
named="$work/ac3 delay 250ms.ac3"
ln -sf "$(basename "$ac3")" "$named"
fixed="$work/ac3 delay 250ms_fixed.ac3"
read -r t_cli _ < <(best_of "$fixed" "$cli" -q --crc fix "$named")
read -r t_win mem_win < <(best_of "$fixed" env QT_QPA_PLATFORM=offscreen "$harness" run "$named" fix)
printf '%-6s %5d MB  window/halvora-cli %s  peak memory %d MB\n' "window" "$(($(stat -L -c %s "$named") / 1000000))" \
    "$(ratio "$t_win" "$t_cli")" "$((mem_win / 1024))"
rm -f "$fixed" "$named" "$work/ac3 delay 250ms_log.txt"

eac3=$(make_input eac3 eac3 -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:a eac3 -b:a 640k)
bench_case E-AC3 "$eac3" ffmpeg ffmpeg -nostdin -v error -y -i "$eac3" -c copy -f eac3

dts=$(make_input dts dts -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:a dca -strict -2 -b:a 1536k)
bench_case DTS "$dts" ffmpeg ffmpeg -nostdin -v error -y -i "$dts" -c copy -f dts

mp2=$(make_input mp2 mp2 -ac 2 -c:a mp2 -b:a 384k)
bench_case MP2 "$mp2" ffmpeg ffmpeg -nostdin -v error -y -i "$mp2" -c copy -f mp2

# WAV: one minute of 16-bit stereo noise, its samples repeated to twice SIZE_MB, with a header.
wav="$work/wav.wav"
if [ ! -s "$wav" ] || [ "$(($(stat -c %s "$wav") / 1000000))" -lt "$((2 * size_mb))" ]; then
    ffmpeg -nostdin -v error -y -f lavfi -i "anoisesrc=duration=60:sample_rate=48000" -ac 2 -f s16le "$work/wav-piece.raw"
    : >"$work/wav.raw"
    while [ "$(stat -c %s "$work/wav.raw")" -lt "$((2 * size_mb * 1000000))" ]; do cat "$work/wav-piece.raw" >>"$work/wav.raw"; done
    ffmpeg -nostdin -v error -y -f s16le -ar 48000 -ac 2 -i "$work/wav.raw" -c copy "$wav"
    rm -f "$work/wav.raw"
fi
bench_case WAV "$wav" sox sox "$wav" {} pad 0.25 0
