#!/usr/bin/env bash
# Installs what is missing, builds qrx and its driver plug-ins (test.sh
# builds the rest), then lists and extracts a bundled sample archive into a
# temporary folder and shows what came out.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/build.sh qrx multiformat unrealpkg gzpdriver zipwrap unzip32
qrx=build/bin/qrx
sample=samples/demo.gzp
out=$(mktemp -d "${TMPDIR:-/tmp}/qrx-quickstart.XXXXXX")

echo
echo "== qrx list $sample"
"$qrx" list "$sample"
echo
echo "== qrx extract -o $out $sample"
"$qrx" extract --quiet -o "$out" "$sample"
echo
echo "== extracted files"
(cd "$out" && find . -type f -printf '%10s  %P\n' | sort -k2)
echo
echo "== $out/readme.txt"
cat "$out/readme.txt"
