"""qrx beside the tools people would use instead, on the same archives in
the same run: wall time and peak RSS of whole commands, medians of
interleaved rounds, every output checked against its peer's. Run through
run.sh, which says how to call it.
"""

import argparse
import fcntl
import hashlib
import json
import os
import re
import shutil
import statistics
import struct
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(os.path.dirname(HERE))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
sys.path.insert(0, HERE)
import fixtures  # noqa: E402

GIB = 1 << 30
MIB = 1 << 20
TOOLS = {"gen": "tools/gen.c", "measure": "tools/measure.c",
         "lzss_decode": "peers/lzss_decode.c", "pak_list": "peers/pak_list.c"}
DRIVERS = ("gzpdriver", "multiformat", "unrealpkg", "zipwrap", "unzip32")


def log(text):
    print("qrx-bench: " + text, file=sys.stderr, flush=True)


def die(text):
    log(text)
    sys.exit(2)


# --- Setup -----------------------------------------------------------------------

def source_hash(files):
    h = hashlib.sha256()
    for f in files:
        with open(os.path.join(HERE, f), "rb") as src:
            h.update(f.encode() + b"\0" + src.read())
    return h.hexdigest()[:12]


def build_tools(bench_dir, cc):
    """The C tools and peers, at -O2, in a folder named after their sources."""
    folder = os.path.join(bench_dir, "tools-" + source_hash(sorted(TOOLS.values())))
    os.makedirs(folder, exist_ok=True)
    for name, src in TOOLS.items():
        target = os.path.join(folder, name)
        if not os.path.exists(target):
            subprocess.run([cc, "-O2", "-Wall", "-Wextra", "-o", target + ".tmp", os.path.join(HERE, src)],
                           check=True)
            os.replace(target + ".tmp", target)
    return folder


def newest_source():
    newest = 0.0
    for area in ("host", "drivers", "contract", "platform", "convert"):
        for root, _, files in os.walk(os.path.join(REPO, area)):
            for f in files:
                newest = max(newest, os.path.getmtime(os.path.join(root, f)))
    return newest


def find_qrx(build):
    """build/bin/qrx and its drivers in build/bin/data/drivers, built when missing."""
    qrx = os.path.join(build, "bin", "qrx")
    drivers = os.path.join(build, "bin", "data", "drivers")
    wanted = [os.path.join(drivers, d + ".so") for d in DRIVERS]
    if not os.access(qrx, os.X_OK) or not all(os.path.exists(d) for d in wanted):
        log("no built qrx with its drivers in %s: building it (3 jobs)" % build)
        try:
            if not os.path.exists(os.path.join(build, "CMakeCache.txt")):
                subprocess.run(["cmake", "-S", REPO, "-B", build, "-G", "Ninja", "-DCMAKE_BUILD_TYPE=Release"],
                               check=True, stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", build, "-j3", "--target", "qrx", *DRIVERS], check=True,
                           stdout=subprocess.DEVNULL)
        except (OSError, subprocess.CalledProcessError) as e:
            die("could not build qrx in %s (%s): scripts/install-deps.sh installs the build tools" % (build, e))
    built = min(os.path.getmtime(p) for p in [qrx] + wanted)
    if newest_source() > built:
        log("warning: sources are newer than %s; rebuild (cmake --build %s -j3) to measure them" % (qrx, build))
    return qrx


def require(program, how):
    path = shutil.which(program)
    if not path:
        die("the peer %s is missing: %s" % (program, how))
    return path


def free_bytes(folder):
    st = os.statvfs(folder)
    return st.f_bavail * st.f_frsize


# --- Outputs and checks ---------------------------------------------------------

def tree_files(root):
    out = {}
    for folder, _, files in os.walk(root):
        for f in files:
            path = os.path.join(folder, f)
            out[os.path.relpath(path, root)] = os.path.getsize(path)
    return out


def same_bytes(a, b, offset=0, length=None):
    """File a equals file b (or b's bytes offset .. offset + length)."""
    with open(a, "rb") as fa, open(b, "rb") as fb:
        fb.seek(offset)
        left = length
        while True:
            n = 4 * MIB if left is None else min(4 * MIB, left)
            x = fa.read(n)
            y = fb.read(n)
            if x != y:
                return False
            if not x:
                return left is None or left == 0
            if left is not None:
                left -= len(x)
                if left == 0:
                    return fa.read(1) == b""


def same_trees(ours, theirs, who):
    a, b = tree_files(ours), tree_files(theirs)
    if not a:
        return "qrx wrote nothing"
    if a != b:
        only_a = sorted(set(a) - set(b))[:3]
        only_b = sorted(set(b) - set(a))[:3]
        sized = sorted(k for k in set(a) & set(b) if a[k] != b[k])[:3]
        return "file lists differ from %s's (only qrx: %s; only %s: %s; sizes differ: %s)" % (
            who, only_a, who, only_b, sized)
    for name in sorted(a):
        if not same_bytes(os.path.join(ours, name), os.path.join(theirs, name)):
            return "%s differs from %s's" % (name, who)
    return None


def pak_directory(path):
    """(name, offset, size) of a PAK archive's 64-byte records."""
    with open(path, "rb") as f:
        _, pos, length = struct.unpack("<4sII", f.read(12))
        f.seek(pos)
        d = f.read(length)
    out = []
    for at in range(0, len(d), 64):
        name = d[at:at + 56].split(b"\0", 1)[0].decode("latin-1")
        off, size = struct.unpack_from("<II", d, at + 56)
        out.append((name, off, size))
    return out


def matches_pak(tree, archive):
    entries = pak_directory(archive)
    got = tree_files(tree)
    if sorted(got) != sorted(n for n, _, _ in entries):
        return "qrx's files are not the archive's entries"
    for name, off, size in entries:
        if not same_bytes(os.path.join(tree, name), archive, off, size):
            return "%s is not the entry's bytes" % name
    return None


LINE_QRX = re.compile(r"^ *(\d+)  (.*)$")
LINE_UNZIP = re.compile(r"^ *(\d+) +\S+ +\S+ +(.*)$")


def read_text(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        return f.read().splitlines()


def listing_qrx(path):
    return sorted((m.group(2), int(m.group(1))) for m in map(LINE_QRX.match, read_text(path)) if m)


def listing_unzip(path):
    lines = read_text(path)
    rules = [i for i, line in enumerate(lines) if line.startswith("---------")]
    if len(rules) < 2:
        return []
    body = lines[rules[0] + 1:rules[1]]
    return sorted((m.group(2), int(m.group(1))) for m in map(LINE_UNZIP.match, body) if m)


def listing_json(path):
    with open(path, encoding="utf-8") as f:
        doc = json.load(f)
    return sorted((e.get("path", e["name"]), int(e["size"])) for e in doc["entries"])


def same_listing(ours, theirs, who, count=None):
    if not ours:
        return "qrx listed nothing"
    if ours != theirs:
        diff = sorted(set(ours) ^ set(theirs))[:3]
        return "listing differs from %s's (%d / %d entries; e.g. %s)" % (who, len(ours), len(theirs), diff)
    if count is not None and len(ours) != count:
        return "listing has %d entries, the archive %d" % (len(ours), count)
    return None


# --- Measuring ------------------------------------------------------------------

class Cmd:
    """One command of a group. kind "tree": argv(out) writes under the fresh
    folder out; kind "stdout": its standard output is the result."""

    def __init__(self, label, argv, kind, runs=1):
        self.label, self.argv, self.kind, self.runs = label, argv, kind, runs
        self.samples = []   # (wall, peak KiB, cpu)
        self.error = None


class Row:
    """A table row: command `ours` against command `theirs` of its group.
    goal is a text (or a function of the group's commands giving one);
    holds(ours' median, theirs' median, commands) says whether it is met."""

    def __init__(self, work, ours, theirs, peer, goal, holds):
        self.work, self.ours, self.theirs, self.peer = work, ours, theirs, peer
        self.goal, self.holds = goal, holds


class Group:
    def __init__(self, number, needs, cmds, rows, check):
        self.number, self.needs, self.cmds, self.rows, self.check = number, needs, cmds, rows, check
        self.problem = None


class Runner:
    def __init__(self, measure, run_dir):
        self.measure = measure
        self.run_dir = run_dir
        self.serial = 0

    def fresh(self):
        self.serial += 1
        path = os.path.join(self.run_dir, "run%d" % self.serial)
        os.makedirs(path)
        return path

    def run(self, cmd, keep=False):
        """Runs cmd.runs times; returns (wall, KiB, cpu, result path) or raises RuntimeError."""
        folder = self.fresh()
        out = os.path.join(folder, "out")
        os.makedirs(out)
        stdout = os.path.join(folder, "stdout") if (keep and cmd.kind == "stdout") else os.devnull
        argv = [self.measure, "-n", str(cmd.runs), "-o", stdout, "--", *cmd.argv(out)]
        os.sync()  # the last run's writes are not this run's work
        p = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        if p.returncode != 0:
            self.remove(folder)
            lines = [line for line in p.stderr.splitlines() if line.strip()]
            raise RuntimeError("; ".join(lines[-3:]) or "failed")
        wall, kib, user, system = p.stdout.split()
        result = (out if cmd.kind == "tree" else stdout) if keep else None
        if not keep:
            self.remove(folder)
        return float(wall), int(kib), float(user) + float(system), result

    def remove(self, folder):
        subprocess.run(["rm", "-rf", folder], check=False)


def run_group(group, runner, rounds):
    cmds = list(group.cmds.values())
    # Warm-up: each command once, outputs kept and checked against the peer's.
    results = {}
    for key, cmd in group.cmds.items():
        log("row %s: warming up and checking %s" % (group.number, cmd.label))
        try:
            results[key] = runner.run(cmd, keep=True)[3]
        except RuntimeError as e:
            cmd.error = str(e)
    if all(c.error is None for c in cmds):
        try:
            group.problem = group.check(results)
        except (OSError, ValueError, KeyError) as e:  # an output the check cannot even read
            group.problem = "unreadable output: %s" % e
    else:
        group.problem = "not checked: %s failed" % ", ".join(c.label for c in cmds if c.error)
    for r in results.values():
        if r:
            runner.remove(os.path.dirname(r))
    for i in range(rounds):
        order = cmds[i % len(cmds):] + cmds[:i % len(cmds)]
        log("row %s: round %d of %d" % (group.number, i + 1, rounds))
        for cmd in order:
            if cmd.error:
                continue
            try:
                wall, kib, cpu, _ = runner.run(cmd)
                cmd.samples.append((wall, kib, cpu))
            except RuntimeError as e:
                cmd.error = str(e)


def median(cmd, field):
    return statistics.median(s[field] for s in cmd.samples) if cmd.samples else None


# --- The rows -------------------------------------------------------------------

def groups(fx, qrx, tools, python, largest, list_runs=20):
    def path(name):
        return fx.path(name)

    def extract(archive):
        return lambda out: [qrx, "extract", "--quiet", "-o", out, path(archive)]

    def qrx_list(archive, *more):
        return lambda out: [qrx, "list", *more, path(archive)]

    def tool(name, *args):
        return lambda out: [os.path.join(tools, name), *[a(out) if callable(a) else a for a in args]]

    def cp_to(src, name):
        return lambda out: ["cp", path(src), os.path.join(out, name)]

    def unzip(archive):
        return lambda out: ["unzip", "-q", path(archive), "-d", out]

    def ratio_at_most(limit):
        return lambda q, p, rows: q <= limit * p

    def copied(out, name):
        return None if same_bytes(os.path.join(out, name), path(name)) else "cp's copy differs"

    def py(script, archive):
        return lambda out: [python, os.path.join(HERE, "peers", script), path(archive), out]

    g = []

    def rss_under(limit_mib):
        return lambda ours: median(ours, 1) / 1024 < limit_mib

    g.append(Group(1, ["gzp"],
                   {"qrx": Cmd("qrx extract", extract("big.gzp"), "tree"),
                    "peer": Cmd("lzss_decode", tool("lzss_decode", path("big.gzp"), lambda out: out), "tree")},
                   [Row("GZP, one %s LZSS entry, extract" % size_text(fx.sizes.gzp_entry), "qrx", "peer",
                        "plain C decoder, -O2", "≤ 0.8×, RSS < 16 MiB",
                        lambda q, p, c: q <= 0.8 * p and rss_under(16)(c["qrx"]))],
                   lambda r: same_trees(r["qrx"], r["peer"], "the C decoder")))

    g.append(Group(2, ["pak_one"],
                   {"qrx": Cmd("qrx extract", extract("one.pak"), "tree"),
                    "peer": Cmd("cp", cp_to("one.payload", "big.bin"), "tree")},
                   [Row("PAK, one stored %s entry, extract" % size_text(fx.sizes.pak_one), "qrx", "peer",
                        "`cp` of an equal-sized file", "≤ 1.1×", ratio_at_most(1.1))],
                   lambda r: same_trees(r["qrx"], r["peer"], "cp")))

    g.append(Group(3, ["pak_ten"],
                   {"qrx": Cmd("qrx extract", extract("ten.pak"), "tree"),
                    "peer": Cmd("cp", cp_to("ten.pak", "ten.pak"), "tree")},
                   [Row("PAK, ten stored %s entries, extract" % size_text(fx.sizes.pak_ten), "qrx", "peer",
                        "`cp` of the archive", "≤ 1.1×", ratio_at_most(1.1))],
                   lambda r: matches_pak(r["qrx"], path("ten.pak")) or copied(r["peer"], "ten.pak")))

    many = "%s small entries, folders interleaved" % count_text(fx.sizes.pak_many)
    g.append(Group(4, ["pak_many"],
                   {"qrx": Cmd("qrx extract", extract("many.pak"), "tree"),
                    "unzip": Cmd("unzip", unzip("many-stored.zip"), "tree"),
                    "python": Cmd("pak_extract.py", py("pak_extract.py", "many.pak"), "tree")},
                   [Row("PAK, %s, extract" % many, "qrx", "unzip", "`unzip` of a stored ZIP of the same files",
                        "≤ 0.8×", ratio_at_most(0.8)),
                    Row("PAK, %s, extract (second peer)" % many, "qrx", "python", "a stdlib Python reader", "—",
                        None)],
                   lambda r: same_trees(r["qrx"], r["unzip"], "unzip")
                   or same_trees(r["python"], r["unzip"], "unzip (the Python reader)")))

    g.append(Group(5, ["zip_many"],
                   {"qrx": Cmd("qrx extract", extract("many.zip"), "tree"),
                    "peer": Cmd("unzip", unzip("many.zip"), "tree")},
                   [Row("ZIP, %s small members, extract" % count_text(fx.sizes.zip_many), "qrx", "peer",
                        "`unzip`", "≤ 0.8×", ratio_at_most(0.8))],
                   lambda r: same_trees(r["qrx"], r["peer"], "unzip")))

    g.append(Group(6, ["zip_big"],
                   {"qrx": Cmd("qrx extract", extract("big.zip"), "tree"),
                    "peer": Cmd("bsdtar", lambda out: ["bsdtar", "-xf", path("big.zip"), "-C", out], "tree")},
                   [Row("ZIP, 5 members of %s (deflated text), extract" % size_text(fx.sizes.zip_big), "qrx",
                        "peer", "`bsdtar -xf`", "≤ 1.0×", ratio_at_most(1.0))],
                   lambda r: same_trees(r["qrx"], r["peer"], "bsdtar")))

    g.append(Group(7, ["zip_many"],
                   {"qrx": Cmd("qrx list", qrx_list("many.zip"), "stdout"),
                    "peer": Cmd("unzip -l", lambda out: ["unzip", "-l", path("many.zip")], "stdout")},
                   [Row("ZIP, %s members, list" % count_text(fx.sizes.zip_many), "qrx", "peer", "`unzip -l`",
                        "≤ 0.9×", ratio_at_most(0.9))],
                   lambda r: same_listing(listing_qrx(r["qrx"]), listing_unzip(r["peer"]), "unzip -l",
                                          fx.sizes.zip_many)))

    # Listings take milliseconds: each round times several runs of each, as
    # the start's row does, so one slow run does not decide the round.
    g.append(Group(8, ["pak_many"],
                   {"qrx": Cmd("qrx list", qrx_list("many.pak"), "stdout", list_runs),
                    "peer": Cmd("pak_list", tool("pak_list", path("many.pak")), "stdout", list_runs),
                    "json": Cmd("qrx list --json", qrx_list("many.pak", "--json"), "stdout", list_runs)},
                   [Row("PAK, %s entries, list (%d runs a round)" % (count_text(fx.sizes.pak_many), list_runs),
                        "qrx", "peer", "a C lister", "≤ 0.9×", ratio_at_most(0.9)),
                    Row("PAK, %s entries, list --json (%d runs a round)" % (count_text(fx.sizes.pak_many), list_runs),
                        "json", "qrx", "qrx's own `list`", "≤ 1.3×", ratio_at_most(1.3))],
                   lambda r: same_listing(listing_qrx(r["qrx"]), listing_qrx(r["peer"]), "the C lister",
                                          fx.sizes.pak_many)
                   or same_listing(listing_json(r["json"]), listing_qrx(r["qrx"]), "qrx list (--json)")))

    # Extraction may hold the listing, a few copies of one object and fixed
    # buffers (2 MiB), not every object it has written.
    def unreal_bound(c):
        listed = median(c["list"], 1)
        return None if listed is None else listed / 1024 + 3 * largest / MIB + 2

    def unreal_goal(c):
        if unreal_bound(c) is None:
            return "≤ 1.0×, RSS ≤ list + 3 × the largest object + 2 MiB (`qrx list` failed: %s)" % c["list"].error
        return "≤ 1.0×, RSS ≤ %.1f MiB (list's %.1f + 3 × the largest object, %s, + 2)" % (
            unreal_bound(c), median(c["list"], 1) / 1024, size_text(largest))

    def unreal_holds(q, p, c):
        return unreal_bound(c) is not None and q <= 1.0 * p and median(c["qrx"], 1) / 1024 <= unreal_bound(c)

    g.append(Group(9, ["unreal"],
                   {"qrx": Cmd("qrx extract", extract("Sounds.uax"), "tree"),
                    "peer": Cmd("unreal_sounds.py", py("unreal_sounds.py", "Sounds.uax"), "tree"),
                    "list": Cmd("qrx list", qrx_list("Sounds.uax"), "stdout")},
                   [Row("Unreal package, %s sounds, extract" % count_text(fx.sizes.unreal_sounds), "qrx", "peer",
                        "a stdlib Python reader",
                        unreal_goal, unreal_holds)],
                   lambda r: same_trees(r["qrx"], r["peer"], "the Python reader")))
    return g


def tiny_group(fx, qrx, runs):
    return Group(10, ["tiny"],
                 {"qrx": Cmd("qrx list", lambda out: [qrx, "list", fx.path("tiny.pak")], "stdout", runs),
                  "peer": Cmd("unzip -l", lambda out: ["unzip", "-l", fx.path("tiny.zip")], "stdout", runs)},
                 [Row("Any command on a 1-entry archive (`list`, %d runs a round)" % runs, "qrx", "peer",
                      "`unzip -l` of a 1-entry ZIP", "≤ 1.5×", lambda q, p, c: q <= 1.5 * p)],
                 lambda r: same_listing(listing_qrx(r["qrx"]), listing_unzip(r["peer"]), "unzip -l", 1))


def size_text(n):
    if n >= GIB and n % GIB == 0:
        return "%d GiB" % (n // GIB)
    if n >= MIB:
        return ("%d MiB" if n % MIB == 0 else "%.1f MiB") % (n / MIB)
    return "%d KiB" % (n // 1024)


def count_text(n):
    return "{:,}".format(n).replace(",", " ")


def time_text(t):
    if t is None:
        return "—"
    if t >= 1:
        return "%.2f s" % t
    if t >= 0.1:
        return "%.3f s" % t
    return "%.1f ms" % (t * 1000)


# --- Report -----------------------------------------------------------------------

def report(all_groups, header):
    print(header)
    print()
    print("| Work | qrx | peer | qrx/peer | goal | peak RSS qrx / peer (MiB) | holds |")
    print("|---|---|---|---|---|---|---|")
    cpu_lines = []
    bad = False
    for g in all_groups:
        for row in g.rows:
            ours, theirs = g.cmds[row.ours], g.cmds[row.theirs]
            q, p = median(ours, 0), median(theirs, 0)
            failed = ours.error or theirs.error
            if failed:
                holds = "failed: " + (("%s: %s" % (ours.label, ours.error)) if ours.error
                                      else ("%s: %s" % (theirs.label, theirs.error)))
                bad = True
            elif g.problem and g.problem.startswith("not checked"):
                holds = "no: output %s" % g.problem
                bad = True
            elif g.problem:
                holds = "no: output differs (%s)" % g.problem
                bad = True
            elif row.holds is None:
                holds = "—"
            else:
                holds = "yes" if row.holds(q, p, g.cmds) else "no"
            ratio = "%.2f" % (q / p) if q is not None and p else "—"
            rq, rp = median(ours, 1), median(theirs, 1)
            rss = "%.1f / %.1f" % (rq / 1024, rp / 1024) if rq is not None and rp is not None else "—"
            goal = row.goal(g.cmds) if callable(row.goal) and not failed else row.goal
            if callable(goal):
                goal = "—"
            print("| %s | %s | %s: %s | %s | %s | %s | %s |" % (
                row.work, time_text(q), row.peer, time_text(p), ratio, goal, rss, holds))
            cq, cp = median(ours, 2), median(theirs, 2)
            cpu_lines.append("| %s | %s | %s: %s |" % (row.work, time_text(cq), row.peer, time_text(cp)))
    print()
    print("CPU time (user + system, medians) of the same runs:")
    print()
    print("| Work | qrx | peer |")
    print("|---|---|---|")
    for line in cpu_lines:
        print(line)
    return bad


def main():
    parser = argparse.ArgumentParser(prog="bench/compare/run.sh", description=__doc__.split("\n\n")[0])
    parser.add_argument("--quick", action="store_true", help="sizes and counts 1/16, fewer rounds (a smoke test)")
    parser.add_argument("--rounds", type=int, help="measured rounds per row (default 5; 2 with --quick)")
    parser.add_argument("--rows", help="only these rows, e.g. 1,4,10 (default: all)")
    parser.add_argument("--build", default=os.environ.get("QRX_BUILD_DIR", os.path.join(REPO, "build")),
                        help="build folder holding bin/qrx and bin/data/drivers (default: QRX_BUILD_DIR or build/)")
    args = parser.parse_args()
    rounds = args.rounds if args.rounds else (2 if args.quick else 5)
    if rounds < 1:
        die("--rounds must be at least 1")
    selected = list(range(1, 11))
    if args.rows:
        try:
            selected = sorted({int(x) for x in args.rows.split(",")})
        except ValueError:
            die("--rows takes row numbers from 1 to 10, e.g. 1,4,10")
        if not all(1 <= x <= 10 for x in selected):
            die("--rows takes row numbers from 1 to 10")

    cc = shutil.which("cc") or shutil.which("gcc")
    if not cc:
        die("a C compiler (cc) is missing: scripts/install-deps.sh bench installs gcc")
    needs_unzip = {4, 5, 7, 10} & set(selected)
    if needs_unzip:
        require("unzip", "scripts/install-deps.sh installs it (package unzip)")
    if 6 in selected:
        require("bsdtar", "scripts/install-deps.sh bench installs it (package libarchive-tools)")
    require("cp", "it comes with coreutils")
    python = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable
    if {4, 9} & set(selected) and not python:
        die("python3 is missing: scripts/install-deps.sh bench installs it")

    build = os.path.abspath(args.build)
    qrx = find_qrx(build)

    bench_dir = os.path.abspath(os.environ.get("QRX_BENCH_DIR", "/var/tmp/qrx-bench"))
    os.makedirs(bench_dir, exist_ok=True)
    sizes = fixtures.Sizes(args.quick)
    mode = "quick" if args.quick else "full"
    with open(os.path.join(bench_dir, "fixtures-%s.lock" % mode), "w") as lock:
        try:
            fcntl.flock(lock, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except BlockingIOError:
            log("another run is building the %s fixtures in %s: waiting" % (mode, bench_dir))
            fcntl.flock(lock, fcntl.LOCK_EX)
        tools = build_tools(bench_dir, cc)
        fx = fixtures.Fixtures(os.path.join(bench_dir, "fixtures-" + mode), tools, sizes,
                               source_hash(["fixtures.py", "tools/gen.c"]))
        largest = fx.largest_unreal_object()
        all_groups = [g for g in groups(fx, qrx, tools, python, largest, 3 if args.quick else 20) if g.number in selected]
        if 10 in selected:
            all_groups.append(tiny_group(fx, qrx, 20 if args.quick else 200))
        needed = sorted({n for g in all_groups for n in g.needs})
        # Fixtures still to build, then the largest pair of outputs, with room to spare.
        outputs = max(2 * sizes.pak_one if 2 in selected else 0,
                      2 * 10 * sizes.pak_ten if 3 in selected else 0,
                      2 * 5 * sizes.zip_big if 6 in selected else 0)
        want = fx.bytes_needed(needed) + outputs + GIB // (16 if args.quick else 1)
        have = free_bytes(bench_dir)
        if have < want:
            die("%.1f GiB free in %s, the benchmark needs %.1f GiB: free some room or set QRX_BENCH_DIR"
                % (have / GIB, bench_dir, want / GIB))
        for n in needed:
            fx.build(n, log)

    run_dir = os.path.join(bench_dir, "run-%d" % os.getpid())
    os.makedirs(run_dir)
    runner = Runner(os.path.join(tools, "measure"), run_dir)
    try:
        for g in all_groups:
            run_group(g, runner, rounds)
    finally:
        runner.remove(run_dir)

    try:
        commit = subprocess.run(["git", "-C", REPO, "describe", "--always", "--dirty"], stdout=subprocess.PIPE,
                                stderr=subprocess.DEVNULL, text=True).stdout.strip()
    except OSError:
        commit = ""
    load = open("/proc/loadavg").read().split()[:3]
    header = ("qrx beside its peers, %s UTC; qrx %s (%s); fixtures in %s; %d cores, load %s.\n"
              "Medians of %d interleaved rounds (the order rotates every round); every command ran once "
              "first to warm the page cache (caches are not dropped) and its output was checked against "
              "its peer's. Wall time and peak RSS are per process (wait4).%s"
              % (time.strftime("%Y-%m-%d %H:%M", time.gmtime()), commit or "?", qrx, fx.folder, os.cpu_count() or 0,
                 " ".join(load), rounds, " Quick run: sizes and counts 1/16." if args.quick else ""))
    sys.exit(1 if report(all_groups, header) else 0)


if __name__ == "__main__":
    main()
