"""torvak -l: the availability scan. files.log holds its two header lines and every name of the
file list that does not exist, in file-list order (sorted); names are taken literally (no
pattern expansion, "." becomes "*"); a directory counts as present; the console line appears
only when something is missing, and the exit code is never changed by missing names."""
import os
import unittest

from torvak_test import TorvakTestCase

HEADER = ["# TORVAK: list of missing files", "# =========================="]
MISSING_LINE = "TORVAK: some files are missing. See files.log"


class ScanTest(TorvakTestCase):
    def setUp(self):
        super().setUp()
        self.write("a", b"present")
        self.write("dir/inner.txt", b"x")
        self.write("abc", b"pattern bait")

    def files_log(self):
        with open(self.path("files.log"), "rb") as f:
            return f.read().decode().split("\n")

    # (what, arguments after -l, names expected in files.log)
    CASES = [
        ("one present, one missing", ["a", "b"], ["b"]),
        ("only present names", ["a", "dir"], []),
        ("directory counts as present, its contents are not looked at",
         ["dir", "dir/missing.txt"], ["dir/missing.txt"]),
        ("names are sorted", ["zeta", "a", "mid", "alpha"], ["alpha", "mid", "zeta"]),
        ("patterns are not expanded", ["a*", "ab?", "abc"], ["a*", "ab?"]),
        ("'.' is checked as '*'", ["."], ["*"]),
        ("trailing slash and backslashes are normalised", ["dir/", "dir\\inner.txt", "dir\\no"],
         ["dir/no"]),
    ]

    def test_scan_cases(self):
        for what, names, missing in self.CASES:
            with self.subTest(what):
                if os.path.exists(self.path("files.log")):
                    os.remove(self.path("files.log"))
                result = self.run_torvak("-l", *names)
                self.assertEqual(result.code, 0)
                self.assertEqual(result.lines, [MISSING_LINE] if missing else [])
                # Every line ends with a line feed: the last split element is empty.
                self.assertEqual(self.files_log(), HEADER + missing + [""])

    def test_a_file_named_like_a_pattern_is_present(self):
        self.write("*", b"literally a star")
        result = self.run_torvak("-l", ".", "a?")
        self.assertEqual(result.lines, [MISSING_LINE])
        self.assertEqual(self.files_log(), HEADER + ["a?", ""])

    def test_names_from_a_list_file_and_excluded_names(self):
        self.write("names.lst", "a\nnot-here\nexcluded-missing\n")
        self.write("exclude.lst", "excluded-missing\n")
        result = self.run_torvak("-l", "-A", "names.lst", "-X", "exclude.lst", "also-missing")
        self.assertEqual(result.code, 0)
        self.assertEqual(result.lines, [MISSING_LINE])
        self.assertEqual(self.files_log(), HEADER + ["also-missing", "not-here", ""])

    def test_dangling_symbolic_link_is_missing(self):
        # stat follows the link, so a link to nothing does not count as present.
        os.symlink("nowhere", self.path("dangling"))
        os.symlink("a", self.path("good-link"))
        result = self.run_torvak("-l", "dangling", "good-link")
        self.assertEqual(result.lines, [MISSING_LINE])
        self.assertEqual(self.files_log(), HEADER + ["dangling", ""])

    def test_previous_files_log_is_replaced(self):
        self.write("files.log", "old content\n" * 10)
        result = self.run_torvak("-l", "a")
        self.assertEqual(result.lines, [])
        self.assertEqual(self.files_log(), HEADER + [""])

    def test_console_line_goes_to_torvak_output_with_e(self):
        result = self.run_torvak("-l", "-e", "missing")
        self.assertEqual(result.code, 0)
        self.assertEqual(result.stdout, b"")
        with open(self.path("torvak_output")) as f:
            self.assertEqual(f.read().splitlines(), [MISSING_LINE])
        self.assertEqual(self.files_log(), HEADER + ["missing", ""])

    def test_files_log_that_cannot_be_created_is_an_open_error(self):
        os.mkdir(self.path("files.log"))
        result = self.run_torvak("-l", "missing")
        self.assertEqual(result.code, 6)
        self.assertEqual(len(result.lines), 1)
        self.assertTrue(result.lines[0].startswith("TORVAK: error opening files.log (error 6). "),
                        result.lines)

    def test_scan_runs_in_the_current_directory(self):
        self.write("sub/here", b"x")
        result = self.run_torvak("-l", "here", "a", cwd=self.path("sub"))
        self.assertEqual(result.lines, [MISSING_LINE])
        with open(self.path("sub", "files.log")) as f:
            self.assertEqual(f.read().splitlines(), HEADER + ["a"])


if __name__ == "__main__":
    unittest.main()
