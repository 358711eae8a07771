#!/usr/bin/env bash
# Installs what is missing, builds Halvora (Release) and starts the window. With arguments it
# runs the command-line front end, halvora-cli, with them instead.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHALVORA_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
if [ $# -gt 0 ]; then
    exec build/cli/halvora-cli "$@"
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display to show the window on; the command-line front end is build/cli/halvora-cli:" >&2
    exec build/cli/halvora-cli --help
fi
exec build/app/halvora
