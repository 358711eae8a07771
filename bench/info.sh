#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The cost of the walk over every frame: halvora-cli --info on a large AC3 file against
# `cat FILE > /dev/null`, both with the file in the page cache. The two commands run interleaved
# (cat, info, cat, info, ...) so that both see the same machine; prints each one's median and
# spread (fastest to slowest), the ratio of the medians and halvora-cli's peak memory on the large
# file and on one a tenth of its size (the walk's memory must not grow with the file).
#   bench/info.sh [SIZE_MB]     default 4500; RUNS (default 7) runs of each
# Exits 1 when the ratio of the medians is above LIMIT (default 1.5).
set -euo pipefail
cd "$(dirname "$0")/.."
size_mb="${1:-4500}"
runs="${RUNS:-7}"
limit="${LIMIT:-1.5}"
work=bench/work
mkdir -p "$work"

scripts/deps.sh --bench
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target halvora-cli >/dev/null
cli="$PWD/build/cli/halvora-cli"

# make_ac3 MB: one minute of 5.1 AC3 at 448 kbit/s from ffmpeg, put end to end up to MB
# megabytes (AC3 frames stand alone, so the result is one clean stream).
make_ac3() {
    local mb="$1" piece="$work/info-piece.ac3" big="$work/info-$1.ac3"
    if [ ! -s "$piece" ]; then
        ffmpeg -nostdin -v error -y -f lavfi -i "anoisesrc=color=pink:duration=60:sample_rate=48000" \
            -af "pan=5.1|c0=c0|c1=c0|c2=c0|c3=c0|c4=c0|c5=c0" -c:a ac3 -b:a 448k "$piece"
    fi
    if [ ! -s "$big" ] || [ "$(($(stat -c %s "$big") / 1000000))" -lt "$mb" ]; then
        : >"$big"
        while [ "$(stat -c %s "$big")" -lt "$((mb * 1000000))" ]; do cat "$piece" >>"$big"; done
    fi
    echo "$big"
}

big=$(make_ac3 "$size_mb")
small=$(make_ac3 "$((size_mb / 10))")
bytes=$(stat -c %s "$big")
avail_kb=$(awk '/MemAvailable/ {print $2}' /proc/meminfo)
if [ "$((bytes / 1024))" -gt "$((avail_kb * 9 / 10))" ]; then
    echo "info.sh: the file ($((bytes / 1000000)) MB) does not fit the page cache ($((avail_kb / 1024)) MB free)" >&2
    exit 2
fi

# elapsed CMD...: the wall time of one run in seconds, output to /dev/null.
elapsed() {
    local start=$EPOCHREALTIME
    "$@" >/dev/null
    awk -v a="$start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.4f\n", b - a }'
}
# median_spread TIMES...: "median fastest slowest"
median_spread() {
    printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf "%.3f %.3f %.3f\n", m, v[1], v[NR] }'
}
peak_mb() {
    /usr/bin/time -f "%M" -o "$work/info-time.txt" "$cli" --info "$1" >/dev/null
    echo "$(($(cat "$work/info-time.txt") / 1024))"
}

# Warm the page cache, and check that halvora-cli takes the file as the stream it is.
cat "$big" >/dev/null
"$cli" --info "$big" | grep -q "Num of frames" || { echo "info.sh: halvora-cli did not analyse $big" >&2; exit 2; }

cat_times=() info_times=()
for _ in $(seq "$runs"); do
    cat_times+=("$(elapsed cat "$big")")
    info_times+=("$(elapsed "$cli" --info "$big")")
done
read -r cat_med cat_min cat_max < <(median_spread "${cat_times[@]}")
read -r info_med info_min info_max < <(median_spread "${info_times[@]}")
ratio=$(awk -v a="$info_med" -v b="$cat_med" 'BEGIN { printf "%.2f", a / b }')

printf 'AC3 %d MB, %d runs each, interleaved, warm cache\n' "$((bytes / 1000000))" "$runs"
printf '  cat > /dev/null      median %6.3f s  spread %6.3f .. %6.3f s\n' "$cat_med" "$cat_min" "$cat_max"
printf '  halvora-cli --info   median %6.3f s  spread %6.3f .. %6.3f s\n' "$info_med" "$info_min" "$info_max"
printf '  info/cat (medians)   %s   (limit %s)\n' "$ratio" "$limit"
printf '  peak memory          %d MB on %d MB, %d MB on %d MB\n' "$(peak_mb "$big")" "$((bytes / 1000000))" \
    "$(peak_mb "$small")" "$(($(stat -c %s "$small") / 1000000))"
awk -v r="$ratio" -v l="$limit" 'BEGIN { exit !(r <= l) }'
