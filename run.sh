#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, builds Halvora (Release) and starts the window. With arguments it
# runs the command-line front end, halvora-cli, with them instead, in the caller's folder: relative
# paths in the arguments are the caller's.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
"$here/scripts/deps.sh"
cmake -S "$here" -B "$here/build" -DCMAKE_BUILD_TYPE=Release -DHALVORA_TESTS=OFF >/dev/null
cmake --build "$here/build" -j"$(nproc)" >/dev/null
if [ $# -gt 0 ]; then
    exec "$here/build/cli/halvora-cli" "$@"
fi
if [ -z "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "No display to show the window on; the command-line front end is build/cli/halvora-cli:" >&2
    exec "$here/build/cli/halvora-cli" --help
fi
exec "$here/build/app/halvora"
