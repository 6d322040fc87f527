"""Extraction that fails half-way: a write that the system refuses, a final rename that fails.
Each must end with its exit number and message, leave no temporary file, and leave a file the
user already had as it was."""
import os
import random
import re
import resource
import signal
import subprocess
import unittest

from orx_writer import OrxArchive
from torvak_test import TORVAK, TorvakTestCase, unnamed_files_supported

OLD = b"the file the user already had\n"


def limit_file_size(limit):
    def apply():
        # Writes beyond the limit fail with EFBIG instead of killing the process.
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return apply


class ExtractFaultTest(TorvakTestCase):
    def setUp(self):
        super().setUp()
        self.data = random.Random(5).randbytes(300000)
        a = OrxArchive()
        a.add_dir("out")
        a.add_file("out/big.bin", self.data, codec="stored")
        a.save(self.path("a.orx"))
        os.makedirs(self.path("out"))

    def leftovers(self):
        return sorted(os.listdir(self.path("out")))

    def prepare_target(self, existing):
        """Puts the file the user already had in place of the target, or removes it."""
        target = self.path("out", "big.bin")
        if existing:
            self.write("out/big.bin", OLD)
        elif os.path.exists(target):
            os.unlink(target)
        return target

    def check_leftovers(self, existing):
        """Only the file the user already had is left, as it was."""
        self.assertEqual(self.leftovers(), ["big.bin"] if existing else [])
        if existing:
            with open(self.path("out", "big.bin"), "rb") as f:
                self.assertEqual(f.read(), OLD)

    def test_write_error_ends_with_4_and_leaves_nothing_new(self):
        for existing in (False, True):
            with self.subTest(existing=existing):
                self.prepare_target(existing)
                proc = subprocess.run([TORVAK, "-x", "-f", "a.orx"], cwd=self.dir,
                                      capture_output=True, preexec_fn=limit_file_size(100000),
                                      timeout=60)
                self.assertEqual(proc.stderr, b"")
                lines = proc.stdout.decode().splitlines()
                self.assertEqual(proc.returncode, 4, lines)
                self.assertEqual(lines[-1],
                                 "TORVAK: error writing to out/big.bin (error 4). File too large")
                self.check_leftovers(existing)

    def test_failed_final_rename_ends_with_28_and_leaves_no_temporary_file(self):
        self.write("out/big.bin", OLD)
        result = self.run_torvak("-x", "-f", "a.orx", env={"TORVAK_TEST_FAIL_RENAME": "13:big.bin"})
        self.assertEqual(result.code, 28, result.lines)
        self.assertRegex(result.lines[-1],
                         r"^TORVAK: could not rename out/big\.bin[A-Z0-9]{6} to out/big\.bin "
                         r"\(error 28\)\. Permission denied$")
        # The old file is replaced in one step or not at all: it is still there, and nothing
        # else is left.
        self.assertEqual(self.leftovers(), ["big.bin"])
        with open(self.path("out", "big.bin"), "rb") as f:
            self.assertEqual(f.read(), OLD)

    def test_an_unnamed_file_that_cannot_be_named_ends_with_28_and_leaves_nothing_new(self):
        # Naming works for the run's probe (each way's first call) and fails from then on: the
        # file is complete, but it can get neither the target's name nor a temporary one.
        if not unnamed_files_supported(self.path("out")):
            self.skipTest("no unnamed files here")
        for existing in (False, True):
            with self.subTest(existing=existing):
                self.prepare_target(existing)
                result = self.run_torvak("-x", "-f", "a.orx",
                                         env={"TORVAK_TEST_UNNAMED": "handle:28@2,path:28@2"})
                self.assertEqual(result.code, 28, result.lines)
                self.assertEqual(result.lines[-1],
                                 "TORVAK: could not create a temporary file for out/big.bin "
                                 "(error 28). No space left on device")
                self.check_leftovers(existing)

    def test_a_new_file_that_cannot_take_its_name_goes_by_a_temporary_name(self):
        # The target's name is free, but naming the unnamed file under it fails once (the
        # handle way's second call; the first is the run's probe): the file is named with a
        # temporary name and renamed over the target instead.
        if not unnamed_files_supported(self.path("out")):
            self.skipTest("no unnamed files here")
        self.prepare_target(False)
        result = self.run_torvak("-x", "-f", "a.orx", env={"TORVAK_TEST_UNNAMED": "handle:5=2"})
        self.assertEqual(result.code, 0, result.lines)
        self.assertEqual(self.leftovers(), ["big.bin"])
        with open(self.path("out", "big.bin"), "rb") as f:
            self.assertEqual(f.read(), self.data)
        # The same with the rename failing too: the message names the temporary file, which
        # shows the way taken, and nothing is left.
        self.prepare_target(False)
        result = self.run_torvak("-x", "-f", "a.orx", env={"TORVAK_TEST_UNNAMED": "handle:5=2",
                                                           "TORVAK_TEST_FAIL_RENAME": "13:big.bin"})
        self.assertEqual(result.code, 28, result.lines)
        self.assertRegex(result.lines[-1],
                         r"^TORVAK: could not rename out/big\.bin[A-Za-z0-9]{6} to out/big\.bin "
                         r"\(error 28\)\. Permission denied$")
        self.check_leftovers(False)

    def test_the_rename_seam_is_not_in_the_shipped_program(self):
        result = self.run_torvak("-x", "-f", "a.orx", env={"TORVAK_TEST_FAIL_RENAME": "13:big.bin"},
                                 program=TORVAK)
        self.assertEqual(result.code, 0, result.lines)
        with open(self.path("out", "big.bin"), "rb") as f:
            self.assertEqual(f.read(), self.data)


class DirectoryFailureMessageTest(TorvakTestCase):
    def test_the_message_names_the_directory_that_could_not_be_made(self):
        # "blocker" is a file, so no directory can be made below it: the message names a
        # directory on the way (the first one that failed), never the entry that needed it.
        cases = [
            ("file, names as given", ["-xnopvalid"], "RG", "blocker/sub/f.txt", "blocker/sub"),
            ("file", [], "RG", "blocker/sub/f.txt", "blocker"),
            ("directory", [], "DR", "blocker/sub/d", "blocker"),
        ]
        for label, options, etype, name, failed in cases:
            with self.subTest(label):
                work = self.path(label.replace(",", "").replace(" ", "_"))
                os.mkdir(work)
                with open(os.path.join(work, "blocker"), "wb") as f:
                    f.write(OLD)
                a = OrxArchive()
                if etype == "DR":
                    a.add_dir(name)
                else:
                    a.add_file(name, b"data")
                a.save(os.path.join(work, "a.orx"))
                r = self.run_torvak("-xf", "a.orx", *options, cwd=work)
                self.assertEqual((r.code, r.lines[-1]), (
                    3, f"TORVAK: can not create directory {failed} (error 3). Not a directory"))
                self.assertEqual(sorted(os.listdir(work)), ["a.orx", "blocker"])

if __name__ == "__main__":
    unittest.main()
