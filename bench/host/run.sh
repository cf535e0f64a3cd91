#!/usr/bin/env bash
# Whole-command benchmarks of qrx with the GZP driver:
#  - stored extraction of a 1 GiB entry beside cp of the same bytes
#    (wall time and peak memory);
#  - `qrx list --json` of a 100 000-entry archive (entries per second).
# Usage: bench/host/run.sh [build folder] (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
qrx=$build/bin/qrx
work=$(mktemp -d "${TMPDIR:-/tmp}/qrx-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

# A GZP archive holding one stored entry: header, data, directory.
gib=$((1 << 30))
head -c "$gib" /dev/urandom > "$work/payload"
perl -e '
  my ($size) = @ARGV;
  print pack("VV", 0x6608F101, 24 + $size), "\0" x 16;' "$gib" > "$work/big.gzp"
cat "$work/payload" >> "$work/big.gzp"
perl -e '
  my ($size) = @ARGV; my $name = "big.bin";
  print pack("VV", 0, 1), pack("VVVVCC", $size, $size, 0, 8, 0, length $name), $name;' "$gib" >> "$work/big.gzp"

measure() {  # label, command...: prints wall seconds and peak KiB
  local label=$1; shift
  sync
  /usr/bin/time -f "%e %M" -o "$work/time" "$@" > /dev/null
  read -r secs kib < "$work/time"
  printf '%-34s %8.2f s  %8d KiB peak\n' "$label" "$secs" "$kib"
}

echo "stored extraction of a 1 GiB entry:"
for round in 1 2; do
  rm -f "$work/copy" "$work/out/big.bin"
  measure "  cp (round $round)" cp "$work/payload" "$work/copy"
  measure "  qrx extract (round $round)" "$qrx" extract --quiet --overwrite -o "$work/out" "$work/big.gzp"
done
cmp "$work/payload" "$work/out/big.bin" && echo "  output identical to the stored bytes"
rm -f "$work/payload" "$work/copy" "$work/big.gzp" "$work/out/big.bin"

# 100 000 small stored entries.
perl -e '
  my $n = 100000; my $data = "x" x 16;
  my $dir = 24 + $n * 16;
  my $out = pack("VV", 0x6608F101, $dir) . ("\0" x 16) . ($data x $n) . pack("VV", 0, $n);
  for my $i (0 .. $n - 1) {
    my $name = sprintf("folder%03d\\entry%06d.dat", $i % 500, $i);
    $out .= pack("VVVVCC", 16, 16, 0, 8 + 16 * $i, 0, length $name) . $name;
  }
  print $out;' > "$work/many.gzp"
echo "qrx list --json of 100 000 entries:"
start=$(date +%s.%N)
"$qrx" list --json "$work/many.gzp" > "$work/list.json"
end=$(date +%s.%N)
perl -e 'my ($s, $e) = @ARGV; printf("  %.2f s, %.0f entries/s\n", $e - $s, 100000 / ($e - $s));' "$start" "$end"
measure "  peak memory" "$qrx" list --json "$work/many.gzp"
