"""Manifest texts written by the library, checked byte for byte against texts built here with
Python's hashlib and zlib (independent digest implementations)."""
import os
import subprocess
import unittest

from signing import HASHES
from torvak_test import TorvakTestCase, TORVAK, tool

LIBRARY = os.path.join(os.path.dirname(TORVAK), "libqimcrypto.so")

DIGESTS = HASHES

FILES = [
    ("empty", b""),
    ("abc", b"abc"),
    ("one-chunk.bin", bytes(range(256)) * 256),           # exactly 65,536 bytes
    ("sub/three-chunks.bin", os.urandom(3 * 65536 + 17)),  # chunk boundaries inside
    ("sub/back\\slash.txt", b"name with a backslash\n"),
    ("gr\u00fc\u00df.txt", b"non-ASCII name"),
]


def expected_text(hash_name, signature, files):
    text = ("QIM-MANIFEST\nVersion: 1.0\nHash: %s\nSignature: %s\n"
            "Body: Digest | Name-Length | Name\n\n" % (hash_name, signature)).encode()
    for name, data in files:
        encoded = name.replace("\\", "/").encode("utf-8")
        text += ("%s %04x " % (DIGESTS[hash_name](data), len(encoded))).encode() + encoded + b"\n"
    return text


class ManifestDigestTest(TorvakTestCase):
    def build(self, hash_arg, sig_hash="-", fmt="-"):
        for name, data in FILES:
            self.write(name, data)
        out = self.path("out.smf")
        proc = subprocess.run([tool("manifest_tool"), "build", LIBRARY, hash_arg, sig_hash, fmt,
                               out] + [name for name, _ in FILES],
                              cwd=self.dir, capture_output=True, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        self.assertIn(b"result=0\n", proc.stdout)
        with open(out, "rb") as f:
            return f.read()

    def test_every_algorithm_against_hashlib_and_zlib(self):
        for hash_name in DIGESTS:
            with self.subTest(hash_name):
                signature = "PKCS7-TSTAMP" if hash_name == "SHA256" else "PKCS7-TSTAMP,SHA256"
                self.assertEqual(self.build(hash_name), expected_text(hash_name, signature, FILES))

    def test_requested_names_are_written_canonically(self):
        for given, canonical in [("sha-256", "SHA256"), ("Sha512", "SHA512"), ("md-5", "MD5"),
                                 ("crc-32", "CRC32"), ("SHA-1", "SHA1")]:
            with self.subTest(given):
                text = self.build(given, "sha-384", "PKCS7")
                self.assertEqual(text, expected_text(canonical, "PKCS7,SHA384", FILES))

    def test_empty_file_sha256_line(self):
        text = self.build("-")
        self.assertIn(b"\ne3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"
                      b" 0005 empty\n", text)


if __name__ == "__main__":
    unittest.main()
