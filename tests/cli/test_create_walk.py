"""What torvak -c puts into an archive and under which names: the walk of the file list
(".", "*", dir, dir/*, patterns), directories before their contents, -C, -P, -T, -X, -p, -A,
-v and -n."""
import os
import unittest

from create_case import CreateTestCase, compressible
from orx_reader import MODE_DIR, MODE_REG
from orx_writer import OrxArchive


class WalkTest(CreateTestCase):
    def setUp(self):
        super().setUp()
        self.make("a", b"a")
        self.make("sub/b", b"b")
        self.make("sub/deep/c", b"c")
        self.make("sub/a.txt", b"t")
        self.make(".hidden", b"h")

    def names(self, *args, cwd=None):
        result = self.run_torvak("-c", "-f", self.path("out.orx"), *args, cwd=cwd)
        self.assertEqual(result.code, 0, result.lines)
        return self.archive("out.orx").names

    def test_forms_of_the_file_list(self):
        cases = [
            # "." lists the directory's contents without an entry for the directory itself,
            # names beginning with '.' included; each directory directly before its contents.
            ((".",), [".hidden", "a", "sub", "sub/a.txt", "sub/b", "sub/deep", "sub/deep/c"]),
            (("*",), [".hidden", "a", "sub", "sub/a.txt", "sub/b", "sub/deep", "sub/deep/c"]),
            (("sub",), ["sub", "sub/a.txt", "sub/b", "sub/deep", "sub/deep/c"]),
            (("sub/*",), ["sub/a.txt", "sub/b", "sub/deep", "sub/deep/c"]),
            (("sub/?",), ["sub/b"]),
            (("sub/*.txt",), ["sub/a.txt"]),
            # The file list is sorted; "." becomes "*" at its end.
            (("sub/b", "a"), ["a", "sub/b"]),
            ((".", "a"), ["a", ".hidden", "a", "sub", "sub/a.txt", "sub/b", "sub/deep",
                          "sub/deep/c"]),
        ]
        for args, expected in cases:
            with self.subTest(args=args):
                self.assertEqual(self.names(*args), expected)

    def test_empty_directories(self):
        self.mkdir("sub/empty")
        self.assertEqual(self.names("sub"), ["sub", "sub/a.txt", "sub/b", "sub/deep",
                                             "sub/deep/c", "sub/empty"])
        self.assertEqual(self.names("sub/empty/*"), [])
        self.assertEqual(self.names(".", cwd=self.path("sub/empty")), [])

    def test_entries_hold_their_files(self):
        self.assertEqual(self.names("sub"), ["sub", "sub/a.txt", "sub/b", "sub/deep", "sub/deep/c"])
        archive = self.archive("out.orx")
        self.assertEqual([e.type for e in archive.entries], ["DR", "RG", "RG", "DR", "RG"])
        self.assertEqual(archive.entry("sub/deep/c").data, b"c")

    def test_dot_dot_walks_the_parent_without_an_entry_for_it(self):
        names = self.names("..", cwd=self.path("sub"))
        self.assertEqual(names, ["../.hidden", "../a", "../sub", "../sub/a.txt", "../sub/b",
                                 "../sub/deep", "../sub/deep/c"])

    def test_change_dir_keeps_a_relative_archive_name_relative_to_the_start(self):
        result = self.run_torvak("-c", "-f", "a.orx", "-C", "sub", "deep", "b")
        archive = self.assert_created(result)
        self.assertEqual(archive.names, ["b", "deep", "deep/c"])
        self.assertFalse(os.path.exists(self.path("sub", "a.orx")))

    def test_absolute_names(self):
        archive = self.assert_created(self.run_torvak("-c", "-P", "-f", "a.orx", "sub/deep"))
        base = os.path.realpath(self.dir)
        self.assertEqual(archive.names, [base + "/sub/deep", base + "/sub/deep/c"])

    def test_rename_list_changes_only_the_stored_name(self):
        self.write("ren.txt", "# renames\nsub/b|new/name b\na  renamed-a\n")
        archive = self.assert_created(
            self.run_torvak("-c", "-f", "a.orx", "-T", "ren.txt", "sub/b", "a"))
        self.assertEqual(archive.names, ["renamed-a", "new/name b"])
        self.assertEqual(archive.entry("new/name b").data, b"b")

    def test_exclude_list_with_an_excluded_directory(self):
        self.make("sub/deep/more/d", b"d")
        self.write("ex.txt", "sub/a.txt\nsub/deep\n")
        archive = self.assert_created(self.run_torvak("-c", "-f", "a.orx", "-X", "ex.txt", "sub"))
        self.assertEqual(archive.names, ["sub", "sub/b"])

    def test_nothing_inside_an_excluded_directory_comes_back(self):
        # A second excluded directory inside the first must not let the rest of the first in.
        self.make("sub/deep/inner/x", b"x")
        self.make("sub/deep/other/y", b"y")
        self.write("ex.txt", "sub/deep\nsub/deep/inner\n")
        archive = self.assert_created(self.run_torvak("-c", "-f", "a.orx", "-X", "ex.txt", "sub"))
        self.assertEqual(archive.names, ["sub", "sub/a.txt", "sub/b"])

    def test_an_excluded_directory_is_no_prefix_of_its_neighbours(self):
        # Only what lies below "sub/deep/" goes with it; "sub/deeper" and "sub/deepz" merely
        # begin with the same letters.
        self.make("sub/deeper/e", b"e")
        self.make("sub/deepz", b"z")
        self.write("ex.txt", "sub/deep\n")
        archive = self.assert_created(self.run_torvak("-c", "-f", "a.orx", "-X", "ex.txt", "sub"))
        self.assertEqual(archive.names,
                         ["sub", "sub/a.txt", "sub/b", "sub/deeper", "sub/deeper/e", "sub/deepz"])

    def test_exclude_list_removes_names_of_the_file_list(self):
        self.write("ex.txt", "a\n")
        archive = self.assert_created(
            self.run_torvak("-c", "-f", "a.orx", "-X", "ex.txt", "a", "sub/b"))
        self.assertEqual(archive.names, ["sub/b"])

    def test_permission_override_keeps_the_file_type(self):
        archive = self.assert_created(self.run_torvak("-c", "-p", "604", "-f", "a.orx", "sub/deep"))
        self.assertEqual([e.mode for e in archive.entries], [MODE_DIR | 0o604, MODE_REG | 0o604])

    def test_permission_override_outside_the_permission_bits_is_refused(self):
        for value in ("-1", "7x", "170644"):
            with self.subTest(value):
                result = self.run_torvak("-c", "-p", value, "-f", "a.orx", "sub/deep")
                self.assertEqual(result.code, 27, result.lines)
                self.assertEqual(result.lines, ["TORVAK: p-option value must be an octal number "
                                                "from 0 to 7777: %s (error 27). " % value])
                self.assertFalse(os.path.exists(self.path("a.orx")))

    def test_include_list_adds_names(self):
        self.write("in.txt", "# comment\n  sub/b  \n\nsub\\deep\n")
        archive = self.assert_created(self.run_torvak("-c", "-f", "a.orx", "-A", "in.txt", "a"))
        self.assertEqual(archive.names, ["a", "sub/b", "sub/deep", "sub/deep/c"])

    def test_include_list_patterns_are_expanded(self):
        self.write("in.txt", "sub/*.txt\n")
        archive = self.assert_created(self.run_torvak("-c", "-f", "a.orx", "-A", "in.txt"))
        self.assertEqual(archive.names, ["sub/a.txt"])

    def test_verbose_and_statistics(self):
        result = self.run_torvak("-c", "-v", "-n", "-f", "a.orx", "sub/deep")
        self.assertEqual(result.code, 0)
        self.assertEqual(result.lines[:2], ["a sub/deep", "a sub/deep/c"])
        self.assertIn("Files processed: 2", result.lines)

    def test_symbolic_link_to_a_file_is_archived_as_its_target(self):
        os.symlink("sub/b", self.path("link"))
        archive = self.assert_created(self.run_torvak("-c", "-f", "a.orx", "link"))
        link = archive.entry("link")
        self.assertEqual((link.type, link.mode & 0o170000, link.data), ("RG", MODE_REG, b"b"))

    def test_symbolic_link_to_a_directory_is_walked(self):
        os.symlink("sub/deep", self.path("dlink"))
        self.assertEqual(self.names("dlink"), ["dlink", "dlink/c"])


class AppendTest(CreateTestCase):
    def test_append_writes_after_the_last_byte(self):
        self.make("one", compressible(70000))
        self.make("two", b"second")
        self.assert_created(self.run_torvak("-c", "-f", "a.orx", "one"))
        with open(self.path("a.orx"), "rb") as f:
            before = f.read()
        result = self.run_torvak("-a", "-f", "a.orx", "two")
        self.assertEqual(result.code, 0, result.lines)
        with open(self.path("a.orx"), "rb") as f:
            after = f.read()
        self.assertEqual(after[:len(before)], before)
        archive = self.archive()
        self.assertEqual(archive.names, ["one", "two"])
        self.assertEqual(archive.entries[1].offset, len(before))
        self.assertEqual(archive.entry("two").data, b"second")

    def test_append_never_rewrites_the_archive_header(self):
        self.make("x", b"x")
        OrxArchive().save(self.path("a.orx"))
        with open(self.path("a.orx"), "rb") as f:
            header = f.read()
        self.assertEqual(self.run_torvak("-a", "-f", "a.orx", "x").code, 0)
        with open(self.path("a.orx"), "rb") as f:
            self.assertEqual(f.read()[:8], header)
        self.assertEqual(self.archive().names, ["x"])

    def test_append_to_a_missing_archive_fails(self):
        self.make("x", b"x")
        result = self.run_torvak("-a", "-f", "none.orx", "x")
        self.assertEqual(result.code, 6)
        self.assertEqual(result.lines,
                         ["TORVAK: error opening none.orx (error 6). No such file or directory"])
        self.assert_no_archive("none.orx")


if __name__ == "__main__":
    unittest.main()
