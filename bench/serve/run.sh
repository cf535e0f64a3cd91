#!/usr/bin/env bash
# Benchmarks of qrx serve, through curl, on made-up data:
#  - time to first byte of the page;
#  - GET /api/archives over a folder of 1 000 archives (and how long the
#    server took to find them, from start to its address);
#  - the entries of a 20 000-member PK3 (first request lists it, the second
#    comes from the cache), and GET /api/archives while that listing runs;
#  - a 256x256 texture as PNG (?convert=png).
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

median() {  # label, runs, url: the median time to first byte and to the end
  local label=$1 runs=$2 url=$3
  for _ in $(seq "$runs"); do
    curl -s -o /dev/null -w '%{time_starttransfer} %{time_total}\n' "$url"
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
median "256x256 texture as PNG (?convert=png)" 21 "$base/api/archives/1/entries/0?convert=png&token=$token"
stop
