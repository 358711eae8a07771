#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Halvora against cp, against the least work a run can do, and against the tool a user would
# otherwise reach for, on large inputs made from encoder output. The commands of a case run
# interleaved, each round in its own order (a permutation drawn from SEED, so that a run can be
# repeated): a drift of the machine's speed meets all of them alike, and the run after a slow one
# is slowed by what that one left behind no more often than any other. Before each run the output
# is removed, a file of the output's size is written and removed untimed (this machine hands
# memory nobody touched lately back to its host, and a run writing into such pages pays several
# times more), and the disk is synced; in the cold mode the input's pages are then dropped from
# the page cache, so that every command meets a cold input (a probe checks that they are gone).
# The floor is the larger of two least-work programs timed in the same rounds: reading the input
# alone through one buffer, and writing the output's size alone from one buffer into a new file
# with its room set aside as Halvora sets it aside. The least-work copy reads the input on one
# thread and writes it on another, through a few blocks of 1 MiB, into the room set aside: what a
# run that reads and writes every byte through memory cannot go below. Prints per command the median wall time and
# its spread (min-max), the ratios of the medians against cp, the floor, the copy and the peer, Halvora's
# peak resident memory and how much of the input was in the page cache before the runs.
#   bench/bench.sh [--cold] [CASE...]   cases: ac3 window eac3 dts mp2 wav aac resync damaged vbrmp3
#                                       ac3big mkv remux jobs (default: all)
#   bench/bench.sh --inputs [CASE...]   only make the inputs
#   bench/bench.sh --clean              remove the work folder and everything in it
# Environment: RUNS (rounds, at least 7; default 9), SIZE_MB (default 500), BIG_MB (the large AC3,
# default 4500), MKV_MB (the Matroska file, default 2000), CLI (the halvora-cli to time; default:
# this tree's, built here), CLI_B (another one, e.g. a build of another branch, run in the same
# rounds and shown in rows of its own), ARGS (Halvora's arguments in place of the case's), COLD=1
# (as --cold), SEED (of the order of the commands; default 1), WARMUP_MB (the warm-up write before
# each run; default the output's size, 0 for none), BENCH_WORK (the folder of the inputs; default
# bench/work; the outputs and timings go to a folder of their own in it, removed at the end).
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb="${SIZE_MB:-500}"
big_mb="${BIG_MB:-4500}"
mkv_mb="${MKV_MB:-2000}"
runs="${RUNS:-9}"
[ "$runs" -ge 7 ] || runs=7
seed="${SEED:-1}"
cold="${COLD:-}"
[ "$cold" != 0 ] || cold=""
work="${BENCH_WORK:-bench/work}"

mode=""
cases=()
for arg in "$@"; do
    case "$arg" in
        --cold) cold=1 ;;
        --inputs | --clean) mode=$arg ;;
        *) cases+=("$arg") ;;
    esac
done
if [ "$mode" = --clean ]; then
    rm -rf "$work"
    exit 0
fi
mkdir -p "$work"
# This run's outputs, timings and programs, apart from any other run using the same inputs.
run=$(mktemp -d "$work/run.XXXXXX")
trap 'rm -rf "$run"' EXIT

scripts/deps.sh --bench
tool="$run/benchtool"
"${CC:-cc}" -O2 -pthread -o "$tool" bench/benchtool.c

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

# The AC3 input (SIZE_MB + 60) with 5 bytes of garbage after every 10 frames: a resynchronisation
# every 320 ms.
input_resync() {
    local ac3 big="$work/resync.ac3"
    ac3=$(input_ac3)
    if [ ! -s "$big" ] || [ "$ac3" -nt "$big" ]; then
        "$tool" resync "$ac3" "$big.part" && mv "$big.part" "$big"
    fi
    echo "$big"
}
# The AC3 input with one byte of every frame's audio data flipped: every frame's CRC check fails.
input_damaged() {
    local ac3 big="$work/damaged.ac3"
    ac3=$(input_ac3)
    if [ ! -s "$big" ] || [ "$ac3" -nt "$big" ]; then
        "$tool" damage "$ac3" "$big.part" && mv "$big.part" "$big"
    fi
    echo "$big"
}
# VBR MP3 of SIZE_MB: lame -V 2 of pink noise, stereo 44.1 kHz, in one encode of the length that
# a minute of it gives the size by, so that the stream holds one Xing/LAME header frame at its
# start whose counts, table and CRC words are lame's own.
input_vbrmp3() {
    local big="$work/vbrmp3.mp3" piece="$work/vbrmp3-piece.mp3" seconds
    encode_mp3() {
        ffmpeg -nostdin -v error -f lavfi -i "anoisesrc=color=pink:duration=$1:sample_rate=44100" -ac 2 -f s16le - |
            lame --quiet -r -s 44.1 --bitwidth 16 --signed --little-endian -V 2 - "$2" 2>"$run/lame.txt" ||
            { cat "$run/lame.txt" >&2 && return 1; }
    }
    if [ ! -s "$big" ] || [ "$(($(stat -c %s "$big") / 1000000))" -lt "$size_mb" ]; then
        [ -s "$piece" ] || encode_mp3 60 "$piece"
        seconds=$((size_mb * 1000000 / ($(stat -c %s "$piece") / 60) * 102 / 100 + 1))
        encode_mp3 "$seconds" "$big.part"
        if [ -n "$(ffmpeg -nostdin -v error -i "$big.part" -f null - 2>&1)" ]; then
            echo "bench: ffmpeg reports errors in the VBR MP3 $big.part" >&2
            return 1
        fi
        mv "$big.part" "$big"
    fi
    echo "$big"
}

all_cases=(ac3 window eac3 dts mp2 wav aac resync damaged vbrmp3 ac3big mkv remux jobs)
[ ${#cases[@]} -gt 0 ] || cases=("${all_cases[@]}")
if [ "$mode" = --inputs ]; then
    for c in "${cases[@]}"; do
        case "$c" in
            window) input_ac3 >/dev/null ;;
            remux) input_mkv >/dev/null ;;
            jobs) ;;
            *) "input_$c" >/dev/null ;;
        esac
    done
    exit 0
fi

if [ -z "${CLI:-}" ]; then
    cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build build -j"$(nproc)" --target halvora-cli >/dev/null
fi
cli_built="${CLI:-$PWD/build/cli/halvora-cli}"
# The binaries timed are copies taken now: a build that goes on beside the run (a tree being
# rebuilt while its halvora-cli is timed) does not change them halfway. Each goes with the
# container module found beside it (../lib/halvora), which it loads from beside itself.
copy_cli() {
    mkdir -p "$run/$2/bin"
    cp "$1" "$run/$2/bin/halvora-cli"
    local module
    module="$(dirname "$1")/../lib/halvora"
    if [ -d "$module" ]; then
        mkdir -p "$run/$2/lib"
        cp -r "$module" "$run/$2/lib/"
    fi
    echo "$run/$2/bin/halvora-cli"
}
cli=$(copy_cli "$cli_built" a)
cli_b=""
if [ -n "${CLI_B:-}" ]; then cli_b=$(copy_cli "$CLI_B" b); fi

median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
minimum() { sort -g | head -1; }
maximum() { sort -g | tail -1; }
ratio() { awk "BEGIN{printf \"%.2f\", $1 / ($2 > 0 ? $2 : 0.001)}"; }
seconds_now() { echo "${EPOCHREALTIME/,/.}"; }

# The inputs of the case being timed: their pages are dropped before each run in the cold mode, and
# probed in both.
inputs=()

# cached: the share of the inputs' pages in the page cache, in percent.
cached() { "$tool" resident "${inputs[@]}" | awk '{h += $2; n += $3} END {printf "%.1f\n", n ? 100 * h / n : 0}'; }

# interleave OUTPUT WARMUP-BYTES CMD1 CMD2 ...: RUNS rounds, each running every command once, in
# an order drawn afresh each round; each command a string split at spaces ({} stands for OUTPUT;
# a command without it gets OUTPUT as its last argument, unless it holds {-}, which stands for
# nothing). Wall seconds go to $run/times.K and peak KiB to $run/mem.K, K from 1; the inputs'
# cached share before each run to $run/cached.txt.
interleave() {
    local output="$1" warm="$2"
    shift 2
    local k n=$# cmd i j t commands=("$@") order
    for k in $(seq "$n"); do : >"$run/times.$k" && : >"$run/mem.$k"; done
    : >"$run/cached.txt"
    RANDOM=$seed
    for _ in $(seq "$runs"); do
        order=()
        for k in $(seq "$n"); do order+=("$k"); done
        for ((i = n - 1; i > 0; i--)); do
            j=$((RANDOM % (i + 1)))
            t=${order[$i]} && order[$i]=${order[$j]} && order[$j]=$t
        done
        for k in "${order[@]}"; do
            cmd=${commands[$((k - 1))]}
            local words=() word named=""
            for word in $cmd; do
                case "$word" in
                    '{}') words+=("$output") && named=1 ;;
                    '{-}') named=1 ;;
                    *) words+=("$word") ;;
                esac
            done
            [ -n "$named" ] || words+=("$output")
            rm -rf "$output"
            if [ "$warm" -gt 0 ]; then "$tool" write "$warm" "$run/warm-up" && rm -f "$run/warm-up"; fi
            sync
            [ -z "$cold" ] || "$tool" drop "${inputs[@]}"
            cached >>"$run/cached.txt"
            local start end
            start=$(seconds_now)
            /usr/bin/time -f "%M" -o "$run/time.txt" "${words[@]}" >/dev/null 2>"$run/stderr.txt" ||
                { echo "bench: failed: ${words[*]}" >&2 && cat "$run/stderr.txt" >&2 && exit 1; }
            end=$(seconds_now)
            awk "BEGIN{printf \"%.4f\n\", $end - $start}" >>"$run/times.$k"
            tail -1 "$run/time.txt" >>"$run/mem.$k"
        done
    done
    rm -rf "$output"
}

# spread K: "median (min-max)" of command K's wall times.
spread() {
    printf '%.3f (%.3f-%.3f)' "$(median <"$run/times.$1")" "$(minimum <"$run/times.$1")" \
        "$(maximum <"$run/times.$1")"
}

# bytes PATH: the size of a file, or of all files in a folder.
bytes() { if [ -d "$1" ]; then du -sb "$1" | cut -f1; else stat -c %s "$1"; fi; }

# warm_up_bytes OUTPUT-BYTES: the size of the warm-up write.
warm_up_bytes() { if [ -n "${WARMUP_MB:-}" ]; then echo $((WARMUP_MB * 1000000)); else echo "$1"; fi; }

# untimed OUTPUT CMD: one run of CMD before the rounds, which checks that it works, brings the
# inputs into the page cache (the warm mode's rounds start warm) and gives the output's size.
untimed() {
    local output="$1" words=() word named=""
    for word in $2; do
        if [ "$word" = "{}" ]; then words+=("$output") && named=1; else words+=("$word"); fi
    done
    [ -n "$named" ] || words+=("$output")
    rm -rf "$output"
    "${words[@]}" >/dev/null 2>"$run/stderr.txt" ||
        { echo "bench: failed: ${words[*]}" >&2 && cat "$run/stderr.txt" >&2 && exit 1; }
    cat "${inputs[@]}" >/dev/null
    bytes "$output"
    rm -rf "$output"
}

row_format='%-15s %6s  %-22s %-22s %-22s %-22s %-22s %-22s %-6s %-12s %-7s %-12s %-7s %s\n'
heading() {
    local warm="the output's size" state="warm"
    [ -z "${WARMUP_MB:-}" ] || warm="$WARMUP_MB MB"
    [ -z "$cold" ] || state="cold (their pages dropped before each run)"
    echo "halvora-cli: $cli_built ($(stat -c %y "$cli_built" | cut -d. -f1))${cli_b:+, B: $CLI_B}"
    echo "rounds: $runs, order seed $seed, warm-up write before each run: $warm, inputs $state"
    # shellcheck disable=SC2059
    printf "$row_format" case MB "cp s" "read s" "write s" "copy s" "peer s" "halvora s" "h/cp" "h/floor" \
        "h/copy" "h/peer" "peak MB" "cached %"
}

# row LABEL MB CP READ WRITE COPY PEER-K PEER-NAME K: one line for command K against cp (command
# CP), the floor (the larger median of commands READ and WRITE), the least-work copy (command COPY,
# 0 for none) and the peer (command PEER-K).
row() {
    local label="$1" mb="$2" c="$3" r="$4" w="$5" y="$6" p="$7" peer="$8" k="$9"
    local t_h t_r t_w floor which copy="" h_copy=""
    t_h=$(median <"$run/times.$k")
    if [ "$y" -gt 0 ]; then copy=$(spread "$y") && h_copy=$(ratio "$t_h" "$(median <"$run/times.$y")"); fi
    t_r=$(median <"$run/times.$r")
    t_w=$(median <"$run/times.$w")
    if awk "BEGIN{exit !($t_r >= $t_w)}"; then floor=$t_r && which="read"; else floor=$t_w && which="write"; fi
    # shellcheck disable=SC2059
    printf "$row_format" "$label" "$mb" "$(spread "$c")" "$(spread "$r")" "$(spread "$w")" "$copy" \
        "$(spread "$p")" "$(spread "$k")" "$(ratio "$t_h" "$(median <"$run/times.$c")")" \
        "$(ratio "$t_h" "$floor") $which" "$h_copy" "$(ratio "$t_h" "$(median <"$run/times.$p")") $peer" "$(($(maximum <"$run/mem.$k") / 1024))" \
        "$(minimum <"$run/cached.txt")-$(maximum <"$run/cached.txt")"
}

# bench_case LABEL INPUT PEER-NAME PEER-CMD [NAME=ARGS...]: halvora-cli (-s 250 --crc fix, or ARGS,
# or each NAME=ARGS as a row of its own) against cp, the floor programs and the peer, interleaved.
bench_case() {
    local label="$1" input="$2" peer="$3" peer_cmd="$4"
    shift 4
    local out="$run/out.${OUT_EXT:-${input##*.}}" variants=("$@") v
    local args="-q -s 250 --crc fix --log $run/log.txt -o {}"
    [ -z "${ARGS:-}" ] || args=$ARGS
    [ ${#variants[@]} -gt 0 ] || variants=("=$args")
    inputs=("$input")
    local size
    size=$(untimed "$out" "$cli ${variants[0]#*=} $input")
    local commands=("cp $input" "$tool read $input {-}" "$tool write $size {}" "$tool copy $input {}" "$peer_cmd")
    local names=()
    for v in "${variants[@]}"; do
        local name=${v%%=*}
        commands+=("$cli ${v#*=} $input") && names+=("$label${name:+ $name}")
        [ -z "$cli_b" ] || { commands+=("$cli_b ${v#*=} $input") && names+=("$label${name:+ $name} B"); }
    done
    interleave "$out" "$(warm_up_bytes "$size")" "${commands[@]}"
    local k mb
    mb=$(($(stat -c %s "$input") / 1000000))
    for k in $(seq 6 ${#commands[@]}); do
        row "${names[$((k - 6))]}" "$mb" 1 2 3 4 5 "$peer" "$k"
    done
}

# The same run through the window (driven offscreen by the test harness beside CLI, else this
# tree's) against halvora-cli: the delay comes from the file name, the CRC mode is "fix" in both.
bench_window() {
    local ac3 harness="${CLI:+$(dirname "$cli_built")/../tests/ui/halvora-harness}"
    ac3=$(input_ac3)
    if [ -z "$harness" ] || [ ! -x "$harness" ]; then
        harness="$PWD/build/tests/ui/halvora-harness"
        if ! cmake --build build -j"$(nproc)" --target halvora-harness >/dev/null 2>&1; then
            echo "window: no test harness in this build (configure with -DHALVORA_TESTS=ON)"
            return 0
        fi
    fi
    local named="$run/ac3 delay 250ms.ac3" fixed="$run/ac3 delay 250ms_fixed.ac3"
    ln -sf "$(realpath "$ac3")" "$named"
    # The name holds spaces, so each front end runs from a small script; both name the output
    # after the input, and ignore the path that interleave passes them.
    printf '#!/bin/sh\nexec "%s" -q --crc fix "%s"\n' "$cli" "$named" >"$run/run-cli.sh"
    printf '#!/bin/sh\nQT_QPA_PLATFORM=offscreen exec "%s" run "%s" fix\n' "$harness" "$named" >"$run/run-window.sh"
    chmod +x "$run/run-cli.sh" "$run/run-window.sh"
    inputs=("$ac3")
    local size
    size=$(untimed "$fixed" "$run/run-cli.sh")
    interleave "$fixed" "$(warm_up_bytes "$size")" "cp $ac3 {}" "$tool read $ac3 {-}" "$tool write $size {}" \
        "$run/run-cli.sh" "$run/run-window.sh"
    row window "$(($(stat -L -c %s "$ac3") / 1000000))" 1 2 3 0 4 cli 5
    rm -f "$named" "$fixed" "$run/ac3 delay 250ms_log.txt" "$run/run-cli.sh" "$run/run-window.sh"
}

# 20 AC3 files of 50 MB (JOBS_MB) fixed by one command: -j 1 against -j N (the machine's cores,
# at most 20; JOBS), and a cp loop over the same files; the floors read all of them and write
# twenty outputs. Each command writes into its own folder.
bench_jobs() {
    local mb="${JOBS_MB:-50}" n="${JOBS:-$(nproc)}" ac3 i files=() outs=()
    [ "$n" -le 20 ] || n=20
    ac3=$(SIZE_MB=$mb size_mb=$mb make_input jobs ac3 "$mb" "${surround[@]}" -c:a ac3 -b:a 448k)
    for i in $(seq -w 1 20); do
        [ -s "$work/jobs-$i.ac3" ] || cp "$ac3" "$work/jobs-$i.ac3"
        files+=("$work/jobs-$i.ac3")
        outs+=("\$1/jobs-$i.ac3")
    done
    printf '#!/bin/sh
mkdir -p "$1"
for f in %s; do cp "$f" "$1/"; done
' "${files[*]}" >"$run/cp-loop.sh"
    chmod +x "$run/cp-loop.sh"
    inputs=("${files[@]}")
    local j1="$cli -q -s 250 --crc fix -j 1 -O {} ${files[*]}" jn="$cli -q -s 250 --crc fix -j $n -O {} ${files[*]}"
    local total size
    total=$(untimed "$run/jobs-out" "$j1")
    size=$((total / 20))
    printf '#!/bin/sh\nmkdir -p "$1"\nexec "%s" write %s %s\n' "$tool" "$size" "${outs[*]}" >"$run/write-loop.sh"
    chmod +x "$run/write-loop.sh"
    interleave "$run/jobs-out" "$(warm_up_bytes "$total")" "$run/cp-loop.sh {}" "$tool read ${files[*]} {-}" \
        "$run/write-loop.sh {}" "$j1" "$jn"
    row "jobs -j 1" $((20 * mb)) 1 2 3 0 5 "j$n" 4
    row "jobs -j $n" $((20 * mb)) 1 2 3 0 4 j1 5
    rm -rf "$run/jobs-out" "$run/cp-loop.sh" "$run/write-loop.sh"
}

ffcopy() { echo "ffmpeg -nostdin -v error -y -i $1 -c copy -f $2"; }
# The three rows of a stream whose every frame is bad: the CRC modes that keep every frame.
crc_modes() {
    local m
    for m in fix silence ignore; do echo "$m=-q -s 250 --crc $m --log $run/log.txt -o {}"; done
}

heading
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
        resync) f=$(input_resync) && bench_case resync "$f" ffmpeg "$(ffcopy "$f" ac3)" ;;
        damaged)
            f=$(input_damaged) && mapfile -t modes < <(crc_modes) &&
                bench_case damaged "$f" ffmpeg "$(ffcopy "$f" ac3)" "${modes[@]}"
            ;;
        vbrmp3) f=$(input_vbrmp3) && bench_case "VBR MP3" "$f" ffmpeg "$(ffcopy "$f" mp3)" ;;
        ac3big) f=$(input_ac3big) && bench_case AC3big "$f" ffmpeg "$(ffcopy "$f" ac3)" ;;
        # The AC3 track taken out of the Matroska file and fixed by the delay the container
        # knows, against ffmpeg copying it out; then the fixed track put back into a new Matroska
        # file with every stream, against ffmpeg copying every stream.
        mkv) f=$(input_mkv) && OUT_EXT=ac3 ARGS="-q --crc fix --log $run/log.txt -o {}" \
            bench_case MKV "$f" ffmpeg "ffmpeg -nostdin -v error -y -i $f -map 0:a:0 -c copy -f ac3" ;;
        remux) f=$(input_mkv) && OUT_EXT=mkv ARGS="-q --crc fix --log $run/log.txt --remux {}" \
            bench_case remux "$f" ffmpeg "ffmpeg -nostdin -v error -y -i $f -map 0 -c copy -f matroska" ;;
        *) echo "bench: unknown case $c" >&2 && exit 2 ;;
    esac
done
