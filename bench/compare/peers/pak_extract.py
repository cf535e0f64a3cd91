"""The stdlib Python peer of extracting a PAK archive: reads the directory,
then writes every entry under OUTDIR, making folders as names need them.

    python3 pak_extract.py ARCHIVE.pak OUTDIR
"""

import os
import struct
import sys

HEADER = 12
NAME_FIELD = 56
CHUNK = 1 << 20


def main(archive, outdir):
    made = set()
    with open(archive, "rb") as f:
        magic, pos, length = struct.unpack("<4sII", f.read(HEADER))
        if magic != b"PACK":
            sys.exit("pak_extract: %s: not a PAK archive" % archive)
        record = 64 if length % 64 == 0 else 72 if length % 72 == 0 else 0
        if not record:
            sys.exit("pak_extract: %s: damaged directory" % archive)
        f.seek(pos)
        directory = f.read(length)
        status = 0
        for at in range(0, len(directory) - record + 1, record):
            raw = directory[at:at + NAME_FIELD].split(b"\0", 1)[0]
            offset, size = struct.unpack_from("<II", directory, at + NAME_FIELD)
            parts = [p for p in raw.decode("latin-1").split("/") if p not in ("", ".")]
            if not parts or ".." in parts:
                print("pak_extract: refused name %r" % raw, file=sys.stderr)
                status = 1
                continue
            folder = os.path.join(outdir, *parts[:-1])
            if folder not in made:
                os.makedirs(folder, exist_ok=True)
                made.add(folder)
            f.seek(offset)
            with open(os.path.join(folder, parts[-1]), "wb") as out:
                left = size
                while left > 0:
                    chunk = f.read(min(left, CHUNK))
                    if not chunk:
                        break
                    out.write(chunk)
                    left -= len(chunk)
    return status


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: pak_extract.py ARCHIVE.pak OUTDIR")
    sys.exit(main(sys.argv[1], sys.argv[2]))
