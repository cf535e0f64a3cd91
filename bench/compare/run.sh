#!/usr/bin/env bash
# qrx beside the tools people would use instead: one table of wall times,
# ratios, goals and peak RSS, each output checked against its peer's.
#
#   bench/compare/run.sh [--quick] [--rounds N] [--rows 1,4,10] [--build DIR]
#
# qrx is build/bin/qrx of this checkout (or --build DIR, or QRX_BUILD_DIR),
# with the drivers qrx itself loads from build/bin/data/drivers; a missing
# build is made with 3 jobs. Fixtures, the C peers and the measuring tool
# go to QRX_BENCH_DIR (default /var/tmp/qrx-bench), built once and reused
# while their version matches; about 4 GiB (--quick: about 300 MiB).
# Peers: cc, unzip (scripts/install-deps.sh), bsdtar and python3
# (scripts/install-deps.sh bench).
set -euo pipefail
command -v python3 > /dev/null || { echo "run.sh: needs python3: scripts/install-deps.sh bench" >&2; exit 2; }
exec python3 "$(dirname "$0")/compare.py" "$@"
