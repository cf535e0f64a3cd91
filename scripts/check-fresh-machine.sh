#!/usr/bin/env bash
# Runs the README's two Quick start commands on a fresh minimal Debian 12:
# builds a minbase bookworm root with debootstrap from this machine's own
# Debian mirror, clones the committed state of this checkout into it, and
# runs ./scripts/quickstart.sh, then ./scripts/test.sh, in a chroot as root
# with a clean environment. Exits non-zero, naming the command, when either
# fails. Nothing is kept between runs, so a missing install step shows.
#   QRX_FRESH_DIR=DIR   where the root goes (default: TMPDIR, else /var/tmp)
# Needs root, about 2 GB of free disk and a few minutes.
set -euo pipefail

readonly suite=bookworm
readonly min_free_kb=$((2 * 1024 * 1024))
readonly log_tail_lines=80

say() { echo "fresh machine: $*"; }
fail() { echo "fresh machine: $*" >&2; exit 1; }

# Prints "MIRROR SECURITY_URI HAS_UPDATES" for the Debian suite in this
# machine's apt sources, one-line (.list) and deb822 (.sources) forms alike.
read_apt_sources() {
  local files=()
  [ -f /etc/apt/sources.list ] && files+=(/etc/apt/sources.list)
  local f
  for f in /etc/apt/sources.list.d/*.list /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] && files+=("$f")
  done
  [ ${#files[@]} -gt 0 ] || return 0
  awk -v suite="$suite" '
    function take(types, uris, suites, comps,   t, u, s, c, nt, nu, ns, nc, i, j, k, hasmain) {
      nt = split(types, t, " "); nu = split(uris, u, " "); ns = split(suites, s, " "); nc = split(comps, c, " ")
      hasmain = 0
      for (k = 1; k <= nc; k++) if (c[k] == "main") hasmain = 1
      if (!hasmain) return
      for (i = 1; i <= nt; i++) {
        if (t[i] != "deb") continue
        for (j = 1; j <= nu; j++) for (k = 1; k <= ns; k++) {
          if (s[k] == suite && mirror == "") mirror = u[j]
          if (s[k] == suite "-updates") updates = 1
          if (s[k] == suite "-security" && security == "") security = u[j]
          if (s[k] == suite "/updates" && security == "") security = u[j]
        }
      }
    }
    function flush() { if (types != "" && !disabled) take(types, uris, suites, comps); types = uris = suites = comps = ""; disabled = 0 }
    FNR == 1 { flush(); deb822 = (FILENAME ~ /\.sources$/) }
    /^[ \t]*#/ { next }
    deb822 {
      if ($0 ~ /^[ \t]*$/) { flush(); next }
      key = tolower($1); sub(/:$/, "", key)
      value = $0; sub(/^[^:]*:[ \t]*/, "", value)
      if (key == "types") types = value
      else if (key == "uris") uris = value
      else if (key == "suites") suites = value
      else if (key == "components") comps = value
      else if (key == "enabled" && tolower(value) == "no") disabled = 1
      next
    }
    $1 == "deb" {
      i = 2
      if ($i ~ /^\[/) { while (i <= NF && $i !~ /\]$/) i++; i++ }
      comps = ""
      for (j = i + 2; j <= NF; j++) comps = comps " " $j
      take("deb", $i, $(i + 1), comps)
    }
    END {
      flush()
      sub(/\/+$/, "", mirror); sub(/\/+$/, "", security)
      if (mirror != "") print mirror, (security == "" ? "-" : security), updates + 0
    }' "${files[@]}"
}

# Unmounts everything under the root, deepest first. Runs inside the private
# mount namespace, so even a missed one goes away with the namespace.
unmount_all() {
  local root=$1 target
  awk -v root="$root" '$5 == root || index($5, root "/") == 1 { print $5 }' /proc/self/mountinfo |
    sort -r | while read -r target; do umount -l "$target" 2>/dev/null || true; done
}

# Runs one Quick start command in the chroot with a clean environment; its
# output goes to a log whose end is shown when it fails.
run_step() {
  local root=$1 command=$2 log=$3 start status
  start=$SECONDS
  set +e
  # CI passes through, so that a browser test missing its browser fails there
  # instead of being skipped.
  env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=dumb CI="${CI:-}" \
    chroot "$root" bash -c "cd /src && $command" </dev/null >"$log" 2>&1
  status=$?
  set -e
  local took=$((SECONDS - start))
  if [ "$status" -eq 0 ]; then
    say "$command passed in ${took} s"
    # What a newcomer sees of the sample, to show it ran.
    sed -n '/^== qrx list/,$p' "$log" | sed 's/^/  | /'
    # Tests that were skipped, if any, by name.
    sed -n '/^The following tests did not run/,/^$/p' "$log" | sed 's/^/  | /'
  else
    say "$command FAILED (exit $status) after ${took} s; the end of its output:"
    tail -n "$log_tail_lines" "$log" | sed 's/^/  | /'
  fi
  return "$status"
}

# The part that runs in its own mount and PID namespaces: nothing mounted
# here can leak to the machine, and no process outlives it.
inside() {
  local root=$1 source=$2 commit=$3 mirror=$4 security=$5 updates=$6
  inside_root=$root
  trap 'unmount_all "$inside_root"' EXIT
  local logs=$root/.fresh-logs
  local start=$SECONDS

  say "debootstrap --variant=minbase $suite from $mirror"
  mkdir -p "$root"
  if ! debootstrap --variant=minbase "$suite" "$root" "$mirror" >"$root.debootstrap.log" 2>&1; then
    say "debootstrap FAILED; the end of its output:"
    tail -n "$log_tail_lines" "$root.debootstrap.log" | sed 's/^/  | /'
    return 2
  fi
  unmount_all "$root"
  say "minbase root built in $((SECONDS - start)) s ($(du -smx "$root" | cut -f1) MB)"
  mkdir -p "$logs"

  # What any installed machine has: its apt sources and name resolution.
  {
    echo "deb $mirror $suite main"
    if [ "$updates" = 1 ]; then echo "deb $mirror $suite-updates main"; fi
    if [ "$security" != - ]; then echo "deb $security $suite-security main"; fi
  } >"$root/etc/apt/sources.list"
  cp -L /etc/resolv.conf "$root/etc/resolv.conf"
  # And the certificate authorities it trusts, for npm's downloads over TLS
  # (where the network inspects TLS, its own authority is among them).
  if [ -f /etc/ssl/certs/ca-certificates.crt ]; then
    mkdir -p "$root/etc/ssl"
    cp -L /etc/ssl/certs/ca-certificates.crt "$root/etc/ssl/machine-ca-certificates.crt"
    echo "cafile=/etc/ssl/machine-ca-certificates.crt" >"$root/root/.npmrc"
  fi

  mount -t proc proc "$root/proc"
  mount -t sysfs -o ro sysfs "$root/sys"
  mount --rbind /dev "$root/dev"
  mount --make-rslave "$root/dev"
  # A /dev/shm of its own, so nothing the tests write there reaches the machine's.
  mount -t tmpfs -o mode=1777,size=1g tmpfs "$root/dev/shm"

  start=$SECONDS
  git clone --quiet --no-checkout --no-hardlinks "$source" "$root/src"
  git -C "$root/src" cat-file -e "$commit^{commit}" 2>/dev/null || git -C "$root/src" fetch --quiet "$source" HEAD
  git -C "$root/src" checkout --quiet --detach "$commit"
  say "cloned $commit in $((SECONDS - start)) s"

  local failed=()
  run_step "$root" ./scripts/quickstart.sh "$logs/quickstart.log" || failed+=(./scripts/quickstart.sh)
  run_step "$root" ./scripts/test.sh "$logs/test.log" || failed+=(./scripts/test.sh)
  # ctest's closing lines, for whoever reads only the end of the log.
  grep -E '^[0-9]+% tests passed|^Total Test time' "$logs/test.log" || true
  say "root used $(du -smx "$root" | cut -f1) MB of disk"
  if [ ${#failed[@]} -gt 0 ]; then
    say "FAILED on a fresh Debian 12: ${failed[*]}"
    return 1
  fi
  return 0
}

if [ "${1:-}" = --inside ]; then
  shift
  inside "$@"
  exit
fi

self=$(realpath "$0")
cd "$(dirname "$self")/.."
[ "$(id -u)" -eq 0 ] || fail "needs root (debootstrap, chroot and mounts)"
missing=()
for tool in debootstrap unshare chroot git; do
  command -v "$tool" >/dev/null 2>&1 || missing+=("$tool")
done
if [ ${#missing[@]} -gt 0 ]; then
  say "installing debootstrap on this machine"
  DEBIAN_FRONTEND=noninteractive apt-get update -qq
  DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends debootstrap util-linux coreutils git >/dev/null
fi
source=$(git rev-parse --show-toplevel)
commit=$(git rev-parse HEAD)
if [ -n "$(git status --porcelain --untracked-files=no)" ]; then
  say "note: uncommitted changes are not checked, only $commit"
fi

sources=$(read_apt_sources)
[ -n "$sources" ] || fail "no Debian $suite mirror with main found in /etc/apt/sources.list or /etc/apt/sources.list.d/"
read -r mirror security updates <<<"$sources"

base=${QRX_FRESH_DIR:-${TMPDIR:-/var/tmp}}
mkdir -p "$base"
base=$(realpath "$base")
free_kb=$(df -Pk "$base" | awk 'NR == 2 { print $4 }')
if [ "$free_kb" -lt "$min_free_kb" ]; then
  fail "only $((free_kb / 1024)) MB free in $base; the fresh root needs $((min_free_kb / 1024)) MB (set QRX_FRESH_DIR to a roomier folder)"
fi

work=$(mktemp -d "$base/qrx-fresh.XXXXXX")
root=$work/root
# Removes the root only when nothing is mounted under it (the mounts live in
# a namespace of their own, so none should be); --one-file-system as well.
cleanup() {
  if awk -v w="$work" '$5 == w || index($5, w "/") == 1 { found = 1 } END { exit !found }' /proc/self/mountinfo; then
    echo "fresh machine: something is still mounted under $work; left in place" >&2
    return
  fi
  rm -rf --one-file-system "$work"
}
trap cleanup EXIT

total=$SECONDS
status=0
unshare --mount --pid --fork --propagation private "$self" --inside "$root" "$source" "$commit" "$mirror" "$security" "$updates" || status=$?
say "took $((SECONDS - total)) s in all"
exit "$status"
