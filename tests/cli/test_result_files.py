"""The result files of fixed name (torvak_output, torvak.log, files.log) live in directories
other users may write: a symbolic link or a special file planted under such a name is never
followed, emptied or written; the run reports that it cannot open the file instead."""
import os
import unittest

from torvak_test import TorvakTestCase

VICTIM = b"a file some other user wants root to overwrite\n"


class ResultFileTest(TorvakTestCase):
    def setUp(self):
        super().setUp()
        self.victim = self.write("victim", VICTIM)
        self.write("present", b"here")

    def assert_victim_untouched(self):
        with open(self.victim, "rb") as f:
            self.assertEqual(f.read(), VICTIM)

    def test_links_under_the_log_names_are_refused(self):
        cases = [
            # (planted name, arguments, exit code, lines in torvak_output or on stdout)
            ("files.log", ("-l", "missing"), 6,
             ["TORVAK: error opening files.log (error 6). Too many levels of symbolic links"]),
            ("torvak.log", ("-c", "-e", "-f", "a.orx", "missing"), 6,
             ["TORVAK: error opening torvak.log (error 6). Too many levels of symbolic links"]),
        ]
        for name, args, code, lines in cases:
            with self.subTest(name):
                os.symlink(self.victim, self.path(name))
                result = self.run_torvak(*args)
                self.assertEqual(result.code, code, result.lines)
                if "-e" in args:
                    with open(self.path("torvak_output")) as f:
                        self.assertEqual(f.read().splitlines(), lines)
                else:
                    self.assertEqual(result.lines, lines)
                self.assertTrue(os.path.islink(self.path(name)))
                self.assert_victim_untouched()
                os.unlink(self.path(name))

    def test_a_link_or_fifo_as_torvak_output_is_refused(self):
        for make in (lambda p: os.symlink(self.victim, p), os.mkfifo):
            with self.subTest(make=make):
                make(self.path("torvak_output"))
                result = self.run_torvak("-c", "-e", "-f", "a.orx", "present")
                self.assertEqual(result.code, 0, result.lines)
                self.assertEqual(result.lines,
                                 ["TORVAK: could not redirect stdout to file torvak_output"])
                self.assert_victim_untouched()
                os.unlink(self.path("torvak_output"))


if __name__ == "__main__":
    unittest.main()
