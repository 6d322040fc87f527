"""A context allocates when it first runs a kind of stream and never per call afterwards.

tests/tools/csalloc counts the heap allocations of the library (it replaces the global
operator new) for one stream of each kind on a fresh handle and for three further streams of
the same kind on that handle, all run in pieces of 1000 bytes in and 700 bytes out.
"""
import re
import subprocess
import unittest

from torvak_test import tool

KINDS = [f"{algorithm}-{direction}"
         for algorithm in ("lzw", "deflate", "lzw-blockcrc", "deflate-blockcrc")
         for direction in ("compress", "decompress")]


class ContextMemoryTest(unittest.TestCase):
    def test_no_allocation_after_the_first_stream(self):
        proc = subprocess.run([tool("csalloc")], capture_output=True, timeout=300)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        lines = proc.stdout.decode().splitlines()
        seen = {}
        for line in lines:
            m = re.fullmatch(r"(\S+) first-stream-bytes=(\d+) later-allocations=(\d+) "
                             r"context-bytes=(\d+)", line)
            self.assertIsNotNone(m, line)
            seen[m.group(1)] = tuple(map(int, m.groups()[1:]))
        self.assertEqual(sorted(seen), sorted(KINDS))
        for kind, (first, later, context) in seen.items():
            with self.subTest(kind=kind):
                self.assertEqual(later, 0)
                # The context reports at least the objects it holds.
                self.assertGreaterEqual(first, context)
                self.assertGreater(first, 20000)
                self.assertLess(first, 400000)


if __name__ == "__main__":
    unittest.main()
