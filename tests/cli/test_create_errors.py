"""Files torvak -c cannot archive: missing names, unreadable files, broken shortcuts, names
too long for the format, symbolic link loops; the rules at the end of the run (-i, -e with
torvak.log, exit code 44, the archive deleted); the archive never archiving itself; signing
refused before anything is written.

Unreadable files are made in ways that stop root too: a dangling symbolic link (nothing to
read) and a FIFO (the program opens regular files only, so a FIFO can never block the run)."""
import os
import shutil
import subprocess
import tempfile
import threading
import unittest

from create_case import CreateTestCase

SUMMARY = "TORVAK: some files could not be accessed (see TORVAK.log for details)"


class InaccessibleTest(CreateTestCase):
    def setUp(self):
        super().setUp()
        self.make("d/good1", b"one")
        self.make("d/good2", b"two")

    # (what, how to make the bad name d/bad, reason printed)
    UNREADABLE = [
        ("dangling symbolic link", lambda self: os.symlink("nowhere", self.path("d/bad")), None),
        ("fifo", lambda self: os.mkfifo(self.path("d/bad")), None),
        ("broken shortcut", lambda self: os.symlink("nowhere", self.path("d/bad.lnk")),
         "broken link"),
    ]

    def test_unreadable_file_without_i_deletes_the_archive(self):
        for what, make, reason in self.UNREADABLE:
            with self.subTest(what):
                make(self)
                bad = "d/bad.lnk" if reason else "d/bad"
                result = self.run_torvak("-c", "-f", "a.orx", "d")
                self.assertEqual(result.code, 44)
                self.assertEqual(result.lines, [self.inaccessible(bad, reason)])
                self.assert_no_archive()
                os.remove(self.path(bad))

    def test_unreadable_file_with_i_keeps_the_others(self):
        for what, make, reason in self.UNREADABLE:
            with self.subTest(what):
                make(self)
                bad = "d/bad.lnk" if reason else "d/bad"
                result = self.run_torvak("-c", "-i", "-f", "a.orx", "d")
                self.assertEqual(result.code, 44)
                self.assertEqual(result.lines, [self.inaccessible(bad, reason)])
                self.assertEqual(self.archive().names, ["d", "d/good1", "d/good2"])
                os.remove(self.path(bad))

    def test_missing_name_and_pattern_without_matches(self):
        result = self.run_torvak("-c", "-i", "-f", "a.orx", "d/good1", "missing", "d/*.none")
        self.assertEqual(result.code, 44)
        self.assertEqual(result.lines, [self.inaccessible("d/*.none"), self.inaccessible("missing")])
        self.assertEqual(self.archive().names, ["d/good1"])

    def test_verbose_lines_after_the_first_inaccessible_file(self):
        os.symlink("nowhere", self.path("d/a-bad"))
        result = self.run_torvak("-c", "-v", "-f", "a.orx", "d")
        self.assertEqual(result.code, 44)
        self.assertEqual(result.lines, ["a d", "a d/a-bad", self.inaccessible("d/a-bad"),
                                        "t d/good1", "t d/good2"])
        self.assert_no_archive()

    def test_log_file_with_e(self):
        os.symlink("nowhere", self.path("d/bad"))
        result = self.run_torvak("-c", "-e", "-f", "a.orx", "d", "missing")
        self.assertEqual(result.code, 44)
        self.assertEqual(result.stdout, b"")
        with open(self.path("torvak.log")) as f:
            self.assertEqual(f.read().splitlines(), [
                "# List of inaccessible files", "# ==========================", "d/bad",
                "missing"])
        with open(self.path("torvak_output")) as f:
            self.assertEqual(f.read().splitlines(), [SUMMARY])
        self.assert_no_archive()

    def test_a_name_without_a_utf8_form_is_an_inaccessible_file(self):
        with open(os.path.join(self.dir.encode(), b"d", b"bad\xff"), "wb") as f:
            f.write(b"bad")
        line = b"TORVAK: file 'd/bad\xff' is inaccessible (name cannot be converted to UTF-8)"
        for options, names in (((), None), (("-i",), ["d", "d/good1", "d/good2"])):
            with self.subTest(options=options):
                result = self.run_torvak("-c", *options, "-f", "a.orx", "d", env={"LC_ALL": "C"})
                self.assertEqual(result.code, 44, result.lines)
                self.assertEqual(result.stdout.splitlines(), [line])
                if names is None:
                    self.assert_no_archive()
                else:
                    self.assertEqual(self.archive().names, names)

    def test_a_file_growing_while_it_is_read_is_reported(self):
        path = self.make("d/growing", os.urandom(4 << 20))
        stop = threading.Event()

        def grow():
            with open(path, "ab") as f:
                while not stop.is_set():
                    f.write(b"more")
                    f.flush()

        writer = threading.Thread(target=grow)
        writer.start()
        try:
            result = self.run_torvak("-c", "-i", "-f", "a.orx", "d")
        finally:
            stop.set()
            writer.join()
        self.assertEqual(result.code, 44, result.lines)
        self.assertEqual(result.lines, [self.inaccessible("d/growing", "changed while being read")])
        # The archive stays consistent: the entry holds the bytes its header announces.
        entry = self.archive().entry("d/growing")
        with open(path, "rb") as f:
            self.assertEqual(entry.data, f.read()[:len(entry.data)])
        self.assertGreaterEqual(len(entry.data), 4 << 20)

    def test_name_too_long_for_the_format_is_left_out(self):
        long_dir = "d/" + "x" * 200
        long_name = long_dir + "/" + "y" * 70
        self.make(long_name, b"long")
        result = self.run_torvak("-c", "-i", "-f", "a.orx", "d")
        self.assertEqual(result.code, 44)
        self.assertEqual(result.lines, [self.inaccessible(long_name, "name too long")])
        self.assertEqual(self.archive().names, ["d", "d/good1", "d/good2", long_dir])


class ChangeDirTest(CreateTestCase):
    def test_failed_run_deletes_the_archive_and_not_a_namesake_in_the_change_dir(self):
        self.make("sub/a.orx", b"user data")
        self.make("sub/x", b"x")
        result = self.run_torvak("-c", "-f", "a.orx", "-C", "sub", "x", "missing")
        self.assertEqual(result.code, 44)
        self.assertEqual(result.lines, [self.inaccessible("missing")])
        self.assert_no_archive()
        with open(self.path("sub/a.orx"), "rb") as f:
            self.assertEqual(f.read(), b"user data")

    def test_missing_change_dir(self):
        self.make("x", b"x")
        result = self.run_torvak("-c", "-f", "a.orx", "-C", "nowhere", "x")
        self.assertEqual(result.code, 102)
        self.assertEqual(result.lines, [
            "TORVAK: can not change to dir nowhere (error 102). No such file or directory"])


class ShortcutTest(CreateTestCase):
    def setUp(self):
        super().setUp()
        self.make("target/data.bin", b"target data", mode=0o640)
        os.symlink("../target/data.bin", self.mkdir("s") + "/short.lnk")

    def test_resolved_shortcut_is_stored_under_the_target_name(self):
        archive = self.assert_created(self.run_torvak("-c", "-f", "a.orx", "s/short.lnk"))
        entry = archive.entries[0]
        self.assertEqual((entry.type, entry.name, entry.data), ("SC", "data.bin", b"target data"))
        self.assertEqual(entry.mode, 0o100640)

    def test_resolved_shortcut_with_absolute_names(self):
        archive = self.assert_created(self.run_torvak("-c", "-P", "-f", "a.orx", "s/short.lnk"))
        self.assertEqual(archive.names, [os.path.realpath(self.path("target/data.bin"))])

    def test_unresolved_shortcut_keeps_its_name_and_link_type(self):
        archive = self.assert_created(self.run_torvak("-c", "-r", "-f", "a.orx", "s/short.lnk"))
        entry = archive.entries[0]
        self.assertEqual((entry.type, entry.name, entry.mode), ("SC", "s/short.lnk", 0o10640))

    def test_regular_lnk_file_is_archived_with_its_own_bytes(self):
        self.make("s/plain.LNK", b"shortcut bytes")
        archive = self.assert_created(self.run_torvak("-c", "-f", "a.orx", "s/plain.LNK"))
        entry = archive.entries[0]
        self.assertEqual((entry.type, entry.name, entry.data),
                         ("SC", "s/plain.LNK", b"shortcut bytes"))


class SelfArchivingTest(CreateTestCase):
    def test_archive_is_never_archived_into_itself(self):
        self.make("x", b"x")
        self.make("a.orx", b"old archive")
        os.link(self.path("a.orx"), self.path("hard.orx"))
        os.symlink("a.orx", self.path("soft.orx"))
        os.symlink("a.orx", self.path("soft.lnk"))
        for archive_name in ("a.orx", "./a.orx", self.path("a.orx")):
            with self.subTest(archive_name):
                archive = self.assert_created(self.run_torvak("-c", "-f", archive_name, "."))
                self.assertEqual(archive.names, ["x"])

    def test_archive_reached_from_another_directory(self):
        self.make("w/x", b"x")
        archive = self.assert_created(
            self.run_torvak("-c", "-f", self.path("a.orx"), "..", cwd=self.path("w")))
        self.assertEqual(archive.names, ["../w", "../w/x"])


class LoopTest(CreateTestCase):
    def test_symbolic_link_loop_is_reported_and_not_walked(self):
        self.make("top/f", b"f")
        os.symlink("..", self.path("top/up"))
        os.symlink(".", self.path("top/self"))
        result = self.run_torvak("-c", "-i", "-f", "a.orx", "top")
        self.assertEqual(result.code, 44)
        # "up" leads to the test directory, which the walk is not inside: it is walked once,
        # and its "top" is the loop there.
        self.assertEqual(result.lines, [self.inaccessible("top/self", "symbolic link loop"),
                                        self.inaccessible("top/up/top", "symbolic link loop")])
        self.assertEqual(self.archive().names, ["top", "top/f", "top/up"])

    def test_loop_under_a_pattern(self):
        self.make("f", b"f")
        os.symlink(".", self.path("again"))
        result = self.run_torvak("-c", "-i", "-f", "a.orx", ".")
        self.assertEqual(result.lines, [self.inaccessible("again", "symbolic link loop")])
        self.assertEqual(self.archive().names, ["f"])


class SigningFailureTest(CreateTestCase):
    """Signing that cannot be completed (here: no time-stamp authority) leaves no new archive
    behind, unless -i, and never changes an archive that existed before."""

    NO_TSA = ("TORVAK: error in processing the signed manifest file (error 54). "
              "SMF-RC: SMF_ETSA VYR-RC: VYR_API_OK ")

    @classmethod
    def setUpClass(cls):
        # A key store of one self-signed key: signing gets as far as the time stamp.
        cls.key_dir = tempfile.mkdtemp(prefix="torvak-key-")
        key, crt = (os.path.join(cls.key_dir, n) for n in ("k.pem", "c.pem"))
        subprocess.run(["openssl", "req", "-x509", "-newkey", "ec", "-pkeyopt",
                        "ec_paramgen_curve:prime256v1", "-nodes", "-subj", "/CN=Signer",
                        "-days", "2", "-keyout", key, "-out", crt],
                       check=True, capture_output=True)
        cls.pse = os.path.join(cls.key_dir, "signer.pse")
        with open(cls.pse, "wb") as out:
            for part in (key, crt):
                with open(part, "rb") as f:
                    out.write(f.read())

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.key_dir, ignore_errors=True)

    def run_torvak(self, *args, **kwargs):
        return super().run_torvak(*args, "-key", self.pse, **kwargs)

    def test_create_without_time_stamp_authority_removes_the_archive(self):
        self.make("x", b"x")
        for args in (("-c", "-V"), ("-cS",), ("-c", "-VS")):
            with self.subTest(args):
                result = self.run_torvak(*args, "-f", "a.orx", "x")
                self.assertEqual(result.code, 54)
                self.assertEqual(result.lines, [self.NO_TSA, "Detail: No Timestamp Authority set"])
                self.assert_no_archive()

    def test_sign_flag_before_create_has_no_digests(self):
        # -Sc signs without the verify flag: no file is hashed, so there is nothing to sign.
        self.make("x", b"x")
        result = self.run_torvak("-Sc", "-f", "a.orx", "x")
        self.assertEqual(result.code, 54)
        self.assertEqual(result.lines[0],
                         "TORVAK: error in processing the signed manifest file (error 54). "
                         "SMF-RC: SMF_EINTERNAL VYR-RC: VYR_API_OK ")
        self.assertIn("Manifest context is not ready to sign (read mode)", result.lines[1])
        self.assert_no_archive()

    def test_ignore_keeps_the_unsigned_archive(self):
        self.make("x", b"x")
        result = self.run_torvak("-c", "-V", "-i", "-f", "a.orx", "x")
        self.assertEqual(result.code, 54)
        self.assertEqual(self.archive().names, ["x"])

    def test_append_and_sign_leave_the_archive_untouched(self):
        self.make("x", b"x")
        self.assert_created(self.run_torvak("-c", "-f", "a.orx", "x"))
        os.utime(self.path("a.orx"), (1000, 1000))
        with open(self.path("a.orx"), "rb") as f:
            before = f.read()
        for args in (("-a", "-V", "x"), ("-aS", "x"), ("-S",)):
            with self.subTest(args):
                result = self.run_torvak(*args[:1], "-f", "a.orx", *args[1:])
                self.assertEqual(result.code, 54, result.lines)
                with open(self.path("a.orx"), "rb") as f:
                    self.assertEqual(f.read(), before)


class ListFileBoundTest(CreateTestCase):
    def test_an_endless_or_overlong_list_file_is_refused(self):
        self.write("long.lst", "ok\n" + "x" * 1025 + "\n")
        for option in ("-A", "-X", "-T"):
            for source, line in (("/dev/zero", 1), ("long.lst", 2)):
                with self.subTest(option=option, source=source):
                    result = self.run_torvak("-c", "-f", "a.orx", option, source, "x")
                    self.assertEqual(result.code, 43, result.lines)
                    self.assertEqual(result.lines, [
                        "TORVAK: line %d of %s is longer than 1024 bytes; no name can be that "
                        "long (error 43). " % (line, source)])
                    self.assertFalse(os.path.exists(self.path("a.orx")))


if __name__ == "__main__":
    unittest.main()
