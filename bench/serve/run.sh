#!/usr/bin/env bash
# Benchmarks of qrx serve, through curl, on made-up data:
#  - time to first byte of the page;
#  - GET /api/archives over a folder of 1 000 archives (and how long the
#    server took to find them, from start to its address);
#  - the entries of a 20 000-member PK3 (first request lists it, the second
#    comes from the cache, also with Accept-Encoding: br as browsers send),
#    and GET /api/archives while that listing runs;
#  - a 256x256 texture as PNG (?convert=png);
#  - a ZIP of 1 000 entries of 64 KiB (POST, the indexes pass a URI's 8 KiB),
#    ?head=65536 of a 256 MiB entry and that entry whole, with the server's
#    peak resident memory after each group (VmHWM: bounded by buffers, not
#    by the entries or the ZIP).
# Each figure is the median of several requests. Needs curl, perl and zip.
# Usage: bench/serve/run.sh [build folder] (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
qrx=$(realpath "$build/bin/qrx")
work=$(mktemp -d "${TMPDIR:-/tmp}/qrx-serve-bench.XXXXXX")
server=
cleanup() {
  [ -n "$server" ] && kill "$server" 2>/dev/null && wait "$server" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# 1 000 Quake PAKs of three members each, in 10 folders.
perl -e '
  my ($root) = @ARGV;
  for my $f (0 .. 9) {
    mkdir "$root/many/f$f" or die;
    for my $n (0 .. 99) {
      my @data = ("a" x 100, "b" x 200, "c" x 300);
      my $dir = 12 + 600;
      my $pak = pack("a4VV", "PACK", $dir, 64 * @data) . join("", @data);
      my $at = 12;
      for my $i (0 .. $#data) {
        $pak .= pack("a56VV", "file$i.txt", $at, length $data[$i]);
        $at += length $data[$i];
      }
      open my $out, ">", "$root/many/f$f/a$n.pak" or die; binmode $out; print $out $pak; close $out;
    }
  }' "$(mkdir -p "$work/many" && echo "$work")"

# A PK3 (a ZIP file) of 20 000 small members in 100 folders.
mkdir -p "$work/members"
perl -e '
  my ($root) = @ARGV;
  for my $d (0 .. 99) {
    mkdir "$root/d$d" or die;
    for my $n (0 .. 199) {
      open my $out, ">", "$root/d$d/m$n.txt" or die; print $out "member $d $n\n"; close $out;
    }
  }' "$work/members"
mkdir -p "$work/big"
(cd "$work/members" && zip -q -r -1 "$work/big/big.pk3" .)

# A Half-Life WAD3 holding one 256x256 texture with its mip maps and palette.
mkdir -p "$work/tex"
perl -e '
  my ($w, $h) = (256, 256);
  my $lump = pack("a16VV", "BRICK", $w, $h);
  my $at = 40; my @levels;
  for my $l (0 .. 3) { $lump .= pack("V", $at); $at += ($w >> $l) * ($h >> $l); }
  for my $l (0 .. 3) { $lump .= join("", map { chr($_ % 256) } 0 .. (($w >> $l) * ($h >> $l) - 1)); }
  $lump .= pack("v", 256) . join("", map { pack("CCC", $_, 255 - $_, $_ >> 1) } 0 .. 255) . pack("v", 0);
  my $wad = pack("a4VV", "WAD3", 1, 12 + length $lump) . $lump;
  $wad .= pack("VVVCCva16", 12, length $lump, length $lump, 0x43, 0, 0, "BRICK");
  print $wad;' > "$work/tex/tex.wad"

# 1 000 members of 64 KiB (letters, so that deflate has work to do), and
# one member of 256 MiB, each in a Quake PAK.
mkdir -p "$work/sel" "$work/huge"
perl -e '
  my ($out, $count, $size) = @ARGV;
  open my $r, "<", "/dev/urandom" or die; read $r, my $block, $size; close $r;
  $block =~ tr/\x00-\xff/a-za-za-za-za-za-za-za-za-za-za-z/;
  open my $o, ">", $out or die; binmode $o;
  print $o pack("a4VV", "PACK", 12 + $count * $size, 64 * $count);
  for my $n (0 .. $count - 1) { substr($block, 0, 8) = sprintf("%08d", $n); print $o $block; }
  for my $n (0 .. $count - 1) { print $o pack("a56VV", sprintf("m/%04d.txt", $n), 12 + $n * $size, $size); }
  close $o;' "$work/sel/sel.pak" 1000 65536
huge=$((256 << 20))
{ perl -e 'print pack("a4VV", "PACK", 12 + $ARGV[0], 64)' "$huge"; head -c "$huge" /dev/zero
  perl -e 'print pack("a56VV", "huge.bin", 12, $ARGV[0])' "$huge"; } > "$work/huge/huge.pak"

peak() {  # label: the server's peak resident memory so far
  awk -v label="$1" '/^VmHWM/ { printf "%-46s %8.1f MiB\n", label, $2 / 1024 }' "/proc/$server/status"
}

start() {  # folder: starts qrx serve on it; sets base, token, server
  rm -f "$work/address"
  local started=$(date +%s.%N)
  "$qrx" serve --no-open "$@" > "$work/address" &
  server=$!
  while [ ! -s "$work/address" ]; do sleep 0.005; done
  local ready=$(date +%s.%N)
  read -r address < "$work/address"
  base=${address%%/\?token=*}
  token=${address##*token=}
  awk -v a="$started" -v b="$ready" -v label="start to address ($(basename "$1"))" \
    'BEGIN { printf "%-46s %8.1f ms\n", label, (b - a) * 1000 }'
}
stop() { kill "$server"; wait "$server" || true; server=; }

median() {  # label, runs, url[, curl options]: the median time to first byte and to the end
  local label=$1 runs=$2 url=$3
  shift 3
  for _ in $(seq "$runs"); do
    curl -s -o /dev/null -w '%{time_starttransfer} %{time_total}\n' "$@" "$url"
  done | sort -n | awk -v label="$label" '{ a[NR] = $1; b[NR] = $2 }
    END { m = int((NR + 1) / 2); printf "%-46s %8.1f ms first byte %8.1f ms whole\n", label, a[m] * 1000, b[m] * 1000 }'
}

once() {  # label, url: one request
  curl -s -o /dev/null -w '%{time_starttransfer} %{time_total}\n' "$2" |
    awk -v label="$1" '{ printf "%-46s %8.1f ms first byte %8.1f ms whole\n", label, $1 * 1000, $2 * 1000 }'
}

start "$work/many"
median "page (GET /)" 21 "$base/?token=$token"
median "GET /api/archives, 1 000 archives" 21 "$base/api/archives?token=$token"
stop

start "$work/big" "$work/tex"
# The first entries request lists the PK3; /api/archives is asked meanwhile.
curl -s -o /dev/null -w '%{time_starttransfer} %{time_total}\n' "$base/api/archives/0/entries?token=$token" \
  > "$work/first" &
lister=$!
sleep 0.02
once "GET /api/archives while the PK3 is listed" "$base/api/archives?token=$token"
wait "$lister"
awk '{ printf "%-46s %8.1f ms first byte %8.1f ms whole\n", "entries of a 20 000-member PK3, first", $1 * 1000, $2 * 1000 }' "$work/first"
median "entries of a 20 000-member PK3, cached" 11 "$base/api/archives/0/entries?token=$token"
# As a browser asks: accepting Brotli (the server sends it uncompressed anyway).
median "entries of a 20 000-member PK3, cached, br" 11 "$base/api/archives/0/entries?token=$token" \
  -H 'Accept-Encoding: br'
median "256x256 texture as PNG (?convert=png)" 21 "$base/api/archives/1/entries/0?convert=png&token=$token"
stop

start "$work/sel" "$work/huge"
peak "peak memory, after start"
form=$(seq -s '&' -f 'index=%g' 0 999)
for _ in $(seq 5); do
  curl -s -o "$work/sel.zip" -w '%{time_starttransfer} %{time_total} %{size_download}\n' \
    -H 'Content-Type: application/x-www-form-urlencoded' --data-binary "$form" "$base/api/archives/0/zip?token=$token"
done | sort -n | awk '{ a[NR] = $1; b[NR] = $2; z = $3 }
  END { m = int((NR + 1) / 2); printf "%-46s %8.1f ms first byte %8.1f ms whole (%.1f MiB)\n",
        "ZIP of 1 000 entries of 64 KiB, POST", a[m] * 1000, b[m] * 1000, z / 1048576 }'
peak "peak memory, after the ZIPs"
median "head=65536 of a 256 MiB entry" 21 "$base/api/archives/1/entries/0?head=65536&token=$token"
peak "peak memory, after head"
median "a 256 MiB entry whole" 3 "$base/api/archives/1/entries/0?token=$token"
peak "peak memory, after the whole entry"
stop
