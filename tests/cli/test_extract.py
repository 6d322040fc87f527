"""End-to-end tests of the extract (-x), verify (-d) and list (-t) commands on archives made
by the program itself and by the tests' own writer (orx_writer: zlib and `compress`
payloads): round trips of real trees, selection, summaries, exit codes and exact listings."""
import os
import stat
import struct
import subprocess
import unittest

import orx_writer as ow
from torvak_test import (TORVAK, UNNAMED_BY_PATH_ONLY, UNNAMED_UNLINKABLE, UNNAMED_UNSUPPORTED,
                         TorvakTestCase, tool)

UTC = {"TZ": "UTC"}
DATE = 1700000000  # 14 Nov 2023 22:13 UTC


def compressible(n, seed=0):
    """n bytes of text-like data that Deflate shrinks."""
    words = [b"alpha", b"beta", b"gamma", b"delta", b"epsilon", b"zeta", b"eta", b"theta"]
    out = bytearray()
    i = seed
    while len(out) < n:
        out += words[(i * 7 + i // 3) % len(words)] + b" %d\n" % (i % 1000)
        i += 1
    return bytes(out[:n])


def incompressible(n, seed=1):
    """n bytes that do not shrink (a simple xorshift stream)."""
    x = 0x9E3779B97F4A7C15 ^ seed
    out = bytearray()
    while len(out) < n:
        x ^= (x << 13) & 0xFFFFFFFFFFFFFFFF
        x ^= x >> 7
        x ^= (x << 17) & 0xFFFFFFFFFFFFFFFF
        out += struct.pack("<Q", x)
    return bytes(out[:n])


def tree_state(root):
    """Every path below root with its kind, content, permission bits and whole-second mtime."""
    state = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            st = os.lstat(full)
            if stat.S_ISDIR(st.st_mode):
                state[rel] = ("dir", None, stat.S_IMODE(st.st_mode), int(st.st_mtime))
            else:
                with open(full, "rb") as f:
                    state[rel] = ("file", f.read(), stat.S_IMODE(st.st_mode), int(st.st_mtime))
    return state


def all_paths(root):
    out = set()
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            out.add(os.path.relpath(os.path.join(dirpath, name), root))
    return out


class ExtractTestCase(TorvakTestCase):
    # Extraction writes unnamed files where the system allows it; the classes at the end run
    # the round trips again where it does not (TORVAK_TEST_UNNAMED, run by the seamed build).
    UNNAMED = None

    def torvak(self, *args, cwd=None):
        env = UTC if self.UNNAMED is None else {**UTC, "TORVAK_TEST_UNNAMED": self.UNNAMED}
        return self.run_torvak(*args, cwd=cwd, env=env)

    def make_tree(self, root):
        """A tree with files around the chunk boundaries, both kinds of data, several
        modes and dates, nested and empty directories."""
        files = {
            "empty": b"",
            "one": b"x",
            "text.txt": compressible(10000),
            "chunk_minus_1": compressible(65535, 3),
            "chunk": compressible(65536, 4),
            "chunk_plus_1": compressible(65537, 5),
            "noise.bin": incompressible(150000),
            "sub/deeper/file.c": compressible(300000, 7),
            "sub/mixed.bin": compressible(70000) + incompressible(70000) + compressible(10),
            "sub/ro.txt": b"read only\n",
            "sub/exec.sh": b"#!/bin/sh\necho hi\n",
        }
        for name, data in files.items():
            self.write(os.path.join(root, name), data)
        self.write(os.path.join(root, "sub", "modedir", "inner"), b"inner")
        os.makedirs(self.path(root, "sub", "emptydir"))
        modes = {"sub/ro.txt": 0o444, "sub/exec.sh": 0o755, "noise.bin": 0o600,
                 "sub/deeper": 0o700, "sub/modedir": 0o750,
                 "sub/emptydir": 0o705}
        for name, mode in modes.items():
            os.chmod(self.path(root, name), mode)
        # Dates last, deepest first, so that writing files does not move them.
        paths = sorted(all_paths(self.path(root)), key=lambda p: -p.count(os.sep))
        for i, rel in enumerate(paths):
            t = DATE + 1000 * i
            os.utime(self.path(root, rel), (t, t))
        return tree_state(self.path(root))


class RoundTripTest(ExtractTestCase):
    def test_create_then_extract_restores_contents_modes_and_times(self):
        before = self.make_tree("src")
        r = self.torvak("-cf", "t.ORX", "src")
        self.assertEqual(r.code, 0, r.lines)
        os.makedirs(self.path("out"))
        r = self.torvak("-xf", "../t.ORX", cwd=self.path("out"))
        self.assertEqual(r.code, 0, r.lines)
        self.assertEqual(r.lines[0], "TORVAK: processing archive ../t.ORX (version 2.01)")
        self.assertEqual(r.lines[-1], "TORVAK: %d file(s) extracted" % (len(before) + 1))
        after = tree_state(self.path("out", "src"))
        self.assertEqual(sorted(after), sorted(before))
        for rel in before:
            self.assertEqual(after[rel], before[rel], rel)
        # No temporary file is left anywhere.
        self.assertEqual(all_paths(self.path("out", "src")), set(before))

    def test_modes_are_restored_exactly_whatever_the_umask(self):
        # Files may be made with their final permissions where the umask leaves them whole;
        # everywhere else the permissions are set afterwards: either way they are exact.
        modes = [0o644, 0o600, 0o666, 0o755, 0o444, 0o700, 0o640, 0o777, 0o000, 0o751]
        a = ow.OrxArchive()
        for mode in modes:
            a.add_file("m%03o" % mode, b"mode %o\n" % mode, mode=ow.MODE_REG | mode)
        a.save(self.path("m.ORX"))
        for umask in (0o022, 0o077, 0o000, 0o277):
            with self.subTest(umask="%03o" % umask):
                out = self.path("out%03o" % umask)
                os.mkdir(out)
                env = {**os.environ, **UTC}
                if self.UNNAMED is not None:
                    env["TORVAK_TEST_UNNAMED"] = self.UNNAMED
                program = TORVAK if self.UNNAMED is None else tool("torvak_seams")
                proc = subprocess.run([program, "-xf", "../m.ORX"], cwd=out, env=env,
                                      capture_output=True, timeout=60,
                                      preexec_fn=lambda: os.umask(umask))
                self.assertEqual((proc.returncode, proc.stderr), (0, b""), proc.stdout)
                got = {n: stat.S_IMODE(os.stat(os.path.join(out, n)).st_mode)
                       for n in os.listdir(out)}
                self.assertEqual(got, {"m%03o" % m: m for m in modes})

    def test_extract_into_directory_given_with_R(self):
        before = self.make_tree("src")
        self.assertEqual(self.torvak("-cf", "t.ORX", "src").code, 0)
        r = self.torvak("-xf", "t.ORX", "-R", "dest/inner")
        self.assertEqual(r.code, 0, r.lines)
        self.assertEqual(tree_state(self.path("dest", "inner", "src")), before)

    def test_extract_over_existing_files_replaces_them(self):
        self.make_tree("src")
        self.assertEqual(self.torvak("-cf", "t.ORX", "src").code, 0)
        expected = tree_state(self.path("src"))
        self.write("src/text.txt", b"old content that is longer than nothing" * 1000)
        self.write("src/new_unrelated", b"stays")
        os.chmod(self.path("src/sub/ro.txt"), 0o644)
        self.write("src/sub/ro.txt", b"changed")
        os.chmod(self.path("src/sub/ro.txt"), 0o444)
        r = self.torvak("-xf", "t.ORX")
        self.assertEqual(r.code, 0, r.lines)
        after = tree_state(self.path("src"))
        self.assertEqual(after.pop("new_unrelated")[1], b"stays")
        self.assertEqual(after, expected)

    def test_verify_reads_everything_and_writes_nothing(self):
        self.make_tree("src")
        self.assertEqual(self.torvak("-cf", "t.ORX", "src").code, 0)
        names = sorted(all_paths(self.path("src")))
        os.makedirs(self.path("empty"))
        r = self.torvak("-dvf", "../t.ORX", cwd=self.path("empty"))
        self.assertEqual(r.code, 0, r.lines)
        self.assertEqual(os.listdir(self.path("empty")), [])
        self.assertEqual(r.lines[0], "TORVAK: processing archive ../t.ORX (version 2.01)")
        tested = [line[2:] for line in r.lines if line.startswith("d ")]
        self.assertEqual(sorted(tested), sorted(["src"] + ["src/" + n for n in names]))
        self.assertEqual(r.lines[-1], "TORVAK: %d file(s) tested" % (len(names) + 1))

    def test_verbose_extract_prints_one_line_per_entry(self):
        self.write("d/a", b"a")
        self.write("d/b", b"b")
        self.assertEqual(self.torvak("-cf", "t.ORX", "d").code, 0)
        os.makedirs(self.path("o"))
        r = self.torvak("-xvf", "../t.ORX", cwd=self.path("o"))
        self.assertEqual(r.lines, ["TORVAK: processing archive ../t.ORX (version 2.01)",
                                   "x d", "x d/a", "x d/b", "TORVAK: 3 file(s) extracted"])


class IndependentWriterTest(ExtractTestCase):
    """Archives written by the tests' own writer: payloads from zlib and `compress`."""

    def extract_one(self, archive, name, expected):
        archive.save(self.path("w.ORX"))
        r = self.torvak("-xf", "w.ORX", "-R", "out")
        self.assertEqual(r.code, 0, r.lines)
        with open(self.path("out", name), "rb") as f:
            self.assertEqual(f.read(), expected)
        r = self.torvak("-df", "w.ORX")
        self.assertEqual(r.code, 0, r.lines)
        return r

    def test_codecs_and_block_kinds(self):
        data = compressible(200000, 11)
        cases = {
            "deflate": "deflate",
            "lzw": "lzw",
            "stored": "stored",
            "mixed": ["deflate", "stored", "lzw", "deflate"],
        }
        for label, codec in cases.items():
            with self.subTest(codec=label):
                a = ow.OrxArchive()
                a.add_file("f.txt", data, codec=codec, mode=ow.MODE_REG | 0o640, date=DATE)
                self.extract_one(a, "f.txt", data)
                st = os.stat(self.path("out", "f.txt"))
                self.assertEqual(stat.S_IMODE(st.st_mode), 0o640)
                self.assertEqual(int(st.st_mtime), DATE)

    def test_filler_bits_of_every_count(self):
        data = compressible(5000, 2)
        for n in range(4):
            with self.subTest(filler=n):
                a = ow.OrxArchive()
                a.entry("RG", "f", ow.MODE_REG | 0o644, len(data), DATE)
                stream = ow.deflate_stream(data, filler_count=n, filler_bits=(1 << n) - 1)
                a.raw(ow.block("ED", stream) + struct.pack("<I", ow.archive_checksum(data)))
                self.extract_one(a, "f", data)

    def test_version_200_stream_spanning_several_blocks(self):
        # In a "2.00" archive a chunk is 2^30 bytes: one stream runs over many blocks.
        data = compressible(300000, 9)
        stream = ow.deflate_stream(data)
        pieces = [stream[i:i + 40000] for i in range(0, len(stream), 40000)]
        self.assertGreater(len(pieces), 1)
        a = ow.OrxArchive(version=b"2.00")
        a.entry("RG", "big", ow.MODE_REG | 0o644, len(data), DATE)
        for i, piece in enumerate(pieces):
            a.raw(ow.block("ED" if i == len(pieces) - 1 else "DA", piece))
        a.raw(struct.pack("<I", ow.archive_checksum(data)))
        r = self.extract_one(a, "big", data)
        self.assertIn("TORVAK: processing archive w.ORX (version 2.00)", r.lines)

    def test_links_and_shortcuts_become_plain_files(self):
        a = ow.OrxArchive()
        a.add_file("lnk", b"/etc/passwd", etype="LK", mode=ow.MODE_LINK | 0o777)
        a.add_file("short.lnk", b"shortcut bytes", etype="SC", mode=ow.MODE_LINK | 0o644)
        a.add_file("named|C:/target", b"data", etype="LK", mode=ow.MODE_LINK | 0o644)
        a.entry("LK", "emptylink", ow.MODE_LINK | 0o644, 0)
        a.save(self.path("w.ORX"))
        r = self.torvak("-xf", "w.ORX", "-R", "out")
        self.assertEqual(r.code, 0, r.lines)
        expected = {"lnk": b"/etc/passwd", "short.lnk": b"shortcut bytes", "named": b"data",
                    "emptylink": b""}
        for name, content in expected.items():
            full = self.path("out", name)
            self.assertFalse(os.path.islink(full), name)
            with open(full, "rb") as f:
                self.assertEqual(f.read(), content)
        self.assertEqual(r.lines[-1], "TORVAK: 4 file(s) extracted")

    def test_zero_checksum_is_never_a_mismatch(self):
        a = ow.OrxArchive()
        a.add_file("f", b"data" * 100, checksum=0)
        self.extract_one(a, "f", b"data" * 100)

    def test_directory_with_size_field_has_no_blocks(self):
        a = ow.OrxArchive()
        a.entry("DR", "d", ow.MODE_DIR | 0o755, 12345, DATE)
        a.add_file("d/f", b"inside")
        self.extract_one(a, "d/f", b"inside")
        self.assertEqual(int(os.stat(self.path("out", "d")).st_mtime), DATE)

    def test_backup_variant_extracts_the_file_data_with_filetime_dates(self):
        data = compressible(100000, 4)
        low, high = ow.filetime(DATE)
        a = ow.OrxArchive(backup=True)
        a.add_dir("bdir", mode=0x4000 | 0x180, date=low, date_high=high)
        a.add_file("bdir/f.txt", ow.backup_stream(data), mode=0x180, date=low, date_high=high)
        a.save(self.path("b.ORX"))
        r = self.torvak("-xvf", "b.ORX", "-R", "out")
        self.assertEqual(r.code, 0, r.lines)
        self.assertEqual(r.lines[0], "TORVAK: processing archive b.ORX (version 2.01 backup)")
        with open(self.path("out", "bdir", "f.txt"), "rb") as f:
            self.assertEqual(f.read(), data)
        self.assertEqual(int(os.stat(self.path("out", "bdir", "f.txt")).st_mtime), DATE)
        self.assertEqual(int(os.stat(self.path("out", "bdir")).st_mtime), DATE)
        # The directory stays usable (its mode is made from Windows attributes).
        self.assertEqual(os.stat(self.path("out", "bdir")).st_mode & 0o700, 0o700)

    def test_backup_variant_with_a_malformed_backup_stream_fails(self):
        a = ow.OrxArchive(backup=True)
        a.add_file("f", b"\x63\x00\x00\x00" + bytes(40), mode=0x180)
        a.save(self.path("b.ORX"))
        r = self.torvak("-xf", "b.ORX", "-R", "out")
        self.assertEqual(r.code, 11, r.lines)
        self.assertEqual(r.lines[-1],
                         "TORVAK: error decompressing out/f (malformed backup stream)")
        self.assertEqual(os.listdir(self.path("out")), [])
        # Verification parses the stream as well, and says why it is malformed.
        r = self.torvak("-df", "b.ORX")
        self.assertEqual(r.code, 11, r.lines)
        self.assertTrue(r.lines[-1].startswith("TORVAK: error decompressing f (malformed backup "
                                               "stream: "), r.lines)

    def test_backup_variant_sparse_block_beyond_the_entry_is_refused(self):
        # A 96-byte stream must not ask for a file of 10 TB.
        sparse = (ow.struct.pack("<IIQI", 9, 0, 8 + 4, 0) + ow.struct.pack("<Q", 10 << 40)
                  + b"data")
        a = ow.OrxArchive(backup=True)
        a.add_file("f", sparse, mode=0x180)
        a.save(self.path("b.ORX"))
        for command in ("-xf", "-df"):
            with self.subTest(command):
                r = self.torvak(command, "b.ORX", "-R", "out") if command == "-xf" else \
                    self.torvak(command, "b.ORX")
                self.assertEqual(r.code, 11, r.lines)
                self.assertIn("malformed backup stream", r.lines[-1])
        self.assertEqual(os.listdir(self.path("out")), [])


class SelectionTest(ExtractTestCase):
    def setUp(self):
        super().setUp()
        a = ow.OrxArchive()
        a.add_dir("dir")
        a.add_file("dir/x", b"x")
        a.add_file("dir/y", b"y")
        a.add_file("a.txt", b"a")
        a.add_file("other/z", b"z")
        a.save(self.path("s.ORX"))

    def test_names_and_directories_select_entries(self):
        r = self.torvak("-xf", "s.ORX", "-R", "o", "dir", "a.txt")
        self.assertEqual(r.code, 0, r.lines)
        self.assertEqual(r.lines[-1], "TORVAK: 4 file(s) extracted")
        self.assertFalse(any("not all files" in line for line in r.lines))
        self.assertEqual(all_paths(self.path("o")), {"dir", "dir/x", "dir/y", "a.txt"})

    def test_selected_entries_among_many_come_out_whole(self):
        # Reading ahead on threads, only the selected entries' data are decoded: the others,
        # damaged ones among them, are passed over, and a damaged selected one fails exactly
        # as when everything is read on one thread.
        a = ow.OrxArchive()
        expected = {}
        a.add_file("skip/bad", b"not selected" * 50, checksum=1)
        for d in range(4):
            a.add_dir("D%d" % d)
            for i in range(30):
                name = "D%d/F%02d" % (d, i)
                data = compressible(1000 + 45000 * (i % 4), d * 100 + i)  # up to 3 chunks
                a.add_file(name, data)
                if d in (1, 3) or (d, i) == (2, 7):
                    expected[name.lower()] = data
        a.add_file("tail/bad", b"selected" * 50, checksum=1)
        a.save(self.path("m.ORX"))
        r = self.torvak("-xf", "m.ORX", "-R", "o", "-lower", "d1", "d3", "d2/f07")
        self.assertEqual(r.code, 0, r.lines)
        self.assertEqual(r.lines[-1], "TORVAK: 63 file(s) extracted")
        self.assertEqual(all_paths(self.path("o")), set(expected) | {"d1", "d2", "d3"})
        for name, data in expected.items():
            with open(self.path("o", name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        r = self.torvak("-xf", "m.ORX", "-R", "p", "D3/F29", "tail/bad")
        self.assertEqual(r.code, 12, r.lines)
        self.assertEqual(r.lines[-1], "TORVAK: checksum error in p/tail/bad")
        self.assertEqual(all_paths(self.path("p")), {"D3", "D3/F29", "tail"})

    def test_a_missing_name_gives_exit_code_40(self):
        r = self.torvak("-xf", "s.ORX", "-R", "o", "missing.txt")
        self.assertEqual(r.code, 40, r.lines)
        self.assertEqual(r.lines, ["TORVAK: processing archive s.ORX (version 2.01)",
                                   "TORVAK: not all files could be extracted",
                                   "TORVAK: 0 file(s) extracted"])
        self.assertFalse(os.path.exists(self.path("o")))

    def test_verify_counts_selected_entries_not_names(self):
        r = self.torvak("-df", "s.ORX", "dir/x", "nothere")
        self.assertEqual(r.code, 40, r.lines)
        self.assertEqual(r.lines[1:], ["TORVAK: not all files could be tested",
                                       "TORVAK: 1 file(s) tested"])

    def test_summary_runs_over_all_archives(self):
        a = ow.OrxArchive()
        a.add_file("p", b"p")
        a.add_file("q", b"q")
        a.save(self.path("two.ORX"))
        r = self.torvak("-xf", "two.ORX s.ORX", "-R", "o")
        self.assertEqual(r.code, 0, r.lines)
        self.assertEqual(r.lines, ["TORVAK: processing archive two.ORX (version 2.01)",
                                   "TORVAK: 2 file(s) extracted",
                                   "TORVAK: processing archive s.ORX (version 2.01)",
                                   "TORVAK: 7 file(s) extracted"])

    def test_an_archive_that_cannot_be_opened_is_reported_and_skipped(self):
        r = self.torvak("-xf", "nothere.ORX, s.ORX", "-R", "o")
        self.assertEqual(r.code, 6, r.lines)
        self.assertTrue(r.lines[0].startswith(
            "TORVAK: error opening nothere.ORX (error 6). No such file or directory"), r.lines)
        self.assertEqual(r.lines[-1], "TORVAK: 5 file(s) extracted")

    def test_an_archive_pattern_matching_nothing_is_an_error_for_every_reader(self):
        # A check that read nothing must not pass as one that read an archive.
        for command in ("-x", "-d", "-t"):
            with self.subTest(command):
                r = self.torvak(command, "-f", "nomatch*.ORX")
                self.assertEqual((r.code, r.lines), (
                    29, ["TORVAK: no archives specified for extracting (error 29). "]))

    def test_flat_and_lower(self):
        a = ow.OrxArchive()
        a.add_file("DIR/Sub/File.TXT", b"1")
        a.add_file("dir/other/", b"2")
        a.save(self.path("c.ORX"))
        r = self.torvak("-xf", "c.ORX", "-R", "o", "-lower", "-flat")
        self.assertEqual(r.code, 0, r.lines)
        self.assertEqual(all_paths(self.path("o")), {"file.txt", "other"})
        r = self.torvak("-xf", "c.ORX", "-R", "p", "-lower")
        self.assertEqual(all_paths(self.path("p")),
                         {"dir", "dir/sub", "dir/sub/file.txt", "dir/other"})


class DirectoryAndForceTest(ExtractTestCase):
    def archive_with_dir(self, mode=0o750):
        a = ow.OrxArchive()
        a.add_dir("d", mode=ow.MODE_DIR | mode, date=DATE)
        a.add_file("d/f", b"new data", date=DATE + 5)
        return a.save(self.path("d.ORX"))

    def test_directory_time_and_mode_are_set_after_its_files(self):
        self.archive_with_dir()
        r = self.torvak("-xf", "d.ORX")
        self.assertEqual(r.code, 0, r.lines)
        st = os.stat(self.path("d"))
        self.assertEqual(int(st.st_mtime), DATE)
        self.assertEqual(stat.S_IMODE(st.st_mode), 0o750)
        self.assertEqual(int(os.stat(self.path("d", "f")).st_mtime), DATE + 5)

    def test_existing_directory_keeps_its_permissions_with_h_and_j(self):
        for option in ("-h", "-j"):
            with self.subTest(option=option):
                self.archive_with_dir()
                os.makedirs(self.path("d"), exist_ok=True)
                os.chmod(self.path("d"), 0o711)
                r = self.torvak("-xf", "d.ORX", option)
                self.assertEqual(r.code, 0, r.lines)
                self.assertEqual(stat.S_IMODE(os.stat(self.path("d")).st_mode), 0o711)
        # Without them the archived mode is applied.
        r = self.torvak("-xf", "d.ORX")
        self.assertEqual(stat.S_IMODE(os.stat(self.path("d")).st_mode), 0o750)

    def test_force_mode_replaces_an_existing_file(self):
        self.archive_with_dir()
        self.write("d/f", b"old")
        os.chmod(self.path("d", "f"), 0o400)
        r = self.torvak("-xjf", "d.ORX")
        self.assertEqual(r.code, 0, r.lines)
        with open(self.path("d", "f"), "rb") as f:
            self.assertEqual(f.read(), b"new data")
        self.assertEqual(sorted(os.listdir(self.path("d"))), ["f"])

    def test_force_mode_fails_before_reading_when_the_target_cannot_be_deleted(self):
        self.archive_with_dir()
        os.makedirs(self.path("d", "f", "inside"))
        r = self.torvak("-xjf", "d.ORX")
        self.assertEqual(r.code, 28, r.lines)
        self.assertTrue(r.lines[-1].startswith(
            "TORVAK: force mode (option -j): could not delete d/f (error 28). "), r.lines)
        self.assertEqual(sorted(os.listdir(self.path("d"))), ["f"])
        self.assertEqual(os.listdir(self.path("d", "f")), ["inside"])

    def test_a_directory_is_not_replaced_by_a_file(self):
        self.archive_with_dir()
        os.makedirs(self.path("d", "f"))
        r = self.torvak("-xf", "d.ORX")
        self.assertEqual(r.code, 28, r.lines)
        self.assertTrue(r.lines[-1].startswith("TORVAK: could not delete d/f (error 28). "))
        self.assertEqual(sorted(os.listdir(self.path("d"))), ["f"])


class ListTest(ExtractTestCase):
    def test_listing_lines_are_exact(self):
        a = ow.OrxArchive()
        a.add_dir("dir", mode=ow.MODE_DIR | 0o755, date=DATE)
        a.add_file("dir/a.txt", compressible(70000), mode=ow.MODE_REG | 0o644, date=DATE + 60)
        a.add_file("x", b"", mode=ow.MODE_REG | 0o700, date=0)
        a.add_file("lnk", b"t", etype="SC", mode=ow.MODE_LINK | 0o444, date=DATE)
        a.entry("RG", "attr", ow.MODE_REG | 0o600 | 0x40000 | 0x80000 | 0x100000 | 0x200000, 0,
                DATE)
        a.save(self.path("l.ORX"))
        for flags in ("-tf", "-tvf"):
            r = self.torvak(flags, "l.ORX")
            self.assertEqual(r.code, 0, r.lines)
            self.assertEqual(r.lines, [
                "TORVAK: processing archive l.ORX (version 2.01)",
                "drwx------           0    14 Nov 2023 22:13 dir",
                "-rw-------       70000    14 Nov 2023 22:14 dir/a.txt",
                "-rwx------           0    01 Jan 1970 00:00 x",
                "lr--------           1    14 Nov 2023 22:13 lnk",
                "-rw-hsac--           0    14 Nov 2023 22:13 attr",
            ])

    def test_listing_selects_by_name_and_directory(self):
        a = ow.OrxArchive()
        a.add_dir("d", date=DATE)
        a.add_file("d/1", b"1", date=DATE)
        a.add_file("e", b"2", date=DATE)
        a.save(self.path("l.ORX"))
        r = self.torvak("-tf", "l.ORX", "d")
        self.assertEqual([line.split()[-1] for line in r.lines[1:]], ["d", "d/1"])

    def test_size_of_4_gib_is_listed_in_full(self):
        # 65536 chunks of zeros: the listing skips every block without reading it.
        stream = ow.deflate_stream(bytes(ow.CHUNK))
        size = 1 << 32
        a = ow.OrxArchive()
        a.entry("RG", "huge", ow.MODE_REG | 0o644, size, DATE)
        blk = ow.block("DA", stream)
        a.raw(blk * (size // ow.CHUNK - 1) + ow.block("ED", stream) + b"\0\0\0\0")
        a.add_file("after", b"after", date=DATE)
        a.save(self.path("h.ORX"))
        r = self.torvak("-tf", "h.ORX")
        self.assertEqual(r.code, 0, r.lines)
        self.assertEqual(r.lines[1], "-rw-------  4294967296    14 Nov 2023 22:13 huge")
        self.assertEqual(r.lines[2].split()[-1], "after")

    def test_an_empty_archive_lists_nothing(self):
        ow.OrxArchive().save(self.path("e.ORX"))
        r = self.torvak("-tf", "e.ORX")
        self.assertEqual((r.code, r.lines), (0, ["TORVAK: processing archive e.ORX (version 2.01)"]))
        r = self.torvak("-xf", "e.ORX")
        self.assertEqual(r.lines[-1], "TORVAK: 0 file(s) extracted")


class LegacyHandOverTest(ExtractTestCase):
    """An archive that is not of this format goes to the reader of the predecessor format
    (test_legacy_handover.py covers that reader's side); once it has run, the summary line of
    this command is no longer printed, also for the archives that follow."""

    def setUp(self):
        super().setUp()
        self.write("junk", b"neither format\n")

    def test_summary_is_not_printed_after_the_legacy_reader_ran(self):
        a = ow.OrxArchive()
        a.add_file("n.txt", b"new")
        a.save(self.path("new.ORX"))
        r = self.torvak("-xf", "junk new.ORX", "-R", "o")
        self.assertEqual(r.lines, ["format error in header",
                                   "TORVAK: processing archive new.ORX (version 2.01)"])
        self.assertEqual(r.code, 12)
        self.assertTrue(os.path.exists(self.path("o", "n.txt")))


class UnsignedArchiveTest(ExtractTestCase):
    def test_verify_flag_refuses_an_unsigned_archive_before_any_entry(self):
        a = ow.OrxArchive()
        a.add_file("f", b"f")
        a.save(self.path("s.ORX"))
        for args in (["-xVf", "s.ORX"], ["-dVf", "s.ORX"], ["-tVf", "s.ORX"],
                     ["-xSf", "s.ORX"]):
            with self.subTest(args=args):
                r = self.torvak(*args, "-R", "o") if args[0].startswith("-x") else \
                    self.torvak(*args)
                self.assertEqual(r.code, 59, r.lines)
                self.assertEqual(r.lines, [
                    "TORVAK: processing archive s.ORX (version 2.01)",
                    "TORVAK: s.ORX is not digitally signed (error 59). "])
                self.assertFalse(os.path.exists(self.path("o")))

    def test_sign_flag_alone_reads_an_unsigned_archive(self):
        # S after t or d does not set the verify flag: nothing is checked.
        a = ow.OrxArchive()
        a.add_file("f", b"f")
        a.save(self.path("s.ORX"))
        r = self.torvak("-dSf", "s.ORX")
        self.assertEqual((r.code, r.lines), (0, [
            "TORVAK: processing archive s.ORX (version 2.01)", "TORVAK: 1 file(s) tested"]))


# The same round trips, replacements, force mode and refusals where files are named another
# way or cannot be made unnamed: through /proc only, a file system without unnamed files, a
# process that can name none. Every one must end exactly as with unnamed files.
class RoundTripNamedThroughProcTest(RoundTripTest):
    UNNAMED = UNNAMED_BY_PATH_ONLY


class RoundTripWithoutUnnamedFilesTest(RoundTripTest):
    UNNAMED = UNNAMED_UNSUPPORTED


class RoundTripWithoutNamingTest(RoundTripTest):
    UNNAMED = UNNAMED_UNLINKABLE


class DirectoryAndForceWithoutUnnamedFilesTest(DirectoryAndForceTest):
    UNNAMED = UNNAMED_UNSUPPORTED


class DirectoryAndForceWithoutNamingTest(DirectoryAndForceTest):
    UNNAMED = UNNAMED_UNLINKABLE


if __name__ == "__main__":
    unittest.main()
