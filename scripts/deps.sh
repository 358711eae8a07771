#!/usr/bin/env bash
# Installs the Debian packages Halvora needs, and only those that are missing.
#   scripts/deps.sh          build packages
#   scripts/deps.sh --test   build packages and the ones the tests use
#   scripts/deps.sh --bench  build packages and the ones the benchmarks use
set -euo pipefail

build=(cmake g++ make qt6-base-dev qt6-qpa-plugins libcli11-dev libgtest-dev)
tests=(ffmpeg twolame lame sox clang libclang-rt-14-dev)
bench=(ffmpeg sox time)

wanted=("${build[@]}")
case "${1:-}" in
    --test) wanted+=("${tests[@]}") ;;
    --bench) wanted+=("${bench[@]}") ;;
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
