#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Whole runs of a halvora-cli built with ThreadSanitizer, over a stream of each format made by
# ffmpeg: a seek (a negative start delay, a cut), an end delay, several inputs in one command, and
# an interrupt while the writing thread is busy. Any report of ThreadSanitizer fails the script.
#   tests/tsan/cli-runs.sh CLI        (KEEP=1 keeps the work folder and names it)
set -euo pipefail
cli=$(realpath "$1")
# A report ends the program with exit 66, which no run of the CLI gives on its own.
export TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1${TSAN_OPTIONS:+ $TSAN_OPTIONS}"
work=$(mktemp -d)
trap '[ -n "${KEEP:-}" ] && echo "tsan cli runs: kept $work" || rm -rf "$work"' EXIT

fail() {
    echo "tsan cli runs: $*" >&2
    exit 1
}
# Whether a process runs (an ended child not yet waited for does not).
running() {
    local state
    state=$(cut -d' ' -f3 "/proc/$1/stat" 2>/dev/null) && [ "$state" != Z ]
}

# About 12 MB of a tone in each format: a run reads many blocks with its reading threads and lends
# them to its writing thread.
inputs=()
stream() {  # stream NAME SECONDS FFMPEG-ARGS...
    local name=$1 seconds=$2
    shift 2
    ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:sample_rate=48000:duration=$seconds" -ac 2 "$@" \
        "$work/$name"
    # The interrupt below needs more than the pipe and the run's buffers hold (about 5 MB).
    [ "$(stat -c %s "$work/$name")" -gt $((8 << 20)) ] || fail "ffmpeg made no large $name"
    inputs+=("$work/$name")
}
stream a.ac3 160 -c:a ac3 -b:a 640k
stream b.eac3 70 -c:a eac3 -b:a 1536k
stream c.dts 70 -c:a dca -strict -2 -b:a 1509k
stream d.mp2 260 -c:a mp2 -b:a 384k
stream e.wav 65 -c:a pcm_s16le

# run EXPECTED-EXIT NAME ARGUMENTS...: the CLI must exit as expected and say nothing of races.
run() {
    local expected=$1 name=$2 code=0
    shift 2
    "$cli" "$@" >"$work/$name.out" 2>"$work/$name.err" || code=$?
    if [ "$code" -ne "$expected" ] || grep -q ThreadSanitizer "$work/$name.err"; then
        cat "$work/$name.err" >&2
        fail "$name: exit $code, expected $expected (halvora-cli $*)"
    fi
}

for input in "${inputs[@]}"; do
    name=${input##*/}
    # A negative start delay seeks past the first frames; the end delay appends silence.
    run 0 "$name-seek" -q -s -100 -e 200 -o "$work/seek-$name" --log "$work/seek-$name.log" "$input"
    # A cut seeks to its start and ends before the input's end.
    run 0 "$name-cut" -q --cut 20000:50000 -o "$work/cut-$name" --log "$work/cut-$name.log" "$input"
    [ -s "$work/seek-$name" ] && [ -s "$work/cut-$name" ] || fail "$name: no output"
done
# Every input in one command: the threads of one run end before the next run's begin.
run 0 all -q -s 100 -e 100 "${inputs[@]}"

# The inputs side by side (-j): their runs' threads, the lines each input holds back, the tally.
mkdir -p "$work/jobs"
run 0 jobs -q -j 3 -s 100 -O "$work/jobs" "${inputs[@]}"

# A container: the AC3 track taken out, run and remuxed with the tone of a second codec copied.
ffmpeg -nostdin -v error -y -itsoffset 0.12 -i "$work/a.ac3" -i "$work/d.mp2" -map 0 -map 1 -c copy "$work/f.mkv"
run 0 mkv-track -q "$work/f.mkv"
run 0 mkv-remux -q --remux "$work/remuxed.mkv" "$work/f.mkv"
[ -s "$work/f_track0_fixed.ac3" ] && [ -s "$work/remuxed.mkv" ] || fail "f.mkv: no output"

# An interrupt in the middle of a run. The output is a named pipe that the script reads: once
# bytes have come the run is copying frames, and the pipe, no longer read, holds the rest back, so
# the run cannot end before the signal (the input is larger than the pipe and the run's buffers).
# Then the pipe is read to its end, as the run stops.
for input in "${inputs[@]}"; do
    name=${input##*/}
    pipe="$work/pipe"
    rm -f "$pipe"
    mkfifo "$pipe"
    # Both ends held open meanwhile, so that neither open below waits for the other side.
    exec 4<>"$pipe"
    "$cli" -q -s -100 -o "$pipe" --log "$work/int-$name.log" "$input" >"$work/int-$name.out" \
        2>"$work/int-$name.err" &
    pid=$!
    exec 3<"$pipe"
    # Wait until the run has opened the pipe (or ended), then let go of the script's writing end.
    until [ "$(readlink /proc/$pid/fd/* 2>/dev/null | grep -cxF "$pipe")" -gt 0 ] || ! running "$pid"; do
        sleep 0.01
    done
    exec 4>&-
    head -c 65536 <&3 >/dev/null
    kill -INT "$pid" 2>/dev/null || true
    cat <&3 >/dev/null
    exec 3<&-
    code=0
    wait "$pid" || code=$?
    if [ "$code" -ne 130 ] || grep -q ThreadSanitizer "$work/int-$name.err"; then
        cat "$work/int-$name.err" >&2
        fail "$name-interrupt: exit $code, expected 130"
    fi
    # The input's summary, then its closing line.
    [ "$(tail -n 1 "$work/int-$name.out")" = "Aborted!" ] || fail "$name-interrupt: the run did not say it was aborted"
done
echo "tsan cli runs: $((${#inputs[@]} * 3 + 4)) runs, no report"
