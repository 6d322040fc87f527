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


def stopped(pid):
    """True when process pid is stopped (state T in /proc)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0] in ("T", "t")
    except OSError:
        return False


class SignalTest(TorvakTestCase):
    def interrupt(self, args, ready, sig, program=TORVAK, env=None, reset=None):
        """Runs program, sends sig once ready(pid) holds, and returns the exit status.

        The process is stopped (SIGSTOP) as soon as ready holds and ready is asked again of the
        stopped process, so that the signal meets exactly the state ready saw. When the run got
        past that state before it was stopped, the attempt does not count: the process is
        killed, reset() puts the files back, and the run starts again (without reset, that
        fails the test)."""
        for _ in range(5):
            proc = subprocess.Popen([program, *args], cwd=self.dir, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE,
                                    env=None if env is None else {**os.environ, **env})
            deadline = time.time() + 60
            while not ready(proc.pid):
                self.assertIsNone(proc.poll(), "the run ended before it could be interrupted")
                self.assertLess(time.time(), deadline)
                time.sleep(0.001)
            os.kill(proc.pid, signal.SIGSTOP)
            while proc.poll() is None and not stopped(proc.pid):
                time.sleep(0.001)
            if proc.poll() is None and ready(proc.pid):
                proc.send_signal(sig)
                os.kill(proc.pid, signal.SIGCONT)
                _, err = proc.communicate(timeout=60)
                self.assertEqual(err, b"")
                return proc.returncode
            proc.kill()
            proc.communicate(timeout=60)
            self.assertIsNotNone(reset, "the run got past the state to interrupt")
            reset()
        self.fail("the run got past the state to interrupt five times")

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
            return has_unnamed_file_in(pid, out) and os.listdir(out) == ["big.bin"]

        def reset():
            for name in os.listdir(out):
                os.unlink(os.path.join(out, name))
            self.write("out/big.bin", b"old contents\n")

        cases = [("named temporary file", tool("torvak_seams"),
                  {"TORVAK_TEST_UNNAMED": UNNAMED_UNSUPPORTED}, named_temporary_exists)]
        if unnamed_files_supported(out):
            cases.append(("unnamed file", TORVAK, None, unnamed_file_written))
        for label, program, env, ready in cases:
            for sig in (signal.SIGINT, signal.SIGTERM):
                with self.subTest(label, sig=sig):
                    code = self.interrupt(["-x", "-f", "a.orx", "-R", "out"], ready, sig,
                                          program, env, reset)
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
