"""The manual page docs/torvak.1 against the program: the commands and options it describes
are exactly those of the usage text, and every exit number the program knows is listed."""
import os
import re
import unittest

from torvak_test import TorvakTestCase

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
MAN_PAGE = os.path.join(ROOT, "docs", "torvak.1")
EXIT_CODES = os.path.join(ROOT, "src", "base", "ExitCodes.h")


def sections(text):
    """Maps each .SH / .SS heading to the roff lines below it."""
    result, current = {}, None
    for line in text.splitlines():
        match = re.match(r"^\.S[HS] (.*)$", line)
        if match:
            current = match.group(1).strip('"')
            result[current] = []
        elif current is not None:
            result[current].append(line)
    return result


def tagged_words(lines):
    """First word of every .TP tag, with roff escapes removed ("\\-A" -> "-A")."""
    words = []
    for i, line in enumerate(lines):
        if line == ".TP" and i + 1 < len(lines):
            tag = re.sub(r"^\.B[IR]? ", "", lines[i + 1])
            tag = tag.replace("\\-", "-").split()[0].strip('"')
            words.append(tag)
    return words


class ManPageTest(TorvakTestCase):
    @classmethod
    def setUpClass(cls):
        with open(MAN_PAGE, encoding="utf-8") as f:
            cls.man = sections(f.read())

    def usage_options(self):
        lines = self.run_torvak("--help").lines
        start = lines.index("options:") + 1
        end = lines.index("", start)
        options = [line.split()[0].rstrip(":") for line in lines[start:end] if line.startswith("-")]
        self.assertIn("-manifest", options)
        return options

    def test_options_match_usage_text(self):
        usage = self.usage_options()
        man = tagged_words(self.man["COMMANDS"]) + tagged_words(self.man["OPTIONS"])
        self.assertEqual(len(man), len(set(man)), "an option is described twice")
        self.assertEqual(sorted(usage), sorted(man))
        # The options kept out of the usage text really are out of it, and the parser takes them.
        further = tagged_words(self.man["Further options"])
        self.assertEqual(sorted(further), ["--help", "--version", "-F", "-proxy", "-tsaurl"])
        self.assertFalse(set(further) & set(usage))
        for option in ["-F", "-proxy", "-tsaurl"]:
            with self.subTest(option=option):
                # Without its value the option is reported as such (exit 19), not as unknown.
                self.assertEqual(self.run_torvak("-t", option).code, 19)

    def test_every_exit_number_listed(self):
        with open(EXIT_CODES, encoding="utf-8") as f:
            numbers = {int(n) for n in re.findall(r"kExit\w+ = (\d+),", f.read())}
        self.assertIn(61, numbers)
        listed = {int(w) for w in tagged_words(self.man["EXIT STATUS"]) if w.isdigit()}
        self.assertEqual(numbers, listed)

    def test_environment_variables(self):
        listed = set(tagged_words(self.man["ENVIRONMENT"]))
        for name in ["TORVAK_THREADS", "QIMMANIFEST_TRACELEVEL", "QIMMANIFEST_SSL_PSE",
                     "QIMCRYPTO_PSE_DIR"]:
            with self.subTest(name=name):
                self.assertIn(name, listed)


if __name__ == "__main__":
    unittest.main()
