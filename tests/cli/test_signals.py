"""An interrupted run (SIGINT, SIGTERM) cleans up as a failed one does: extraction leaves no
temporary file and keeps the old target, create leaves no partial archive, append leaves the
archive as long as it was. The process still ends by the signal."""
import os
import random
import signal
import subprocess
import time
import unittest

from orx_writer import OrxArchive
from torvak_test import TORVAK, TorvakTestCase

BIG = 48 << 20


class SignalTest(TorvakTestCase):
    def interrupt(self, args, ready, sig):
        """Runs torvak, sends sig once ready() holds, and returns the exit status."""
        proc = subprocess.Popen([TORVAK, *args], cwd=self.dir, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE)
        deadline = time.time() + 60
        while not ready():
            self.assertIsNone(proc.poll(), "the run ended before it could be interrupted")
            self.assertLess(time.time(), deadline)
            time.sleep(0.001)
        proc.send_signal(sig)
        _, err = proc.communicate(timeout=60)
        self.assertEqual(err, b"")
        return proc.returncode

    def test_interrupted_extraction_leaves_no_temporary_file(self):
        a = OrxArchive()
        a.add_file("big.bin", random.Random(3).randbytes(BIG), codec="stored")
        a.save(self.path("a.orx"))
        os.mkdir(self.path("out"))
        old = self.write("out/big.bin", b"old contents\n")

        def temporary_exists():
            return any(n != "big.bin" for n in os.listdir(self.path("out")))

        for sig in (signal.SIGINT, signal.SIGTERM):
            with self.subTest(sig=sig):
                code = self.interrupt(["-x", "-f", "a.orx", "-R", "out"], temporary_exists, sig)
                self.assertEqual(code, -sig)
                self.assertEqual(os.listdir(self.path("out")), ["big.bin"])
                with open(old, "rb") as f:
                    self.assertEqual(f.read(), b"old contents\n")

    def test_interrupted_create_and_append_leave_no_trace(self):
        self.write("big.bin", random.Random(4).randbytes(BIG))
        OrxArchive().add_file("small", b"small file").save(self.path("kept.orx"))
        with open(self.path("kept.orx"), "rb") as f:
            kept = f.read()

        def grown(name, size):
            return lambda: os.path.exists(self.path(name)) and \
                os.path.getsize(self.path(name)) > size

        code = self.interrupt(["-c", "-f", "new.orx", "big.bin"], grown("new.orx", 8),
                              signal.SIGTERM)
        self.assertEqual(code, -signal.SIGTERM)
        self.assertFalse(os.path.exists(self.path("new.orx")))

        code = self.interrupt(["-a", "-f", "kept.orx", "big.bin"], grown("kept.orx", len(kept)),
                              signal.SIGINT)
        self.assertEqual(code, -signal.SIGINT)
        with open(self.path("kept.orx"), "rb") as f:
            self.assertEqual(f.read(), kept)


if __name__ == "__main__":
    unittest.main()
