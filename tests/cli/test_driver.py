"""End-to-end runs of the torvak binary for the command-line driver: usage and version paths,
option and validation errors with their exact lines and exit codes, list files, -f
handling, -e redirection and -n. Every run must leave standard error empty."""
import os
import unittest

from torvak_test import TorvakTestCase

VERSION_START = ["", "--------------------", "TORVAK information", "--------------------"]


class UsageAndVersion(TorvakTestCase):
    def test_no_argument_prints_usage_then_version(self):
        r = self.run_torvak()
        self.assertEqual(r.code, 0)
        lines = r.lines
        self.assertEqual(lines[:3], ["usage:", "", "create a new archive:"])
        self.assertIn("options:", lines)
        self.assertIn("examples:", lines)
        start = lines.index("TORVAK information") - 2
        self.assertEqual(lines[start:start + 4], VERSION_START)
        # The usage text comes first and ends with an empty line.
        self.assertLess(lines.index("options:"), start)
        self.assertEqual(lines[start - 1], "")

    def test_one_argument_prints_version_only(self):
        expected = None
        for arg in ["-x", "-VERSION", "file.txt", "-t", "-cvf", "-Pc"]:
            with self.subTest(arg=arg):
                r = self.run_torvak(arg)
                self.assertEqual(r.code, 0)
                self.assertEqual(r.lines[:4], VERSION_START)
                self.assertNotIn("usage:", r.lines)
                self.assertIn("kernel release                2.1", r.lines)
                self.assertIn("compiled for                  64 BIT", r.lines)
                self.assertIn("compilation mode              Non-Unicode", r.lines)
                if expected is None:
                    expected = r.stdout
                self.assertEqual(r.stdout, expected)

    def test_help_prints_usage_only(self):
        usage = self.run_torvak()
        version = self.run_torvak("--version")
        r = self.run_torvak("--help")
        self.assertEqual(r.code, 0)
        self.assertEqual(r.lines[:3], ["usage:", "", "create a new archive:"])
        self.assertNotIn("TORVAK information", r.lines)
        # The usage text is exactly what a run without arguments prints before the version.
        self.assertTrue(usage.stdout.endswith(version.stdout))
        self.assertEqual(r.stdout, usage.stdout[: len(usage.stdout) - len(version.stdout)])

    def test_version_prints_version_only(self):
        r = self.run_torvak("--version")
        self.assertEqual(r.code, 0)
        self.assertEqual(r.lines[:4], VERSION_START)
        self.assertNotIn("usage:", r.lines)
        self.assertEqual(r.stdout, self.run_torvak("-x").stdout)

    def test_version_patch_information(self):
        r = self.run_torvak("-x", env={"dbms_type": "DB4"})
        self.assertEqual(r.code, 0)
        i = r.lines.index("TORVAK patch information")
        self.assertEqual(r.lines[i - 1], "---------------------------")
        self.assertEqual(r.lines[i + 1], "---------------------------")
        self.assertRegex(r.lines[i + 2], r"^\( ?\d+\.\d{3}\) .+ \(note \d+\)$")

    def test_usage_option_column(self):
        lines = self.run_torvak().lines
        start = lines.index("options:")
        self.assertEqual(lines[start + 1], "-a            : append files to an archive")
        self.assertEqual(lines[start + 2], "-A FILE       : get names to include from file FILE")
        self.assertIn("-manifest FILE: external manifest FILE", lines)
        self.assertIn("                (default: libqimcrypto.so)", lines)


class OptionErrors(TorvakTestCase):
    """Each malformed command line prints one line and exits with the error number."""

    CASES = [
        (["-v", "-xvf"], "TORVAK: f-option specified without filename (error 19). ", 19),
        (["-xf", "a.ORX", "-f", "b.ORX"], "TORVAK: f: use option only once (error 18). ", 18),
        (["-c", "-A", "a", "-A", "b"], "TORVAK: A: use option only once (error 18). ", 18),
        (["-c", "-X", "-v"], "TORVAK: X-option specified without filename (error 19). ", 19),
        (["-c", "-key"], "TORVAK: key-option specified without filename (error 19). ", 19),
        (["-c", "-tsaurl", "-x"], "TORVAK: tsaurl-option specified without filename (error 19). ",
         19),
        (["-Pc", "file"], "TORVAK: unknown command option Pc (error 20). ", 20),
        (["-cvq", "file"], "TORVAK: unknown command option q (error 20). ", 20),
        (["-c", "--x"], "TORVAK: unknown command option -x (error 20). ", 20),
        (["-c", "-p", "9", "f"], "TORVAK: no octal value specified for p-option (error 27). ", 27),
        (["-c", "-p", "644", "-p", "600"], "TORVAK: use p-option only once (error 18). ", 18),
    ]

    def test_errors(self):
        for args, line, code in self.CASES:
            with self.subTest(args=args):
                r = self.run_torvak(*args)
                self.assertEqual(r.lines, [line])
                self.assertEqual(r.code, code)

    def test_usage_is_not_printed_on_errors(self):
        r = self.run_torvak("-c", "-Q")
        self.assertNotIn("usage:", r.lines)


class Validation(TorvakTestCase):
    NO_COMMAND = ("TORVAK: please specify a command (one of -c, -x, -t, -d, -a, -m, -l, -S, -M)"
                  " (error 21). ")
    CASES = [
        (["-c", "-v"], "TORVAK: no files given for archiving (error 29). ", 29),
        (["-x", "-f", "none*.ORX"], "TORVAK: no archives specified for extracting (error 29). ",
         29),
        (["-S", "-f", "none?.ORX"], "TORVAK: no archives specified for extracting (error 29). ",
         29),
        (["-a", "-v"], "TORVAK: no files specified for appending (error 29). ", 29),
        (["-l", "-v"], "TORVAK: no files specified for scanning (error 29). ", 29),
        (["-S", "file"],
         "TORVAK: additionally files are not allowed for signing an archive (error 20). ", 20),
        (["-M", "-f", "none*.smf"], "TORVAK: no manifest specified (error 20). ", 20),
        (["-m", "-V"], "TORVAK: no signatures supported for merging (error 53). ", 53),
        (["-v", "file"], NO_COMMAND, 21),
        (["-c", "-C", "d", "-P", "f"], "TORVAK: don't use both P-option and C-option (error 22). ",
         22),
        (["-x", "-C", "d"], "TORVAK: use C-option only with create (-c) (error 23). ", 23),
        (["-t", "-T", "r"],
         "TORVAK: use T-option only with create (-c) or append (-a) (error 24). ", 24),
        (["-x", "-X", "e"],
         "TORVAK: use X-option only with create (-c), append (-a) or scan (-l) (error 25). ", 25),
        (["-c", "-R", "d", "f"],
         "TORVAK: use R-option only with extract (-x) or list content (-t) (error 26). ", 26),
        (["-xs", "-v"], "TORVAK: use s-option only with list content (-t) (error 31). ", 31),
        (["-t", "-lower"], "TORVAK: use -lower only with extract (-x) (error 46). ", 46),
    ]

    def test_rules(self):
        # List files are read before the combination is checked: they must exist.
        for name in ["r", "e"]:
            self.write(name, "")
        for args, line, code in self.CASES:
            with self.subTest(args=args):
                r = self.run_torvak(*args)
                self.assertEqual(r.lines, [line])
                self.assertEqual(r.code, code)

    def test_no_statistics_after_error(self):
        r = self.run_torvak("-n", "-c")
        self.assertEqual(r.lines, ["TORVAK: no files given for archiving (error 29). "])

    def test_backup_notice_then_error(self):
        r = self.run_torvak("-backup", "-c")
        self.assertEqual(r.lines, [
            "TORVAK: option -backup only supported by UNICODE TORVAK (option ignored)",
            "TORVAK: no files given for archiving (error 29). "])
        self.assertEqual(r.code, 29)


NOT_AVAILABLE = "is not available in this build"


class EveryCommandIsBuilt(TorvakTestCase):
    """A valid command line of every command reaches that command: none answers that it is
    not part of the program. What each command then does is tested by its own tests."""

    CASES = [
        (["-c", "file"], "c", "create an archive"),
        (["-d", "-v"], "d", "verify an archive"),
        (["-x", "-v"], "x", "extract from an archive"),
        (["-t", "-v"], "t", "list an archive"),
        (["-a", "file"], "a", "append to an archive"),
        (["-m", "-f", "a b"], "m", "merge two archives"),
        (["-l", "file"], "l", "availability scan"),
        (["-S", "-key", "k"], "S", "sign an existing archive"),
        (["-M", "-manifest", "m"], "M", "verify an external signed manifest"),
    ]

    def test_no_command_is_missing(self):
        for args, letter, what in self.CASES:
            with self.subTest(args=args):
                r = self.run_torvak(*args)
                self.assertFalse(any(NOT_AVAILABLE in line for line in r.lines), r.lines)
                self.assertNotEqual(r.code, 32, r.lines)

    def test_statistics_not_printed_after_error(self):
        # An error that ends the command (here: the archive to append to is missing).
        r = self.run_torvak("-an", "-f", "missing.orx", "x")
        self.assertEqual(r.code, 6)
        self.assertFalse(any("Files processed" in line for line in r.lines))


class ListFiles(TorvakTestCase):
    def assertPassedValidation(self, r, code, text):
        self.assertNotEqual(r.code, code)
        self.assertFalse(any(text in line for line in r.lines), r.lines)

    def test_missing_list_file_is_open_error(self):
        for option in ["-A", "-X", "-T"]:
            with self.subTest(option=option):
                r = self.run_torvak("-c", option, "missing.lst", "f")
                self.assertEqual(r.lines, [
                    "TORVAK: error opening missing.lst (error 6). No such file or directory"])
                self.assertEqual(r.code, 6)

    def test_unreadable_list_file_is_read_error(self):
        os.mkdir(self.path("adir"))
        for option in ["-A", "-X", "-T"]:
            with self.subTest(option=option):
                r = self.run_torvak("-c", option, "adir", "f")
                self.assertEqual(r.lines, ["TORVAK: error reading from adir (error 5). "])
                self.assertEqual(r.code, 5)

    def test_include_file_is_read_before_validation(self):
        self.write("inc", "# only a comment\n\n")
        r = self.run_torvak("-a", "-A", "inc")
        # -A given: the append rule passes even though the list is empty.
        self.assertPassedValidation(r, 29, "no files specified for appending")
        self.write("inc2", "a\n")
        r = self.run_torvak("-t", "-A", "inc2", "-X", "inc")
        self.assertEqual(r.lines, [
            "TORVAK: use X-option only with create (-c), append (-a) or scan (-l) (error 25). "])

    def test_list_files_read_in_order(self):
        # -A fails first even when -T is malformed too.
        self.write("bad.ren", "oneword\n")
        r = self.run_torvak("-c", "-T", "bad.ren", "-A", "missing")
        self.assertEqual(r.code, 6)
        r = self.run_torvak("-c", "-T", "bad.ren", "f")
        self.assertEqual(r.lines, ["TORVAK: wrong format in file bad.ren (error 43). "])
        self.assertEqual(r.code, 43)

    def test_rename_file_errors(self):
        for content in ["word\n", "word|\n", "ok|fine\nword|\n", "  lone \n"]:
            with self.subTest(content=content):
                self.write("r.ren", content)
                r = self.run_torvak("-c", "-T", "r.ren")
                self.assertEqual(r.lines, ["TORVAK: wrong format in file r.ren (error 43). "])
                self.assertEqual(r.code, 43)

    def test_rename_file_alone_is_enough_for_create(self):
        self.write("r.ren", "# comment\nold|new\n")
        r = self.run_torvak("-c", "-T", "r.ren")
        self.assertPassedValidation(r, 29, "no files given for archiving")

    def test_exclude_list_file_errors_after_include(self):
        self.write("inc", "a\n")
        r = self.run_torvak("-c", "-A", "inc", "-X", "missing.x")
        self.assertEqual(r.lines, [
            "TORVAK: error opening missing.x (error 6). No such file or directory"])


class ArchiveList(TorvakTestCase):
    NONE = "no archives specified for extracting"

    def assertFoundArchives(self, r):
        self.assertNotEqual(r.code, 29)
        self.assertFalse(any(self.NONE in line for line in r.lines), r.lines)

    def test_pattern_matching_nothing(self):
        self.write("a.txt", "x")
        r = self.run_torvak("-x", "-f", "*.ORX")
        self.assertEqual(r.lines, ["TORVAK: no archives specified for extracting (error 29). "])
        self.assertEqual(r.code, 29)

    def test_pattern_list_with_one_match_passes(self):
        self.write("b.ORX", "x")
        self.assertFoundArchives(self.run_torvak("-x", "-f", "*.none, *.ORX"))
        r = self.run_torvak("-x", "-f", "*.none *.nix")
        self.assertEqual(r.code, 29)

    def test_ignore_case_finds_archive(self):
        self.write("Data.ORX", "x")
        self.assertFoundArchives(self.run_torvak("-xgf", "data.orx"))
        self.assertEqual(self.run_torvak("-xgf", "other.orx").code, 29)
        # Without -g a name without wildcard is taken as given, found or not.
        self.assertFoundArchives(self.run_torvak("-xf", "other.orx", "-v"))

    def test_f_in_group_ignores_following_letters(self):
        # The s after f is ignored, so -x passes the s-option rule.
        rule = "TORVAK: use s-option only with list content (-t) (error 31). "
        r = self.run_torvak("-xfs", "a.ORX")
        self.assertNotIn(rule, r.lines)
        self.assertNotEqual(r.code, 31)
        r = self.run_torvak("-xsf", "a.ORX")
        self.assertEqual(r.lines, [rule])


class Redirection(TorvakTestCase):
    def test_e_sends_messages_to_torvak_output(self):
        r = self.run_torvak("-e", "-c")
        self.assertEqual(r.stdout, b"")
        self.assertEqual(r.code, 29)
        with open(self.path("torvak_output"), "rb") as f:
            self.assertEqual(f.read(), b"TORVAK: no files given for archiving (error 29). \n")

    def test_e_empties_existing_output(self):
        self.write("torvak_output", "old\n" * 10)
        r = self.run_torvak("-e", "-x", "-C", "d")
        self.assertEqual(r.code, 23)
        with open(self.path("torvak_output"), "rb") as f:
            self.assertEqual(f.read(),
                             b"TORVAK: use C-option only with create (-c) (error 23). \n")

    def test_e_failure_is_reported_and_run_goes_on(self):
        os.mkdir(self.path("torvak_output"))
        r = self.run_torvak("-e", "-c")
        self.assertEqual(r.lines, ["TORVAK: could not redirect stdout to file torvak_output",
                                   "TORVAK: no files given for archiving (error 29). "])
        self.assertEqual(r.code, 29)

    def test_without_e_no_output_file(self):
        self.run_torvak("-c", "-v")
        self.assertFalse(os.path.exists(self.path("torvak_output")))

    def test_parse_errors_happen_before_redirection(self):
        r = self.run_torvak("-e", "-cq")
        self.assertEqual(r.lines, ["TORVAK: unknown command option q (error 20). "])
        self.assertFalse(os.path.exists(self.path("torvak_output")))


if __name__ == "__main__":
    unittest.main()
