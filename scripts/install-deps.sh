#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the benchmarks need,
# only those that are missing. Uses sudo when not run as root.
#   install-deps.sh          what the build and the test suite need
#   install-deps.sh fuzz     that, and clang for the fuzz targets
#   install-deps.sh bench    that, and the peers of bench/compare/run.sh
set -euo pipefail

packages=(cmake ninja-build g++ pkg-config zlib1g-dev libzip-dev libgtest-dev libgmock-dev libbenchmark-dev
          libcli11-dev nlohmann-json3-dev zip unzip libstb-dev scdoc libpng-dev)
if [ "${1:-}" = fuzz ]; then packages+=(clang libclang-rt-14-dev); fi
if [ "${1:-}" = bench ]; then packages+=(libarchive-tools python3 time gcc); fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  echo "install-deps: need root or sudo to install: ${missing[*]}" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
"${run[@]}" apt-get update -qq
"${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
