"""The README's section on signing and checking archives runs as it stands: its indented
command blocks, joined in order, are run by the shell from a folder laid out like the top
folder of the repository after ./scripts/demo (build/ holding the program under test, tests/
the test suite), and print what the section says they print. The time-stamp authority that
the commands start is stopped by them; the whole process group is ended afterwards in any
case."""
import os
import signal
import subprocess
import unittest

from torvak_test import TORVAK, TorvakTestCase

ROOT = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
README = os.path.join(ROOT, "README.md")
HEADING = "## Signing and checking archives"


def section_script(text):
    """The indented blocks of the section, without their indentation, in order."""
    start = text.index(HEADING + "\n")
    end = text.find("\n## ", start + len(HEADING))
    lines = text[start:end if end >= 0 else len(text)].split("\n")
    return "\n".join(line[4:] if line.startswith("    ") else "" for line in lines) + "\n"


def in_order(lines, expected):
    """The expected lines that are not found, in this order, in lines."""
    missing, position = [], 0
    for line in expected:
        try:
            position = lines.index(line, position) + 1
        except ValueError:
            missing.append(line)
    return missing


class ReadmeSigningTest(TorvakTestCase):
    def test_section_runs_as_it_stands(self):
        with open(README, encoding="utf-8") as f:
            script = section_script(f.read())
        self.assertIn("torvak -cVv", script)
        os.symlink(os.path.dirname(os.path.abspath(TORVAK)), self.path("build"))
        os.symlink(os.path.join(ROOT, "tests"), self.path("tests"))
        with open(self.path("section.sh"), "w") as f:
            f.write(script)
        env = {k: v for k, v in os.environ.items() if k != "QIMCRYPTO_PSE_DIR"}
        # Output goes to files, not pipes: a server the commands left running would hold a
        # pipe open after the shell ended.
        with open(self.path("stdout"), "wb") as out, open(self.path("stderr"), "wb") as err:
            proc = subprocess.Popen(["sh", "-e", "section.sh"], cwd=self.dir, env=env,
                                    stdout=out, stderr=err, start_new_session=True)
        self.addCleanup(self.end_group, proc.pid)
        try:
            proc.wait(timeout=240)
        except subprocess.TimeoutExpired:
            self.end_group(proc.pid)
            proc.wait()
        with open(self.path("stdout"), "rb") as out, open(self.path("stderr"), "rb") as err:
            lines = out.read().decode("utf-8", "replace").splitlines()
            errors = err.read().decode("utf-8", "replace")
        report = "\n".join(lines) + "\n--- stderr:\n" + errors[-3000:]
        self.assertEqual(proc.returncode, 0, report)
        self.assertEqual(in_order(lines, [
            "a release",
            "a release/data.txt",
            "a release/docs",
            "a release/docs/NOTES.txt",
            "TORVAK: Signature of archive release.ORX was successfully created",
            "TORVAK: processing archive release.ORX (version 2.01)",
            "TORVAK: Error category    >LOGGABLE_WARNING<",
            "TORVAK: Validation reason >CRL missing. Download and use CRL from "
            "https://crl.torvak.invalid/crl/crlbag.p7s<",
            "TORVAK: Signature Subject >CN=Example signer, O=Example<",
            "TORVAK: Signature Issuer  >CN=Example Root CA, O=Example<",
            "TORVAK: Signature Type    >QIM software<",
            "TORVAK: 4 file(s) tested",
            "TORVAK: Error category    >OK<",
            "TORVAK: 4 file(s) tested",
            "TORVAK: processing archive ../release.ORX (version 2.01)",
            "TORVAK:  Signature of manifest release.smf was successfully validated",
            "TORVAK: Manifest verification failed with with ErrorCode: ",
            "ERROR:  Local File >release/docs/NOTES.txt< digest is different to manifest",
            "exit status 55",
            "TORVAK: error during certificate revocation check (error 61). "
            "VYR-RC: VYR_API_REVOCATION_CERT_REVOKED ",
            "Detail: Signer Certificate revoked",
            "exit status 61",
        ]), [], report)
        # What the section made: the archive, and the extracted tree beside its manifest.
        demo = self.path("signing-demo")
        with open(os.path.join(demo, "out", "release", "data.txt"), "rb") as f:
            self.assertEqual(f.read(), b"".join(b"%d\n" % i for i in range(1, 100001)))
        with open(os.path.join(demo, "out", "release.smf"), "rb") as f:
            self.assertTrue(f.read().startswith(b"QIM-MANIFEST\n"))

    @staticmethod
    def end_group(pid):
        try:
            os.killpg(pid, signal.SIGTERM)
        except ProcessLookupError:
            pass


if __name__ == "__main__":
    unittest.main()
