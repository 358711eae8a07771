#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# Installs the Debian packages Halvora needs, and only those that are missing.
#   scripts/deps.sh          build packages
#   scripts/deps.sh --test   build packages and the ones the tests use
#   scripts/deps.sh --bench  build packages and the ones the benchmarks use
#   scripts/deps.sh --package  build packages and the ones cpack -G DEB uses
#   scripts/deps.sh --screenshot  build packages and the ones scripts/screenshot.sh uses
#   scripts/deps.sh --icons  the one packaging/icons/make-icons.sh uses
set -euo pipefail

build=(cmake g++ make pkg-config qt6-base-dev qt6-qpa-plugins libcli11-dev libgtest-dev libavformat-dev libavcodec-dev libavutil-dev)
# cpack -G DEB reads the libraries' package names with dpkg-shlibdeps
packaging=(dpkg-dev file)
# the package test (tests/package) builds the package with cpack and checks it with lintian,
# desktop-file-validate (desktop-file-utils), appstreamcli (appstream) and man (man-db)
tests=(ffmpeg faad mkvtoolnix twolame lame mpg123 libdca-utils sox mediainfo xvfb xauth clang-14 libclang-rt-14-dev clang-format-14
    "${packaging[@]}" lintian desktop-file-utils appstream man-db shared-mime-info)
bench=(ffmpeg sox time mediainfo lame twolame)
screenshot=(ffmpeg xvfb xauth xdotool x11-utils)
icons=(librsvg2-bin)

wanted=("${build[@]}")
case "${1:-}" in
    --test) wanted+=("${tests[@]}") ;;
    --bench) wanted+=("${bench[@]}") ;;
    --package) wanted+=("${packaging[@]}") ;;
    --screenshot) wanted+=("${screenshot[@]}") ;;
    --icons) wanted+=("${icons[@]}") ;;
esac

missing=()
for p in "${wanted[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q '^install ok installed$' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}" >&2
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
$sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
