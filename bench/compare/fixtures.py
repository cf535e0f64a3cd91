"""Fixture archives of the side-by-side benchmark, written field by field.

Each fixture is built once into the fixture folder and reused while its
stamp (the builder's version and the sizes) matches. Bulk bytes come from
the `gen` tool (deterministic pseudo-random or text-like data, and a real
LZSS compressor), so the same fixtures come out on every machine.
"""

import hashlib
import os
import struct
import subprocess
import zipfile

# Bump when a fixture's layout changes without this file's bytes changing.
LAYOUT_VERSION = "1"

MIB = 1 << 20
GIB = 1 << 30
ZIP_DATE = (2020, 1, 1, 12, 0, 0)


class Sizes:
    """Counts and sizes of the fixtures; --quick divides them by 16."""

    def __init__(self, quick):
        d = 16 if quick else 1
        self.quick = quick
        self.gzp_entry = 256 * MIB // d
        self.pak_one = GIB // d
        self.pak_ten = 100 * MIB // d
        self.pak_many = 65000 // d
        self.zip_many = 20000 // d
        self.zip_big = 192 * MIB // d
        self.unreal_sounds = 20000 // d
        self.unreal_largest = 4 * MIB // d

    def key(self):
        return repr(sorted(vars(self).items()))


def _gen(tools, *args, stdout):
    subprocess.run([os.path.join(tools, "gen"), *map(str, args)], stdout=stdout, check=True)


def _gen_bytes(tools, *args):
    return subprocess.run([os.path.join(tools, "gen"), *map(str, args)], stdout=subprocess.PIPE,
                          check=True).stdout


def _small_sizes(count, seed):
    """Sizes of small files, 100 B to about 4 KiB, most near 1 KiB, as game data folders hold."""
    x = seed
    sizes = []
    for _ in range(count):
        x = (x * 6364136223846793005 + 1442695040888963407) & (2**64 - 1)
        a, b = (x >> 20) % 2000, (x >> 40) % 2000
        sizes.append(100 + (a * b) // 1000)
    return sizes


def _small_files(tools, names, seed):
    """(name, bytes) for each name: its own first line, then text."""
    sizes = _small_sizes(len(names), seed)
    blob = _gen_bytes(tools, "text", 8 * MIB, seed)
    files = []
    at = 0
    for name, size in zip(names, sizes):
        head = ("%s\n" % name).encode()
        if at + size > len(blob):
            at = 0
        files.append((name, (head + blob[at:at + size])[:size]))
        at += size * 7 % 4099 + 1
    return files


# --- PAK ---------------------------------------------------------------------

PAK_HEADER = 12       # "PACK", directory position, directory length
PAK_RECORD = 64       # 56-byte name, data position, data length
PAK_NAME_FIELD = 56


def _pak_directory(entries):
    """entries: (name, position, length) -> directory bytes."""
    out = bytearray()
    for name, pos, length in entries:
        raw = name.encode()
        assert len(raw) < PAK_NAME_FIELD
        out += raw.ljust(PAK_NAME_FIELD, b"\0")   # name, zero-padded
        out += struct.pack("<II", pos, length)    # data position, data length
    return bytes(out)


def _pak_header(dir_pos, dir_len):
    return b"PACK" + struct.pack("<II", dir_pos, dir_len)


def write_pak(path, files):
    """A PAK of in-memory files, data in the given order, then the directory."""
    with open(path, "wb") as f:
        f.write(b"\0" * PAK_HEADER)
        entries = []
        for name, data in files:
            entries.append((name, f.tell(), len(data)))
            f.write(data)
        directory = _pak_directory(entries)
        dir_pos = f.tell()
        f.write(directory)
        f.seek(0)
        f.write(_pak_header(dir_pos, len(directory)))


def write_pak_of_random(path, tools, names, size, seed):
    """A PAK whose entries are `size` bytes of pseudo-random data each, seeds seed, seed+1, ..."""
    with open(path, "wb") as f:
        f.write(b"\0" * PAK_HEADER)
        entries = []
        for i, name in enumerate(names):
            pos = f.tell()
            f.flush()
            _gen(tools, "random", size, seed + i, stdout=f)
            f.seek(0, os.SEEK_END)
            entries.append((name, pos, size))
        directory = _pak_directory(entries)
        dir_pos = f.tell()
        f.write(directory)
        f.seek(0)
        f.write(_pak_header(dir_pos, len(directory)))


# --- ZIP ---------------------------------------------------------------------

def _zip_info(name, compress):
    info = zipfile.ZipInfo(name, date_time=ZIP_DATE)
    info.external_attr = 0o644 << 16   # a plain file, rw-r--r--
    info.compress_type = compress
    return info


def write_zip(path, files, compress):
    with zipfile.ZipFile(path, "w", compresslevel=6) as z:
        for name, data in files:
            z.writestr(_zip_info(name, compress), data)


def write_zip_of_text(path, tools, names, size, seed):
    """A ZIP of deflated members of `size` bytes of text each, streamed from gen."""
    with zipfile.ZipFile(path, "w", compresslevel=6) as z:
        for i, name in enumerate(names):
            gen = subprocess.Popen([os.path.join(tools, "gen"), "text", str(size), str(seed + i)],
                                   stdout=subprocess.PIPE)
            with z.open(_zip_info(name, zipfile.ZIP_DEFLATED), "w") as member:
                while True:
                    chunk = gen.stdout.read(MIB)
                    if not chunk:
                        break
                    member.write(chunk)
            if gen.wait() != 0:
                raise RuntimeError("gen failed")


# --- GZP ---------------------------------------------------------------------

GZP_MAGIC = 0x6608F101
GZP_HEADER = 24        # magic, directory position, 16 unused bytes
GZP_DATA_RECORD = 16   # the record before each entry's data in the game's archives


def write_gzp_lzss(path, tools, name, size, seed, scratch):
    """A GZP archive with one LZSS entry of `size` bytes of text. Returns the text's SHA-256."""
    text = os.path.join(scratch, "gzp-text")
    packed = os.path.join(scratch, "gzp-lzss")
    with open(text, "wb") as f:
        _gen(tools, "text", size, seed, stdout=f)
    digest = _sha256(text)
    with open(text, "rb") as src, open(packed, "wb") as dst:
        subprocess.run([os.path.join(tools, "gen"), "lzss"], stdin=src, stdout=dst, check=True)
    os.remove(text)
    stored = os.path.getsize(packed)
    with open(path, "wb") as f:
        f.write(struct.pack("<II", GZP_MAGIC, 0) + b"\0" * 16)  # magic, directory (patched), unused
        record_at = f.tell()
        f.write(b"\xee" * GZP_DATA_RECORD)                       # the data's record, not read
        with open(packed, "rb") as src:
            while True:
                chunk = src.read(8 * MIB)
                if not chunk:
                    break
                f.write(chunk)
        dir_pos = f.tell()
        raw = name.encode()
        f.write(struct.pack("<Ii", 0, 1))                        # unread word, entry count
        f.write(struct.pack("<IiIIBB",
                            GZP_DATA_RECORD + stored,            # stored size, record included
                            size,                                # expanded size
                            0,                                   # unused
                            record_at,                           # P: data begin at P + 16
                            1,                                   # LZSS
                            len(raw)) + raw)                     # name length, name
        f.seek(4)
        f.write(struct.pack("<I", dir_pos))
    os.remove(packed)
    return digest


# --- Unreal package ----------------------------------------------------------

UNREAL_SIGNATURE = 0x9E2A83C1
UNREAL_VERSION = 69


def compact(value):
    """The package format's variable-length signed integer."""
    negative = value < 0
    v = -value if negative else value
    first = v & 0x3F
    if negative:
        first |= 0x80
    v >>= 6
    if v:
        first |= 0x40
    out = bytearray([first])
    i = 1
    while v and i < 5:
        if i == 4:
            out.append(v & 0xFF)
            break
        b = v & 0x7F
        v >>= 7
        if v:
            b |= 0x80
        out.append(b)
        i += 1
    return bytes(out)


def write_unreal_sounds(path, sounds):
    """A version-69 package whose exports are the (name, bytes) sounds, class Engine.Sound."""
    names = []
    index = {}

    def name(text):
        if text not in index:
            index[text] = len(names)
            names.append(text)
        return index[text]

    # Imports: the package Engine (ref -1), then its class Sound (ref -2).
    imports = [(name("Core"), name("Package"), 0, name("Engine")),
               (name("Core"), name("Class"), -1, name("Sound"))]
    sound_class = -2
    none, wav = name("None"), name("WAV")
    objects = [(name(n), data) for n, data in sounds]

    with open(path, "wb") as f:
        f.write(struct.pack("<IHHI", UNREAL_SIGNATURE, UNREAL_VERSION, 0, 0))  # signature, version, licensee, flags
        counts_at = f.tell()
        f.write(b"\0" * 24)                          # name, export, import counts and offsets (patched)
        f.write(b"\xab" * 16)                        # package GUID
        f.write(struct.pack("<III", 1, len(objects), len(names)))  # one generation: exports, names

        name_offset = f.tell()
        for text in names:
            raw = text.encode()
            f.write(bytes([len(raw) + 1]) + raw + b"\0" + struct.pack("<I", 0))  # length, text, flags

        import_offset = f.tell()
        for package, cls, outer, obj in imports:
            f.write(compact(package) + compact(cls) + struct.pack("<i", outer) + compact(obj))

        placed = []
        for _, data in objects:
            body = (compact(none)                    # property block: just "None"
                    + compact(wav)                   # format name
                    + struct.pack("<i", 0)           # the value before the count (version 63 on)
                    + compact(len(data)) + data)     # the sound file's bytes
            placed.append((f.tell(), len(body)))
            f.write(body)

        export_offset = f.tell()
        for (obj, _), (offset, size) in zip(objects, placed):
            f.write(compact(sound_class) + compact(0)   # class, super
                    + struct.pack("<i", 0)              # outer: the package itself
                    + compact(obj)                      # object name
                    + struct.pack("<I", 0x70004)        # object flags, as sounds have them
                    + compact(size) + compact(offset))  # data size and offset

        f.seek(counts_at)
        f.write(struct.pack("<6I", len(names), name_offset, len(objects), export_offset,
                            len(imports), import_offset))


def _wav(size, seed, tools_blob):
    """A small RIFF/WAVE file of `size` bytes (8-bit mono), its samples from the blob."""
    data_len = max(0, size - 44)
    header = (b"RIFF" + struct.pack("<I", 36 + data_len) + b"WAVEfmt "
              + struct.pack("<IHHIIHH", 16, 1, 1, 11025, 11025, 1, 8)
              + b"data" + struct.pack("<I", data_len))
    start = (seed * 7919) % max(1, len(tools_blob) - data_len)
    return header + tools_blob[start:start + data_len]


def _sha256(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        while True:
            chunk = f.read(8 * MIB)
            if not chunk:
                return h.hexdigest()
            h.update(chunk)


# --- The fixtures --------------------------------------------------------------

def many_pak_names(count):
    # Folders interleaved: consecutive entries lie in different folders.
    return ["folder%03d/entry%05d.dat" % (i % 250, i) for i in range(count)]


def many_zip_names(count):
    return ["dir%02d/member%05d.txt" % (i % 100, i) for i in range(count)]


class Fixtures:
    """The fixture folder; get(name) builds a fixture when it is missing or stale."""

    def __init__(self, folder, tools, sizes, builder_hash):
        self.folder = folder
        self.tools = tools
        self.sizes = sizes
        self.version = "%s %s %s" % (LAYOUT_VERSION, builder_hash, sizes.key())
        os.makedirs(folder, exist_ok=True)

    def path(self, file):
        return os.path.join(self.folder, file)

    # name -> (files it makes, bytes it needs on disk, builder)
    def table(self):
        s = self.sizes
        return {
            "gzp": (["big.gzp"], s.gzp_entry, self._gzp),
            "pak_one": (["one.pak", "one.payload"], 2 * s.pak_one, self._pak_one),
            "pak_ten": (["ten.pak"], 10 * s.pak_ten, self._pak_ten),
            "pak_many": (["many.pak", "many-stored.zip"], 2 * s.pak_many * 1200, self._pak_many),
            "zip_many": (["many.zip"], s.zip_many * 1200, self._zip_many),
            "zip_big": (["big.zip"], 5 * s.zip_big // 2, self._zip_big),
            "unreal": (["Sounds.uax"], s.unreal_sounds * 4200 + s.unreal_largest, self._unreal),
            "tiny": (["tiny.pak", "tiny.zip"], 4096, self._tiny),
        }

    def stale(self, name):
        files, _, _ = self.table()[name]
        stamp = self.path(name + ".stamp")
        try:
            with open(stamp) as f:
                if f.read() != self.version:
                    return True
        except OSError:
            return True
        return not all(os.path.exists(self.path(x)) for x in files)

    def bytes_needed(self, names):
        return sum(self.table()[n][1] for n in names if self.stale(n))

    def build(self, name, log):
        files, _, builder = self.table()[name]
        if not self.stale(name):
            return
        stamp = self.path(name + ".stamp")
        if os.path.exists(stamp):
            os.remove(stamp)
        for x in files:
            if os.path.exists(self.path(x)):
                os.remove(self.path(x))
        log("building fixture %s ..." % name)
        builder()
        with open(stamp, "w") as f:
            f.write(self.version)

    def _gzp(self):
        scratch = self.folder
        digest = write_gzp_lzss(self.path("big.gzp"), self.tools, "big.txt", self.sizes.gzp_entry, 18, scratch)
        # The peer decoder must give back the text that was compressed.
        check = os.path.join(scratch, "gzp-check")
        os.makedirs(check, exist_ok=True)
        subprocess.run([os.path.join(self.tools, "lzss_decode"), self.path("big.gzp"), check], check=True)
        got = _sha256(os.path.join(check, "big.txt"))
        os.remove(os.path.join(check, "big.txt"))
        os.rmdir(check)
        if got != digest:
            raise RuntimeError("the LZSS fixture does not decode to its text")

    def _pak_one(self):
        write_pak_of_random(self.path("one.pak"), self.tools, ["big.bin"], self.sizes.pak_one, 1)
        with open(self.path("one.payload"), "wb") as f:
            _gen(self.tools, "random", self.sizes.pak_one, 1, stdout=f)

    def _pak_ten(self):
        names = ["data/part%d.bin" % i for i in range(10)]
        write_pak_of_random(self.path("ten.pak"), self.tools, names, self.sizes.pak_ten, 100)

    def _pak_many(self):
        files = _small_files(self.tools, many_pak_names(self.sizes.pak_many), 4)
        write_pak(self.path("many.pak"), files)
        write_zip(self.path("many-stored.zip"), files, zipfile.ZIP_STORED)

    def _zip_many(self):
        files = _small_files(self.tools, many_zip_names(self.sizes.zip_many), 5)
        write_zip(self.path("many.zip"), files, zipfile.ZIP_DEFLATED)

    def _zip_big(self):
        names = ["big%d.txt" % i for i in range(5)]
        write_zip_of_text(self.path("big.zip"), self.tools, names, self.sizes.zip_big, 600)

    def _unreal(self):
        blob = _gen_bytes(self.tools, "random", 2 * self.sizes.unreal_largest, 9)
        sizes = _small_sizes(self.sizes.unreal_sounds, 9)
        sounds = [("Snd%05d" % i, _wav(1000 + 3 * size, i, blob)) for i, size in enumerate(sizes)]
        # One long sound in the middle: the largest object bounds the memory extraction needs.
        middle = len(sounds) // 2
        sounds[middle] = (sounds[middle][0], _wav(self.sizes.unreal_largest, middle, blob))
        write_unreal_sounds(self.path("Sounds.uax"), sounds)

    def _tiny(self):
        files = [("readme.txt", b"A one-entry archive: what any command costs before it does any work.\n" * 2)]
        write_pak(self.path("tiny.pak"), files)
        write_zip(self.path("tiny.zip"), files, zipfile.ZIP_DEFLATED)

    def largest_unreal_object(self):
        return self.sizes.unreal_largest
