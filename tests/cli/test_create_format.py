"""torvak -c writes exactly the archive format: archive header, entry headers, names, data
blocks cut at 65536-byte chunks, stored blocks for data that does not shrink, and the archive
checksum; every compressed payload is checked by Python's zlib (orx_reader)."""
import os
import struct
import unittest

from create_case import MTIME, CreateTestCase, compressible, incompressible
from orx_reader import CHUNK, MODE_DIR, MODE_REG, archive_checksum


class ArchiveLayoutTest(CreateTestCase):
    def test_archive_header_and_entry_header_fields(self):
        self.make("d/a.txt", b"hello\n", mode=0o640)
        self.mkdir("d", mode=0o750)
        os.utime(self.path("d"), (MTIME + 60, MTIME + 60))
        archive = self.assert_created(self.run_torvak("-c", "-f", "a.orx", "d"))

        with open(self.path("a.orx"), "rb") as f:
            self.assertEqual(f.read(8), b"MUB 2.01")
        self.assertEqual(archive.names, ["d", "d/a.txt"])
        d, a = archive.entries
        self.assertEqual((d.type, d.mode, d.date, d.blocks), ("DR", MODE_DIR | 0o750, MTIME + 60, []))
        self.assertEqual((a.type, a.mode, a.size, a.date), ("RG", MODE_REG | 0o640, 6, MTIME))
        for e in archive.entries:
            self.assertEqual((e.reserved, e.extra, e.size_zero_field, e.date_high), (0, b"", 0, 0))
        self.assertEqual(a.data, b"hello\n")
        self.assertEqual(a.tags, ["ED"])
        self.assertEqual(a.blocks[0].level, 2)

    def test_name_is_stored_in_utf8_with_its_nul(self):
        self.make("a/b.txt", b"x")
        self.run_torvak("-c", "-f", "a.orx", "a/b.txt")
        with open(self.path("a.orx"), "rb") as f:
            raw = f.read()
        name_length = struct.unpack_from("<H", raw, 8 + 32)[0]
        self.assertEqual(name_length, 8)
        self.assertEqual(raw[8 + 34:8 + 34 + 8], b"a/b.txt\x00")

    def test_utf8_name(self):
        self.make("grüße.txt", b"x")
        archive = self.assert_created(self.run_torvak("-c", "-f", "a.orx", "grüße.txt",
                                                      env={"LC_ALL": "C.UTF-8"}))
        self.assertEqual(archive.entries[0].raw_name, "grüße.txt".encode("utf-8"))

    def test_empty_file_has_no_blocks_and_no_checksum(self):
        self.make("d/empty")
        self.make("d/next", b"after")
        archive = self.assert_created(self.run_torvak("-c", "-f", "a.orx", "d"))
        empty, after = archive.entry("d/empty"), archive.entry("d/next")
        self.assertEqual((empty.type, empty.size, empty.blocks, empty.checksum), ("RG", 0, [], None))
        # The next entry header follows the empty entry's name directly.
        self.assertEqual(after.offset, empty.offset + 34 + len("d/empty") + 1)

    def test_same_tree_gives_the_same_bytes(self):
        self.make("t/x", compressible(150000))
        self.make("t/y", incompressible(70000))
        self.run_torvak("-c", "-f", "one.orx", "t")
        self.run_torvak("-c", "-f", "two.orx", "t")
        with open(self.path("one.orx"), "rb") as one, open(self.path("two.orx"), "rb") as two:
            self.assertEqual(one.read(), two.read())


class ChunkingTest(CreateTestCase):
    # (size, data maker, expected block tags, expected data bytes per block)
    CASES = [
        ("one byte", lambda: b"z", ["ED"], [1]),
        ("exactly one chunk, compressible", lambda: bytes(CHUNK), ["ED"], [CHUNK]),
        ("one chunk and a byte", lambda: compressible(CHUNK + 1), ["DA", "ED"], [CHUNK, 1]),
        ("exactly one chunk, random", lambda: incompressible(CHUNK), ["UE"], [CHUNK]),
        ("random chunk and a byte", lambda: incompressible(CHUNK + 1), ["UD", "ED"], [CHUNK, 1]),
        # The short random tail becomes a stream a little longer than its bytes but within
        # one block, so it is kept compressed.
        ("100000 random bytes", lambda: incompressible(100000), ["UD", "ED"], [CHUNK, 34464]),
        ("compressible then random", lambda: compressible(CHUNK) + incompressible(CHUNK),
         ["DA", "UE"], [CHUNK, CHUNK]),
        ("random then compressible", lambda: incompressible(CHUNK) + compressible(CHUNK),
         ["UD", "ED"], [CHUNK, CHUNK]),
        ("three chunks and a half", lambda: compressible(3 * CHUNK + CHUNK // 2),
         ["DA", "DA", "DA", "ED"], [CHUNK, CHUNK, CHUNK, CHUNK // 2]),
    ]

    def test_blocks_per_chunk(self):
        for what, maker, tags, lengths in self.CASES:
            with self.subTest(what):
                data = maker()
                self.make("f", data)
                archive = self.assert_created(self.run_torvak("-c", "-f", "a.orx", "f"))
                entry = archive.entry("f")
                self.assertEqual(entry.tags, tags)
                self.assertEqual([len(b.data) for b in entry.blocks], lengths)
                self.assertEqual(entry.data, data)
                self.assertEqual(entry.checksum, archive_checksum(data))
                for block in entry.blocks:
                    self.assertLessEqual(len(block.payload), CHUNK)
                    if not block.compressed:
                        self.assertEqual(len(block.payload), len(block.data))

    def test_stored_block_payload_is_the_chunk_itself(self):
        data = incompressible(CHUNK)
        self.make("r", data)
        self.run_torvak("-c", "-f", "a.orx", "r")
        with open(self.path("a.orx"), "rb") as f:
            raw = f.read()
        block = 8 + 34 + 2
        self.assertEqual(raw[block:block + 6], b"UE" + struct.pack("<I", CHUNK))
        self.assertEqual(raw[block + 6:block + 6 + CHUNK], data)
        self.assertEqual(raw[block + 6 + CHUNK:], struct.pack("<I", archive_checksum(data)))

    def test_checksum_of_abc(self):
        self.make("abc", b"abc")
        archive = self.assert_created(self.run_torvak("-c", "-f", "a.orx", "abc"))
        self.assertEqual(archive.entry("abc").checksum, 0xCA6598D0)


class RoundTripTest(CreateTestCase):
    """What -c writes, the program's own reader lists and extracts unchanged."""

    def test_create_then_list_and_extract(self):
        files = {
            "t/empty": b"",
            "t/small.txt": b"hello\n",
            "t/chunk": compressible(CHUNK),
            "t/sub/mixed": compressible(CHUNK) + incompressible(CHUNK + 7),
            "t/sub/random": incompressible(3 * CHUNK),
        }
        for name, data in files.items():
            self.make(name, data, mode=0o640)
        self.assert_created(self.run_torvak("-c", "-f", "a.orx", "t"))

        listing = self.run_torvak("-t", "-f", "a.orx")
        self.assertEqual(listing.code, 0, listing.lines)
        lines = [line for line in listing.lines if not line.startswith("TORVAK:")]
        self.assertEqual([line.split()[-1] for line in lines],
                         ["t", "t/chunk", "t/empty", "t/small.txt", "t/sub", "t/sub/mixed",
                          "t/sub/random"])
        small = next(line for line in lines if line.endswith(" t/small.txt"))
        self.assertTrue(small.startswith("-rw-" + "-" * 6 + " " * 11 + "6 "), small)

        os.makedirs(self.path("out"))
        extract = self.run_torvak("-x", "-f", "../a.orx", cwd=self.path("out"))
        self.assertEqual(extract.code, 0, extract.lines)
        for name, data in files.items():
            with open(self.path("out", name), "rb") as f:
                self.assertEqual(f.read(), data, name)


class DateRangeTest(CreateTestCase):
    FUTURE = 7258118400  # 01 Jan 2200 00:00:00 UTC, beyond 32 bits of seconds
    PAST = -315619200    # 01 Jan 1960 00:00:00 UTC

    def test_dates_beyond_2106_keep_their_value_and_dates_before_1970_become_1970(self):
        self.make("d/future", b"later")
        self.make("d/past", b"earlier")
        os.utime(self.path("d/future"), (self.FUTURE, self.FUTURE))
        os.utime(self.path("d/past"), (self.PAST, self.PAST))
        result = self.run_torvak("-c", "-f", "a.orx", "d/future", "d/past")
        self.assertEqual(result.lines, ["TORVAK: warning: file 'd/past' is dated before 1970; "
                                        "stored as 01 Jan 1970 00:00 UTC"])
        archive = self.assert_created(result)
        self.assertEqual([(e.name, e.date) for e in archive.entries],
                         [("d/future", self.FUTURE), ("d/past", 0)])

        listing = self.run_torvak("-t", "-f", "a.orx", env={"TZ": "UTC"})
        self.assertEqual(listing.code, 0, listing.lines)
        dated = [line.split()[-5:] for line in listing.lines if not line.startswith("TORVAK:")]
        self.assertEqual(dated, [["01", "Jan", "2200", "00:00", "d/future"],
                                 ["01", "Jan", "1970", "00:00", "d/past"]])

        os.makedirs(self.path("out"))
        extract = self.run_torvak("-x", "-f", "../a.orx", cwd=self.path("out"))
        self.assertEqual(extract.code, 0, extract.lines)
        self.assertEqual(os.stat(self.path("out", "d/future")).st_mtime, self.FUTURE)
        self.assertEqual(os.stat(self.path("out", "d/past")).st_mtime, 0)


if __name__ == "__main__":
    unittest.main()
