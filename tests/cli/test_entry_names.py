"""Entry names on extraction: a ':' is an ordinary character except in a drive prefix at the
start, and two different names never silently land on one path because of name cleaning."""
import os
import unittest

import legacy_writer
from orx_writer import OrxArchive
from torvak_test import TorvakTestCase


class ColonTest(TorvakTestCase):
    def tree(self, root):
        out = {}
        for dirpath, _, files in os.walk(root):
            for f in files:
                full = os.path.join(dirpath, f)
                with open(full, "rb") as fh:
                    out[os.path.relpath(full, root)] = fh.read()
        return out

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


if __name__ == "__main__":
    unittest.main()
