"""Every command that does not sign runs when the cryptographic library is nowhere to be
found: torvak is copied into a folder without libqimcrypto.so beside it and the loader's
search path is emptied, then it creates, lists, verifies, extracts, appends, merges and
scans."""
import os
import shutil
import subprocess

from torvak_test import TORVAK, Result, TorvakTestCase


class WithoutCryptoLibraryTest(TorvakTestCase):
    def test_unsigned_commands_run(self):
        bin_dir = self.path("bin")
        os.makedirs(bin_dir)
        alone = os.path.join(bin_dir, "torvak")
        shutil.copy2(TORVAK, alone)
        self.assertFalse(os.path.exists(os.path.join(bin_dir, "libqimcrypto.so")))
        self.write("d/a.txt", b"alpha\n" * 100)
        self.write("d/sub/b.bin", bytes(range(256)) * 10)
        self.write("more.txt", b"appended\n")
        env = {"LD_LIBRARY_PATH": ""}

        def run(*args, cwd=None):
            result = self.run_alone(alone, env, *args, cwd=cwd)
            self.assertEqual(0, result.code, (args, result.lines))
            return result

        run("-c", "-f", "a.orx", "d")
        run("-c", "-f", "src.orx", "more.txt")
        run("-a", "-f", "a.orx", "more.txt")
        listing = run("-t", "-f", "a.orx")
        self.assertTrue(any("a.txt" in line for line in listing.lines), listing.lines)
        run("-d", "-f", "a.orx")
        os.makedirs(self.path("out"))
        run("-x", "-f", "../a.orx", cwd=self.path("out"))
        with open(self.path("out", "d", "sub", "b.bin"), "rb") as f:
            self.assertEqual(bytes(range(256)) * 10, f.read())
        run("-m", "-f", "src.orx a.orx")
        run("-l", "d/a.txt", "more.txt")

    def run_alone(self, binary, env, *args, cwd=None):
        proc = subprocess.run([binary, *args], cwd=cwd or self.dir, capture_output=True,
                              timeout=300, env={**os.environ, **env})
        self.assertEqual(b"", proc.stderr)
        return Result(proc)
