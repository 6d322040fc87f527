"""Property: scripts/check-format accepts a tree whose sources are formatted and names every
source file that clang-format would change, in any of the folders it covers."""

import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
SCRIPT = os.path.join(HERE, "..", "..", "scripts", "check-format")
STYLE = os.path.join(HERE, "..", "..", ".clang-format")

FORMATTED = "int Add(int a, int b) {\n    return a + b;\n}\n"
UNFORMATTED = "int Add(int a,int b){return a+b;}\n"


@unittest.skipIf(shutil.which("clang-format") is None, "clang-format is not installed")
class CheckFormatTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        shutil.copy(STYLE, os.path.join(self.root, ".clang-format"))
        self.write("src/a/Add.cpp", FORMATTED)
        self.write("tests/a/AddTest.cpp", FORMATTED)
        self.write("qimcrypto/src/add.c", FORMATTED)
        # Files of other kinds and folders are not looked at.
        self.write("src/a/notes.txt", UNFORMATTED)
        self.write("docs/Example.cpp", UNFORMATTED)

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, relative, text):
        path = os.path.join(self.root, relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as out:
            out.write(text)

    def run_check(self):
        result = subprocess.run([sys.executable, SCRIPT, self.root], capture_output=True,
                                text=True, check=False)
        return result.returncode, result.stdout.splitlines()

    def test_formatted_tree_passes(self):
        code, lines = self.run_check()
        self.assertEqual(code, 0, lines)
        self.assertEqual(lines, ["format: 3 files, all formatted"])

    def test_every_unformatted_file_is_named(self):
        self.write("src/a/Add.h", UNFORMATTED)
        self.write("fuzz/add.cpp", UNFORMATTED)
        code, lines = self.run_check()
        self.assertEqual(code, 1)
        self.assertEqual(lines, [
            "src/a/Add.h: not formatted (clang-format -i src/a/Add.h)",
            "fuzz/add.cpp: not formatted (clang-format -i fuzz/add.cpp)",
            "format: 2 file(s) to format",
        ])


if __name__ == "__main__":
    unittest.main()
