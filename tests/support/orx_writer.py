"""An independent writer of TORVAK archives for the tests.

It builds archives byte by byte from the format description, without any code of the
program: compressed payloads come from Python's zlib (realigned to the program's Deflate
stream: a 2-bit filler count, the filler bits, the raw DEFLATE bits, zero padding and one
0x00 byte, behind the 8-byte stream header) and from the `compress` program for LZW. Every
field can be overridden, so the tests can also build truncated, corrupt and hostile archives.

    a = OrxArchive()
    a.add_dir("dir", mode=0o40755, date=1700000000)
    a.add_file("dir/a.txt", b"hello" * 1000, codec="deflate")
    a.save(path)
"""
import struct
import subprocess
import zlib

from ncompress import compress_program

CHUNK = 65536
MAGIC_STANDARD = b"MUB "
MAGIC_BACKUP = b"MUB\x00"

MODE_DIR = 0o40000
MODE_REG = 0o100000
MODE_LINK = 0o10000


def archive_checksum(data, reg=0):
    """The archive checksum: CRC-32 with the register starting at 0 and no final
    inversion, i.e. the complement of zlib's crc32 started from the complemented register."""
    return (~zlib.crc32(data, ~reg & 0xFFFFFFFF)) & 0xFFFFFFFF


def stream_header(declared_length, algorithm_byte, parameter):
    return struct.pack("<I", declared_length & 0xFFFFFFFF) + bytes(
        [algorithm_byte, 0x1F, 0x9D, parameter])


def realign_deflate(raw, filler_count=0, filler_bits=0):
    """Raw DEFLATE bytes -> the program's coded data: the 2-bit count n, n filler bits, the
    DEFLATE bits, zero padding to a byte and one 0x00 byte."""
    shift = 2 + filler_count
    value = int.from_bytes(raw, "little") << shift
    value |= filler_count | (filler_bits << 2)
    nbytes = (len(raw) * 8 + shift + 7) // 8
    return value.to_bytes(nbytes, "little") + b"\x00"


def deflate_stream(chunk, level=6, filler_count=0, filler_bits=0, declared=None):
    """One complete compressed stream of the program's Deflate variant holding chunk.
    zlib writes stored blocks for incompressible input, which the format rejects: give it
    compressible data."""
    comp = zlib.compressobj(level, zlib.DEFLATED, -14)
    raw = comp.compress(chunk) + comp.flush()
    body = realign_deflate(raw, filler_count, filler_bits)
    length = len(chunk) if declared is None else declared
    return stream_header(length, 0x12, 2) + body


def lzw_stream(chunk, declared=None):
    """One compressed stream of the LZW codec, made by `compress -b 13`."""
    out = subprocess.run([compress_program(), "-b", "13", "-c"], input=chunk, capture_output=True)
    if out.returncode not in (0, 2):  # 2: the output is larger than the input
        raise RuntimeError("compress failed: %r" % out.stderr)
    data = out.stdout
    assert data[:3] == b"\x1f\x9d\x8d", data[:3]
    length = len(chunk) if declared is None else declared
    return stream_header(length, 0x11, 0x8D) + data[3:]


def entry_header(etype, mode, size, date, name_length, extra_length=0, date_high=0,
                 reserved=0, size_zero=0, backup=False):
    """The 34 bytes of an entry header. size is the 64-bit data length; the low 32 bits
    go to offset 6, size_zero to offset 10 and the high 32 bits to offset 14."""
    if isinstance(etype, str):
        etype = etype.encode("ascii")
    low, high = size & 0xFFFFFFFF, size >> 32
    if backup:
        date_bytes = struct.pack("<II", date & 0xFFFFFFFF, date_high & 0xFFFFFFFF)
    else:
        date_bytes = struct.pack("<Q", date & 0xFFFFFFFFFFFFFFFF)
    return (etype + struct.pack("<IIII", mode & 0xFFFFFFFF, low, size_zero, high) + date_bytes
            + struct.pack("<IHH", reserved, extra_length, name_length))


def block(tag, payload, length=None):
    if isinstance(tag, str):
        tag = tag.encode("ascii")
    return tag + struct.pack("<I", len(payload) if length is None else length) + payload


class OrxArchive:
    def __init__(self, version=b"2.01", backup=False, magic=None):
        self.backup = backup
        if magic is None:
            magic = MAGIC_BACKUP if backup else MAGIC_STANDARD
        self.buf = bytearray(magic + version)

    def raw(self, data):
        self.buf += data
        return self

    def entry(self, etype, name, mode, size, date=0, date_high=0, extra=b"",
              name_length=None, reserved=0, size_zero=0):
        """Appends an entry header with its name (NUL added unless name is bytes that
        already end in one and name_length says so) and extra data."""
        if isinstance(name, str):
            name = name.encode("utf-8")
        stored = name + b"\x00"
        length = len(stored) if name_length is None else name_length
        self.buf += entry_header(etype, mode, size, date, length, len(extra), date_high,
                                 reserved, size_zero, self.backup)
        self.buf += stored + extra
        return self

    def blocks_for(self, data, codec="deflate", chunk=CHUNK, level=6):
        """The data blocks of data cut into chunks, one block per chunk. codec: "deflate",
        "lzw", "stored", or a list naming the codec of each chunk."""
        out = bytearray()
        pieces = [data[i:i + chunk] for i in range(0, len(data), chunk)]
        for index, piece in enumerate(pieces):
            kind = codec[index] if isinstance(codec, (list, tuple)) else codec
            last = index == len(pieces) - 1
            if kind == "stored":
                out += block("UE" if last else "UD", piece)
            else:
                stream = lzw_stream(piece) if kind == "lzw" else deflate_stream(piece, level)
                out += block("ED" if last else "DA", stream)
        return bytes(out)

    def add_file(self, name, data, mode=MODE_REG | 0o644, date=1700000000, codec="deflate",
                 checksum=None, etype="RG", size=None, chunk=CHUNK, date_high=0, extra=b""):
        """A file entry with its blocks and checksum (the right one unless given)."""
        size = len(data) if size is None else size
        self.entry(etype, name, mode, size, date, date_high, extra)
        if size != 0:
            self.buf += self.blocks_for(data, codec, chunk)
            value = archive_checksum(data) if checksum is None else checksum
            self.buf += struct.pack("<I", value)
        return self

    def add_dir(self, name, mode=MODE_DIR | 0o755, date=1700000000, date_high=0, extra=b""):
        return self.entry("DR", name, mode, 0, date, date_high, extra)

    def data(self):
        return bytes(self.buf)

    def save(self, path):
        with open(path, "wb") as f:
            f.write(self.buf)
        return path


def backup_stream(data, security=b"\x01\x00\x04\x80" + bytes(16)):
    """A Windows backup stream holding a security stream (id 3) and the file's data (id 1)."""
    def header(sid, size, name=b""):
        return struct.pack("<IIQI", sid, 0, size, len(name)) + name
    return header(3, len(security)) + security + header(1, len(data)) + data


def filetime(unix_seconds):
    """(low, high) halves of the FILETIME of a time in seconds since 1970."""
    ticks = (unix_seconds + 11644473600) * 10000000
    return ticks & 0xFFFFFFFF, ticks >> 32
