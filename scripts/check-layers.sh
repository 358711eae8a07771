#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Checks the engine's includes: each folder of engine/ is a layer, and a file includes only files
# of its own layer or of one below it (bytes < values < loop < formats < run); and no files
# include each other in a circle (a .h and its .cpp count as one). Prints what breaks a rule and
# exits 1, else prints nothing.
set -euo pipefail
cd "$(dirname "$0")/../engine"
layers="bytes values loop formats run"

# "unit included-unit" for every quoted include of an engine file, paths from engine/.
edges=$(find . -name '*.h' -o -name '*.cpp' | sort | while read -r file; do
    file=${file#./}
    dir=$(dirname "$file")
    { grep -o '^#include "[^"]*"' "$file" || true; } | sed 's/^#include "\(.*\)"$/\1/' | while read -r inc; do
        if [ -e "$dir/$inc" ]; then
            target=$(realpath -m --relative-to=. "$dir/$inc")
        elif [ -e "$inc" ]; then
            target=$inc
        else
            continue  # not an engine file
        fi
        echo "${file%.*} ${target%.*}"
    done
done | sort -u)

echo "$edges" | awk -v layers="$layers" '
function layer(unit,   top) {
    top = unit; sub(/\/.*/, "", top)
    return (top in rank) ? rank[top] : -1
}
function visit(u,   i, v) {
    state[u] = 1; path[++depth] = u
    for (i = 1; i <= count[u]; i++) {
        v = to[u, i]
        if (state[v] == 1) {
            line = v
            for (j = depth; j >= 1 && path[j] != v; j--) line = path[j] " -> " line
            print "circle: " v " -> " line; bad = 1
        } else if (state[v] == 0) visit(v)
    }
    depth--; state[u] = 2
}
BEGIN { n = split(layers, names, " "); for (i = 1; i <= n; i++) rank[names[i]] = i }
NF == 2 && $1 != $2 {
    to[$1, ++count[$1]] = $2; units[$1] = 1; units[$2] = 1
    if (layer($1) < 0 || layer($2) < 0) { print "outside the layers: " $1 " includes " $2; bad = 1 }
    else if (layer($2) > layer($1)) { print "upward: " $1 " includes " $2; bad = 1 }
}
END {
    for (u in units) if (state[u] == 0) visit(u)
    exit bad
}'

# Above the engine: the container layer, then the front ends. Only the container layer's module
# (containers/libav/, loaded when a container is opened) knows FFmpeg's libraries: the rest of the
# container layer and the front ends include none of their headers nor the module's, so that the
# programs never link them. The engine includes neither; the container layer includes no front end.
cd ..
bad=0
if grep -rlE '^#include [<"](libav[a-z]*/|containerfile|trackextract|remux|trackrun|libavmodule)' engine; then
    echo "the engine includes the container layer or FFmpeg's libraries (files above)"
    bad=1
fi
module_headers=$(cd containers/libav && ls ./*.h)
for dir in containers cli ui app; do
    if grep -lE '^#include <libav[a-z]*/' "$dir"/*.h "$dir"/*.cpp 2>/dev/null; then
        echo "$dir/ includes FFmpeg's headers, which only containers/libav/ may (files above)"
        bad=1
    fi
    for h in $module_headers; do
        if grep -lE "^#include \"(libav/)?${h#./}\"" "$dir"/*.h "$dir"/*.cpp 2>/dev/null; then
            echo "$dir/ includes the FFmpeg module's ${h#./}, which only containers/libav/ may (files above)"
            bad=1
        fi
    done
done
front_ends=$(cd cli && ls ./*.h; cd ../ui && ls ./*.h)
for h in $front_ends; do
    if grep -lE "^#include \"${h#./}\"" containers/*.h containers/*.cpp containers/libav/*.h containers/libav/*.cpp \
        2>/dev/null; then
        echo "the container layer includes the front end's ${h#./} (files above)"
        bad=1
    fi
done
exit $bad
