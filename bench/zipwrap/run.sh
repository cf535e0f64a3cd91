#!/usr/bin/env bash
# Whole-command benchmarks of the ZIP driver beside Info-ZIP's unzip (and
# bsdtar, when installed, for extraction) on the same archives in the same run:
#  - an archive of one small member (startup);
#  - an archive of 20 000 small members in 100 folders;
#  - an archive with one 1 GiB deflated member.
# For each: `unzip -l`, `qrx list` and the driver alone (zipwrap_run, no host)
# for listing; `unzip -o -q`, `qrx extract` and zipwrap_run for extracting
# every member into a fresh folder. Each command runs ROUNDS times (default
# 3); the best wall time counts, with its peak memory.
# Usage: bench/zipwrap/run.sh [build folder] (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
qrx=$build/bin/qrx
direct=$build/bench/zipwrap_run
rounds=${ROUNDS:-3}
for tool in zip unzip /usr/bin/time perl base64; do
  command -v "$tool" > /dev/null || { echo "needs $tool (scripts/install-deps.sh)" >&2; exit 1; }
done
for program in "$qrx" "$direct"; do
  [ -x "$program" ] || { echo "no $program: build qrx and zipwrap_run first" >&2; exit 1; }
done
work=$(mktemp -d "${TMPDIR:-/tmp}/qrx-zip-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

best() {  # label, command...: best wall seconds over the rounds, with its peak KiB
  local label=$1; shift
  local best_secs="" best_kib="" secs kib
  for _ in $(seq "$rounds"); do
    rm -rf "$work/out"
    mkdir -p "$work/out"
    # Wall time to the millisecond (time's own is to 10 ms); peak memory from time.
    perl -MTime::HiRes=time -e '
      my $out = shift; my $t = time;
      system(@ARGV) == 0 or die "failed: @ARGV\n";
      open(my $f, ">", $out) or die; printf $f "%.3f\n", time - $t;' \
      "$work/wall" /usr/bin/time -f "%M" -o "$work/time" "$@" > /dev/null
    read -r secs < "$work/wall"
    read -r kib < "$work/time"
    if [ -z "$best_secs" ] || perl -e 'exit !($ARGV[0] < $ARGV[1])' "$secs" "$best_secs"; then
      best_secs=$secs best_kib=$kib
    fi
  done
  printf '  %-22s %8.3f s  %8d KiB peak\n' "$label" "$best_secs" "$best_kib"
  echo "$best_secs" > "$work/last"
}

ratio() {  # label, ours, the peer's[, peer name]
  perl -e 'printf("  %-22s %8.2fx %s\n", $ARGV[0], $ARGV[2] > 0 ? $ARGV[1] / $ARGV[2] : 0, $ARGV[3] // "unzip")' "$@"
}

check() {  # archive: the last extraction must match what unzip writes
  mkdir -p "$work/check"
  unzip -o -q "$1" -d "$work/check"
  if diff -r -q "$work/check" "$work/out" > /dev/null; then echo "  output identical to unzip's"; else echo "  OUTPUT DIFFERS"; fi
  rm -rf "$work/check"
}

compare() {  # archive, description
  local archive=$1 unzip_time
  echo "$2 ($(du -h "$archive" | cut -f1) archive):"
  best "unzip -l" unzip -l "$archive"; unzip_time=$(cat "$work/last")
  best "qrx list" "$qrx" list "$archive"; ratio "  qrx list" "$(cat "$work/last")" "$unzip_time"
  best "zipwrap_run list" "$direct" list "$archive"; ratio "  driver list" "$(cat "$work/last")" "$unzip_time"
  best "unzip -o -q" unzip -o -q "$archive" -d "$work/out"; unzip_time=$(cat "$work/last")
  cp "$work/last" "$work/unzip-extract"
  best "qrx extract" "$qrx" extract --quiet -o "$work/out" "$archive"
  local qrx_time
  qrx_time=$(cat "$work/last")
  ratio "  qrx extract" "$qrx_time" "$unzip_time"
  check "$archive"
  if command -v bsdtar > /dev/null; then
    best "bsdtar -x" bsdtar -xf "$archive" -C "$work/out"
    ratio "  qrx extract" "$qrx_time" "$(cat "$work/last")" bsdtar
  fi
  best "zipwrap_run extract" "$direct" extract "$archive" "$work/out"
  ratio "  driver extract" "$(cat "$work/last")" "$unzip_time"
  check "$archive"
}

# Startup: any command on a 1-entry archive is mostly loading.
mkdir -p "$work/one"
echo "one member" > "$work/one/one.txt"
(cd "$work/one" && zip -q ../one.zip one.txt)
rm -rf "$work/one"
echo "1-entry archive:"
best "unzip -l" unzip -l "$work/one.zip"; unzip_time=$(cat "$work/last")
best "qrx list" "$qrx" list "$work/one.zip"; ratio "  qrx list" "$(cat "$work/last")" "$unzip_time"
rm -f "$work/one.zip"

# The same members also go into a GZP archive (stored), whose extraction by
# the GZP driver shows what the host's own writing costs per member.
perl -e '
  use File::Path qw(make_path);
  my ($root, $gzp) = @ARGV;
  my (@names, @data);
  for my $i (0 .. 19999) {
    my $dir = sprintf("folder%02d", $i % 100);
    my $name = sprintf("%s/member%05d.txt", $dir, $i);
    my $content = "member $i: " . ("some small text content " x (1 + $i % 20)) . "\n";
    make_path("$root/$dir");
    open(my $f, ">", "$root/$name") or die;
    print $f $content;
    close $f;
    push @names, $name; push @data, $content;
  }
  my $body = join("", @data);
  open(my $g, ">", $gzp) or die;
  print $g pack("VV", 0x6608F101, 24 + length $body), "\0" x 16, $body, pack("VV", 0, scalar @names);
  my $pos = 24;
  for my $i (0 .. $#names) {
    (my $stored = $names[$i]) =~ s{/}{\\}g;
    my $n = length $data[$i];
    print $g pack("VVVVCC", $n, $n, 0, $pos - 16, 0, length $stored), $stored;
    $pos += $n;
  }
  close $g;' "$work/many" "$work/many.gzp"
(cd "$work/many" && zip -q -r ../many.zip .)
rm -rf "$work/many"
compare "$work/many.zip" "20 000 small members"
if [ -e "$build/bin/data/drivers/gzpdriver.so" ]; then
  echo "the same 20 000 members stored in a GZP archive (the host's own cost per member):"
  best "qrx extract (GZP)" "$qrx" extract --quiet -o "$work/out" "$work/many.gzp"
  ratio "  qrx extract (GZP)" "$(cat "$work/last")" "$(cat "$work/unzip-extract")"
  check "$work/many.zip"
fi
rm -f "$work/many.zip" "$work/many.gzp"

# Text-like data: base64 of random bytes, exactly 1 GiB, deflates to about 3/4.
mkdir -p "$work/big"
head -c 805306368 /dev/urandom | base64 -w 0 > "$work/big/big.txt"
(cd "$work/big" && zip -q -1 ../big.zip big.txt)
rm -rf "$work/big"
compare "$work/big.zip" "one 1 GiB member"
