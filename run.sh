#!/usr/bin/env bash
# Installs what is missing, builds Halvora (Release) and starts it. Until the window exists this
# runs halvora-cli with the arguments given, or shows its help.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHALVORA_TESTS=OFF >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
if [ $# -eq 0 ]; then
    exec build/cli/halvora-cli --help
fi
exec build/cli/halvora-cli "$@"
