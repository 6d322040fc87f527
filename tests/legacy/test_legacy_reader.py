"""End-to-end tests of the legacy (predecessor-format) reader, run through the legacy_tool
test program exactly as the reading commands hand an archive over: the reader parses the
whole command line, prints its own lines, and its message and code are the result.

Archives are built by tests/support/legacy_writer.py (Deflate streams by our compressor,
LZW streams by `compress`, checksums by zlib, scrambling from its definition)."""
import os
import stat
import subprocess
import unittest

from legacy_writer import Entry, archive_checksum, build_archive, write_archive
from torvak_test import TorvakTestCase, tool

NO_EFFECT = "TORVAK: the option {} has no effect when working with old archives."
CORRUPT = ("Archive seems to be corrupt (more bytes requested for decompress than are left in "
           "the archive); archive is {}")


class LegacyResult:
    def __init__(self, proc):
        self.code = proc.returncode
        self.stdout = proc.stdout.decode("utf-8", "replace")
        self.lines = self.stdout.splitlines()
        fields = proc.stderr.decode().split()
        # "success S code C extracted N" (sanitizer reports would come before it)
        self.success = fields[-5] == "1"
        self.extracted = int(fields[-1])
        assert int(fields[-3]) == proc.returncode


def sample_entries():
    return [
        Entry("a.txt", b"hello legacy world\n" * 20, mode=0o644, date=1000000000),
        Entry("dir", kind="D", mode=0o750, date=1000000100),
        Entry("dir/my file.txt", b"name with blanks\n" * 30, mode=0o600, date=1100000000),
        Entry("dir/lzw.bin", bytes(range(256)) * 40, mode=0o755, codec="lzw",
              date=1200000000),
        Entry("empty", b"", mode=0o444, date=1300000000),
    ]


class LegacyTestCase(TorvakTestCase):
    def legacy(self, *args, listing=False, env=None):
        full_env = {**os.environ, "TZ": "UTC", **(env or {})}
        argv = [tool("legacy_tool"), "run"] + (["--list"] if listing else []) + list(args)
        proc = subprocess.run(argv, cwd=self.dir, capture_output=True, timeout=120,
                              env=full_env)
        return LegacyResult(proc)

    def archive(self, entries=None, name="old.mub", **kwargs):
        return write_archive(self.path(name), sample_entries() if entries is None else entries,
                             **kwargs)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def assertExtracted(self, entry, root=""):
        path = self.path(root, entry.name)
        st = os.lstat(path)
        if entry.kind == "D":
            self.assertTrue(stat.S_ISDIR(st.st_mode), path)
        else:
            self.assertTrue(stat.S_ISREG(st.st_mode), path)
            self.assertEqual(self.read(os.path.join(root, entry.name)), entry.data)
            self.assertEqual(int(st.st_mtime), entry.date, path)
        self.assertEqual(stat.S_IMODE(st.st_mode), entry.mode & 0o777, path)


class ListingTest(LegacyTestCase):
    def test_verbose_listing_lines(self):
        self.archive()
        r = self.legacy("-tvf", "old.mub", listing=True)
        self.assertEqual(r.code, 0)
        self.assertTrue(r.success)
        self.assertEqual(r.lines, [
            "-rw-------        380  Sep 09 01:46   a.txt",
            "drwx------          0  Sep 09 01:48   dir",
            "-rw-------        510  Nov 09 11:33   dir/my file.txt",
            "-rwx------      10240  Jan 10 21:20   dir/lzw.bin",
            "-r--------          0  Mar 13 07:06   empty",
        ])

    def test_listing_without_v_prints_nothing(self):
        self.archive()
        r = self.legacy("-tf", "old.mub", listing=True)
        self.assertEqual((r.code, r.lines), (0, []))

    def test_listing_selects_by_name(self):
        self.archive()
        r = self.legacy("-tvf", "old.mub", "dir", listing=True)
        self.assertEqual([line.split("   ")[-1] for line in r.lines],
                         ["dir", "dir/my file.txt", "dir/lzw.bin"])
        r = self.legacy("-tvf", "old.mub", "di", listing=True)  # not a whole component
        self.assertEqual(r.lines, [])

    def test_checksum_may_be_missing_and_names_normalised(self):
        self.archive([Entry(".\\sub\\\\x.txt", b"abc" * 50, checksum="omit")])
        r = self.legacy("-tvf", "old.mub", listing=True)
        self.assertEqual(r.lines, ["-rw-------        150  Sep 09 01:46   sub/x.txt"])
        self.assertEqual(self.legacy("-xf", "old.mub").code, 0)
        self.assertEqual(self.read("sub/x.txt"), b"abc" * 50)


class ExtractTest(LegacyTestCase):
    def test_extract_everything(self):
        entries = sample_entries()
        self.archive(entries)
        r = self.legacy("-xvf", "old.mub")
        self.assertEqual(r.code, 0, r.stdout)
        self.assertEqual(r.lines, ["processing archive old.mub...", "x a.txt", "x dir",
                                   "x dir/my file.txt", "x dir/lzw.bin", "x empty"])
        self.assertEqual(r.extracted, 4)
        for entry in entries:
            self.assertExtracted(entry)
        # No temporary files are left next to the targets.
        self.assertEqual(sorted(os.listdir(self.path("dir"))), ["lzw.bin", "my file.txt"])

    def test_extract_into_R_directory(self):
        entries = sample_entries()
        self.archive(entries)
        r = self.legacy("-x", "-f", "old.mub", "-R", "out/deeper")
        self.assertEqual(r.code, 0, r.stdout)
        for entry in entries:
            self.assertExtracted(entry, "out/deeper")
        self.assertFalse(os.path.exists(self.path("a.txt")))

    def test_extract_selected_names_with_R(self):
        self.archive()
        r = self.legacy("-x", "-f", "old.mub", "-R", "out", "dir/my file.txt", "a.txt")
        self.assertEqual(r.code, 0, r.stdout)
        self.assertEqual(r.extracted, 2)
        self.assertTrue(os.path.isfile(self.path("out/a.txt")))
        self.assertTrue(os.path.isfile(self.path("out/dir/my file.txt")))
        self.assertFalse(os.path.exists(self.path("out/dir/lzw.bin")))

    def test_include_file_selects(self):
        self.archive()
        self.write("names.lst", "# names to take\ndir/lzw.bin   trailing words\n")
        r = self.legacy("-xf", "old.mub", "-A", "names.lst")
        self.assertEqual((r.code, r.extracted), (0, 1))
        self.assertTrue(os.path.isfile(self.path("dir/lzw.bin")))
        self.assertFalse(os.path.exists(self.path("a.txt")))

    def test_include_file_without_a_word(self):
        self.archive()
        self.write("names.lst", "a.txt\n\n")
        r = self.legacy("-xf", "old.mub", "-A", "names.lst")
        self.assertEqual(r.code, 9)
        self.assertEqual(r.lines, ["format error in include-file (A-option)"])

    def test_existing_files_are_replaced(self):
        self.archive([Entry("ro.txt", b"new content\n" * 10, mode=0o644)])
        self.write("ro.txt", b"old")
        os.chmod(self.path("ro.txt"), 0o444)
        r = self.legacy("-xf", "old.mub")
        self.assertEqual(r.code, 0, r.stdout)
        self.assertEqual(self.read("ro.txt"), b"new content\n" * 10)

    def test_setuid_bits_are_not_restored(self):
        self.archive([Entry("tool", b"#!/bin/sh\n" * 10, mode=0o4755)])
        self.assertEqual(self.legacy("-xf", "old.mub").code, 0)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("tool")).st_mode), 0o755)

    def test_scrambled_archive_needs_K(self):
        entries = [Entry("big.txt", b"".join(b"line %d of a scrambled file\n" % i
                                             for i in range(20000)))]
        self.archive(entries, scrambled=True)
        r = self.legacy("-xf", "old.mub", "-K", "secret")
        self.assertEqual(r.code, 0, r.stdout)
        self.assertExtracted(entries[0])
        os.remove(self.path("big.txt"))
        r = self.legacy("-xf", "old.mub")
        self.assertIn(r.code, (13, 14))
        self.assertFalse(os.path.exists(self.path("big.txt")))

    def test_several_archives_from_a_pattern(self):
        write_archive(self.path("a1.mub"), [Entry("one.txt", b"1" * 100)])
        write_archive(self.path("a2.mub"), [Entry("two.txt", b"2" * 100),
                                            Entry("three.txt", b"3" * 100)])
        self.write("b.mub", b"not taken")
        os.mkdir(self.path("a3.mub"))  # a directory is not an archive
        r = self.legacy("-xvf", "a*.mub")
        self.assertEqual(r.code, 0, r.stdout)
        self.assertEqual(r.lines, ["processing archive a1.mub...", "x one.txt",
                                   "processing archive a2.mub...", "x two.txt", "x three.txt"])
        self.assertEqual(r.extracted, 3)

    def test_several_archives_stop_at_the_first_failure(self):
        write_archive(self.path("a1.mub"), [Entry("one.txt", b"1" * 100, checksum=1)])
        write_archive(self.path("a2.mub"), [Entry("two.txt", b"2" * 100)])
        r = self.legacy("-xf", "a1.mub, a2.mub")
        self.assertEqual(r.code, 14)
        self.assertEqual(r.lines, ["checksum error one.txt"])
        self.assertFalse(os.path.exists(self.path("two.txt")))

    def test_missing_archive(self):
        r = self.legacy("-xf", "nothing.mub")
        self.assertEqual(r.code, 4)
        self.assertEqual(r.lines[0], "can't open for reading: nothing.mub")
        self.assertEqual(r.lines[1], "No such file or directory")
        self.assertEqual(self.legacy("-tf", "nothing.mub", listing=True).code, 4)


class TestCommandTest(LegacyTestCase):
    def test_test_writes_nothing(self):
        self.archive()
        r = self.legacy("-dvf", "old.mub")
        self.assertEqual(r.code, 0, r.stdout)
        self.assertEqual(r.lines, ["d a.txt", "d dir", "d dir/my file.txt", "d dir/lzw.bin",
                                   "d empty"])
        self.assertEqual(r.extracted, 4)
        self.assertEqual(sorted(os.listdir(self.dir)), ["old.mub"])


class ChecksumTest(LegacyTestCase):
    def test_mismatch_fails_both_modes(self):
        self.archive([Entry("a.txt", b"payload\n" * 40, checksum=12345)])
        r = self.legacy("-df", "old.mub")
        self.assertEqual((r.code, r.lines), (14, ["checksum error a.txt"]))
        r = self.legacy("-xf", "old.mub")
        self.assertEqual((r.code, r.lines), (14, ["checksum error a.txt"]))
        self.assertEqual(sorted(os.listdir(self.dir)), ["old.mub"])  # nothing left behind

    def test_text_mode_checksum_is_accepted_when_extracting(self):
        data = b"first line\r\nsecond line\r\n" * 30
        text_checksum = archive_checksum(data.replace(b"\r\n", b"\n"))
        self.archive([Entry("dos.txt", data, checksum=text_checksum)])
        r = self.legacy("-xf", "old.mub")
        self.assertEqual(r.code, 0, r.stdout)
        self.assertEqual(self.read("dos.txt"), data)  # written as stored
        # Testing has no file to read back: the mismatch stands.
        self.assertEqual(self.legacy("-df", "old.mub").code, 14)

    def test_zero_checksum_is_not_compared(self):
        self.archive([Entry("a.txt", b"anything\n" * 10, checksum=0)])
        self.assertEqual(self.legacy("-df", "old.mub").code, 0)


class FormatErrorTest(LegacyTestCase):
    def assertFormatError(self, data, command="-xf"):
        with open(self.path("bad.mub"), "wb") as f:
            f.write(data)
        r = self.legacy(command, "bad.mub", listing=command.startswith("-t"))
        self.assertEqual((r.code, r.lines), (12, ["format error in header"]))
        self.assertEqual(sorted(os.listdir(self.dir)), ["bad.mub"])

    def test_data_announced_but_none_stored(self):
        self.assertFormatError(b"#\nF a.txt 644 10 0 1000000000 0\n#\n")
        self.assertFormatError(b"#\nF a.txt 644 10 0 1000000000 0\n#\n", "-tvf")

    def test_bad_lines(self):
        for line in [b"F name 644\n", b"garbage\n", b"\n", b"F a 644 99999999999 30 1 5\n",
                     b"F my file.txt 644 10 30 1000000000\n"]:
            with self.subTest(line=line):
                self.assertFormatError(b"# header\n" + line + b"# end\n")

    def test_overlong_line(self):
        name = "n" * 4100
        self.assertFormatError(build_archive([Entry(name, b"x" * 10)]))

    def test_header_without_end(self):
        self.assertFormatError(b"# comment\nF a.txt 644 10 30 1000000000 5\n")

    def test_empty_file(self):
        self.assertFormatError(b"")

    def test_only_comments_is_an_empty_archive(self):
        self.write("empty.mub", "# nothing\n# here\n")
        r = self.legacy("-tvf", "empty.mub", listing=True)
        self.assertEqual((r.code, r.lines), (0, []))


class CorruptArchiveTest(LegacyTestCase):
    def test_archive_ends_inside_the_data(self):
        data = self.archive([Entry("a.txt", os.urandom(3000) + b"x" * 3000)])
        with open(self.path("old.mub"), "wb") as f:
            f.write(data[:-10])
        for command in ("-xf", "-df"):
            r = self.legacy(command, "old.mub")
            self.assertEqual(r.code, 37)
            self.assertEqual(r.lines, [CORRUPT.format("old.mub")])
        self.assertFalse(os.path.exists(self.path("a.txt")))

    def test_compressed_size_beyond_the_file(self):
        self.archive([Entry("a.txt", b"abc" * 100, csize=999999999)])
        self.assertEqual(self.legacy("-df", "old.mub").code, 37)

    def test_size_that_the_stream_does_not_give(self):
        self.archive([Entry("a.txt", b"abc" * 100, size=4294967295)])
        r = self.legacy("-df", "old.mub")
        self.assertEqual((r.code, r.lines), (13, ["can't decompress a.txt"]))

    def test_garbage_stream(self):
        stream = b"\x10\x00\x00\x00\x12\x1f\x9d\x02" + bytes(range(200, 256)) * 4
        self.archive([Entry("a.txt", b"y" * 16, stream=stream)])
        self.assertEqual(self.legacy("-df", "old.mub").code, 13)


class SafetyTest(LegacyTestCase):
    def test_names_cannot_leave_the_directory(self):
        os.mkdir(self.path("work"))
        write_archive(self.path("work/old.mub"), [
            Entry("../escape.txt", b"e" * 10),
            Entry("/tmp/absolute-legacy-test.txt", b"a" * 10),
            Entry("C:\\win\\..\\..\\drive.txt", b"d" * 10),
            Entry("sub/../../../up.txt", b"u" * 10),
        ])
        r = subprocess.run([tool("legacy_tool"), "run", "-xf", "old.mub"],
                           cwd=self.path("work"), capture_output=True, timeout=60)
        self.assertEqual(r.returncode, 0, r.stdout)
        self.assertEqual(sorted(os.listdir(self.dir)), ["work"])
        self.assertEqual(sorted(os.listdir(self.path("work"))),
                         ["drive.txt", "escape.txt", "old.mub", "tmp", "up.txt"])
        self.assertTrue(os.path.isfile(self.path("work/tmp/absolute-legacy-test.txt")))

    def test_symbolic_link_directory_is_not_followed(self):
        os.mkdir(self.path("outside"))
        os.mkdir(self.path("out"))
        os.symlink(self.path("outside"), self.path("out/link"))
        self.archive([Entry("link/x.txt", b"x" * 10)])
        r = self.legacy("-xf", "old.mub", "-R", "out")
        self.assertEqual(r.code, 1)
        self.assertEqual(r.lines, ["can't create directory out/link",
                                   "the path leads through a symbolic link"])
        self.assertEqual(os.listdir(self.path("outside")), [])

    def test_symbolic_link_directory_entry_is_refused(self):
        os.mkdir(self.path("outside"))
        os.chmod(self.path("outside"), 0o755)
        os.symlink(self.path("outside"), self.path("link"))
        self.archive([Entry("link", kind="D", mode=0o777)])
        r = self.legacy("-xf", "old.mub")
        self.assertEqual(r.code, 1)
        self.assertEqual(stat.S_IMODE(os.stat(self.path("outside")).st_mode), 0o755)

    def test_symbolic_link_at_a_file_target_is_replaced(self):
        self.write("outside.txt", b"keep me")
        os.symlink(self.path("outside.txt"), self.path("f.txt"))
        self.archive([Entry("f.txt", b"extracted\n" * 5)])
        r = self.legacy("-xf", "old.mub")
        self.assertEqual(r.code, 0, r.lines)
        self.assertFalse(os.path.islink(self.path("f.txt")))
        self.assertEqual(self.read("f.txt"), b"extracted\n" * 5)
        self.assertEqual(self.read("outside.txt"), b"keep me")

    def test_file_where_a_directory_is_needed(self):
        self.write("dir", b"a file")
        self.archive([Entry("dir/x.txt", b"x" * 10)])
        r = self.legacy("-xf", "old.mub")
        self.assertEqual(r.code, 1)
        self.assertEqual(r.lines, ["can't create directory " + self.path("dir"), "Not a directory"])


class OptionTest(LegacyTestCase):
    def test_no_effect_messages(self):
        self.archive()
        r = self.legacy("-flat", "-tz", "-f", "old.mub", listing=True)
        self.assertEqual(r.code, 0)
        self.assertEqual(r.lines, [NO_EFFECT.format("-flat"), NO_EFFECT.format("-tz")])

    def test_option_errors(self):
        self.archive()
        cases = [
            (["-f", "old.mub"], 23, "first specify the command"),
            (["-t", "-R", "out", "-f", "old.mub"], 33, "use R-option only with extract"),
            (["-d", "-s", "-f", "old.mub"], 35, "use s-option only with extract or list content"),
            (["-x", "-C", "dir", "-f", "old.mub"], 25, "use C-option only with create"),
            (["-x", "-f", "old.mub", "-f", "old.mub"], 20, "use option only once f-option"),
            (["-x", "-f"], 21, "option without filename specified f-option"),
            (["-x", "-X", "x", "-f", "old.mub"], 27, "use X-option only with create"),
        ]
        for args, code, text in cases:
            with self.subTest(args=args):
                r = self.legacy(*args)
                self.assertEqual((r.code, r.lines), (code, [text]))
                self.assertFalse(r.success)

    def test_default_archive_name(self):
        self.archive(name="DEFAULT.MUB")
        r = self.legacy("-tv", listing=True)
        self.assertEqual((r.code, len(r.lines)), (0, 5))


class FreeSpaceTest(LegacyTestCase):
    def test_list_reports_the_space(self):
        self.archive([Entry("a.bin", os.urandom(5000)), Entry("sub/b.bin", b"b" * 10000)])
        r = self.legacy("-tsf", "old.mub", listing=True,
                        env={"TORVAK_TEST_FREE_SPACE": "100000000"})
        self.assertEqual(r.code, 0)
        self.assertEqual(r.lines, ["The extraction requires the following free space:",
                                   "    14 KBytes on " + self.dir])

    def test_missing_space_when_listing(self):
        self.archive([Entry("a.bin", b"a" * 20480)])
        r = self.legacy("-tsf", "old.mub", listing=True, env={"TORVAK_TEST_FREE_SPACE": "5120"})
        self.assertEqual(r.code, 34)
        self.assertEqual(r.lines, ["The extraction requires the following free space:",
                                   "    20 KBytes on " + self.dir,
                                   "The extraction failed due to missing free space:",
                                   "    15 KBytes missing on " + self.dir])

    def test_missing_space_when_extracting(self):
        self.archive([Entry("a.bin", b"a" * 20480)])
        r = self.legacy("-xsf", "old.mub", env={"TORVAK_TEST_FREE_SPACE": "5120"})
        self.assertEqual(r.code, 34)
        self.assertEqual(r.lines, ["The extraction failed due to missing free space:",
                                   "    15 KBytes missing on " + self.dir])
        self.assertFalse(os.path.exists(self.path("a.bin")))
        r = self.legacy("-xsf", "old.mub", env={"TORVAK_TEST_FREE_SPACE": "unsupported"})
        self.assertEqual(r.code, 0)


if __name__ == "__main__":
    unittest.main()
