"""Entry names on extraction: a ':' is an ordinary character except in a drive prefix at the
start, and two different names never silently land on one path because of name cleaning."""
import os
import unittest

import legacy_writer
from orx_writer import OrxArchive
from torvak_test import TorvakTestCase, files_below


class ColonTest(TorvakTestCase):
    def tree(self, root):
        return files_below(root)

    def test_colons_inside_names_keep_their_directories(self):
        a = OrxArchive()
        for name, data in (("jan/backup:1.txt", b"january"), ("feb/backup:1.txt", b"february"),
                           ("logs/2024-01-01T10:00:00.log", b"log"), ("C:/drive/x", b"x")):
            a.add_file(name, data)
        a.save(self.path("a.orx"))
        os.mkdir(self.path("out"))
        result = self.run_torvak("-x", "-f", "a.orx", "-R", "out")
        self.assertEqual(result.code, 0, result.lines)
        self.assertEqual(self.tree(self.path("out")), {
            "jan/backup:1.txt": b"january", "feb/backup:1.txt": b"february",
            "logs/2024-01-01T10:00:00.log": b"log", "drive/x": b"x"})

    def test_two_names_cleaned_to_one_path_are_not_both_written(self):
        a = OrxArchive()
        a.add_file("C:/x", b"first")
        a.add_file("D:/x", b"second")
        a.add_file("C:/x", b"newer copy of the first")
        a.save(self.path("a.orx"))
        os.mkdir(self.path("out"))
        result = self.run_torvak("-x", "-f", "a.orx", "-R", "out")
        self.assertEqual(result.code, 40, result.lines)
        self.assertEqual(result.lines[1:], [
            "TORVAK: D:/x not extracted: its path out/x was already taken by C:/x",
            "TORVAK: not all files could be extracted",
            "TORVAK: 2 file(s) extracted"])
        self.assertEqual(self.tree(self.path("out")), {"x": b"newer copy of the first"})

    def test_the_predecessor_format_keeps_colons_too(self):
        legacy_writer.write_archive(self.path("old.mub"),
                                    [legacy_writer.Entry("jan/backup:1.txt", b"january")])
        os.mkdir(self.path("out"))
        result = self.run_torvak("-x", "-f", "old.mub", "-R", "out")
        self.assertEqual(result.code, 0, result.lines)
        self.assertEqual(self.tree(self.path("out")), {"jan/backup:1.txt": b"january"})


# Names with control characters, and how every message, listing and progress line shows them:
# each control byte as \x and two hex digits, so nothing reaches the terminal as a control.
PRINTED_NAMES = [
    ("esc\x1b[2Jclear", "esc\\x1b[2Jclear"),
    ("bell\x07\ttab", "bell\\x07\\x09tab"),
    ("c1\u009bx", "c1\\xc2\\x9bx"),
    ("new\nline", "new\\x0aline"),
    ("del\x7f.txt", "del\\x7f.txt"),
    ("plain-ü.txt", "plain-ü.txt"),
]


class PrintedNameTest(TorvakTestCase):
    def printed_lines(self, result):
        # No byte below 0x20 other than the line feeds that end lines, and no DEL.
        self.assertFalse([b for b in result.stdout if (b < 0x20 and b != 0x0A) or b == 0x7F],
                         result.stdout)
        return result.stdout.decode("utf-8").split("\n")[:-1]

    def test_listing_and_extraction_lines_show_names_escaped_and_files_keep_them(self):
        a = OrxArchive()
        for raw, _ in PRINTED_NAMES:
            a.add_file(raw, raw.encode("utf-8"))
        a.save(self.path("a.orx"))

        listing = self.run_torvak("-t", "-f", "a.orx")
        self.assertEqual(listing.code, 0, listing.stdout)
        lines = [line for line in self.printed_lines(listing) if not line.startswith("TORVAK:")]
        self.assertEqual(len(lines), len(PRINTED_NAMES), lines)
        for line, (_, shown) in zip(lines, PRINTED_NAMES):
            self.assertTrue(line.endswith(" " + shown), (line, shown))

        os.mkdir(self.path("out"))
        extract = self.run_torvak("-xv", "-f", "a.orx", "-R", "out")
        self.assertEqual(extract.code, 0, extract.stdout)
        self.assertEqual([line for line in self.printed_lines(extract)
                          if not line.startswith("TORVAK:")],
                         ["x " + shown for _, shown in PRINTED_NAMES])
        self.assertEqual(sorted(os.listdir(self.path("out"))),
                         sorted(raw for raw, _ in PRINTED_NAMES))

    def test_create_progress_and_inaccessible_messages_show_names_escaped(self):
        raw, shown = PRINTED_NAMES[0]
        self.write(raw, b"data")
        missing = "gone\x1b]0;title\x07"
        result = self.run_torvak("-c", "-v", "-i", "-f", "b.orx", raw, missing)
        self.assertEqual(result.code, 44, result.stdout)
        self.assertEqual(self.printed_lines(result),
                         ["a " + shown, "TORVAK: file 'gone\\x1b]0;title\\x07' is inaccessible"])


if __name__ == "__main__":
    unittest.main()
