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
from torvak_test import (TORVAK, UNNAMED_UNSUPPORTED, TorvakTestCase, has_unnamed_file_in,
                         tool, unnamed_files_supported)

BIG = 48 << 20


class SignalTest(TorvakTestCase):
    def interrupt(self, args, ready, sig, program=TORVAK, env=None):
        """Runs program, sends sig once ready(pid) holds, and returns the exit status."""
        proc = subprocess.Popen([program, *args], cwd=self.dir, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE,
                                env=None if env is None else {**os.environ, **env})
        deadline = time.time() + 60
        while not ready(proc.pid):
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
        out = self.path("out")
        os.mkdir(out)
        old = self.write("out/big.bin", b"old contents\n")

        def named_temporary_exists(pid):
            return any(n != "big.bin" for n in os.listdir(out))

        def unnamed_file_written(pid):
            # Written without any name in the directory: only the process can reach it.
            if not has_unnamed_file_in(pid, out):
                return False
            self.assertEqual(os.listdir(out), ["big.bin"])
            return True

        cases = [("named temporary file", tool("torvak_seams"),
                  {"TORVAK_TEST_UNNAMED": UNNAMED_UNSUPPORTED}, named_temporary_exists)]
        if unnamed_files_supported(out):
            cases.append(("unnamed file", TORVAK, None, unnamed_file_written))
        for label, program, env, ready in cases:
            for sig in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(label, sig=sig):
                    code = self.interrupt(["-x", "-f", "a.orx", "-R", "out"], ready, sig,
                                          program, env)
                    self.assertEqual(code, -sig)
                    self.assertEqual(os.listdir(out), ["big.bin"])
                    with open(old, "rb") as f:
                        self.assertEqual(f.read(), b"old contents\n")

    def test_interrupted_create_and_append_leave_no_trace(self):
        self.write("big.bin", random.Random(4).randbytes(BIG))
        OrxArchive().add_file("small", b"small file").save(self.path("kept.orx"))
        with open(self.path("kept.orx"), "rb") as f:
            kept = f.read()

        def grown(name, size):
            return lambda pid: os.path.exists(self.path(name)) and \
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
