"""Shared helpers for the Python tests: run the built torvak binary (or a test tool)
in a fresh temporary directory and capture exactly what it printed."""
import os
import shutil
import subprocess
import tempfile
import unittest

# The program under test and the test tools: as CTest names them, or else those of the
# sanitizer build folder build-test at the top of this clone.
BUILD = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build-test")
TORVAK = os.environ.get("TORVAK") or os.path.normpath(os.path.join(BUILD, "torvak"))
TOOLS = os.environ.get("TORVAK_TOOLS") or os.path.normpath(os.path.join(BUILD, "tests", "tools"))
# Environment variables that only the seamed test build of torvak reads
# (support/seams/EnvironmentSeams.h); the shipped program ignores them.
SEAM_VARIABLES = ("TORVAK_TEST_FREE_SPACE", "TORVAK_TEST_FAIL_RENAME", "TORVAK_TEST_FAIL_READ",
                  "TORVAK_TEST_PROGRESS", "TORVAK_TEST_UNNAMED")
# TORVAK_TEST_UNNAMED values that make extraction fall back to named temporary files, by
# the step that fails: the file system makes no unnamed files (EOPNOTSUPP), or neither way
# of naming one works for the process (ENOENT); and one where only /proc names them.
UNNAMED_UNSUPPORTED = "create:95"
UNNAMED_UNLINKABLE = "handle:2,path:2"
UNNAMED_BY_PATH_ONLY = "handle:2"


def unnamed_files_supported(directory):
    """True when the file system of directory makes unnamed files (O_TMPFILE)."""
    try:
        fd = os.open(directory, getattr(os, "O_TMPFILE", 0) | os.O_RDWR, 0o600)
    except (OSError, AttributeError):
        return False
    os.close(fd)
    return hasattr(os, "O_TMPFILE")


def has_unnamed_file_in(pid, directory):
    """True when process pid has a file of directory open that has no name there (an
    unnamed file shows in /proc as "DIRECTORY/#INODE (deleted)")."""
    fd_dir = "/proc/%d/fd" % pid
    try:
        fds = os.listdir(fd_dir)
    except OSError:
        return False
    for fd in fds:
        try:
            target = os.readlink(os.path.join(fd_dir, fd))
        except OSError:
            continue
        if target.startswith(directory + "/") and target.endswith(" (deleted)"):
            return True
    return False


def files_below(root):
    """{relative path: bytes} of every regular file below root."""
    out = {}
    for dirpath, _, names in os.walk(root):
        for name in names:
            full = os.path.join(dirpath, name)
            with open(full, "rb") as f:
                out[os.path.relpath(full, root)] = f.read()
    return out


def tool(name):
    """Path of a test tool built from tests/tools/<name>.cpp."""
    return os.path.join(TOOLS, name)


class Result:
    def __init__(self, proc):
        self.code = proc.returncode
        self.stdout = proc.stdout
        self.stderr = proc.stderr

    @property
    def lines(self):
        return self.stdout.decode("utf-8", "replace").splitlines()


class TorvakTestCase(unittest.TestCase):
    """Each test runs in its own empty directory, removed afterwards."""

    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="torvak-test-")
        self.addCleanup(shutil.rmtree, self.dir, ignore_errors=True)

    def path(self, *parts):
        return os.path.join(self.dir, *parts)

    def write(self, name, data=b""):
        full = self.path(name)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        return full

    def run_torvak(self, *args, cwd=None, stdin=None, env=None, program=None):
        """Runs torvak with the given arguments; stderr must stay empty (all output
        goes to standard output), except for sanitizer reports, which fail the test. An
        environment that sets a test seam runs the seamed build (tools/torvak_seams)."""
        if program is None:
            seamed = env is not None and any(v in env for v in SEAM_VARIABLES)
            program = tool("torvak_seams") if seamed else TORVAK
        proc = subprocess.run([program, *args], cwd=cwd or self.dir, input=stdin,
                              capture_output=True, timeout=300,
                              env=None if env is None else {**os.environ, **env})
        self.assertEqual(proc.stderr, b"", "torvak wrote to standard error")
        return Result(proc)
