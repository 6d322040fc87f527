"""Create and append never destroy or damage an archive the user already had: append checks
the whole archive before writing and refuses anything but a complete archive of the current
form, a failed append cuts the archive back to the length it had, a run that finds another
writer at work changes nothing, and a create that cannot begin leaves an existing file alone."""
import fcntl
import os
import resource
import signal
import subprocess
import unittest

import legacy_writer
import orx_reader
from create_case import CreateTestCase, compressible, incompressible
from orx_writer import OrxArchive
from torvak_test import TORVAK

NOT_COMPLETE = "TORVAK: can't append to archive: a.orx is not a complete archive of this format ("


class AppendSafetyTest(CreateTestCase):
    def setUp(self):
        super().setUp()
        self.make("new.txt", b"new data\n")

    def read(self, name="a.orx"):
        with open(self.path(name), "rb") as f:
            return f.read()

    def valid(self):
        a = OrxArchive()
        a.add_dir("d")
        a.add_file("d/f", compressible(100000), codec="deflate")
        return a.data()

    def test_anything_but_a_complete_archive_is_refused_untouched(self):
        good = self.valid()
        legacy_path = self.path("legacy.mub")
        legacy_writer.write_archive(legacy_path, [legacy_writer.Entry("x", b"legacy data")])
        with open(legacy_path, "rb") as f:
            legacy = f.read()
        garbage_entry = OrxArchive().data() + b"ZZ" + bytes(40)
        cases = [
            # (what, bytes, exit code, start of the only line)
            ("empty file", b"", 5, NOT_COMPLETE + "error reading from a.orx)"),
            ("text file", b"just some text\nand more\n", 100,
             NOT_COMPLETE + "no archive header of this format)"),
            ("predecessor format", legacy, 100, NOT_COMPLETE + "no archive header of this format)"),
            ("truncated in a block", good[:-100], 5, NOT_COMPLETE + "error reading from a.orx)"),
            ("garbage entry after the header", garbage_entry, 100,
             NOT_COMPLETE + "unknown entry type after the archive header)"),
            ("a few bytes after the last entry", good + b"garbage!", 5,
             NOT_COMPLETE + "error reading from a.orx)"),
            ("garbage entry after the last entry", good + b"ZZ" + bytes(40), 100,
             NOT_COMPLETE + "unknown entry type encountered)"),
            ("older version", OrxArchive(version=b"2.00").data(), 1,
             "TORVAK: can't append to archive: a.orx is of version 2.00, which new entries "
             "can't be added to; nothing was written"),
            ("backup variant", OrxArchive(backup=True).data(), 1,
             "TORVAK: can't append to archive: a.orx is of version 2.01 backup, which new "
             "entries can't be added to; nothing was written"),
        ]
        for what, data, code, line in cases:
            with self.subTest(what):
                self.write("a.orx", data)
                result = self.run_torvak("-a", "-f", "a.orx", "new.txt")
                self.assertEqual(result.code, code, result.lines)
                self.assertEqual(len(result.lines), 1, result.lines)
                self.assertTrue(result.lines[0].startswith(line), result.lines)
                self.assertEqual(self.read(), data)

    def test_an_empty_archive_and_a_complete_one_take_new_entries(self):
        for what, data in (("header only", OrxArchive().data()), ("entries", self.valid())):
            with self.subTest(what):
                self.write("a.orx", data)
                result = self.run_torvak("-a", "-f", "a.orx", "new.txt")
                self.assertEqual(result.code, 0, result.lines)
                after = self.read()
                self.assertEqual(after[:len(data)], data)
                archive = orx_reader.read_archive(self.path("a.orx"))
                self.assertEqual(archive.names[-1], "new.txt")
                self.assertEqual(archive.entry("new.txt").data, b"new data\n")

    def test_inaccessible_file_cuts_the_archive_back(self):
        data = self.valid()
        self.write("a.orx", data)
        result = self.run_torvak("-a", "-f", "a.orx", "new.txt", "missing")
        self.assertEqual(result.code, 44, result.lines)
        self.assertEqual(result.lines, ["TORVAK: file 'missing' is inaccessible"])
        self.assertEqual(self.read(), data)

    def test_inaccessible_file_with_i_keeps_the_readable_ones(self):
        data = self.valid()
        self.write("a.orx", data)
        result = self.run_torvak("-a", "-i", "-f", "a.orx", "new.txt", "missing")
        self.assertEqual(result.code, 44, result.lines)
        archive = orx_reader.read_archive(self.path("a.orx"))
        self.assertEqual(archive.names, ["d", "d/f", "new.txt"])

    def test_write_error_cuts_the_archive_back(self):
        data = self.valid()
        self.write("a.orx", data)
        self.make("big.bin", incompressible(300000))

        def limit():
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (len(data) + 100000,) * 2)

        proc = subprocess.run([TORVAK, "-a", "-f", "a.orx", "big.bin"], cwd=self.dir,
                              capture_output=True, preexec_fn=limit, timeout=60)
        self.assertEqual(proc.stderr, b"")
        self.assertEqual(proc.returncode, 4, proc.stdout)
        self.assertEqual(proc.stdout.decode().splitlines(),
                         ["TORVAK: error writing to a.orx (error 4). File too large"])
        self.assertEqual(self.read(), data)

    def test_a_run_finding_another_writer_changes_nothing(self):
        data = self.valid()
        for args in (("-a", "-f", "a.orx", "new.txt"), ("-c", "-f", "a.orx", "new.txt")):
            with self.subTest(args[0]):
                self.write("a.orx", data)
                with open(self.path("a.orx"), "rb") as held:
                    fcntl.flock(held, fcntl.LOCK_EX)
                    result = self.run_torvak(*args)
                self.assertEqual(result.code, 6, result.lines)
                self.assertEqual(result.lines, ["TORVAK: a.orx is being written by another run; "
                                                "nothing was written (error 6). "])
                self.assertEqual(self.read(), data)

    def test_create_with_a_bad_C_directory_leaves_the_old_file(self):
        data = self.valid()
        self.write("a.orx", data)
        result = self.run_torvak("-c", "-C", "nowhere", "-f", "a.orx", "new.txt")
        self.assertEqual(result.code, 102, result.lines)
        self.assertEqual(result.lines, ["TORVAK: can not change to dir nowhere (error 102). "
                                        "No such file or directory"])
        self.assertEqual(self.read(), data)


if __name__ == "__main__":
    unittest.main()
