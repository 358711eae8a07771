#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# check.sh CLI_PATH [--update]
# Runs every case of cases.txt through halvora-cli, each in a fresh folder holding a copy of its
# input (so that the paths in the texts are relative and stable), and compares what it gave with
# expected/NAME.txt byte for byte. A mismatch prints a unified diff and the script exits 1.
# --update writes the expected files instead (and removes those of cases that are gone).
set -euo pipefail
if [ $# -lt 1 ] || [ $# -gt 2 ] || { [ $# -eq 2 ] && [ "$2" != --update ]; }; then
    echo "usage: $0 CLI_PATH [--update]" >&2
    exit 2
fi
cli=$(realpath "$1")
update=${2:-}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
export LC_ALL=C.UTF-8
set -f  # arguments are split at spaces, never globbed

# section TITLE FILE: the file's bytes under a title; a missing last newline is shown as such.
section() {
    echo "== $1"
    cat "$2"
    if [ -s "$2" ] && [ "$(tail -c 1 "$2" | od -An -tx1 | tr -d ' ')" != 0a ]; then
        printf '\n== (no newline at the end)\n'
    fi
}

# record NAME INPUT ARGS...: runs one case and prints what it gave.
record() {
    local name=$1 input=$2 dir="$work/run/$1" code
    shift 2
    mkdir -p "$dir"
    cp "$here/inputs/$input" "$dir/"
    set +e
    (cd "$dir" && timeout 60 "$cli" "$@" "$input" </dev/null >"$work/stdout" 2>"$work/stderr")
    code=$?
    set -e
    echo "== command"
    echo "halvora-cli $* $input"
    echo "== exit code"
    echo "$code"
    section stdout "$work/stdout"
    section stderr "$work/stderr"
    echo "== files (SHA-256)"
    (cd "$dir" && find . -type f -printf '%P\n' | sort | while read -r f; do sha256sum "$f"; done)
    (cd "$dir" && find . -type f -name '*_log.txt' -printf '%P\n' | sort) | while read -r f; do
        section "$f" "$dir/$f"
    done
}

mkdir -p "$work/actual" "$here/expected"
cases=0
failed=()
while read -r name input rest; do
    case "$name" in '' | '#'*) continue ;; esac
    read -r -a args <<<"$rest"
    cases=$((cases + 1))
    actual="$work/actual/$name.txt"
    record "$name" "$input" "${args[@]}" >"$actual"
    expected="$here/expected/$name.txt"
    if [ -n "$update" ]; then
        cp "$actual" "$expected"
    elif ! diff -u --label "expected/$name.txt" --label "actual/$name.txt" "$expected" "$actual"; then
        failed+=("$name")
    fi
done <"$here/cases.txt"

# An expected file without a case is a case that was dropped without its file.
while read -r expected; do
    name=$(basename "$expected" .txt)
    [ -e "$work/actual/$name.txt" ] && continue
    if [ -n "$update" ]; then
        rm "$expected"
    else
        echo "expected/$name.txt: no such case in cases.txt"
        failed+=("$name")
    fi
done < <(find "$here/expected" -name '*.txt' | sort)

if [ -n "$update" ]; then
    echo "golden: $cases expected files written"
    exit 0
fi
if [ ${#failed[@]} -gt 0 ]; then
    echo "golden: ${#failed[@]} of $cases cases differ: ${failed[*]}"
    exit 1
fi
echo "golden: all $cases cases match"
