"""The progress line: on a terminal (standard error a pseudo-terminal here) long create, append,
extract and verify runs show one self-updating line there, "TORVAK: <done> of <total> (<n>%),
<rate>/s, <time> left", removed before every output line and at the end, so that the output
lines read exactly as without it. With standard error not a terminal, or with -e, there is no
line, and the output is byte for byte what it always is. The seamed build lets the line appear
at once and update every few milliseconds (TORVAK_TEST_PROGRESS=DELAY,INTERVAL), so that short
test runs show it."""
import hashlib
import os
import pty
import re
import select
import subprocess
import time
import unittest

from torvak_test import TORVAK, TorvakTestCase, tool

DRAW = re.compile(rb"\rTORVAK: ([^\r\x1b]*)\x1b\[K")
CLEAR = b"\r\x1b[K"
LINE = re.compile(
    r"(\d+ B|\d+\.\d (?:KiB|MiB|GiB)) of (\d+ B|\d+\.\d (?:KiB|MiB|GiB)) \((\d+)%\), "
    r"(?:\d+ B|\d+\.\d (?:KiB|MiB|GiB))/s, (?:\d+:\d\d|\d+:\d\d:\d\d|--:--) left")
FAST = {"TORVAK_TEST_PROGRESS": "0,2"}


def shown_size(n):
    """A byte count as the line shows it: binary units, one decimal from 1 KiB on."""
    if n < 1024:
        return f"{n} B"
    value, units = n / 1024, ["KiB", "MiB", "GiB", "TiB"]
    while round(value, 1) >= 1024 and len(units) > 1:
        value, units = value / 1024, units[1:]
    return f"{value:.1f} {units[0]}"


def text_data(size, seed):
    """Compressible, not trivial: hex digests."""
    out = bytearray()
    i = 0
    while len(out) < size:
        out += hashlib.sha256(f"{seed}-{i}".encode()).hexdigest().encode() + b"\n"
        i += 1
    return bytes(out[:size])


def tokens(terminal):
    """Splits what the terminal received into ("draw", text), ("clear",) and ("text", bytes)."""
    found, at = [], 0
    pattern = re.compile(rb"\rTORVAK: [^\r\x1b]*\x1b\[K|\r\x1b\[K")
    for m in pattern.finditer(terminal):
        if m.start() > at:
            found.append(("text", terminal[at:m.start()]))
        if m.group() == CLEAR:
            found.append(("clear",))
        else:
            found.append(("draw", DRAW.fullmatch(m.group()).group(1).decode()))
        at = m.end()
    if at < len(terminal):
        found.append(("text", terminal[at:]))
    return found


class ProgressTest(TorvakTestCase):
    def on_terminal(self, args, env=None, stdout_on_terminal=True, program=None):
        """Runs torvak with standard error on a pseudo-terminal (and standard output too, unless
        stdout_on_terminal is false: it goes to a file then). Returns (exit code, bytes the
        terminal received with its line ends as written, standard output when in a file)."""
        master, slave = pty.openpty()
        out_path = self.path("stdout.txt")
        out = None if stdout_on_terminal else open(out_path, "wb")
        try:
            proc = subprocess.Popen(
                [program or (tool("torvak_seams") if env else TORVAK), *args], cwd=self.dir,
                stdin=subprocess.DEVNULL, stdout=slave if stdout_on_terminal else out,
                stderr=slave, env={**os.environ, **(env or {})})
        finally:
            os.close(slave)
            if out:
                out.close()
        received = bytearray()
        deadline = time.time() + 120
        try:
            while time.time() < deadline:
                ready, _, _ = select.select([master], [], [], 1)
                if not ready:
                    continue
                try:
                    chunk = os.read(master, 65536)
                except OSError:  # every writer has closed the terminal
                    break
                if not chunk:
                    break
                received += chunk
        finally:
            os.close(master)
            if proc.poll() is None:
                proc.kill()
            proc.wait(timeout=60)
        # The terminal turns each line feed the program writes into CR LF.
        terminal = bytes(received).replace(b"\r\n", b"\n")
        stdout = None
        if not stdout_on_terminal:
            with open(out_path, "rb") as f:
                stdout = f.read()
            os.remove(out_path)
        return proc.returncode, terminal, stdout

    def assert_progress(self, terminal, expected_output, total):
        """The terminal shows progress lines of that total, each removed before any output
        line and at the end, and apart from them exactly expected_output."""
        found = tokens(terminal)
        draws = [t[1] for t in found if t[0] == "draw"]
        self.assertTrue(draws, "no progress line was shown")
        for text in draws:
            m = LINE.fullmatch(text)
            self.assertIsNotNone(m, text)
            if total is not None:
                self.assertEqual(m.group(2), shown_size(total), text)
            self.assertLessEqual(int(m.group(3)), 100)
        self.assertTrue(any(not t.startswith("0 B of") for t in draws),
                        f"no line showed any progress: {draws}")
        shown = False
        for t in found:
            if t[0] == "draw":
                shown = True
            elif t[0] == "clear":
                shown = False
            else:
                self.assertFalse(shown, f"output written into the progress line: {t[1]!r}")
        self.assertFalse(shown, "the progress line was left on the terminal")
        self.assertEqual(b"".join(t[1] for t in found if t[0] == "text"), expected_output)

    def make_tree(self):
        """2 MiB: a few hundred milliseconds of work under the sanitizers, many updates."""
        self.write("data/a.txt", text_data(768 << 10, 1))
        self.write("data/sub/b.txt", text_data(1280 << 10, 2))
        return 2 << 20

    def test_create_extract_and_verify_show_the_line_and_remove_it(self):
        total = self.make_tree()
        plain = self.run_torvak("-cvf", "plain.ORX", "data")
        self.assertEqual(plain.code, 0)
        size = os.path.getsize(self.path("plain.ORX"))

        # One thread, and several: create then compresses on workers and its output lines
        # pass through an ordered queue; extract and verify decode ahead on a walking thread
        # and workers. Every byte is counted once either way.
        for threads in ("1", "3"):
            env = {**FAST, "TORVAK_THREADS": threads}
            with self.subTest(threads=threads):
                code, terminal, _ = self.on_terminal(["-cvf", "a.ORX", "data"], env=env)
                self.assertEqual(code, 0)
                self.assert_progress(terminal, plain.stdout, total)
                # The archive is the one a run without a terminal makes.
                with open(self.path("a.ORX"), "rb") as f, open(self.path("plain.ORX"), "rb") as g:
                    self.assertEqual(f.read(), g.read())

            for args in (["-dvf", "a.ORX"], ["-xvf", "a.ORX", "-R", "out"]):
                with self.subTest(threads=threads, args=args):
                    os.makedirs(self.path("out"), exist_ok=True)
                    expected = self.run_torvak(*args).stdout
                    code, terminal, _ = self.on_terminal(args, env=env)
                    self.assertEqual(code, 0)
                    self.assert_progress(terminal, expected, size)
            with open(self.path("out/data/sub/b.txt"), "rb") as f:
                self.assertEqual(f.read(), text_data(1280 << 10, 2))

    def test_append_counts_the_files_it_adds(self):
        self.make_tree()
        self.write("more/c.txt", text_data(1 << 20, 3))
        self.assertEqual(self.run_torvak("-cf", "a.ORX", "data").code, 0)
        code, terminal, _ = self.on_terminal(["-af", "a.ORX", "more"], env=FAST)
        self.assertEqual(code, 0)
        self.assert_progress(terminal, b"", 1 << 20)

    def test_messages_in_the_middle_of_a_run_are_not_written_into_the_line(self):
        # Besides the -v lines: a dangling link is reported in the middle of the walk.
        self.make_tree()
        os.makedirs(self.path("data/m"))
        os.symlink("missing-target", self.path("data/m/dangling"))
        self.write("data/z.txt", text_data(256 << 10, 4))
        plain = self.run_torvak("-cvif", "plain.ORX", "data")
        self.assertIn(b"TORVAK: file 'data/m/dangling' is inaccessible", plain.stdout)
        for threads in ("1", "3"):
            with self.subTest(threads=threads):
                code, terminal, _ = self.on_terminal(["-cvif", "a.ORX", "data"],
                                                     env={**FAST, "TORVAK_THREADS": threads})
                self.assertEqual(code, plain.code)
                self.assert_progress(terminal, plain.stdout, None)

    def test_the_older_format_reader_prints_past_the_line_too(self):
        # An archive of the older format after one of the current format: its reader writes
        # to standard output on its own, and the line is kept out of that output as well.
        from legacy_writer import Entry, write_archive
        self.make_tree()
        self.assertEqual(self.run_torvak("-cf", "a.ORX", "data").code, 0)
        write_archive(self.path("old.mub"), [Entry("old.txt", b"old data\n" * 1000)])
        # After the current archive, the list goes to the older reader, which writes its
        # lines itself (and stops at the current archive, not of its format): the same output
        # and exit code with the line as without it.
        args = ["-xvf", "a.ORX old.mub"]
        plain = self.run_torvak(*args)
        self.assertIn(b"TORVAK: 4 file(s) extracted\nprocessing archive a.ORX...\n", plain.stdout)
        code, terminal, _ = self.on_terminal(args, env=FAST)
        self.assertEqual(code, plain.code)
        self.assert_progress(terminal, plain.stdout, None)

    def test_no_line_without_a_terminal_on_standard_error_or_with_e(self):
        self.make_tree()
        # Standard error a file: no line, the output as always.
        expected = self.run_torvak("-cvf", "plain.ORX", "data").stdout
        with open(self.path("err.txt"), "wb") as err:
            proc = subprocess.run([tool("torvak_seams"), "-cvf", "b.ORX", "data"], cwd=self.dir,
                                  stdout=subprocess.PIPE, stderr=err,
                                  env={**os.environ, **FAST}, timeout=300)
        self.assertEqual(proc.returncode, 0)
        self.assertEqual(proc.stdout, expected)
        self.assertEqual(os.path.getsize(self.path("err.txt")), 0)

        # Standard error the terminal: no line when -e sends the output to torvak_output.
        code, terminal, stdout = self.on_terminal(["-cvf", "c.ORX", "-e", "data"], env=FAST,
                                                  stdout_on_terminal=False)
        self.assertEqual(code, 0)
        self.assertEqual(terminal, b"")
        self.assertEqual(stdout, b"")
        with open(self.path("torvak_output"), "rb") as f:
            self.assertEqual(f.read(), expected)

        # Output to a file, standard error the terminal: the line is shown on the terminal
        # and nothing of it reaches the output.
        code, terminal, stdout = self.on_terminal(["-cvf", "d.ORX", "data"], env=FAST,
                                                  stdout_on_terminal=False)
        self.assertEqual(code, 0)
        self.assertEqual(stdout, expected)
        self.assert_progress(terminal, b"", 2 << 20)

    def test_a_short_run_shows_nothing(self):
        # The shipped program, whose line waits a second: a small archive is done before.
        self.write("small/x.txt", b"x" * 1000)
        plain = self.run_torvak("-cvf", "plain.ORX", "small")
        code, terminal, _ = self.on_terminal(["-cvf", "a.ORX", "small"])
        self.assertEqual(code, 0)
        self.assertEqual(terminal, plain.stdout)
        self.assertNotIn(b"\x1b", terminal)

    def test_listing_has_no_line(self):
        self.make_tree()
        self.assertEqual(self.run_torvak("-cf", "a.ORX", "data").code, 0)
        expected = self.run_torvak("-tvf", "a.ORX").stdout
        code, terminal, _ = self.on_terminal(["-tvf", "a.ORX"], env=FAST)
        self.assertEqual(code, 0)
        self.assertEqual(terminal, expected)


if __name__ == "__main__":
    unittest.main()
