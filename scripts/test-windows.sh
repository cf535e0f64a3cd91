#!/usr/bin/env bash
# The Windows check: cross-builds the DLLs and tools (scripts/build-windows.sh),
# then under Wine, for the 32- and the 64-bit build alike:
#   - a C test host (tests/windows) loads every driver, lists the bundled
#     sample and one fixture per driver and extracts every entry; listing and
#     bytes must equal what the same host gives with the Linux build's
#     drivers, whose entries are also checked against `qrx extract`;
#   - every DLL exports exactly the contract's ten functions and our optional
#     ones, undecorated, and imports only system DLLs;
#   - both tools run on their test inputs; their console output (line ends
#     aside) and their output files must equal the Linux tools', the date and
#     the timing they print aside.
# Wine runs headless in a private prefix under a temporary folder.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
start=$SECONDS

say() { echo "test-windows: $*"; }
# The DLLs the Windows builds ship (the tools are checked by name below).
windows_libraries="gzpdriver multiformat unrealpkg zipwrap unzip32"
failures=0
fail() { echo "test-windows: FAIL: $*" >&2; failures=$((failures + 1)); }

./scripts/build-windows.sh
build_seconds=$((SECONDS - start))

# The Linux side: the reference drivers, tools and fixture builders.
./scripts/build.sh qrx gzpdriver multiformat unrealpkg zipwrap unzip32 langcompare lookcompiler \
  make_windows_fixtures make_tool_seeds >/dev/null

work=$(mktemp -d "${TMPDIR:-/tmp}/qrx-windows.XXXXXX")
cleanup() {
  WINEPREFIX=$work/prefix wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

export WINEPREFIX=$work/prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=" DISPLAY=
test_start=$SECONDS
wineboot -i >/dev/null 2>&1
wineserver -w

# The test host, for both targets and for Linux.
hosts=$work/hosts
mkdir -p "$hosts"
host_sources=(tests/windows/test_host.c)
i686-w64-mingw32-gcc-posix -std=c11 -O2 -Wall -Wextra -Werror -DQRX_CALL=__stdcall -static \
  -o "$hosts/test_host32.exe" "${host_sources[@]}" tests/windows/host_win32.c
x86_64-w64-mingw32-gcc-posix -std=c11 -O2 -Wall -Wextra -Werror -DQRX_CALL= -static \
  -o "$hosts/test_host64.exe" "${host_sources[@]}" tests/windows/host_win32.c
cc -std=c11 -O2 -Wall -Wextra -Werror -D_POSIX_C_SOURCE=200809L -DQRX_CALL= \
  -o "$hosts/test_host" "${host_sources[@]}" tests/windows/host_posix.c -ldl

# The archives: the bundled samples, one fixture per driver, and a ZIP with
# a stored and a deflated member made by zip(1).
archives=$work/archives
mkdir -p "$archives/zipped/docs"
cp samples/* "$archives/"
build/tests/make_windows_fixtures "$archives"
printf 'stored\r\nand\nbare line ends\n' >"$archives/zipped/docs/notes.txt"
head -c 20000 /dev/zero | tr '\0' 'z' >"$archives/zipped/big.dat"
(cd "$archives/zipped" && zip -q -0 ../demo.zip docs/notes.txt && zip -q -9 ../demo.zip big.dat)
rm -rf "$archives/zipped"

driver_of() {
  case $1 in
    *.gzp) echo gzpdriver ;;
    *.utx) echo unrealpkg ;;
    *.zip) echo zipwrap ;;
    *) echo multiformat ;;
  esac
}

# One archive through one build: listing and extracted entries, compared
# with the Linux reference made once per archive.
check_archive() {
  local name=$1 driver bits out ref
  driver=$(driver_of "$name")
  ref=$work/ref/$name
  if [ ! -d "$ref" ]; then
    mkdir -p "$ref/entries"
    (cd "$archives" && "$hosts/test_host" "$root/build/bin/data/drivers/$driver.so" "$name" "$ref/entries") \
      >"$ref/listing" || fail "$name: the Linux test host failed"
    grep -q '^ReadFormat: -' "$ref/listing" || check_against_qrx "$name" "$driver" "$ref"
  fi
  for bits in 32 64; do
    out=$work/win$bits/$name
    mkdir -p "$out/entries" "$archives/entries.$bits"
    if ! (cd "$archives" && wine "$hosts/test_host$bits.exe" \
            "$(winepath -w "$root/build-win$bits/bin/data/drivers/$driver.dll")" "$name" entries.$bits \
            >"$out/listing"); then
      fail "win$bits $name: the test host failed"
    fi
    [ -d "$archives/entries.$bits" ] && mv "$archives/entries.$bits"/* "$out/entries/" 2>/dev/null || true
    rm -rf "$archives/entries.$bits"
    if ! cmp -s "$ref/listing" "$out/listing"; then
      fail "win$bits $name: listing differs from the Linux build's"
      diff "$ref/listing" "$out/listing" | head -20 >&2 || true
    elif ! diff -r "$ref/entries" "$out/entries" >/dev/null; then
      fail "win$bits $name: extracted bytes differ from the Linux build's"
      diff -r "$ref/entries" "$out/entries" | head -5 >&2 || true
    else
      say "win$bits $name ($driver): $(grep '^ReadFormat' "$out/listing"), listing and entries byte for byte"
    fi
  done
}

# The reference host's entries against what qrx extract writes for them.
check_against_qrx() {
  local name=$1 driver=$2 ref=$3 index rest entry
  mkdir -p "$ref/qrx"
  (cd "$archives" && "$root/build/bin/qrx" extract --quiet --driver "$driver" -o "$ref/qrx" "$name") >/dev/null ||
    fail "$name: qrx extract failed"
  while IFS=$'\t' read -r index _ _ _ _ entry; do
    entry=${entry//\\//}
    [ -f "$ref/qrx/$entry" ] || continue
    cmp -s "$ref/qrx/$entry" "$ref/entries/$index" || fail "$name: entry $entry differs from qrx extract's"
  done < <(grep $'^[0-9]*\t' "$ref/listing")
}

mkdir -p "$work/ref" "$work/win32" "$work/win64"
# (a refusal too: the RFH without its RFD must be refused the same way)
cp "$archives/pair.rfh" "$archives/lone.rfh"
for archive in "$archives"/*; do
  case $archive in *.rfd) continue ;; esac
  check_archive "$(basename "$archive")"
done

# The ZIP driver's private folders and unzip32's partial files go again.
leftovers=$(find "$archives" -name '.zipwrap-*' -o -name '.unzip32-*' | head -5)
[ -z "$leftovers" ] || fail "extraction left behind: $leftovers"

# Export tables and imports.
expected_exports="CloseFormat ExtractFile GetCurrentDriverInfo GetDriverInfo GetEntry GetErrorDetail GetErrorInfo GetFormatTitle GetNumVersion IsFormat QRDIVersion ReadFormat"
allowed_imports=" KERNEL32.dll msvcrt.dll ADVAPI32.dll USER32.dll "
exports_of() {
  objdump -p "$1" | awk '/\[Ordinal\/Name Pointer\] Table/ { on = 1; next } on && /^\t\[/ { print $NF; next } on { on = 0 }' |
    sort | tr '\n' ' ' | sed 's/ $//'
}
for bits in 32 64; do
  for library in $windows_libraries; do
    [ -f "build-win$bits/bin/data/drivers/$library.dll" ] || fail "win$bits: $library.dll was not built"
  done
  for tool in langcompare lookcompiler; do
    [ -f "build-win$bits/bin/$tool.exe" ] || fail "win$bits: $tool.exe was not built"
  done
  for dll in "build-win$bits"/bin/data/drivers/*.dll "build-win$bits"/bin/*.exe; do
    got=$(exports_of "$dll")
    case $(basename "$dll") in
      unzip32.dll) want="UzpVersion Wiz_SingleEntryUnzip Wiz_Validate" ;;
      *.exe) want="" ;;
      *) want=$expected_exports ;;
    esac
    [ "$got" = "$want" ] || fail "win$bits $(basename "$dll") exports: ${got:-nothing}"
    for import in $(objdump -p "$dll" | awk '/DLL Name:/ { print $3 }'); do
      case $allowed_imports in *" $import "*) ;; *) fail "win$bits $(basename "$dll") imports $import" ;; esac
    done
  done
  say "win$bits exports: $(for d in build-win$bits/bin/data/drivers/*.dll; do printf '%s [%s] ' "$(basename "$d")" "$(exports_of "$d")"; done)"
done

# The tools, on the inputs their tests and fuzz seeds use.
tools=$work/tools
mkdir -p "$tools"
build/tests/make_tool_seeds "$tools/seeds" >/dev/null
masked() { tr -d '\r' <"$1" | sed -E 's#[0-9]{2}[^0-9][0-9]{2}[^0-9][0-9]{4} [0-9]{2}[^0-9][0-9]{2}[^0-9][0-9]{2}#DATE#; s#\[[0-9.]+ secs\]#[TIME]#'; }
run_tool() {
  local tool=$1 seeds=$2 bits=$3
  shift 3
  local dir=$tools/$tool.$bits
  rm -rf "$dir" && cp -r "$tools/seeds/$seeds" "$dir"
  printf 'BM\x00\x01\x02' >"$dir/one.bmp"
  printf 'BM\x03\x04\x05\x06' >"$dir/two.bmp"
  if [ "$bits" = linux ]; then
    (cd "$dir" && "$root/build/bin/$tool" "$@" >console 2>&1) || true
  else
    (cd "$dir" && wine "$(winepath -w "$root/build-win$bits/bin/$tool.exe")" "$@" >console 2>&1) || true
  fi
}
# The report is text with a date in it; the compiled look is compared raw.
same_output() {
  case $1 in
    *.txt) cmp -s <(masked "$1") <(masked "$2") ;;
    *) cmp -s "$1" "$2" ;;
  esac
}
compare_tool() {
  local tool=$1 output=$2 bits
  for bits in 32 64; do
    if ! diff <(masked "$tools/$tool.linux/console") <(masked "$tools/$tool.$bits/console") >/dev/null; then
      fail "win$bits $tool: console output differs"
      diff <(masked "$tools/$tool.linux/console") <(masked "$tools/$tool.$bits/console") | head -10 >&2 || true
    elif ! same_output "$tools/$tool.linux/$output" "$tools/$tool.$bits/$output"; then
      fail "win$bits $tool: $output differs"
    else
      say "win$bits $tool: console and $output as on Linux"
    fi
  done
}
for bits in linux 32 64; do
  run_tool langcompare langcompare "$bits" v3 v1 report.txt
done
compare_tool langcompare report.txt
for bits in linux 32 64; do
  run_tool lookcompiler lookcompiler "$bits" look
done
compare_tool lookcompiler out.qxl
[ -s "$tools/lookcompiler.linux/out.qxl" ] || fail "lookcompiler wrote no out.qxl on Linux"

say "build ${build_seconds} s, tests $((SECONDS - test_start)) s, total $((SECONDS - start)) s"
if [ "$failures" -gt 0 ]; then
  say "$failures check(s) failed"
  exit 1
fi
say "all checks passed"
