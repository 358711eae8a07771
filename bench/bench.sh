#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Halvora against cp and against the tool a user would otherwise reach for, on large inputs made
# from encoder output. The commands of a case run interleaved (A B C A B C ...), so that a drift
# of the machine's speed meets all of them alike; before each run the output is removed and the
# disk synced. Prints per command the median wall time and its spread (min-max), the ratios of
# the medians, and Halvora's peak resident memory.
#   bench/bench.sh [CASE...]      cases: ac3 window eac3 dts mp2 wav aac ac3big mkv remux jobs (default: all)
#   bench/bench.sh --inputs       only make the inputs
#   bench/bench.sh --clean        remove the inputs
# Environment: RUNS (runs per command, at least 7; default 9), SIZE_MB (default 500),
# BIG_MB (the large AC3, default 4500), MKV_MB (the Matroska file, default 2000), CLI (the halvora-cli to time; default: this tree's,
# built here), CLI_B (another one, e.g. a build of another branch, run in the same rounds and
# shown in a row of its own).
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb="${SIZE_MB:-500}"
big_mb="${BIG_MB:-4500}"
mkv_mb="${MKV_MB:-2000}"
runs="${RUNS:-9}"
[ "$runs" -ge 7 ] || runs=7
work=bench/work

if [ "${1:-}" = --clean ]; then
    rm -rf "$work"
    exit 0
fi
mkdir -p "$work"

# make_input NAME EXT MB FFMPEG-ENCODE-ARGS...: one minute of encoder output, concatenated up to
# MB megabytes (frame-based streams stay valid when their frames are simply put one after another).
make_input() {
    local name="$1" ext="$2" mb="$3"
    shift 3
    local piece="$work/$name-piece.$ext" big="$work/$name.$ext"
    if [ ! -s "$big" ] || [ "$(($(stat -c %s "$big") / 1000000))" -lt "$mb" ]; then
        [ -s "$piece" ] || ffmpeg -nostdin -v error -y -f lavfi -i "anoisesrc=color=pink:duration=60:sample_rate=48000" \
            "$@" "$piece"
        : >"$big"
        while [ "$(stat -c %s "$big")" -lt "$((mb * 1000000))" ]; do cat "$piece" >>"$big"; done
    fi
    echo "$big"
}

surround=(-af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0")
input_ac3() { make_input ac3 ac3 "$((size_mb + 60))" "${surround[@]}" -c:a ac3 -b:a 448k; }
input_eac3() { make_input eac3 eac3 "$size_mb" "${surround[@]}" -c:a eac3 -b:a 640k; }
input_dts() { make_input dts dts "$size_mb" "${surround[@]}" -c:a dca -strict -2 -b:a 1536k; }
# AAC in ADTS, LC stereo at 256 kbit/s: every frame's syntax is walked.
input_aac() { make_input aac aac "$size_mb" -ac 2 -c:a aac -b:a 256k -f adts; }
input_ac3big() {
    local big="$work/ac3big.ac3" small
    small=$(input_ac3)
    if [ ! -s "$big" ] || [ "$(($(stat -c %s "$big") / 1000000))" -lt "$big_mb" ]; then
        local avail_mb
        avail_mb=$(df -Pm "$work" | awk 'NR == 2 {print $4}')
        # The input, and room for one output of its size and the other cases.
        if [ "$avail_mb" -lt "$((2 * big_mb + 4000))" ]; then
            echo "bench: only $avail_mb MB free for the $big_mb MB input and its output" >&2
            return 1
        fi
        : >"$big"
        local target=$((big_mb * 1000000)) step
        step=$(stat -c %s "$small")
        while [ "$(($(stat -c %s "$big") + step))" -le "$target" ]; do cat "$small" >>"$big"; done
        while [ "$(stat -c %s "$big")" -lt "$target" ]; do cat "$work/ac3-piece.ac3" >>"$big"; done
    fi
    echo "$big"
}
# A Matroska file of MKV_MB: a minute of 720p MPEG-2 video at 25 Mbit/s and of the AC3 5.1
# noise, looped (time stamps carried on) to the size, the audio 120 ms after the video.
input_mkv() {
    local big="$work/movie.mkv" video="$work/video-piece.mkv" minutes
    input_ac3 >/dev/null
    if [ ! -s "$big" ] || [ "$(($(stat -c %s "$big") / 1000000))" -lt "$mkv_mb" ]; then
        [ -s "$video" ] || ffmpeg -nostdin -v error -y -f lavfi -i "testsrc2=s=1280x720:r=25:d=60" -c:v mpeg2video \
            -b:v 25M -maxrate 25M -bufsize 10M -g 12 "$video"
        minutes=$((mkv_mb * 1000000 / $(stat -c %s "$video") + 1))
        ffmpeg -nostdin -v error -y -stream_loop "$minutes" -i "$video" -itsoffset 0.12 -stream_loop "$minutes" \
            -i "$work/ac3-piece.ac3" -map 0:v -map 1:a -c copy -t "$((minutes * 60))" "$big"
    fi
    echo "$big"
}
# Layer II with a CRC word in every frame: twolame --protect (ffmpeg's encoder writes none).
input_mp2() {
    local piece="$work/mp2-piece.mp2" big="$work/mp2.mp2"
    if [ ! -s "$big" ] || [ "$(($(stat -c %s "$big") / 1000000))" -lt "$size_mb" ]; then
        if [ ! -s "$piece" ]; then
            ffmpeg -nostdin -v error -y -f lavfi -i "anoisesrc=color=pink:duration=60:sample_rate=48000" -ac 2 \
                "$work/mp2-piece.wav"
            twolame --quiet --protect -b 384 "$work/mp2-piece.wav" "$piece"
            rm -f "$work/mp2-piece.wav"
        fi
        : >"$big"
        while [ "$(stat -c %s "$big")" -lt "$((size_mb * 1000000))" ]; do cat "$piece" >>"$big"; done
    fi
    echo "$big"
}
# WAV: one minute of 16-bit stereo noise, its samples repeated to twice SIZE_MB, with a header.
input_wav() {
    local wav="$work/wav.wav"
    if [ ! -s "$wav" ] || [ "$(($(stat -c %s "$wav") / 1000000))" -lt "$((2 * size_mb))" ]; then
        ffmpeg -nostdin -v error -y -f lavfi -i "anoisesrc=duration=60:sample_rate=48000" -ac 2 -f s16le \
            "$work/wav-piece.raw"
        : >"$work/wav.raw"
        while [ "$(stat -c %s "$work/wav.raw")" -lt "$((2 * size_mb * 1000000))" ]; do
            cat "$work/wav-piece.raw" >>"$work/wav.raw"
        done
        ffmpeg -nostdin -v error -y -f s16le -ar 48000 -ac 2 -i "$work/wav.raw" -c copy "$wav"
        rm -f "$work/wav.raw" "$work/wav-piece.raw"
    fi
    echo "$wav"
}

scripts/deps.sh --bench
if [ "${1:-}" = --inputs ]; then
    for f in ac3 eac3 dts mp2 wav aac ac3big mkv; do "input_$f" >/dev/null; done
    exit 0
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target halvora-cli >/dev/null
cli="${CLI:-$PWD/build/cli/halvora-cli}"

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
minimum() { sort -g | head -1; }
maximum() { sort -g | tail -1; }
ratio() { awk "BEGIN{printf \"%.2f\", $1 / ($2 > 0 ? $2 : 0.001)}"; }

# interleave OUTPUT CMD1 CMD2 ...: RUNS rounds, each running every command once in turn, each
# command a string split at spaces ({} stands for OUTPUT; a command without it gets OUTPUT as its
# last argument). Each round starts one command further on (A B C, B C A, C A B, ...): the run
# after a slow one can be slowed by what that one left behind, and so each command is in each
# place alike. Wall seconds go to $work/times.K and peak KiB to $work/mem.K, K from 1.
interleave() {
    local output="$1"
    shift
    local k cmd round i commands=("$@")
    for k in $(seq $#); do : >"$work/times.$k" && : >"$work/mem.$k"; done
    for round in $(seq 0 $((runs - 1))); do
        for i in $(seq 0 $(($# - 1))); do
            k=$(((round + i) % $# + 1))
            cmd=${commands[$((k - 1))]}
            local words=() word named=""
            for word in $cmd; do
                if [ "$word" = "{}" ]; then words+=("$output") && named=1; else words+=("$word"); fi
            done
            [ -n "$named" ] || words+=("$output")
            rm -rf "$output"
            sync
            /usr/bin/time -f "%e %M" -o "$work/time.txt" "${words[@]}" >/dev/null 2>"$work/stderr.txt" ||
                { echo "bench: failed: ${words[*]}" >&2 && cat "$work/stderr.txt" >&2 && exit 1; }
            cut -d' ' -f1 "$work/time.txt" >>"$work/times.$k"
            cut -d' ' -f2 "$work/time.txt" >>"$work/mem.$k"
        done
    done
    rm -rf "$output"
}

# spread K: "median (min-max)" of command K's wall times.
spread() {
    printf '%.3f (%.3f-%.3f)' "$(median <"$work/times.$1")" "$(minimum <"$work/times.$1")" \
        "$(maximum <"$work/times.$1")"
}

printf '%-6s %6s  %-22s %-22s %-22s %-8s %-10s %s\n' case MB "cp s" "peer s" "halvora s" "h/cp" "h/peer" "peak MB"

# bench_case LABEL INPUT PEER-NAME PEER-CMD: halvora-cli -s 250 --crc fix against cp and the peer,
# interleaved.
bench_case() {
    local label="$1" input="$2" peer="$3" peer_cmd="$4"
    local out="$work/out.${OUT_EXT:-${input##*.}}" args="-q -s 250 --crc fix --log $work/log.txt -o {}"
    [ -z "${ARGS:-}" ] || args=$ARGS
    args="$args $input"
    local commands=("cp $input" "$peer_cmd" "$cli $args")
    [ -z "${CLI_B:-}" ] || commands+=("$CLI_B $args")
    interleave "$out" "${commands[@]}"
    local t_cp t_peer k mb
    t_cp=$(median <"$work/times.1")
    t_peer=$(median <"$work/times.2")
    mb=$(($(stat -c %s "$input") / 1000000))
    for k in $(seq 3 ${#commands[@]}); do
        local t_h
        t_h=$(median <"$work/times.$k")
        [ "$k" -eq 3 ] || label="$label B"
        printf '%-6s %6d  %-22s %-22s %-22s %-8s %-10s %d\n' "$label" "$mb" "$(spread 1)" "$(spread 2)" \
            "$(spread "$k")" "$(ratio "$t_h" "$t_cp")" "$(ratio "$t_h" "$t_peer") $peer" \
            "$(($(maximum <"$work/mem.$k") / 1024))"
    done
}

# The same run through the window (driven offscreen by the test harness) against halvora-cli:
# the delay comes from the file name, the CRC mode is "fix" in both.
bench_window() {
    local ac3 harness="$PWD/build/tests/ui/halvora-harness"
    ac3=$(input_ac3)
    if ! cmake --build build -j"$(nproc)" --target halvora-harness >/dev/null 2>&1; then
        echo "window: no test harness in this build (configure with -DHALVORA_TESTS=ON)"
        return 0
    fi
    local named="$work/ac3 delay 250ms.ac3" fixed="$work/ac3 delay 250ms_fixed.ac3"
    ln -sf "$(basename "$ac3")" "$named"
    # The name holds spaces, so each front end runs from a small script; both name the output
    # after the input, and ignore the path that interleave passes them.
    printf '#!/bin/sh\nexec "%s" -q --crc fix "%s"\n' "$cli" "$named" >"$work/run-cli.sh"
    printf '#!/bin/sh\nQT_QPA_PLATFORM=offscreen exec "%s" run "%s" fix\n' "$harness" "$named" >"$work/run-window.sh"
    chmod +x "$work/run-cli.sh" "$work/run-window.sh"
    interleave "$fixed" "$work/run-cli.sh" "$work/run-window.sh"
    printf '%-6s %6d  %-22s %-22s %-22s %-8s %-10s %d\n' window "$(($(stat -L -c %s "$named") / 1000000))" "" \
        "$(spread 1)" "$(spread 2)" "" "$(ratio "$(median <"$work/times.2")" "$(median <"$work/times.1")") cli" \
        "$(($(maximum <"$work/mem.2") / 1024))"
    rm -f "$named" "$fixed" "$work/ac3 delay 250ms_log.txt" "$work/run-cli.sh" "$work/run-window.sh"
}

# 20 AC3 files of 50 MB (JOBS_MB) fixed by one command: -j 1 against -j N (the machine's cores,
# at most 20; JOBS), and a cp loop over the same files. Each command writes into its own folder.
bench_jobs() {
    local mb="${JOBS_MB:-50}" n="${JOBS:-$(nproc)}" ac3 i files=()
    [ "$n" -le 20 ] || n=20
    ac3=$(SIZE_MB=$mb size_mb=$mb make_input jobs ac3 "$mb" "${surround[@]}" -c:a ac3 -b:a 448k)
    for i in $(seq -w 1 20); do
        [ -s "$work/jobs-$i.ac3" ] || cp "$ac3" "$work/jobs-$i.ac3"
        files+=("$work/jobs-$i.ac3")
    done
    printf '#!/bin/sh
mkdir -p "$1"
for f in %s; do cp "$f" "$1/"; done
' "${files[*]}" >"$work/cp-loop.sh"
    chmod +x "$work/cp-loop.sh"
    interleave "$work/jobs-out" "$work/cp-loop.sh {}" "$cli -q -s 250 --crc fix -j 1 -O {} ${files[*]}" \
        "$cli -q -s 250 --crc fix -j $n -O {} ${files[*]}"
    printf '%-6s %6d  %-22s %-22s %-22s %-8s %-10s %d\n' jobs $((20 * mb)) "$(spread 1)" "$(spread 2) j1" \
        "$(spread 3) j$n" "$(ratio "$(median <"$work/times.3")" "$(median <"$work/times.1")")" \
        "$(ratio "$(median <"$work/times.3")" "$(median <"$work/times.2")") j1" "$(($(maximum <"$work/mem.3") / 1024))"
    rm -rf "$work/jobs-out" "$work/cp-loop.sh"
}

ffcopy() { echo "ffmpeg -nostdin -v error -y -i $1 -c copy -f $2"; }

cases=("$@")
[ ${#cases[@]} -gt 0 ] || cases=(ac3 window eac3 dts mp2 wav aac ac3big mkv remux jobs)
for c in "${cases[@]}"; do
    case "$c" in
        ac3) f=$(input_ac3) && bench_case AC3 "$f" ffmpeg "$(ffcopy "$f" ac3)" ;;
        window) bench_window ;;
        jobs) bench_jobs ;;
        eac3) f=$(input_eac3) && bench_case E-AC3 "$f" ffmpeg "$(ffcopy "$f" eac3)" ;;
        dts) f=$(input_dts) && bench_case DTS "$f" ffmpeg "$(ffcopy "$f" dts)" ;;
        mp2) f=$(input_mp2) && bench_case MP2 "$f" ffmpeg "$(ffcopy "$f" mp2)" ;;
        wav) f=$(input_wav) && bench_case WAV "$f" sox "sox $f {} pad 0.25 0" ;;
        aac) f=$(input_aac) && bench_case AAC "$f" ffmpeg "$(ffcopy "$f" adts)" ;;
        ac3big) f=$(input_ac3big) && bench_case AC3big "$f" ffmpeg "$(ffcopy "$f" ac3)" ;;
        # The AC3 track taken out of the Matroska file and fixed by the delay the container
        # knows, against ffmpeg copying it out; then the fixed track put back into a new Matroska
        # file with every stream, against ffmpeg copying every stream.
        mkv) f=$(input_mkv) && OUT_EXT=ac3 ARGS="-q --crc fix --log $work/log.txt -o {}" \
            bench_case MKV "$f" ffmpeg "ffmpeg -nostdin -v error -y -i $f -map 0:a:0 -c copy -f ac3" ;;
        remux) f=$(input_mkv) && OUT_EXT=mkv ARGS="-q --crc fix --log $work/log.txt --remux {}" \
            bench_case remux "$f" ffmpeg "ffmpeg -nostdin -v error -y -i $f -map 0 -c copy -f matroska" ;;
        *) echo "bench: unknown case $c" >&2 && exit 2 ;;
    esac
done
rm -f "$work/times."* "$work/mem."* "$work/time.txt" "$work/stderr.txt" "$work/log.txt"
