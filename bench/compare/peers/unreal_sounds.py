"""The stdlib Python peer of extracting an Unreal sound package: reads the
name, import and export tables, then for every export of class Sound reads
that object alone, skips its property block and writes the stored sound
file as OUTDIR/NAME.wav. Memory stays at the tables and one object.

    python3 unreal_sounds.py PACKAGE.uax OUTDIR
"""

import os
import struct
import sys

SIGNATURE = 0x9E2A83C1


class Reader:
    """Little-endian reads from bytes, or from a file in 64 KiB pieces when given one."""

    def __init__(self, data=b"", file=None):
        self.data = data
        self.pos = 0
        self.file = file

    def take(self, n):
        while n > len(self.data) - self.pos and self.file:
            more = self.file.read(max(1 << 16, n))
            if not more:
                break
            self.data = self.data[self.pos:] + more
            self.pos = 0
        if n < 0 or n > len(self.data) - self.pos:
            raise ValueError("read past the end")
        out = self.data[self.pos:self.pos + n]
        self.pos += n
        return out

    def u8(self):
        return self.take(1)[0]

    def u16(self):
        return struct.unpack("<H", self.take(2))[0]

    def i32(self):
        return struct.unpack("<i", self.take(4))[0]

    def u32(self):
        return struct.unpack("<I", self.take(4))[0]

    def compact(self):
        b = self.u8()
        negative = b & 0x80
        value = b & 0x3F
        if b & 0x40:
            shift = 6
            for i in range(4):
                b = self.u8()
                if i == 3:
                    value |= b << shift
                    break
                value |= (b & 0x7F) << shift
                shift += 7
                if not b & 0x80:
                    break
        return -value if negative else value


FIXED_SIZES = (1, 2, 4, 12, 16)


def skip_properties(r, names):
    while True:
        name = names[r.compact()]
        if name.lower() == b"none":
            return
        info = r.u8()
        kind, size_code = info & 0x0F, (info >> 4) & 7
        struct_name = names[r.compact()] if kind == 10 else b""
        if size_code < 5:
            size = FIXED_SIZES[size_code]
        else:
            size = (r.u8, r.u16, r.u32)[size_code - 5]()
        if info & 0x80 and kind != 3:
            f = r.u8()
            if f >= 0xC0:
                r.take(3)
            elif f >= 0x80:
                r.take(1)
        if kind in (1,):
            r.take(1)
        elif kind in (2, 4):
            r.take(4)
        elif kind == 3:
            pass
        elif kind in (5, 6):
            r.compact()
        elif kind == 9:
            r.take(4 * r.compact())
        elif kind == 10 and struct_name.lower() == b"pointregion":
            r.compact()
            r.i32()
            r.compact()
        elif kind == 13:
            r.take(r.compact())
        elif kind in (7, 10):
            r.take(size)
        else:
            r.take(min(size, 256))


def main(package, outdir):
    with open(package, "rb") as f:
        head = Reader(f.read(64))
        if head.u32() != SIGNATURE:
            sys.exit("unreal_sounds: %s: not a package" % package)
        version = head.u16()
        head.u16()  # licensee
        head.u32()  # flags
        name_count, name_offset, export_count, export_offset, import_count, import_offset = \
            struct.unpack("<6I", head.take(24))

        f.seek(name_offset)
        r = Reader(file=f)
        names = []
        for _ in range(name_count):
            if version >= 64:
                names.append(r.take(r.u8()).rstrip(b"\0"))
            else:
                text = bytearray()
                while (c := r.u8()) != 0:
                    text.append(c)
                names.append(bytes(text))
            r.u32()  # name flags

        f.seek(import_offset)
        r = Reader(file=f)
        import_class = []
        for _ in range(import_count):
            r.compact()  # class package
            r.compact()  # class name
            r.i32()      # outer
            import_class.append(names[r.compact()])

        f.seek(export_offset)
        r = Reader(file=f)
        sounds = []
        for _ in range(export_count):
            class_ref = r.compact()
            r.compact()  # super
            r.i32()      # outer
            name = names[r.compact()]
            r.u32()      # flags
            size = r.compact()
            offset = r.compact() if size > 0 else 0
            if class_ref < 0 and import_class[-class_ref - 1] == b"Sound":
                sounds.append((name, offset, size))

        os.makedirs(outdir, exist_ok=True)
        for name, offset, size in sounds:
            f.seek(offset)
            obj = Reader(f.read(size))
            skip_properties(obj, names)
            obj.compact()  # format name
            if version >= 63:
                obj.i32()
            data = obj.take(obj.compact())
            with open(os.path.join(outdir, name.decode("latin-1") + ".wav"), "wb") as out:
                out.write(data)
    return 0


if __name__ == "__main__":
    if len(sys.argv) != 3:
        sys.exit("usage: unreal_sounds.py PACKAGE OUTDIR")
    sys.exit(main(sys.argv[1], sys.argv[2]))
