#!/usr/bin/env bash
# Configures (once) and builds into build/: the given targets, or everything.
#   scripts/build.sh [TARGET...]
# Runs no more compilers at once than the memory holds (scripts/jobs.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/install-deps.sh
[ -f build/build.ninja ] || cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=Release
targets=()
for t in "$@"; do targets+=(--target "$t"); done
cmake --build build -j"$(./scripts/jobs.sh)" "${targets[@]}"
