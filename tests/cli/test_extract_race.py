"""Extraction run by root in a directory other users can write, while a local attacker swaps
names under it: the directory the files go into is swapped for a symbolic link to a directory
the attacker cannot write, and the temporary files are replaced by links to a file the
attacker wants overwritten. For a bounded time the extraction runs again and again; whatever
each run ends with, nothing outside the extraction directory may change: no file written,
truncated or chmod-ed through a link, no directory chmod-ed or dated through one.

When the tests run as root, the attacker runs as the unprivileged user "nobody"."""
import os
import pwd
import stat
import subprocess
import sys
import time
import unittest

from orx_writer import MODE_DIR, MODE_REG, OrxArchive
from torvak_test import TORVAK, TorvakTestCase

ATTACK_SECONDS = 4.0
VICTIM = b"root's file that must never change\n"

# The attacker: swaps shared/sub for a link to ../outside and back, and replaces every
# temporary file it sees in shared/sub by a link to the victim, until its time is up.
ATTACKER = r"""
import os, sys, time
shared, seconds = sys.argv[1], float(sys.argv[2])
sub, aside = os.path.join(shared, "sub"), os.path.join(shared, "sub.aside")
victim = os.path.join(os.path.dirname(shared), "outside", "victim")
deadline = time.time() + seconds
while time.time() < deadline:
    try:
        names = os.listdir(sub)
    except OSError:
        names = []
    for name in names:
        if len(name) == 10 and name.startswith("f"):  # f + 3 digits + 6 unique characters
            path = os.path.join(sub, name)
            try:
                os.unlink(path)
                os.symlink(victim, path)
            except OSError:
                pass
    try:
        os.rename(sub, aside)
    except OSError:
        continue
    try:
        os.symlink("../outside", sub)
        time.sleep(0.001)
        os.unlink(sub)
    except OSError:
        pass
    os.rename(aside, sub)
    time.sleep(0.002)
"""


# The attacker's interpreter must be one an unprivileged user can run (the test's own may live
# in a private home directory).
ATTACKER_PYTHON = "/usr/bin/python3" if os.access("/usr/bin/python3", os.X_OK) else sys.executable


def as_nobody():
    if os.geteuid() == 0:
        user = pwd.getpwnam("nobody")
        os.setgroups([])
        os.setgid(user.pw_gid)
        os.setuid(user.pw_uid)


class ExtractRaceTest(TorvakTestCase):
    def setUp(self):
        super().setUp()
        os.chmod(self.dir, 0o755)
        self.shared = self.path("shared")
        os.mkdir(self.shared)
        os.chmod(self.shared, 0o777)
        self.outside = self.path("outside")
        os.mkdir(self.outside)
        os.chmod(self.outside, 0o700)
        self.victim = self.write("outside/victim", VICTIM)
        os.chmod(self.victim, 0o600)
        self.victim_times = os.stat(self.victim).st_mtime_ns
        a = OrxArchive()
        a.add_dir("sub", mode=MODE_DIR | 0o777, date=1000000000)
        for i in range(3):
            a.add_file("sub/f%03d" % i, b"PWNED %d\n" % i * 200, mode=MODE_REG | 0o777,
                       date=1000000000)
        a.save(self.path("a.orx"))
        # The attacker owns the directory the files go into, as a user who prepared it would.
        subprocess.run([ATTACKER_PYTHON, "-c", "import os; os.mkdir(%r, 0o777)" %
                        os.path.join(self.shared, "sub")], preexec_fn=as_nobody, check=True)

    def outside_state(self):
        out = {}
        for name in sorted(os.listdir(self.outside)):
            st = os.lstat(os.path.join(self.outside, name))
            out[name] = (stat.S_IFMT(st.st_mode), stat.S_IMODE(st.st_mode), st.st_size)
        st = os.stat(self.outside)
        return out, stat.S_IMODE(st.st_mode), st.st_mtime_ns

    def test_an_attacker_swapping_names_changes_nothing_outside(self):
        before = self.outside_state()
        attacker = subprocess.Popen([ATTACKER_PYTHON, "-c", ATTACKER, self.shared,
                                     str(ATTACK_SECONDS)], preexec_fn=as_nobody)
        runs = 0
        try:
            deadline = time.time() + ATTACK_SECONDS
            while time.time() < deadline:
                runs += 1
                proc = subprocess.run([TORVAK, "-x", "-j", "-f", self.path("a.orx"), "-R",
                                       self.shared], capture_output=True, timeout=60)
                self.assertEqual(proc.stderr, b"")
                with open(self.victim, "rb") as f:
                    self.assertEqual(f.read(), VICTIM, "run %d: %r" % (runs, proc.stdout))
                self.assertEqual(self.outside_state(), before, "run %d" % runs)
        finally:
            attacker.kill()
            attacker.wait()
        self.assertEqual(os.stat(self.victim).st_mtime_ns, self.victim_times)
        self.assertGreater(runs, 1)


if __name__ == "__main__":
    unittest.main()
