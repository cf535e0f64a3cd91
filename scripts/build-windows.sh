#!/usr/bin/env bash
# Cross-builds the drivers, unzip32 and the two tools as 32- and 64-bit
# Windows DLLs and EXEs into build-win32/ and build-win64/, installing what it
# needs first (only what is missing; root or sudo):
#   mingw-w64 (posix thread model), zlib for mingw-w64, and wine (64 and 32
#   bit, the latter through the i386 architecture) for scripts/test-windows.sh.
# libzip has no mingw-w64 package: its Debian source package is fetched with
# apt (signatures checked), built statically with zlib only and kept in
# build-winNN/libzip/, so later runs reuse it.
#   scripts/build-windows.sh [32|64]...   (default: both)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD

readonly suite=bookworm
packages=(g++-mingw-w64-i686-posix g++-mingw-w64-x86-64-posix libz-mingw-w64-dev
          mingw-w64-tools binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
          wine wine64 wine32:i386 cmake ninja-build dpkg-dev)

say() { echo "build-windows: $*"; }
fail() { echo "build-windows: $*" >&2; exit 1; }

if [ "$(id -u)" -eq 0 ]; then
  run=()
elif command -v sudo >/dev/null 2>&1; then
  run=(sudo)
else
  run=(false)
fi

install_missing() {
  local missing=() p
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  say "installing: ${missing[*]}"
  [ "${run[0]:-}" != false ] || fail "need root or sudo to install: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${run[@]}" dpkg --add-architecture i386
  fi
  "${run[@]}" apt-get update -qq
  "${run[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# The mirror this machine's apt takes bookworm's main from (both source
# list forms alike, as apt itself reads them).
bookworm_mirror() {
  apt-get indextargets --format '$(REPO_URI) $(RELEASE) $(COMPONENT)' 'Created-By: Packages' |
    awk -v suite="$suite" '$2 == suite && $3 == "main" { print $1; exit }'
}

# Fetches libzip's Debian source package into $1 (unpacked), through a
# private apt configuration whose only list is the deb-src line of this
# machine's own bookworm mirror; apt checks the Release signature and the
# files' hashes as for any source package.
fetch_libzip_source() {
  local dest=$1 apt_dir=$1.apt mirror
  mirror=$(bookworm_mirror)
  if [ -z "$mirror" ]; then
    # Lists removed after the last install: fetch them again and ask once more.
    "${run[@]}" apt-get update -qq
    mirror=$(bookworm_mirror)
  fi
  [ -n "$mirror" ] || fail "no Debian $suite mirror with main in this machine's apt sources"
  rm -rf "$apt_dir" && mkdir -p "$apt_dir/lists/partial" "$apt_dir/archives/partial" "$dest"
  echo "deb-src $mirror $suite main" >"$apt_dir/sources.list"
  local opts=(-o "Dir::Etc::SourceList=$apt_dir/sources.list" -o "Dir::Etc::SourceParts=/dev/null"
              -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir" -o "APT::Sandbox::User=root"
              -o "Debug::NoLocking=1")
  say "fetching libzip's source package from $mirror"
  apt-get "${opts[@]}" update -qq
  (cd "$dest" && apt-get "${opts[@]}" source --download-only -qq libzip &&
     dpkg-source --no-check -x libzip_*.dsc src >/dev/null)
  rm -rf "$apt_dir"
}

# libzip, static, zlib only: no bzip2 or LZMA methods and no crypto library,
# so members compressed with those methods or AES-encrypted are reported by
# the library as not supported (the classic ZIP encryption needs none).
build_libzip() {
  local dir=$1 toolchain=$2 prefix=$1/libzip/install
  [ -f "$prefix/lib/libzip.a" ] && return 0
  local work=$dir/libzip
  if [ ! -d "$work/source/src" ]; then
    rm -rf "$work/source"
    # The other target's copy, when there is one, saves a second download.
    local other
    for other in "$root"/build-win*/libzip/source; do
      [ -d "$other/src" ] && [ "$other" != "$work/source" ] && { mkdir -p "$work" && cp -r "$other" "$work/source"; break; }
    done
    [ -d "$work/source/src" ] || fetch_libzip_source "$work/source"
  fi
  cmake -S "$work/source/src" -B "$work/build" -G Ninja -Wno-dev \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$prefix" \
    -DBUILD_SHARED_LIBS=OFF -DZLIB_USE_STATIC_LIBS=ON \
    -DENABLE_BZIP2=OFF -DENABLE_LZMA=OFF \
    -DENABLE_COMMONCRYPTO=OFF -DENABLE_GNUTLS=OFF -DENABLE_MBEDTLS=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_WINDOWS_CRYPTO=OFF \
    -DBUILD_TOOLS=OFF -DBUILD_REGRESS=OFF -DBUILD_EXAMPLES=OFF -DBUILD_DOC=OFF >"$work/build.log" 2>&1 &&
    cmake --build "$work/build" -j"$jobs" >>"$work/build.log" 2>&1 &&
    cmake --install "$work/build" >>"$work/build.log" 2>&1 ||
    { tail -40 "$work/build.log" >&2; fail "libzip did not build (log: $work/build.log)"; }
  rm -rf "$work/build"
  say "libzip built into $prefix"
}

build_target() {
  local bits=$1 dir=$root/build-win$1 toolchain=$root/cmake/toolchains/mingw-w$1.cmake
  local start=$SECONDS
  build_libzip "$dir" "$toolchain"
  [ -f "$dir/build.ninja" ] || cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DQRX_WINDOWS=ON -DQRX_LIBZIP_PREFIX="$dir/libzip/install" >/dev/null
  cmake --build "$dir" -j"$jobs"
  say "win$bits built in $((SECONDS - start)) s"
}

targets=("$@")
[ ${#targets[@]} -gt 0 ] || targets=(32 64)
for t in "${targets[@]}"; do
  case $t in 32|64) ;; *) fail "unknown target $t (32 or 64)" ;; esac
done
install_missing
# All cores: the cross-build is the long step of the Windows check.
jobs=${QRX_WINDOWS_JOBS:-$(nproc)}
for t in "${targets[@]}"; do build_target "$t"; done
