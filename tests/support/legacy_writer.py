"""Writer of archives in the predecessor (legacy) format, for the legacy-reader tests.

A legacy archive is a text header, one line per entry, followed by the entries' compressed
streams back to back:

    # comment lines
    F name mode size csize date checksum
    D dir  mode 0    0     date 0
    # end of header
    <stream of the first entry with csize > 0><stream of the next>...

Streams are made independently of the reader: Deflate streams by our compressor through the
legacy_tool test tool, LZW streams by the `compress` program (its 3-byte header replaced by our
8-byte stream header). The checksum is computed with Python's zlib (ours(0, d) is
~crc32(d, ~0)), and -K scrambling is done here from its definition, so a reader bug cannot
cancel out against the same bug in the writer.
"""
import subprocess

from ncompress import compress_program
import zlib

from torvak_test import tool

PIECE = 8192


def archive_checksum(data):
    """The archive checksum: CRC-32 table update, register from 0, no final inversion."""
    return ~zlib.crc32(data, 0xFFFFFFFF) & 0xFFFFFFFF


def deflate_stream(data, level=None):
    """One Deflate compressed stream of data made by our compressor."""
    args = [tool("legacy_tool"), "deflate"] + ([str(level)] if level else [])
    proc = subprocess.run(args, input=data, capture_output=True, check=True, timeout=60)
    return proc.stdout


def lzw_stream(data):
    """One LZW compressed stream of data made by `compress -b 13`: its header 1F 9D 8D is
    replaced by our stream header (declared length, 0x11, 0x1F, 0x9D, 0x8D)."""
    proc = subprocess.run([compress_program(), "-b", "13", "-c"], input=data, capture_output=True,
                          timeout=60)
    out = proc.stdout
    assert out[:3] == b"\x1f\x9d\x8d", out[:3]
    return len(data).to_bytes(4, "little") + b"\x11\x1f\x9d\x8d" + out[3:]


def scramble(stream):
    """Applies the -K scrambling to one entry's stream: the reader reads it in pieces of 8192
    bytes after the 8-byte header; in a piece that starts pos bytes into the stream, the bytes
    at offsets 10 - pos % 10, +10, +20, ... are inverted."""
    out = bytearray(stream)
    pos = 8
    while pos < len(out):
        piece_end = min(pos + PIECE, len(out))
        i = pos + 10 - pos % 10
        while i < piece_end:
            out[i] ^= 0xFF
            i += 10
        pos = piece_end
    return bytes(out)


class Entry:
    """One entry of a legacy archive.

    kind: 'F' (file), 'D' (directory) or any other character; data: the file's bytes;
    codec: 'deflate', 'lzw' or None (no stream: size given, compressed size 0);
    checksum: None for the true checksum, an int to store instead, or 'omit' for a six-field
    line; line: the complete header line to write instead of the generated one; stream: the
    stream bytes to store instead of the generated one; csize: compressed size to write
    instead of the stream's length."""

    def __init__(self, name, data=b"", kind="F", mode=0o644, date=1000000000, codec="deflate",
                 checksum=None, line=None, stream=None, csize=None, size=None):
        self.name = name
        self.data = data
        self.kind = kind
        self.mode = mode
        self.date = date
        self.codec = codec if kind != "D" else None
        self.checksum = checksum
        self.line = line
        self.stream = stream
        self.csize = csize
        self.size = size

    def make_stream(self):
        if self.stream is not None:
            return self.stream
        if self.codec is None or (self.kind == "F" and not self.data and self.codec == "deflate"
                                  and self.csize is None):
            return b""
        if self.codec == "deflate":
            return deflate_stream(self.data)
        if self.codec == "lzw":
            return lzw_stream(self.data)
        raise ValueError(self.codec)

    def header_line(self, stream):
        if self.line is not None:
            return self.line
        size = len(self.data) if self.size is None else self.size
        csize = len(stream) if self.csize is None else self.csize
        fields = f"{self.kind} {self.name} {self.mode:o} {size} {csize} {self.date}"
        if self.checksum == "omit":
            return fields + "\n"
        checksum = archive_checksum(self.data) if self.checksum is None else self.checksum
        if self.kind == "D":
            checksum = 0 if self.checksum is None else self.checksum
        return f"{fields} {checksum}\n"


def build_archive(entries, comments=("# legacy archive", "# written by the tests"),
                  end="# end of header", scrambled=False, tail=b""):
    """The bytes of a legacy archive holding entries (a list of Entry)."""
    streams = [e.make_stream() for e in entries]
    header = "".join(c + "\n" for c in comments)
    header += "".join(e.header_line(s) for e, s in zip(entries, streams))
    if end is not None:
        header += end + "\n"
    data = b"".join(scramble(s) if scrambled and s else s for s in streams)
    return header.encode("utf-8") + data + tail


def write_archive(path, entries, **kwargs):
    data = build_archive(entries, **kwargs)
    with open(path, "wb") as f:
        f.write(data)
    return data
