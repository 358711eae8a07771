#!/usr/bin/env bash
# Installs what is missing, builds Halvora with its tests, runs every test, then a short run of
# each fuzz target.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh --test
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHALVORA_TESTS=ON
cmake --build build -j"$(nproc)"
(cd build && ctest --output-on-failure -j"$(nproc)")
fuzz/run.sh "${FUZZ_SECONDS:-10}"
