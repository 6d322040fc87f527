"""End-to-end: torvak -t, -x and -d on archives of the predecessor format. The reading
commands find no current archive header and hand the whole command line to the legacy
reader, whose lines, messages and result code become torvak's output and exit status."""
import os
import stat
import unittest

from legacy_writer import Entry, write_archive
from torvak_test import TorvakTestCase


def entries():
    return [
        Entry("a.txt", b"first file\n" * 30, mode=0o640, date=1000000000),
        Entry("dir", kind="D", mode=0o750, date=1000000000),
        Entry("dir/with blanks.txt", b"second\n" * 50, mode=0o600, date=1100000000),
        Entry("dir/lzw.dat", bytes(range(256)) * 20, mode=0o755, codec="lzw", date=1200000000),
    ]


class LegacyHandOverTest(TorvakTestCase):
    def setUp(self):
        super().setUp()
        self.entries = entries()
        write_archive(self.path("old.mub"), self.entries)

    def torvak(self, *args):
        return self.run_torvak(*args, env={"TZ": "UTC"})

    def listing(self):
        return sorted(os.listdir(self.dir))

    def test_list(self):
        r = self.torvak("-tvf", "old.mub")
        self.assertEqual(r.code, 0)
        self.assertEqual(r.lines, [
            "-rw-------        330  Sep 09 01:46   a.txt",
            "drwx------          0  Sep 09 01:46   dir",
            "-rw-------        350  Nov 09 11:33   dir/with blanks.txt",
            "-rwx------       5120  Jan 10 21:20   dir/lzw.dat",
        ])
        r = self.torvak("-tf", "old.mub")
        self.assertEqual((r.code, r.lines), (0, []))

    def test_extract(self):
        r = self.torvak("-xvf", "old.mub")
        self.assertEqual(r.code, 0, r.lines)
        # The legacy reader's lines only: no summary of extracted files follows.
        self.assertEqual(r.lines, ["processing archive old.mub...", "x a.txt", "x dir",
                                   "x dir/with blanks.txt", "x dir/lzw.dat"])
        for entry in self.entries:
            path = self.path(entry.name)
            st = os.stat(path)
            self.assertEqual(stat.S_IMODE(st.st_mode), entry.mode, entry.name)
            if entry.kind == "F":
                with open(path, "rb") as f:
                    self.assertEqual(f.read(), entry.data)
                self.assertEqual(int(st.st_mtime), entry.date)

    def test_extract_into_directory_with_names(self):
        r = self.torvak("-x", "-f", "old.mub", "-R", "out", "dir")
        self.assertEqual(r.code, 0, r.lines)
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["dir"])
        self.assertEqual(sorted(os.listdir(self.path("out/dir"))), ["lzw.dat", "with blanks.txt"])

    def test_verify(self):
        r = self.torvak("-dvf", "old.mub")
        self.assertEqual(r.code, 0, r.lines)
        self.assertEqual(r.lines, ["d a.txt", "d dir", "d dir/with blanks.txt", "d dir/lzw.dat"])
        self.assertEqual(self.listing(), ["old.mub"])

    def test_failures_become_the_exit_code(self):
        write_archive(self.path("sum.mub"), [Entry("s.txt", b"data\n" * 20, checksum=99)])
        with open(self.path("old.mub"), "rb") as f:
            whole = f.read()
        with open(self.path("cut.mub"), "wb") as f:
            f.write(whole[:-20])
        with open(self.path("bad.mub"), "wb") as f:
            f.write(b"#\nF a.txt 644 10 0 1000000000 0\n#\n")
        cases = [
            (("-df", "sum.mub"), 14, ["checksum error s.txt"]),
            (("-xf", "sum.mub"), 14, ["checksum error s.txt"]),
            (("-tf", "bad.mub"), 12, ["format error in header"]),
            (("-xf", "bad.mub"), 12, ["format error in header"]),
            (("-df", "cut.mub"), 37, ["Archive seems to be corrupt (more bytes requested for "
                                      "decompress than are left in the archive); archive is "
                                      "cut.mub"]),
        ]
        for args, code, lines in cases:
            with self.subTest(args=args):
                r = self.torvak(*args)
                self.assertEqual((r.code, r.lines), (code, lines))
        self.assertNotIn("s.txt", self.listing())

    def test_old_options_print_their_message(self):
        r = self.torvak("-t", "-flat", "-f", "old.mub")
        self.assertEqual(r.code, 0)
        self.assertEqual(r.lines, [
            "TORVAK: the option -flat has no effect when working with old archives."])

    def test_names_that_clean_to_nothing_are_reported_not_skipped(self):
        # As with the current format: each such entry gets a line, the others are extracted,
        # and the run ends with the not-all-extracted error (40) instead of success.
        write_archive(self.path("dots.mub"), [
            Entry("keep.txt", b"kept\n" * 4),
            Entry("sub/..", b"gone" * 4),
            Entry("..", kind="D", mode=0o700),
            Entry("after.txt", b"after\n"),
        ])
        os.mkdir(self.path("out"))
        r = self.torvak("-xf", "dots.mub", "-R", "out")
        self.assertEqual((r.code, r.lines), (40, [
            "TORVAK: sub/.. not extracted: no path is left after path validation",
            "TORVAK: .. not extracted: no path is left after path validation",
            "TORVAK: not all files could be extracted"]))
        self.assertEqual(sorted(os.listdir(self.path("out"))), ["after.txt", "keep.txt"])
        with open(self.path("out/after.txt"), "rb") as f:
            self.assertEqual(f.read(), b"after\n")
        # Testing has no path to place: the same archive passes.
        r = self.torvak("-df", "dots.mub")
        self.assertEqual((r.code, r.lines), (0, []))


if __name__ == "__main__":
    unittest.main()
