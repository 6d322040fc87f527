"""Installing the build: `cmake --install` into a temporary prefix gives a torvak that runs
from there with its library, manual page and README in place; the Debian package holds the
same files under /usr and depends on the TLS library."""
import os
import re
import shutil
import subprocess
import unittest

from torvak_test import TORVAK, TorvakTestCase

BUILD_DIR = os.path.dirname(os.path.abspath(TORVAK))
CMAKE = os.environ.get("TORVAK_CMAKE") or shutil.which("cmake")
CPACK = os.environ.get("TORVAK_CPACK") or shutil.which("cpack")


def run(*args, **kwargs):
    return subprocess.run(list(args), capture_output=True, check=True, **kwargs)


class InstallTest(TorvakTestCase):
    def installed_files(self, prefix):
        found = set()
        for top, _dirs, files in os.walk(prefix):
            for name in files:
                found.add(os.path.relpath(os.path.join(top, name), prefix))
        return found

    def test_install_into_prefix(self):
        prefix = self.path("prefix")
        run(CMAKE, "--install", BUILD_DIR, "--prefix", prefix)
        files = self.installed_files(prefix)
        self.assertIn("bin/torvak", files)
        self.assertIn("share/man/man1/torvak.1", files)
        self.assertIn("share/doc/torvak/README.md", files)
        libs = [f for f in files if f.endswith("/libqimcrypto.so")]
        self.assertEqual(len(libs), 1, files)

        # The program looks for the library where it was installed, relative to itself.
        torvak = os.path.join(prefix, "bin", "torvak")
        if shutil.which("readelf"):
            dynamic = run("readelf", "-d", torvak).stdout.decode()
            runpath = re.search(r"R(?:UN)?PATH\)\s+Library r(?:un)?path: \[(.*)\]", dynamic)
            self.assertIsNotNone(runpath, dynamic)
            dirs = [d.replace("$ORIGIN", os.path.dirname(torvak)) for d in runpath.group(1).split(":")]
            self.assertTrue(any(os.path.isfile(os.path.join(d, "libqimcrypto.so")) for d in dirs), dirs)

        # The installed program runs on its own: create, then list, an unsigned archive.
        self.write("in/a.txt", b"alpha\n" * 50)
        env = dict(os.environ, LD_LIBRARY_PATH="")
        created = subprocess.run([torvak, "-cf", "t.orx", "in"], cwd=self.dir, env=env, capture_output=True)
        self.assertEqual(created.returncode, 0, created)
        listed = subprocess.run([torvak, "-tf", "t.orx"], cwd=self.dir, env=env, capture_output=True)
        self.assertEqual(listed.returncode, 0, listed)
        self.assertTrue(any(line.endswith("in/a.txt") for line in listed.stdout.decode().splitlines()), listed.stdout)
        helped = subprocess.run([torvak, "--help"], env=env, capture_output=True)
        self.assertEqual(helped.stdout.decode().splitlines()[0], "usage:")

        if shutil.which("man"):
            page = run("man", "-l", os.path.join(prefix, "share/man/man1/torvak.1"), env=dict(env, MANPAGER="cat", PAGER="cat"))
            self.assertIn("EXIT STATUS", page.stdout.decode())

    @unittest.skipUnless(shutil.which("dpkg-deb"), "dpkg-deb is not installed")
    def test_debian_package(self):
        out = self.path("pkg")
        run(CPACK, "-G", "DEB", "-B", out, "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake"))
        debs = [f for f in os.listdir(out) if f.endswith(".deb")]
        self.assertEqual(len(debs), 1, os.listdir(out))
        deb = os.path.join(out, debs[0])
        contents = run("dpkg-deb", "-c", deb).stdout.decode()
        for path in ["./usr/bin/torvak", "/libqimcrypto.so", "./usr/share/man/man1/torvak.1",
                     "./usr/share/doc/torvak/README.md"]:
            with self.subTest(path=path):
                self.assertIn(path, contents)
        depends = run("dpkg-deb", "-f", deb, "Depends").stdout.decode()
        self.assertIn("libssl3", depends)


if __name__ == "__main__":
    unittest.main()
