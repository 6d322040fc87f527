"""LZW streams agree with the compress/uncompress programs (package ncompress).

compress -b N -c writes 0x1F 0x9D (0x80 | N) and then the code stream; our stream carries
the same code stream behind the 8-byte header (declared length, 0x11, 0x1F, 0x9D, 0x8D).
Swapping the headers turns one into the other. The library is driven by tests/tools/cstool
with chosen piece sizes for input and output.
"""
import os
import random
import struct
import subprocess
import unittest

from ncompress import compress_program
from torvak_test import tool

CSTOOL = tool("cstool")


def cstool(command, data, *args):
    proc = subprocess.run([CSTOOL, command, *map(str, args)], input=data, capture_output=True,
                          timeout=300)
    return proc


def unix_compress(data, bits=13):
    # -f: write the stream even when it is not smaller than the input.
    proc = subprocess.run([compress_program(), "-f", "-b", str(bits), "-c"], input=data,
                          capture_output=True, timeout=60, check=True)
    return proc.stdout


# Two independent decoders: "uncompress" on the path (on Debian a front end of gzip's
# decoder) and the compress program's own "-d".
DECODERS = (("uncompress", "-c"), ("compress", "-d", "-c"))


def unix_uncompress(stream, decoder=DECODERS[0]):
    proc = subprocess.run([compress_program(decoder[0]), *decoder[1:]], input=stream, capture_output=True, timeout=60)
    return proc


def ours_from_unix(stream, size):
    assert stream[:2] == b"\x1f\x9d"
    return struct.pack("<I", size) + bytes([0x11, 0x1F, 0x9D, stream[2]]) + stream[3:]


def unix_from_ours(stream):
    assert stream[4] == 0x11 and stream[5:7] == b"\x1f\x9d"
    return b"\x1f\x9d" + stream[7:8] + stream[8:]


def text(size, seed):
    rnd = random.Random(seed)
    words = ["".join(rnd.choice("etaoinshrdlu") for _ in range(rnd.randint(2, 8)))
             for _ in range(400)]
    out = bytearray()
    while len(out) < size:
        out += rnd.choice(words).encode() + rnd.choice([b" ", b" ", b"\n", b", "])
    return bytes(out[:size])


def noise(size, seed):
    return random.Random(seed).randbytes(size)


def system_file(size):
    for name in ("/bin/ls", "/usr/bin/python3", "/bin/sh"):
        if os.path.exists(name):
            with open(os.path.realpath(name), "rb") as f:
                data = f.read(size)
            if data:
                return data
    return noise(size, 99)


# name -> data; the mixed cases fill the 8192-code table and make the ratio drop, so that
# clear codes appear in both directions.
CASES = {
    "one_byte": b"a",
    "two_bytes": b"ab",
    "short_text": b"TOBEORNOTTOBEORTOBEORNOT#",
    "run": b"\x00" * 100000,
    "run_of_a": b"a" * 140000,
    "text": text(200000, 1),
    "noise": noise(120000, 2),
    "text_then_noise": text(150000, 3) + noise(100000, 4),
    "noise_then_text": noise(50000, 5) + text(150000, 6),
    "binary": system_file(300000),
}


class LzwOracleTest(unittest.TestCase):
    def test_unix_streams_decode_with_ours(self):
        # (compress -b 9 writes streams that neither decoder reads back, so 9 is left out.)
        for name, data in CASES.items():
            for bits in (10, 12, 13, 14):
                with self.subTest(case=name, bits=bits):
                    stream = ours_from_unix(unix_compress(data, bits), len(data))
                    proc = cstool("decompress", stream)
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    self.assertEqual(proc.stdout, data)

    def test_our_streams_decode_with_uncompress(self):
        for name, data in CASES.items():
            with self.subTest(case=name):
                proc = cstool("compress-lzw", data)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                stream = proc.stdout
                self.assertEqual(stream[:8], struct.pack("<I", len(data)) + b"\x11\x1f\x9d\x8d")
                for decoder in DECODERS:
                    back = unix_uncompress(unix_from_ours(stream), decoder)
                    self.assertEqual(back.returncode, 0, (decoder, back.stderr))
                    self.assertEqual(back.stdout, data, decoder)

    def test_same_code_stream_as_compress_while_no_clear_is_needed(self):
        # Until the table is full and a ratio check fails, both follow the same rules, so
        # the code streams are byte for byte the same.
        for name in ("one_byte", "two_bytes", "short_text"):
            data = CASES[name]
            with self.subTest(case=name):
                ours = cstool("compress-lzw", data).stdout
                self.assertEqual(unix_from_ours(ours), unix_compress(data))
        for data in (text(30000, 7), b"\x00" * 50000, b"abc" * 10000):
            ours = cstool("compress-lzw", data).stdout
            self.assertEqual(unix_from_ours(ours), unix_compress(data))

    def test_widths_above_fourteen_are_refused(self):
        data = text(3000, 8)
        for bits in (15, 16):
            with self.subTest(bits=bits):
                stream = ours_from_unix(unix_compress(data, bits), len(data))
                proc = cstool("decompress", stream)
                self.assertEqual(proc.returncode, 2)
                self.assertEqual(proc.stderr, b"cstool: rc = -51\n")

    def test_one_byte_pieces_give_the_same_bytes_and_codes(self):
        data = text(20000, 9) + noise(3000, 10) + b"\x01" * 5000
        whole = cstool("compress-lzw", data).stdout
        for args in (["--in-chunk", 1], ["--out-chunk", 1], ["--in-chunk", 1, "--out-chunk", 1]):
            with self.subTest(compress=args):
                proc = cstool("compress-lzw", data, "--codes", *args)
                self.assertEqual(proc.returncode, 0, proc.stderr)
                self.assertEqual(proc.stdout, whole)
                codes = [int(line.split()[0]) for line in proc.stderr.decode().splitlines()]
                self.assertEqual(codes[-1], 1)
                allowed = {3} if args == ["--in-chunk", 1] else \
                    {2} if args == ["--out-chunk", 1] else {2, 3}
                self.assertTrue(set(codes[:-1]) <= allowed, set(codes[:-1]))
        unix = ours_from_unix(unix_compress(data), len(data))
        for stream in (whole, unix):
            for args, allowed in ((["--in-chunk", 1], {3}), (["--out-chunk", 1], {2}),
                                  (["--init", "--in-chunk", 1], {3})):
                with self.subTest(decompress=args):
                    proc = cstool("decompress", stream, "--codes", *args)
                    self.assertEqual(proc.returncode, 0, proc.stderr)
                    self.assertEqual(proc.stdout, data)
                    codes = [int(line.split()[0]) for line in proc.stderr.decode().splitlines()]
                    self.assertEqual(codes[-1], 1)
                    self.assertTrue(set(codes[:-1]) <= allowed, set(codes[:-1]))

    def test_block_crc_streams_decode_and_carry_the_same_code_stream(self):
        data = CASES["text_then_noise"]
        plain = cstool("compress-lzw", data).stdout
        for args in ([], ["--in-chunk", 777, "--out-chunk", 500]):
            with self.subTest(args=args):
                framed = cstool("compress-lzw", data, "--block-crc", *args)
                self.assertEqual(framed.returncode, 0, framed.stderr)
                stream = framed.stdout
                self.assertEqual(stream[4], 0x19)
                # Strip segment heads and the trailer; what is left is the plain code stream.
                pos, body = 8, bytearray()
                while True:
                    word, crc = struct.unpack_from("<II", stream, pos)
                    pos += 8
                    if word & 0x80000000:
                        self.assertEqual(word & 0x7FFFFFFF, len(data))
                        break
                    body += stream[pos:pos + word]
                    pos += word
                self.assertEqual(pos, len(stream))
                self.assertEqual(bytes(body), plain[8:])
                self.assertEqual(unix_uncompress(b"\x1f\x9d\x8d" + body).stdout, data)
                back = cstool("decompress", stream, "--in-chunk", 333)
                self.assertEqual(back.returncode, 0, back.stderr)
                self.assertEqual(back.stdout, data)


if __name__ == "__main__":
    unittest.main()
