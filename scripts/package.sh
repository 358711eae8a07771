#!/usr/bin/env bash
# Builds the Release programs and the Debian package: build-package/halvora_<version>_<arch>.deb.
# Install it with: sudo apt-get install ./build-package/halvora_*.deb
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh --package
cmake -S . -B build-package -DCMAKE_BUILD_TYPE=Release -DHALVORA_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build build-package -j"$(nproc)" >/dev/null
(cd build-package && cpack -G DEB >/dev/null)
ls build-package/*.deb
