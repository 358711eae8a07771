#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the libFuzzer targets with clang-14 and runs each for SECONDS (default 60), starting from
# a small corpus of streams made by ffmpeg (for fuzz_run, the same streams behind its three choice
# bytes). Crashes are left in build-fuzz/crashes.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
build=build-fuzz

# The same clang as the sanitizer pass of test.sh. A build folder made by another compiler is made
# afresh: CMake keeps the compiler it first found.
if [ -f "$build/CMakeCache.txt" ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$' "$build/CMakeCache.txt"; then
    rm -rf "$build"
fi
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVORA_FUZZ=ON \
    -DCMAKE_CXX_FLAGS="-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

mkdir -p "$build/crashes"
seed() {  # seed FORMAT FFMPEG-ARGS...
    local dir="$build/corpus/$1"
    mkdir -p "$dir"
    shift
    if [ -z "$(ls -A "$dir")" ] && command -v ffmpeg >/dev/null; then
        ffmpeg -nostdin -v error -y -f lavfi -i "sine=frequency=440:duration=0.2" "$@" "$dir/seed" || true
    fi
}
seed ac3 -c:a ac3 -b:a 96k -f ac3
seed eac3 -c:a eac3 -b:a 96k -f eac3
seed dts -c:a dca -strict -2 -b:a 768k -f dts
seed mpa -c:a mp2 -b:a 128k -f mp2
seed wav -c:a pcm_s16le -f wav
seed aac -c:a aac -b:a 96k -f adts
# The run target: three choice bytes (extension, files and abort, settings), then the file.
mkdir -p "$build/corpus/run"
if [ -z "$(ls -A "$build/corpus/run")" ]; then
    for pair in ac3:0 eac3:1 dts:2 mpa:3 wav:5 aac:7; do
        format=${pair%%:*}
        [ -f "$build/corpus/$format/seed" ] || continue
        for files in 0 1 2 4 12; do
            { printf "\\$(printf %03o "${pair##*:}")\\$(printf %03o "$files")\\000"; cat "$build/corpus/$format/seed"; } \
                >"$build/corpus/run/$format-$files"
        done
    done
fi

for target in "$build"/fuzz/fuzz_*; do
    format="${target##*/fuzz_}"
    # Inputs that once found a fault run first, every time.
    if [ -d "fuzz/regressions/$format" ]; then
        "$target" fuzz/regressions/"$format"/* >"$build/regressions-$format.log" 2>&1 || {
            tail -40 "$build/regressions-$format.log"
            echo "fuzz $format: a regression input fails"
            exit 1
        }
    fi
    echo "fuzz $format: ${seconds}s"
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ASAN_OPTIONS=detect_leaks=1 \
        "$target" -max_total_time="$seconds" -max_len=65536 -artifact_prefix="$build/crashes/$format-" \
        "$build/corpus/$format" 2>"$build/fuzz-$format.log" || {
        tail -40 "$build/fuzz-$format.log"
        echo "fuzz $format: FAILED"
        exit 1
    }
    tail -1 "$build/fuzz-$format.log"
done
