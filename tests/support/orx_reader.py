"""An independent reader of TORVAK archives for the tests.

Written from the format description only, without any code of the program: it walks the
archive byte by byte, checks every structural rule a writer of this system must follow, and
decodes each compressed payload with Python's zlib after realigning the program's Deflate
stream (drop the 8-byte stream header, read the 2-bit filler count n, drop 2 + n bits, repack
the rest into bytes and inflate as raw DEFLATE).

    archive = read_archive(path)          # raises OrxFormatError on any violation
    archive.magic, archive.version
    for e in archive.entries:
        e.type, e.mode, e.size, e.date, e.name, e.blocks, e.checksum, e.data

Checked on every entry with data: block tags and lengths, one block per 65536-byte chunk
(every block but the last holds exactly 65536 bytes of data, the last at most that much), no
payload longer than 65536 bytes, each compressed payload a complete stream whose declared
length matches what zlib decodes, the total equal to the header's size, and the stored
checksum equal to the archive checksum of the data.
"""
import struct
import zlib

CHUNK = 65536
MAGIC_STANDARD = b"MUB "
MAGIC_BACKUP = b"MUB\x00"
ENTRY_HEADER_SIZE = 34
BLOCK_HEADER_SIZE = 6
MAX_PAYLOAD = 65536
MAX_NAME = 261

MODE_TYPE_MASK = 0xF000
MODE_DIR = 0x4000
MODE_REG = 0x8000
MODE_LINK = 0x1000

ENTRY_TYPES = (b"RG", b"DR", b"SC", b"LK", b"SM")
COMPRESSED_TAGS = (b"DA", b"ED")
STORED_TAGS = (b"UD", b"UE")
LAST_TAGS = (b"ED", b"UE")


class OrxFormatError(Exception):
    pass


def archive_checksum(data, reg=0):
    """CRC-32 (reflected IEEE polynomial) with the register starting at 0 and no final
    inversion: the complement of zlib's crc32 started from the complemented register."""
    return (~zlib.crc32(data, ~reg & 0xFFFFFFFF)) & 0xFFFFFFFF


def decode_stream(payload):
    """Decodes one complete compressed stream of the program's Deflate variant.
    Returns (declared length, level, data); raises OrxFormatError when it is not one."""
    if len(payload) < 9:
        raise OrxFormatError(f"compressed payload of {len(payload)} bytes is too short")
    declared, algorithm, magic1, magic2, level = struct.unpack("<IBBBB", payload[:8])
    if (magic1, magic2) != (0x1F, 0x9D):
        raise OrxFormatError("compressed payload without the stream magic 1F 9D")
    if algorithm != 0x12:
        raise OrxFormatError(f"algorithm byte {algorithm:#x}, expected 0x12 (Deflate)")
    if not 1 <= level <= 9:
        raise OrxFormatError(f"Deflate level {level} in the stream header")
    coded = payload[8:]
    value = int.from_bytes(coded, "little")
    filler = value & 3
    value >>= 2 + filler
    nbits = len(coded) * 8 - 2 - filler
    raw = value.to_bytes((nbits + 7) // 8, "little")
    inflater = zlib.decompressobj(-15)
    try:
        data = inflater.decompress(raw)
        data += inflater.flush()
    except zlib.error as error:
        raise OrxFormatError(f"zlib rejects the Deflate data: {error}") from None
    if not inflater.eof:
        raise OrxFormatError("the Deflate data has no final block")
    if any(inflater.unused_data):
        raise OrxFormatError("non-zero bytes after the end of the Deflate data")
    if len(data) != declared:
        raise OrxFormatError(f"stream declares {declared} bytes but holds {len(data)}")
    return declared, level, data


class Block:
    def __init__(self, tag, payload, offset):
        self.tag = tag.decode("ascii")
        self.payload = payload
        self.offset = offset  # of the 6-byte block header in the file
        self.compressed = tag in COMPRESSED_TAGS
        self.last = tag in LAST_TAGS
        self.level = None
        if self.compressed:
            _, self.level, self.data = decode_stream(payload)
        else:
            self.data = payload

    def __repr__(self):
        return f"Block({self.tag}, payload={len(self.payload)}, data={len(self.data)})"


class Entry:
    def __init__(self):
        self.offset = 0  # of the entry header in the file
        self.type = ""
        self.mode = 0
        self.size = 0
        self.size_zero_field = 0  # offsets 10-13, always written as 0
        self.date = 0
        self.date_high = 0
        self.reserved = 0
        self.extra = b""
        self.name = ""
        self.raw_name = b""
        self.blocks = []
        self.checksum = None
        self.data = b""

    @property
    def tags(self):
        return [b.tag for b in self.blocks]

    @property
    def file_type(self):
        return self.mode & MODE_TYPE_MASK

    @property
    def permissions(self):
        return self.mode & 0o777

    def __repr__(self):
        return f"Entry({self.type} {self.name!r} mode={self.mode:#o} size={self.size} {self.tags})"


class Archive:
    def __init__(self, magic, version, entries, length):
        self.magic = magic
        self.version = version
        self.entries = entries
        self.length = length

    @property
    def names(self):
        return [e.name for e in self.entries]

    def entry(self, name):
        found = [e for e in self.entries if e.name == name]
        if len(found) != 1:
            raise KeyError(f"{len(found)} entries named {name!r}")
        return found[0]


def _take(data, pos, count, what):
    if pos + count > len(data):
        raise OrxFormatError(f"archive ends inside {what} at offset {pos}")
    return data[pos:pos + count], pos + count


def read_entries(data, pos, backup=False):
    """Reads entries from offset pos to the end of data."""
    entries = []
    while pos < len(data):
        entry = Entry()
        entry.offset = pos
        header, pos = _take(data, pos, ENTRY_HEADER_SIZE, "an entry header")
        type_code = header[0:2]
        if type_code not in ENTRY_TYPES:
            raise OrxFormatError(f"unknown entry type {type_code!r} at offset {entry.offset}")
        entry.type = type_code.decode("ascii")
        entry.mode, size_low, entry.size_zero_field, size_high = struct.unpack_from(
            "<IIII", header, 2)
        entry.size = (size_high << 32) + (entry.size_zero_field << 32 | size_low)
        if backup:
            entry.date, entry.date_high = struct.unpack_from("<II", header, 18)
        else:
            entry.date = struct.unpack_from("<Q", header, 18)[0]
        entry.reserved, extra_length, name_length = struct.unpack_from("<IHH", header, 26)
        if name_length == 0 or name_length > MAX_NAME:
            raise OrxFormatError(f"name length {name_length} at offset {entry.offset}")
        raw_name, pos = _take(data, pos, name_length, "an entry name")
        if raw_name[-1] != 0 or 0 in raw_name[:-1]:
            raise OrxFormatError(f"name {raw_name!r} is not one NUL-terminated string")
        entry.raw_name = raw_name[:-1]
        try:
            entry.name = entry.raw_name.decode("utf-8")
        except UnicodeDecodeError:
            raise OrxFormatError(f"name {raw_name!r} is not UTF-8") from None
        entry.extra, pos = _take(data, pos, extra_length, "extra data")
        if entry.type != "DR" and entry.size != 0:
            pos = _read_data(data, pos, entry)
        entries.append(entry)
    return entries


def _read_data(data, pos, entry):
    chunks = []
    while True:
        start = pos
        block_header, pos = _take(data, pos, BLOCK_HEADER_SIZE, "a block header")
        tag = block_header[0:2]
        if tag not in COMPRESSED_TAGS + STORED_TAGS:
            raise OrxFormatError(f"unknown block tag {tag!r} at offset {start} in {entry.name!r}")
        length = struct.unpack_from("<I", block_header, 2)[0]
        if length > MAX_PAYLOAD:
            raise OrxFormatError(f"payload of {length} bytes in {entry.name!r}")
        payload, pos = _take(data, pos, length, "a block payload")
        block = Block(tag, payload, start)
        entry.blocks.append(block)
        chunks.append(block.data)
        if block.last:
            break
        if len(block.data) != CHUNK:
            raise OrxFormatError(
                f"block {len(entry.blocks)} of {entry.name!r} holds {len(block.data)} bytes; "
                "every block but the last holds one whole chunk")
    if len(entry.blocks[-1].data) > CHUNK:
        raise OrxFormatError(f"last block of {entry.name!r} holds more than one chunk")
    checksum, pos = _take(data, pos, 4, "a checksum")
    entry.checksum = struct.unpack("<I", checksum)[0]
    entry.data = b"".join(chunks)
    if len(entry.data) != entry.size:
        raise OrxFormatError(
            f"{entry.name!r}: header size {entry.size}, blocks hold {len(entry.data)} bytes")
    if entry.checksum != archive_checksum(entry.data):
        raise OrxFormatError(f"{entry.name!r}: stored checksum {entry.checksum:#010x}, "
                             f"data gives {archive_checksum(entry.data):#010x}")
    return pos


def read_archive_bytes(data):
    header, pos = _take(data, 0, 8, "the archive header")
    magic, version = header[:4], header[4:8]
    if magic not in (MAGIC_STANDARD, MAGIC_BACKUP):
        raise OrxFormatError(f"magic {magic!r}")
    if version not in (b"2.00", b"2.01"):
        raise OrxFormatError(f"version {version!r}")
    entries = read_entries(data, pos, backup=magic == MAGIC_BACKUP)
    return Archive(magic, version.decode("ascii"), entries, len(data))


def read_archive(path):
    with open(path, "rb") as f:
        return read_archive_bytes(f.read())
