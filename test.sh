#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs what is missing, checks the layout of the C++ files and the engine's layers, builds Halvora with its tests and
# runs every test, runs them again in an AddressSanitizer + UndefinedBehaviorSanitizer build made
# with clang, runs the engine tests and whole CLI runs in a ThreadSanitizer build, then a short run
# of each fuzz target. The builds treat the project's warnings as errors, so g++ and clang both
# check every change. A test that fails counts as failed: none is run a second time.
set -euo pipefail
cd "$(dirname "$0")"
scripts/deps.sh --test

# Layout: every tracked C++ file as .clang-format has it.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z '*.cpp' '*.h' | xargs -0 clang-format-14 --dry-run --Werror
else
    find . -path ./build -prune -o -path './build-*' -prune -o \( -name '*.cpp' -o -name '*.h' \) -print0 |
        xargs -0 clang-format-14 --dry-run --Werror
fi

# The licence: every tracked source names it in an SPDX line near its top.
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    unlicensed=$(git ls-files '*.cpp' '*.h' '*.sh' '*.py' '*.cmake' 'CMakeLists.txt' '*/CMakeLists.txt' |
        grep -v '^tests/golden/' | while read -r f; do
            head -n 3 "$f" | grep -q 'SPDX-License-Identifier: GPL-3.0-or-later' || echo "$f"
        done)
    if [ -n "$unlicensed" ]; then
        echo "no SPDX-License-Identifier line in:" >&2
        echo "$unlicensed" >&2
        exit 1
    fi
fi

# The engine's layers: includes run only downwards (bytes < values < loop < formats < run) and
# form no circle.
scripts/check-layers.sh

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DHALVORA_TESTS=ON -DHALVORA_WERROR=ON
cmake --build build -j"$(nproc)"
(cd build && ctest --output-on-failure -j"$(nproc)")

# run.sh from another folder: the CLI runs in the caller's folder, so relative paths (the input,
# -o) are the caller's and nothing lands in the repository.
elsewhere=$(mktemp -d)
cp tests/golden/inputs/ac3-48k.ac3 "$elsewhere/in.ac3"
(cd "$elsewhere" && "$OLDPWD/run.sh" -q -s 64 -o out.ac3 in.ac3 >/dev/null)
[ -s "$elsewhere/out.ac3" ] && [ -s "$elsewhere/in_log.txt" ] || { echo "run.sh did not run in the caller's folder" >&2; exit 1; }
rm -rf "$elsewhere"

# The same tests (engine, end-to-end, window, golden) under the sanitizers, built with clang, whose
# warnings differ from g++'s. Leak checking stays on. A build folder made by another compiler is
# made afresh: CMake keeps the compiler it first found.
if [ -f build-asan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$' build-asan/CMakeCache.txt; then
    rm -rf build-asan
fi
CC=clang-14 CXX=clang++-14 cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVORA_TESTS=ON \
    -DHALVORA_SANITIZE=ON -DHALVORA_WERROR=ON
cmake --build build-asan -j"$(nproc)"
(cd build-asan && UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 ctest --output-on-failure -j"$(nproc)")

# Races between the reading, writing and main threads: the engine tests and whole CLI runs of each
# format (a seek, an end delay, an interrupt) under ThreadSanitizer, built with clang-14. Only the
# engine tests and the CLI are built there: the window's threads synchronise inside Qt, whose
# libraries are not instrumented, so ThreadSanitizer cannot see them. Any report fails the run.
if [ -f build-tsan/CMakeCache.txt ] && ! grep -q '^CMAKE_CXX_COMPILER:[A-Z]*=.*clang++-14$' build-tsan/CMakeCache.txt; then
    rm -rf build-tsan
fi
CC=clang-14 CXX=clang++-14 cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DHALVORA_TESTS=ON \
    -DHALVORA_SANITIZE_THREAD=ON -DHALVORA_WERROR=ON
cmake --build build-tsan -j"$(nproc)" --target engine_tests halvora-cli
(cd build-tsan && TSAN_OPTIONS="halt_on_error=1 exitcode=66 second_deadlock_stack=1" \
    ctest -L engine --output-on-failure -j"$(nproc)")
tests/tsan/cli-runs.sh build-tsan/cli/halvora-cli

fuzz/run.sh "${FUZZ_SECONDS:-10}"
