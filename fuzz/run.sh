#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a given time.
#   fuzz/run.sh [SECONDS] [TARGET...]      (default: 60 s, every target)
#   QRX_FUZZ_WORK=DIR   where corpora and artifacts go (default fuzz-work)
#   QRX_FUZZ_RUNS=N     N inputs from a fixed seed, for repeatable replays
# Seeds come from the test suite: every fixture a driver test lists is
# recorded (QRX_SEED_DIR), and the converters' are written by
# make_convert_seeds. Corpora grow in fuzz-work/corpus/<target>; crashes
# land in fuzz-work/artifacts/<target>/. Reproducers worth keeping go to
# fuzz/regressions/<target>/, which the test suite replays.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
shift || true
work=${QRX_FUZZ_WORK:-fuzz-work}
mkdir -p "$work"
work=$(cd "$work" && pwd)

all_targets=(fuzz_gzpdriver fuzz_multiformat fuzz_unrealpkg fuzz_zipwrap fuzz_langcompare fuzz_lookcompiler fuzz_convert)
targets=("$@")
[ ${#targets[@]} -eq 0 ] && targets=("${all_targets[@]}")

./scripts/install-deps.sh fuzz
if [ ! -d "$work/seeds" ]; then
  ./scripts/build.sh > /dev/null
  QRX_SEED_DIR="$work/seeds" ctest --test-dir build -j"$(nproc)" > /dev/null || true
  build/tests/make_tool_seeds "$work/seeds"
fi
# The converters' seeds come from their own writer; older seed folders lack them.
if [ ! -d "$work/seeds/convert" ]; then
  ./scripts/build.sh make_convert_seeds > /dev/null
  build/tests/make_convert_seeds "$work/seeds"
fi
CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DQRX_FUZZ=ON -DQRX_BUILD_TESTS=OFF -DQRX_BUILD_BENCH=OFF \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo > /dev/null
cmake --build build-fuzz -j"$(./scripts/jobs.sh)" --target unzip32 > /dev/null 2>&1 || true

# QRX_FUZZ_RUNS=N makes a run repeatable: N inputs from a fixed seed
# (the time limit still caps it). CI uses it to replay without surprises.
extra=()
if [ -n "${QRX_FUZZ_RUNS:-}" ]; then extra=(-runs="$QRX_FUZZ_RUNS" -seed=1); fi

# Every input is written to files: keep them in memory when the machine can.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then export TMPDIR=/dev/shm; fi
status=0
for target in "${targets[@]}"; do
  name=${target#fuzz_}
  if ! cmake --build build-fuzz -j"$(./scripts/jobs.sh)" --target "$target" > /dev/null 2>&1; then
    echo "== $target: does not build here, skipped"
    continue
  fi
  corpus=$work/corpus/$name
  mkdir -p "$corpus" "$work/artifacts/$name"
  [ -d "$work/seeds/$name" ] && cp -n "$work/seeds/$name"/* "$corpus"/ 2>/dev/null || true
  [ -d "fuzz/regressions/$name" ] && cp -n "fuzz/regressions/$name"/* "$corpus"/ 2>/dev/null || true
  [ -d "fuzz/seeds/$name" ] && cp -n "fuzz/seeds/$name"/* "$corpus"/ 2>/dev/null || true
  echo "== $target for ${seconds}s (corpus $(ls "$corpus" | wc -l))"
  "build-fuzz/bin/$target" "$corpus" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$work/artifacts/$name/" -print_final_stats=1 "${extra[@]}" 2>&1 |
    grep -E '^(#[0-9]+.*(DONE|INITED)|stat::number_of_executed_units|==[0-9]+==ERROR|SUMMARY|Done)' || true
  found=$(ls "$work/artifacts/$name" | wc -l)
  echo "   corpus now $(ls "$corpus" | wc -l), artifacts $found"
  [ "$found" -eq 0 ] || status=1
done
exit $status
