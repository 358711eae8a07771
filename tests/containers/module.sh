#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# The FFmpeg module as the CLI loads it: a plain stream never loads it, a container does; a copy of
# the CLI without the module beside it (../lib/halvora), or with a module that cannot be loaded,
# still runs plain streams and refuses a container with a clear error and exit 1, as for an
# input it cannot read.
#   tests/containers/module.sh CLI
set -euo pipefail
cli=$(realpath "$1")
inputs="$(cd "$(dirname "$0")/../golden/inputs" && pwd)"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() {
    echo "FAIL: $*" >&2
    exit 1
}
cp "$inputs/ac3-48k.ac3" "$inputs/movie.mkv" "$work/"
cd "$work"

# expect CODE NAME CLI ARGS...: runs the CLI, which must exit with CODE; its standard error in NAME.err.
expect() {
    local expected=$1 name=$2 code=0
    shift 2
    "$@" >"$name.out" 2>"$name.err" || code=$?
    [ "$code" -eq "$expected" ] || { cat "$name.err" >&2; fail "$name: exit $code, expected $expected ($*)"; }
}

# The dynamic loader names every object it loads (LD_DEBUG=files) on standard error.
LD_DEBUG=files expect 0 plain "$cli" -q -s 100 -o plain.ac3 --log plain.log ac3-48k.ac3
if grep -q 'halvora-libav' plain.err; then fail "a plain stream loaded the module"; fi
LD_DEBUG=files expect 0 info "$cli" --info movie.mkv
grep -q 'file=.*halvora-libav\.so' info.err || fail "a container was opened without the module"

mkdir -p alone/bin
cp "$cli" alone/bin/halvora-cli
for broken in missing unloadable; do
    if [ $broken = unloadable ]; then
        mkdir -p alone/lib/halvora
        echo "no ELF file" >alone/lib/halvora/halvora-libav.so
    fi
    expect 0 $broken-plain alone/bin/halvora-cli -q -s 100 -o $broken.ac3 --log $broken.log ac3-48k.ac3
    cmp -s plain.ac3 $broken.ac3 || fail "$broken: the plain stream's output differs"
    expect 1 $broken-mkv alone/bin/halvora-cli -q movie.mkv
    grep -q "movie.mkv: cannot open containers: .*halvora-libav.so.* cannot be loaded ($work/alone/lib/halvora/halvora-libav.so: .*); plain streams .* are read without it" \
        $broken-mkv.err || { cat $broken-mkv.err >&2; fail "$broken: no clear error for the container"; }
    expect 1 $broken-remux alone/bin/halvora-cli -q --remux out.mkv movie.mkv
    [ ! -e out.mkv ] && [ ! -e movie_track1_eng_fixed.ac3 ] || fail "$broken: a container's run wrote a file"
done
echo "module checked"
