"""Create and append on several threads (TORVAK_THREADS) make what one thread makes: the same
archive byte for byte, the same lines, the same exit code and the same archive left behind,
also when the run fails part-way (a read error in the middle of a file, a full disk, an
inaccessible file, a log file with -e).

Every case runs with one thread first; its result is the reference for 2 and 8 threads, and is
itself checked against what the case must give."""
import os
import resource
import signal
import subprocess
import unittest

import orx_reader
from create_case import CreateTestCase, compressible, incompressible
from torvak_test import TORVAK, tool

CHUNK = 65536
THREADS = ("2", "8")


class Run:
    def __init__(self, code, lines, archive, files):
        self.code = code
        self.lines = lines
        self.archive = archive  # bytes, or None when no archive is left
        self.files = files      # contents of torvak_output / torvak.log when written

    def __eq__(self, other):
        return vars(self) == vars(other)

    def __repr__(self):
        return f"Run(code={self.code}, lines={self.lines}, archive="\
               f"{None if self.archive is None else len(self.archive)} bytes)"


class ThreadedCreateTest(CreateTestCase):
    def setUp(self):
        super().setUp()
        # Entries of every kind of data: none, small, exactly one chunk, several chunks
        # compressible and not, a partial last chunk, both within one directory.
        self.make("d/empty", b"")
        self.make("d/small", b"a few bytes\n")
        self.make("d/exact64k", compressible(CHUNK, seed=3))
        self.make("d/multi", compressible(5 * CHUNK + 1234, seed=4))
        self.make("d/random", incompressible(3 * CHUNK + 77, seed=5))
        self.make("d/mixed", compressible(CHUNK, seed=6) + incompressible(CHUNK, seed=7))
        self.make("d/exact3", incompressible(3 * CHUNK, seed=8))
        self.mkdir("d/sub")
        for i in range(40):
            self.make(f"d/sub/f{i:02d}", compressible(100 + 997 * i, seed=10 + i))
        self.mkdir("d/sub/emptydir")

    def run_case(self, threads, args, archive="a.orx", limit=None, seams=None, before=None):
        """Runs torvak with TORVAK_THREADS=threads; returns what it left."""
        if before:
            before()
        env = {**os.environ, "TORVAK_THREADS": threads, **(seams or {})}
        program = tool("torvak_seams") if seams else TORVAK

        def preexec():
            if limit is not None:
                signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
                resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

        proc = subprocess.run([program, *args], cwd=self.dir, env=env, capture_output=True,
                              preexec_fn=preexec, timeout=300)
        self.assertEqual(proc.stderr, b"", "torvak wrote to standard error")
        path = self.path(archive)
        data = None
        if os.path.exists(path):
            with open(path, "rb") as f:
                data = f.read()
        files = {}
        for name in ("torvak_output", "torvak.log"):
            if os.path.exists(self.path(name)):
                with open(self.path(name), "rb") as f:
                    files[name] = f.read()
                os.remove(self.path(name))
        return Run(proc.returncode, proc.stdout.decode().splitlines(), data, files)

    def assert_same_with_threads(self, args, reset, **kwargs):
        """Runs args with 1, 2 and 8 threads (reset() before each) and checks that all give
        the same; returns the one-thread run."""
        reset()
        reference = self.run_case("1", args, **kwargs)
        for threads in THREADS:
            with self.subTest(threads=threads):
                reset()
                self.assertEqual(self.run_case(threads, args, **kwargs), reference)
        return reference

    def archive_to_append_to(self):
        """Makes an archive of d/small; returns its bytes and a function that puts it in
        place as a.orx."""
        self.run_case("1", ["-c", "-f", "base.orx", "d/small"])
        with open(self.path("base.orx"), "rb") as f:
            base = f.read()

        def reset():
            with open(self.path("a.orx"), "wb") as f:
                f.write(base)

        return base, reset

    def remove_archive(self):
        if os.path.exists(self.path("a.orx")):
            os.remove(self.path("a.orx"))

    def test_archives_are_identical_whatever_the_thread_count(self):
        run = self.assert_same_with_threads(["-c", "-v", "-f", "a.orx", "d"],
                                            self.remove_archive)
        self.assertEqual(run.code, 0, run.lines)
        archive = self.archive()
        self.assertEqual(run.lines, ["a " + name for name in archive.names])
        for entry in archive.entries:
            if entry.file_type == 0x8000:
                with open(self.path(entry.name), "rb") as f:
                    self.assertEqual(entry.data, f.read(), entry.name)
        self.assertEqual(archive.entry("d/exact3").tags, ["UD", "UD", "UE"])
        self.assertEqual(archive.entry("d/mixed").tags, ["DA", "UE"])
        self.assertEqual(archive.entry("d/exact64k").tags, ["ED"])
        self.assertEqual(archive.entry("d/empty").tags, [])

    def test_round_trip_of_a_real_tree(self):
        # Real files besides the made ones: the test helpers' own sources.
        support = os.path.dirname(os.path.abspath(orx_reader.__file__))
        for name in sorted(os.listdir(support)):
            if name.endswith(".py"):
                with open(os.path.join(support, name), "rb") as f:
                    self.make("d/real/" + name, f.read())
        files = {}
        directories = 0
        for root, _, names in os.walk(self.path("d")):
            directories += 1
            for name in names:
                with open(os.path.join(root, name), "rb") as f:
                    files[os.path.relpath(os.path.join(root, name), self.dir)] = f.read()
        for threads in THREADS:
            with self.subTest(threads=threads):
                self.remove_archive()
                env = {"TORVAK_THREADS": threads}
                self.assertEqual(self.run_torvak("-c", "-f", "a.orx", "d", env=env).code, 0)
                verify = self.run_torvak("-d", "-f", "a.orx", env=env)
                self.assertEqual(verify.code, 0, verify.lines)
                # Every entry counts, directories too.
                self.assertEqual(verify.lines[-1],
                                 f"TORVAK: {len(files) + directories} file(s) tested")
                out = self.path("out" + threads)
                os.mkdir(out)
                extract = self.run_torvak("-x", "-f", "../a.orx", cwd=out, env=env)
                self.assertEqual(extract.code, 0, extract.lines)
                for name, data in files.items():
                    with open(os.path.join(out, name), "rb") as f:
                        self.assertEqual(f.read(), data, name)

    def test_append_is_identical_whatever_the_thread_count(self):
        _, reset = self.archive_to_append_to()
        run = self.assert_same_with_threads(["-a", "-f", "a.orx", "d/multi", "d/sub"], reset)
        self.assertEqual(run.code, 0, run.lines)
        self.assertEqual(self.archive().names[:3], ["d/small", "d/multi", "d/sub"])

    def test_read_error_in_the_middle_of_a_file(self):
        # The fourth chunk of d/multi cannot be read; blocks of the files before it are still
        # being compressed when that happens.
        seams = {"TORVAK_TEST_FAIL_READ": f"5:{3 * CHUNK}:d/multi"}
        run = self.assert_same_with_threads(["-c", "-v", "-f", "a.orx", "d"],
                                            self.remove_archive, seams=seams)
        self.assertEqual(run.code, 5)
        self.assertEqual(run.lines, ["a d", "a d/empty", "a d/exact3", "a d/exact64k",
                                     "a d/mixed", "a d/multi",
                                     "TORVAK: error reading from d/multi (error 5). "])
        self.assertIsNone(run.archive)

    def test_read_error_while_appending_cuts_the_archive_back(self):
        base, reset = self.archive_to_append_to()
        seams = {"TORVAK_TEST_FAIL_READ": f"5:{CHUNK}:d/random"}
        run = self.assert_same_with_threads(["-a", "-f", "a.orx", "d/multi", "d/random"], reset,
                                            seams=seams)
        self.assertEqual(run.code, 5)
        self.assertEqual(run.archive, base)

    def test_full_disk(self):
        # The archive may not grow beyond a limit that falls in the middle of the blocks.
        for limit in (40000, 300000, 500000):
            with self.subTest(limit=limit):
                run = self.assert_same_with_threads(["-c", "-v", "-f", "a.orx", "d"],
                                                    self.remove_archive, limit=limit)
                self.assertEqual(run.code, 4)
                self.assertEqual(run.lines[-1],
                                 "TORVAK: error writing to a.orx (error 4). File too large")
                self.assertIsNone(run.archive)
                self.assertTrue(all(line.startswith("a d") for line in run.lines[:-1]))

    def test_full_disk_while_appending_keeps_the_old_archive(self):
        base, reset = self.archive_to_append_to()
        run = self.assert_same_with_threads(["-a", "-v", "-f", "a.orx", "d"], reset,
                                            limit=len(base) + 200000)
        self.assertEqual(run.code, 4)
        self.assertEqual(run.archive, base)

    def test_inaccessible_file_in_the_middle(self):
        os.symlink("nowhere", self.path("d/sub/f20x"))
        for extra in ([], ["-i"]):
            with self.subTest(options=extra):
                run = self.assert_same_with_threads(["-c", "-v", *extra, "-f", "a.orx", "d"],
                                                    self.remove_archive)
                self.assertEqual(run.code, 44)
                self.assertIn("TORVAK: file 'd/sub/f20x' is inaccessible", run.lines)
                after = run.lines[run.lines.index("TORVAK: file 'd/sub/f20x' is inaccessible") + 1:]
                self.assertTrue(after)
                self.assertTrue(all(line.startswith("a " if extra else "t ") for line in after))
                if extra:
                    # Everything of the tree but the dangling link: d, 7 files, d/sub with its
                    # 40 files and the empty directory.
                    names = self.archive().names
                    self.assertEqual(len(names), 50)
                    self.assertNotIn("d/sub/f20x", names)
                else:
                    self.assertIsNone(run.archive)

    def test_log_file_and_redirected_output(self):
        os.symlink("nowhere", self.path("d/sub/f05x"))
        os.symlink("nowhere", self.path("d/sub/f30x"))
        run = self.assert_same_with_threads(["-c", "-e", "-v", "-i", "-f", "a.orx", "d"],
                                            self.remove_archive)
        self.assertEqual(run.code, 44)
        self.assertEqual(run.files["torvak.log"].decode().splitlines(),
                         ["# List of inaccessible files", "# ==========================",
                          "d/sub/f05x", "d/sub/f30x"])
        output = run.files["torvak_output"].decode().splitlines()
        self.assertEqual(output[-1],
                         "TORVAK: some files could not be accessed (see TORVAK.log for details)")
        self.assertIn("a d/sub/f39", output)


if __name__ == "__main__":
    unittest.main()
