#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Builds the Release programs and the Debian package: build-package/halvora_<version>_<arch>.deb.
# Install it with: sudo apt-get install ./build-package/halvora_*.deb
#   scripts/package.sh [BUILD_DIR]   (default build-package)
# The programs are built with Debian's hardening flags (dpkg-buildflags) and stripped.
set -euo pipefail
cd "$(dirname "$0")/.."
dir="${1:-build-package}"
scripts/deps.sh --package
CXXFLAGS="$(dpkg-buildflags --get CXXFLAGS) $(dpkg-buildflags --get CPPFLAGS)" \
LDFLAGS="$(dpkg-buildflags --get LDFLAGS) -Wl,-z,now" \
    cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=Release -DHALVORA_TESTS=OFF -DCMAKE_INSTALL_PREFIX=/usr >/dev/null
cmake --build "$dir" -j"$(nproc)" >/dev/null
rm -f "$dir"/halvora_*.deb
(cd "$dir" && cpack -G DEB >/dev/null)
ls "$dir"/halvora_*.deb
