"""Shared fixture of the create and append tests: runs torvak in a fresh directory and reads
the archives it writes with the independent reader (orx_reader)."""
import os
import random

import orx_reader
from torvak_test import TorvakTestCase

# A fixed modification time for the files the tests make (01 Jan 2021 00:00:00 UTC).
MTIME = 1609459200


def compressible(n, seed=1):
    """n bytes of text-like data that Deflate shrinks well."""
    words = [b"alpha ", b"beta ", b"gamma ", b"delta\n", b"epsilon ", b"zeta "]
    rng = random.Random(seed)
    out = bytearray()
    while len(out) < n:
        out += rng.choice(words)
    return bytes(out[:n])


def incompressible(n, seed=2):
    """n bytes that no Deflate stream can shrink (seeded, so failures reproduce)."""
    return random.Random(seed).randbytes(n)


class CreateTestCase(TorvakTestCase):
    def make(self, name, data=b"", mode=None):
        """Writes a file under the test directory with the fixed modification time."""
        path = self.write(name, data)
        if mode is not None:
            os.chmod(path, mode)
        os.utime(path, (MTIME, MTIME))
        return path

    def mkdir(self, name, mode=None):
        path = self.path(name)
        os.makedirs(path, exist_ok=True)
        if mode is not None:
            os.chmod(path, mode)
        return path

    def archive(self, name="a.orx"):
        return orx_reader.read_archive(self.path(name))

    def assert_created(self, result, name="a.orx"):
        """The run succeeded and left a readable archive; returns it."""
        self.assertEqual(result.code, 0, result.lines)
        return self.archive(name)

    def assert_no_archive(self, name="a.orx"):
        self.assertFalse(os.path.lexists(self.path(name)), f"{name} exists")

    def inaccessible(self, name, reason=None):
        line = f"TORVAK: file '{name}' is inaccessible"
        return line if reason is None else f"{line} ({reason})"
