"""Every stream of the Deflate stream compressor inflates with Python's zlib.

The stream is realigned first: drop the 8-byte header, read the 2-bit filler count n,
drop 2 + n bits, repack the remaining bits into bytes and inflate raw (wbits -15). The
inflater must end exactly at the final block, followed only by zero padding and the 0x00
byte. The streams are made by tests/tools/deflate_tool, which drives the compressor with
chosen piece sizes for input and output.
"""
import os
import random
import subprocess
import unittest
import zlib

from torvak_test import tool

DEFLATE_TOOL = tool("deflate_tool")


def compress(data, *args, declared=None):
    cmd = [DEFLATE_TOOL, *map(str, args)]
    if declared is not None:
        cmd += ["-d", str(declared)]
    proc = subprocess.run(cmd, input=data, capture_output=True, timeout=120)
    return proc


def realign(stream):
    """Coded data without header and filler, shifted to start at bit 0."""
    body = int.from_bytes(stream[8:], "little")
    nbits = 8 * (len(stream) - 8)
    n = body & 3
    body >>= 2 + n
    nbits -= 2 + n
    return body.to_bytes((nbits + 7) // 8, "little"), n


def inflate(stream):
    data, _ = realign(stream)
    d = zlib.decompressobj(-15)
    out = d.decompress(data) + d.flush()
    return out, d


def text_data(size, seed):
    rnd = random.Random(seed)
    words = [
        "".join(rnd.choice("etaoinshrdlucmfwypvbgkqjxz") for _ in range(rnd.randint(1, 9)))
        for _ in range(800)
    ]
    out = []
    total = 0
    while total < size:
        w = rnd.choice(words) + rnd.choice([" ", " ", " ", ", ", ".\n"])
        out.append(w)
        total += len(w)
    return "".join(out).encode()[:size]


def binary_data(size, seed):
    rnd = random.Random(seed)
    out = bytearray()
    while len(out) < size:
        kind = rnd.random()
        if kind < 0.4:  # little-endian records with small counters
            out += (len(out) // 16).to_bytes(4, "little") + bytes([rnd.randint(0, 3)] * 4)
        elif kind < 0.7:  # copy of earlier data
            if len(out) > 64:
                start = rnd.randrange(0, len(out) - 32)
                out += out[start:start + rnd.randint(3, 300)]
        else:
            out += bytes(rnd.randrange(256) for _ in range(rnd.randint(1, 40)))
    return bytes(out[:size])


def random_data(size, seed):
    return random.Random(seed).randbytes(size)


class DeflateOracleTest(unittest.TestCase):
    def assertInflates(self, data, stream, level=2):
        self.assertEqual(len(data).to_bytes(4, "little"), stream[:4])
        self.assertEqual(bytes([0x12, 0x1F, 0x9D, level]), stream[4:8])
        self.assertEqual(0, stream[-1], "stream must end with a 0x00 byte")
        out, d = inflate(stream)
        self.assertEqual(out, data)
        self.assertTrue(d.eof, "no final block")
        # After the final block only zero bits follow: the padding and the 0x00 byte, which
        # the realignment spreads over one or two bytes.
        self.assertIn(len(d.unused_data), (1, 2))
        self.assertEqual(bytes(len(d.unused_data)), d.unused_data)

    def run_ok(self, data, *args, declared=None):
        proc = compress(data, *args, declared=declared)
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        return proc.stdout

    def test_empty_stream(self):
        stream = self.run_ok(b"")
        # Header, filler and an empty fixed block (at most 15 bits), the 0x00 byte.
        self.assertEqual(11, len(stream))
        self.assertInflates(b"", stream)
        zero = self.run_ok(b"", "-z")
        # Filler count 0, final bit, fixed type 01, end-of-block 0000000: 10 bits.
        self.assertEqual(bytes([0, 0, 0, 0, 0x12, 0x1F, 0x9D, 2, 0x0C, 0x00, 0x00]), zero)

    def test_small_and_typical_inputs(self):
        cases = {
            "one byte": b"A",
            "two bytes": b"AB",
            "three equal": b"aaa",
            "identical 65536": b"\x55" * 65536,
            "text": text_data(65536, 1),
            "binary": binary_data(65536, 2),
            "text 200000": text_data(200000, 3),
        }
        for name, data in cases.items():
            with self.subTest(name):
                self.assertInflates(data, self.run_ok(data))

    def test_identical_bytes_compress_to_a_few_hundred(self):
        stream = self.run_ok(b"\x00" * 65536)
        self.assertLess(len(stream), 400)
        self.assertInflates(b"\x00" * 65536, stream)

    def test_every_level(self):
        data = text_data(50000, 4) + binary_data(50000, 5)
        sizes = {}
        for level in range(1, 10):
            with self.subTest(level=level):
                stream = self.run_ok(data, "-l", level)
                self.assertInflates(data, stream, level)
                sizes[level] = len(stream)
        self.assertLess(sizes[9], sizes[1])

    def test_incompressible_input_stays_pending_and_drains(self):
        data = random_data(65536, 6)
        proc = compress(data, "-o", 65536, "-v")
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        calls = [tuple(map(int, line.split())) for line in proc.stderr.decode().splitlines()]
        # The first call takes all the input and fills the buffer: output is pending.
        self.assertEqual((2, 65536, 65536), calls[0])
        self.assertGreater(len(proc.stdout), 65536)
        self.assertEqual(1, calls[-1][0])
        self.assertInflates(data, proc.stdout)

    def test_feeding_patterns_give_identical_bytes(self):
        data = text_data(40000, 7) + random_data(3000, 8) + b"z" * 5000
        one_call = self.run_ok(data, "-z")
        patterns = [("-i", 1), ("-o", 1), ("-i", 1, "-o", 1), ("-i", 333, "-o", 97),
                    ("-i", 65536, "-o", 9)]
        for args in patterns:
            with self.subTest(args=args):
                self.assertEqual(one_call, self.run_ok(data, "-z", *args))
        self.assertInflates(data, one_call)

    def test_one_byte_calls_report_each_step(self):
        data = text_data(3000, 9)
        proc = compress(data, "-z", "-i", 1, "-v")
        self.assertEqual(proc.returncode, 0, proc.stderr.decode())
        codes = [int(line.split()[0]) for line in proc.stderr.decode().splitlines()]
        self.assertEqual(len(data), len(codes))
        self.assertEqual([3] * (len(data) - 1), codes[:-1])
        self.assertEqual(1, codes[-1])

    def test_declared_length_limits_the_input(self):
        data = text_data(10000, 10)
        stream = self.run_ok(data, declared=4000)
        self.assertInflates(data[:4000], stream)

    def test_filler_of_later_streams_varies_and_inflates(self):
        # -k K runs K empty streams on the same compressor first, so the filler differs.
        data = text_data(5000, 11)
        counts = set()
        for k in range(8):
            stream = self.run_ok(data, "-k", k)
            counts.add(realign(stream)[1])
            self.assertInflates(data, stream)
        self.assertGreater(len(counts), 1)

if __name__ == "__main__":
    unittest.main()
