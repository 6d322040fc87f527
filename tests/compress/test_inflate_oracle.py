"""The Deflate decompressor against an independent encoder: streams made by Python's zlib
(raw Deflate, windowBits -14), moved behind our stream header and a filler count, decode
through inflate_tool to exactly the bytes zlib compressed. Hand-written fixed-code streams,
checked with zlib first, pin the window's edge (distance 16384 decodes, 16385 does not)."""
import random
import struct
import subprocess
import unittest
import zlib

from torvak_test import TorvakTestCase, tool

INFLATE = tool("inflate_tool")


def realign(raw, declared, level=2, filler_count=0, filler=0):
    """Our stream: header, 2-bit filler count, filler bits, zlib's bits, padding, 0x00."""
    bits = filler_count | filler << 2 | int.from_bytes(raw, "little") << (2 + filler_count)
    nbits = 8 * len(raw) + 2 + filler_count
    header = struct.pack("<I", declared) + bytes([0x12, 0x1F, 0x9D, level])
    return header + bits.to_bytes((nbits + 7) // 8, "little") + b"\x00"


def zlib_raw(data, level=2, strategy=zlib.Z_DEFAULT_STRATEGY, mem_level=8, pieces=1):
    """zlib's raw stream; with pieces > 1 the data goes in with Z_PARTIAL_FLUSH between
    pieces, which ends a block each time (and adds an empty fixed block)."""
    c = zlib.compressobj(level, zlib.DEFLATED, -14, mem_level, strategy)
    out = b""
    step = max(1, len(data) // pieces)
    for i in range(0, len(data), step):
        out += c.compress(data[i:i + step])
        if pieces > 1:
            out += c.flush(zlib.Z_PARTIAL_FLUSH)
    return out + c.flush()


def text_data(size, seed):
    rnd = random.Random(seed)
    words = [bytes(rnd.choice(b"etaoinshrdlucmfwypvbgkjqxz") for _ in range(rnd.randint(1, 9)))
             for _ in range(400)]
    out = bytearray()
    while len(out) < size:
        out += rnd.choice(words) + rnd.choice([b" ", b" ", b", ", b".\n"])
        if rnd.random() < 0.01:
            out.append(rnd.randrange(256))  # rare bytes make long codes
    return bytes(out[:size])


def skewed_data(size, seed):
    """Few matches but a skewed byte distribution: compresses by its Huffman codes alone."""
    rnd = random.Random(seed)
    return bytes(min(255, int(rnd.expovariate(0.15))) for _ in range(size))


def runs_data(size, seed):
    """Long runs (matches of length 258 at distance 1) between bits of text."""
    rnd = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        out += bytes([rnd.randrange(256)]) * rnd.randint(1, 3000) + text_data(100, rnd.random())
    return bytes(out[:size])


def far_repeats_data(size, seed):
    """Text with pieces copied from about 16000 bytes back: matches near the window's end."""
    out = bytearray(text_data(size, seed))
    for pos in range(16200, size - 300, 5000):
        out[pos:pos + 300] = out[pos - 16100:pos - 15800]
    return bytes(out)


class BitWriter:
    def __init__(self):
        self.value = 0
        self.nbits = 0

    def put(self, value, nbits):
        self.value |= value << self.nbits
        self.nbits += nbits

    def put_code(self, code, nbits):  # Huffman codes go out most-significant bit first
        self.put(int(format(code, "0%db" % nbits)[::-1], 2), nbits)

    def bytes(self):
        return self.value.to_bytes((self.nbits + 7) // 8, "little")


LENGTH_BASE = [3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 15, 17, 19, 23, 27, 31, 35, 43, 51, 59, 67,
               83, 99, 115, 131, 163, 195, 227, 258]
LENGTH_EXTRA = [0] * 8 + [1] * 4 + [2] * 4 + [3] * 4 + [4] * 4 + [5] * 4 + [0]
DIST_BASE = [1, 2, 3, 4, 5, 7, 9, 13, 17, 25, 33, 49, 65, 97, 129, 193, 257, 385, 513, 769,
             1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577]
DIST_EXTRA = [0, 0, 0, 0] + [i // 2 for i in range(2, 28)]


def fixed_symbol(w, sym):
    if sym < 144:
        w.put_code(0x30 + sym, 8)
    elif sym < 256:
        w.put_code(0x190 + sym - 144, 9)
    elif sym < 280:
        w.put_code(sym - 256, 7)
    else:
        w.put_code(0xC0 + sym - 280, 8)


def fixed_block(tokens):
    """One final fixed-code block; tokens are byte values or (length, distance) pairs."""
    w = BitWriter()
    w.put(1, 1)
    w.put(1, 2)
    for t in tokens:
        if isinstance(t, int):
            fixed_symbol(w, t)
            continue
        length, dist = t
        i = max(k for k in range(29) if LENGTH_BASE[k] <= length)
        fixed_symbol(w, 257 + i)
        w.put(length - LENGTH_BASE[i], LENGTH_EXTRA[i])
        j = max(k for k in range(30) if DIST_BASE[k] <= dist)
        w.put_code(j, 5)
        w.put(dist - DIST_BASE[j], DIST_EXTRA[j])
    fixed_symbol(w, 256)
    return w.bytes()


class InflateOracleTest(TorvakTestCase):
    def inflate(self, stream, *args):
        proc = subprocess.run([INFLATE, *args], input=stream, capture_output=True, timeout=300)
        lines = proc.stderr.decode().splitlines()
        self.assertTrue(lines and lines[-1].startswith("result "), proc.stderr)
        rc = int(lines[-1].split()[1])
        codes = [int(line.split()[0]) for line in lines[:-1] if line[:1] in "-0123456789"]
        return rc, proc.stdout, codes

    def assert_decodes(self, data, raw, msg, *args, level=2, filler_count=0, filler=0):
        rc, out, _ = self.inflate(realign(raw, len(data), level, filler_count, filler), *args)
        self.assertEqual(rc, 1, msg)
        self.assertTrue(out == data, "%s: %d bytes out, %d expected" % (msg, len(out), len(data)))

    def test_levels_and_data_kinds(self):
        kinds = {"text": text_data, "skewed": skewed_data, "runs": runs_data,
                 "far": far_repeats_data}
        for name, make in kinds.items():
            data = make(65536, len(name))
            for level in range(1, 10):
                with self.subTest(kind=name, level=level):
                    raw = zlib_raw(data, level)
                    self.assert_decodes(data, raw, "%s level %d" % (name, level), level=level,
                                        filler_count=level % 4, filler=level % (1 << (level % 4)))

    def test_strategies(self):
        data = text_data(50000, 3)
        for strategy in (zlib.Z_FIXED, zlib.Z_HUFFMAN_ONLY, zlib.Z_RLE, zlib.Z_FILTERED):
            for level in (1, 6, 9):
                with self.subTest(strategy=strategy, level=level):
                    self.assert_decodes(data, zlib_raw(data, level, strategy),
                                        "strategy %d level %d" % (strategy, level))

    def test_sizes(self):
        for size in (0, 1, 2, 3, 4, 17, 258, 259, 1000, 16383, 16384, 16385, 32768, 65535,
                     65536, 100000):
            data = text_data(size, size)
            with self.subTest(size=size):
                self.assert_decodes(data, zlib_raw(data, 2), "size %d" % size)

    def test_many_blocks(self):
        # memLevel 1 ends a block every 127 symbols; partial flushes end blocks anywhere
        # and add empty fixed blocks.
        data = text_data(65536, 8)
        self.assert_decodes(data, zlib_raw(data, 6, mem_level=1), "memLevel 1")
        self.assert_decodes(data, zlib_raw(data, 2, pieces=37), "partial flushes")
        self.assert_decodes(data, zlib_raw(data, 2, zlib.Z_FIXED, pieces=5), "fixed, flushed")

    def test_filler_counts_and_random_filler_bits(self):
        data = text_data(20000, 9)
        raw = zlib_raw(data, 2)
        rnd = random.Random(4)
        streams = set()
        for count in range(4):
            for _ in range(3):
                filler = rnd.randrange(1 << count)
                stream = realign(raw, len(data), 2, count, filler)
                streams.add(stream)
                with self.subTest(count=count, filler=filler):
                    rc, out, _ = self.inflate(stream)
                    self.assertEqual(rc, 1)
                    self.assertTrue(out == data)
        self.assertGreater(len(streams), 4)  # the streams really differ

    def test_one_byte_of_input_per_call(self):
        for level, strategy, kind in ((2, zlib.Z_DEFAULT_STRATEGY, text_data),
                                      (9, zlib.Z_DEFAULT_STRATEGY, runs_data),
                                      (6, zlib.Z_FIXED, text_data)):
            data = kind(30000, level)
            stream = realign(zlib_raw(data, level, strategy, mem_level=2), len(data), level, 3, 5)
            with self.subTest(level=level, strategy=strategy):
                rc, out, codes = self.inflate(stream, "--in", "1", "--trace")
                self.assertEqual(rc, 1)
                self.assertTrue(out == data)
                self.assertEqual(set(codes[:-1]), {3})
                self.assertEqual(codes[-1], 1)
                # The first call takes the header; then one byte per call up to the last one
                # that the final block needs (the padding and the 0x00 byte may stay unread).
                self.assertGreaterEqual(len(codes), len(stream) - 8 - 2 + 1)

    def test_one_byte_of_output_per_call(self):
        for level, kind in ((2, text_data), (9, runs_data), (1, far_repeats_data)):
            data = kind(30000, level)
            stream = realign(zlib_raw(data, level), len(data), level, 1, 1)
            with self.subTest(level=level):
                rc, out, codes = self.inflate(stream, "--out", "1", "--trace")
                self.assertEqual(rc, 1)
                self.assertTrue(out == data)
                self.assertEqual(len(codes), len(data))
                self.assertEqual(set(codes[:-1]), {2})

    def test_random_pieces(self):
        data = far_repeats_data(65536, 5)
        stream = realign(zlib_raw(data, 6), len(data), 6, 2, 3)
        for seed in range(6):
            args = ["--in-random", "%d:%d" % (seed, 1 + 300 * seed),
                    "--out-random", "%d:%d" % (seed + 50, 1 + 5000 * seed)]
            with self.subTest(args=args):
                rc, out, _ = self.inflate(stream, *args)
                self.assertEqual(rc, 1)
                self.assertTrue(out == data)

    def test_distance_16384_decodes_and_16385_does_not(self):
        rnd = random.Random(16384)
        for dist, good in ((16384, True), (16385, False)):
            literals = bytes(rnd.randrange(256) for _ in range(dist))
            expect = bytearray(literals)
            for _ in range(258 + 77):
                expect.append(expect[-dist])
            raw = fixed_block(list(literals) + [(258, dist), (77, dist)])
            # zlib (32 KiB window) agrees on what the stream means.
            self.assertEqual(zlib.decompressobj(-15).decompress(raw), bytes(expect))
            with self.subTest(distance=dist):
                for args in ((), ("--out", "100")):
                    rc, out, _ = self.inflate(realign(raw, len(expect)), *args)
                    if good:
                        self.assertEqual(rc, 1)
                        self.assertTrue(out == expect)
                    else:
                        self.assertLess(rc, 0)
                        self.assertLessEqual(len(out), dist)

    def test_stored_blocks_are_rejected(self):
        data = text_data(5000, 1)
        rc, out, _ = self.inflate(realign(zlib_raw(data, 0), len(data)))
        self.assertEqual(rc, -22)
        self.assertEqual(out, b"")
        # Incompressible data makes zlib store a block even at level 9.
        data = random.Random(7).randbytes(20000)
        rc, _, _ = self.inflate(realign(zlib_raw(data, 9), len(data)))
        self.assertEqual(rc, -22)

    def test_declared_length_must_match(self):
        data = text_data(10000, 2)
        raw = zlib_raw(data, 2)
        for declared in (len(data) - 1, len(data) + 1, 0):
            with self.subTest(declared=declared):
                rc, out, _ = self.inflate(realign(raw, declared))
                self.assertEqual(rc, -54)
                self.assertLessEqual(len(out), declared)

    def test_truncated_stream_asks_for_more(self):
        data = text_data(10000, 6)
        stream = realign(zlib_raw(data, 2), len(data))
        rc, out, _ = self.inflate(stream[:len(stream) // 2])
        self.assertEqual(rc, 3)
        self.assertTrue(data.startswith(out))


if __name__ == "__main__":
    unittest.main()
