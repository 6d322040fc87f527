"""torvak -t -s: the free-space report after the listing. Sizes of the listed entries are added
per volume under the deepest existing directory of their extraction path (the -R directory or
the current directory joined with the entry name); files already on disk free their size; the
report shows the amount needed, or the amount missing with exit code 30. The free space is the
real one of the test directory, or a chosen figure through the platform's test override
(TORVAK_TEST_FREE_SPACE) of the seamed test build, which the real report code reads like any
other answer; the shipped program never reads that variable."""
import os
import unittest

from orx_writer import OrxArchive
from torvak_test import TORVAK, TorvakTestCase

MB = 1048576
OVERRIDE = "TORVAK_TEST_FREE_SPACE"

NOT_REQUIRED = [
    "",
    "The extraction does not require free disk space (maybe",
    "the extraction will only overwrite existing files of",
    "greater or equal size or the uncompressed size of each",
    "file in the archive is zero).",
]
REQUIRED = "The extraction requires approximately..."
MISSING = "There is free space missing... "


def volume(kb, directory):
    return "\t%15d KB in %s" % (kb, directory)


class SpaceTest(TorvakTestCase):
    def setUp(self):
        super().setUp()
        # getcwd reports the resolved path of the test directory.
        self.cwd = os.path.realpath(self.dir)

    def archive(self, name, files, dirs=()):
        """An archive made by the independent writer: directories, then (name, size) files of
        zero bytes (compressible, so the archive stays small)."""
        a = OrxArchive()
        for d in dirs:
            a.add_dir(d)
        for fname, size in files:
            a.add_file(fname, b"\0" * size)
        a.save(self.path(name))

    def space(self, *args, free=None, archives="a.orx"):
        env = {} if free is None else {OVERRIDE: free}
        result = self.run_torvak("-t", "-s", "-f", archives, *args, env=env)
        return result

    def report(self, result, listed):
        """The lines after the processing line and the listing lines."""
        lines = result.lines
        self.assertTrue(lines[0].startswith("TORVAK: processing archive "), lines)
        return lines[1 + listed:]

    def test_the_shipped_program_ignores_the_free_space_seam(self):
        self.archive("a.orx", [("new/a.bin", 3 * MB)], dirs=["new"])
        faked = self.space(free="0")
        self.assertEqual(faked.code, 30, faked.lines)
        real = self.run_torvak("-t", "-s", "-f", "a.orx", env={OVERRIDE: "0"}, program=TORVAK)
        self.assertEqual(real.code, 0, real.lines)

    def test_enough_real_space_for_new_files(self):
        self.archive("a.orx", [("new/a.bin", 3 * MB)], dirs=["new"])
        result = self.space()
        self.assertEqual(result.code, 0, result.lines)
        # The directory entry adds nothing; new/ does not exist, so the current directory is
        # the target, shown as the working directory.
        self.assertEqual(self.report(result, 2), ["", REQUIRED, volume(3072, self.cwd)])

    def test_too_little_space_through_the_override(self):
        self.archive("a.orx", [("new/a.bin", 3 * MB)])
        result = self.space(free=str(MB))
        self.assertEqual(result.code, 30)
        self.assertEqual(self.report(result, 1), ["", MISSING, volume(2048, self.cwd)])

    def test_free_space_used_up_exactly_is_missing_space(self):
        self.archive("a.orx", [("a.bin", MB)])
        for free, code, expected in [
            (MB + 1, 0, ["", REQUIRED, volume(1024, self.cwd)]),
            (MB, 30, ["", MISSING, volume(0, self.cwd)]),
        ]:
            with self.subTest(free=free):
                result = self.space(free=str(free))
                self.assertEqual(result.code, code)
                self.assertEqual(self.report(result, 1), expected)

    def test_existing_files_free_their_size(self):
        self.archive("a.orx", [("big.bin", 3 * MB), ("small.bin", 1000)])
        for what, on_disk, code, expected in [
            ("all exist, at least as large", {"big.bin": 3 * MB, "small.bin": 5000}, 0,
             NOT_REQUIRED),
            ("one smaller file exists", {"big.bin": MB}, 0,
             ["", REQUIRED, volume(2049, self.cwd)]),  # 2 MB + 1000 bytes, rounded
        ]:
            with self.subTest(what):
                for name in ("big.bin", "small.bin"):
                    if os.path.exists(self.path(name)):
                        os.remove(self.path(name))
                for name, size in on_disk.items():
                    self.write(name, b"x" * size)
                result = self.space(free=str(1 << 30))
                self.assertEqual(result.code, code)
                self.assertEqual(self.report(result, 2), expected)

    def test_empty_archive_and_empty_files_need_nothing(self):
        self.archive("a.orx", [("empty.bin", 0)], dirs=["d"])
        result = self.space()
        self.assertEqual(result.code, 0)
        self.assertEqual(self.report(result, 2), NOT_REQUIRED)

    def test_extract_directory(self):
        os.makedirs(self.path("out/deep"))
        self.archive("a.orx", [("deep/x.bin", 2 * MB), ("new/y.bin", MB)])
        cases = [
            # -R value, directory shown. x.bin goes to out/deep, y.bin to out (new/ does not
            # exist): out/deep contains the text "out" and reports the same free space, so both
            # count in the first record.
            ("out", "out/deep"),
            (self.path("out"), self.path("out/deep")),
            ("out\\", "out/deep"),  # backslashes of the base become '/'
            # No prefix of the path exists: counted against the current directory.
            ("missing/deeper", self.cwd),
        ]
        for base, shown in cases:
            with self.subTest(base=base):
                result = self.space("-R", base, free=str(1 << 30))
                self.assertEqual(result.code, 0, result.lines)
                self.assertEqual(self.report(result, 2), ["", REQUIRED, volume(3072, shown)])

    def test_volumes_told_apart_by_free_space(self):
        os.makedirs(self.path("d/sub"))
        os.makedirs(self.path("e"))
        self.archive("a.orx", [("d/x.bin", MB), ("d/sub/y.bin", 2 * MB), ("e/z.bin", 4 * MB)])
        sub = self.path("d/sub")
        cases = [
            # free-space rules, exit code, report
            ("%d" % (1 << 30), 0,
             # ./d and ./d/sub are related by their text and report the same free space: one
             # record; ./e is not related to ./d by its text: a record of its own.
             ["", REQUIRED, volume(3072, "./d") + volume(4096, "./e")]),
            ("%s=%d;%d" % (sub, 500 * MB, 1 << 30), 0,
             ["", REQUIRED, volume(1024, "./d") + volume(2048, "./d/sub") + volume(4096, "./e")]),
            # Only the short volume is shown, with the amount missing.
            ("%s=%d;%d" % (self.path("e"), MB, 1 << 30), 30,
             ["", MISSING, volume(3072, "./e")]),
        ]
        for rules, code, expected in cases:
            with self.subTest(rules=rules):
                result = self.space(free=rules)
                self.assertEqual(result.code, code, result.lines)
                self.assertEqual(self.report(result, 3), expected)

    def test_sizes_add_up_over_all_archives(self):
        self.archive("a.orx", [("a.bin", MB)])
        self.archive("b.orx", [("b.bin", 2 * MB)])
        result = self.space(free=str(1 << 30), archives="a.orx b.orx")
        self.assertEqual(result.code, 0)
        lines = result.lines
        self.assertEqual(lines[0], "TORVAK: processing archive a.orx (version 2.01)")
        self.assertEqual(lines[2], "TORVAK: processing archive b.orx (version 2.01)")
        self.assertEqual(lines[4:], ["", REQUIRED, volume(3072, self.cwd)])

    def test_only_selected_entries_count(self):
        self.archive("a.orx", [("a.bin", MB), ("b.bin", 2 * MB)])
        result = self.space("b.bin", free=str(1 << 30))
        self.assertEqual(result.code, 0)
        self.assertEqual(self.report(result, 1), ["", REQUIRED, volume(2048, self.cwd)])

    def test_free_space_that_cannot_be_read(self):
        os.makedirs(self.path("d/sub"))
        self.archive("one.orx", [("d/x.bin", MB)])
        self.archive("two.orx", [("d/x.bin", MB), ("d/sub/y.bin", MB)])
        cases = [
            # archive, free-space rules, exit code, last lines
            # The platform cannot tell (-1): the report counts that as missing space...
            ("one.orx", "unsupported", 30, ["", MISSING, volume(1024, "./d")]),
            # ...and the volume comparison of the second entry fails on it.
            ("two.orx", "unsupported", 30,
             ["TORVAK: error determining disk space for ./d"]),
            ("two.orx", "%s=unsupported;%d" % (self.path("d/sub"), 1 << 30), 30,
             ["TORVAK: error determining disk space for ./d/sub"]),
            # A failing query ends the command with error 38 and the system's text.
            ("two.orx", "fail", 38,
             ["TORVAK: error in CUtils::GetDiskFreeSpace() for ./d (error 38). "
              "Input/output error"]),
        ]
        for archive, rules, code, last in cases:
            with self.subTest(archive=archive, rules=rules):
                result = self.space(free=rules, archives=archive)
                self.assertEqual(result.code, code, result.lines)
                self.assertEqual(result.lines[-len(last):], last)


if __name__ == "__main__":
    unittest.main()
