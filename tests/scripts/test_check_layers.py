"""Property: scripts/check-layers accepts a tree that keeps its documented layering and names
every include, table cycle, system header and link list that breaks it."""

import os
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts",
                      "check-layers")

TABLE = """# Architecture

| Folder | May use | Holds |
|---|---|---|
| `platform` | — | the system |
| `base` | `platform` | shared things |
| `top` | `base`, `platform` | the rest |
"""

CMAKE = """torvak_layer(platform SOURCES a.cpp LIBS Threads::Threads)
torvak_layer(base SOURCES b.cpp USES platform)
torvak_layer(top
    SOURCES c.cpp
    USES base platform)
"""


class CheckLayersTest(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.root = self.tmp.name
        self.write("docs/ARCHITECTURE.md", TABLE)
        self.write("src/CMakeLists.txt", CMAKE)
        self.write("src/platform/Files.cpp", "#include <unistd.h>\n#include \"platform/Files.h\"\n")
        self.write("src/platform/Files.h", "#pragma once\n#include <string>\n")
        self.write("src/base/Name.h", "#pragma once\n#include \"platform/Files.h\"\n")
        self.write("src/top/Run.cpp", "#include \"base/Name.h\"\n#include <vector>\n")

    def tearDown(self):
        self.tmp.cleanup()

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as f:
            f.write(text)

    def run_check(self):
        done = subprocess.run([sys.executable, SCRIPT, self.root], capture_output=True,
                              text=True, check=False)
        return done.returncode, done.stdout.splitlines()

    def test_layered_tree_passes(self):
        # Reading the last system error is fine anywhere; platform may also write it.
        self.write("src/top/Read.cpp", "int R() { return errno == 0 ? LastErrorCode() : 1; }\n"
                   "// errno = 0 in a comment\n")
        self.write("src/platform/Set.cpp", "void S(int c) { errno = c; }\n")
        code, lines = self.run_check()
        self.assertEqual((code, lines), (0, ["layering: 3 folders, no problems"]))

    def test_findings(self):
        cases = [
            ("upward include", "src/base/Bad.h", "#include \"top/Run.h\"\n",
             "src/base/Bad.h:1: base may not use top (\"top/Run.h\")"),
            ("unknown folder", "src/top/Old.cpp", "  #  include \"driver/X.h\"\n",
             "src/top/Old.cpp:1: include \"driver/X.h\" names no folder of src/"),
            ("unrooted include", "src/top/Loose.cpp", "#include \"Run.h\"\n",
             "src/top/Loose.cpp:1: include \"Run.h\" is not rooted at src/"),
            ("system header", "src/base/Sys.cpp", "#include <string>\n#include <sys/stat.h>\n",
             "src/base/Sys.cpp:2: system header <sys/stat.h> outside platform"),
            ("staged error code", "src/top/Stage.cpp",
             "void F() {\n    platform::SetLastErrorCode(0); // reset\n}\n",
             "src/top/Stage.cpp:2: writes the last system error outside platform"),
            ("errno assigned", "src/base/Err.cpp", "int G() {\n  if (errno == 2) errno = 0;\n}\n",
             "src/base/Err.cpp:2: writes the last system error outside platform"),
        ]
        for what, path, text, expected in cases:
            with self.subTest(what):
                self.write(path, text)
                code, lines = self.run_check()
                os.remove(os.path.join(self.root, path))
                self.assertEqual(code, 1)
                self.assertEqual(lines, [expected, "layering: 1 problem(s)"])

    def test_cycle_in_the_table(self):
        self.write("docs/ARCHITECTURE.md", TABLE.replace("| `platform` | — |",
                                                         "| `platform` | `top` |"))
        code, lines = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("docs/ARCHITECTURE.md: cycle base -> platform -> top -> base", lines)

    def test_link_lists_must_equal_the_table(self):
        self.write("src/CMakeLists.txt", CMAKE.replace("USES base platform", "USES base"))
        code, lines = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("src/CMakeLists.txt: top links ['base'], the table says "
                      "['base', 'platform']", lines)

    def test_folder_outside_the_table(self):
        self.write("src/extra/X.h", "#pragma once\n")
        code, lines = self.run_check()
        self.assertEqual(code, 1)
        self.assertIn("src/extra: folder missing from docs/ARCHITECTURE.md", lines)


if __name__ == "__main__":
    unittest.main()
