"""Hostile, truncated and corrupt archives, built byte by byte by the tests' own writer:
extraction never writes outside the extraction directory, never follows or creates symbolic
links, never leaves a partial file under a final name or loses an existing file, and every
defect ends with the reader's error (exit code and message), never a crash or a hang."""
import os
import shutil
import stat
import struct
import unittest

import orx_writer as ow
from torvak_test import TorvakTestCase

UTC = {"TZ": "UTC"}
BLOCKS_WITHOUT_DATA = ("TORVAK: violation of data integrity - data blocks after an entry without "
                       "data! (error 100). ")


def snapshot(root):
    """Every path below root (links not followed) with its kind and content."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        for name in dirnames + filenames:
            full = os.path.join(dirpath, name)
            rel = os.path.relpath(full, root)
            st = os.lstat(full)
            if stat.S_ISLNK(st.st_mode):
                out[rel] = ("link", os.readlink(full))
            elif stat.S_ISDIR(st.st_mode):
                out[rel] = ("dir", stat.S_IMODE(st.st_mode))
            else:
                with open(full, "rb") as f:
                    out[rel] = ("file", f.read(), stat.S_IMODE(st.st_mode))
    return out


class HostileTestCase(TorvakTestCase):
    def torvak(self, *args, cwd=None):
        return self.run_torvak(*args, cwd=cwd, env=UTC)

    def setUp(self):
        super().setUp()
        # Layout: <dir>/top/work/out is where entries go; everything else must stay as it is.
        self.top = self.path("top")
        self.work = self.path("top", "work")
        self.out = self.path("top", "work", "out")
        self.outside = self.path("top", "outside")
        os.makedirs(self.out)
        os.makedirs(self.outside)
        with open(os.path.join(self.outside, "keep"), "wb") as f:
            f.write(b"keep me")
        self.archive = self.path("top", "h.ORX")

    def outside_state(self):
        state = snapshot(self.top)
        return {k: v for k, v in state.items()
                if not (k == os.path.join("work", "out") or
                        k.startswith(os.path.join("work", "out") + os.sep))}


class PathEscapeTest(HostileTestCase):
    NAMES = [
        ("/abs/file", "abs/file"),
        ("../up", "up"),
        ("../../up2", "up2"),
        ("a/../../b", "b"),
        ("C:/drive/x", "drive/x"),
        ("C:..\\..\\y", "y"),
        ("..\\..\\z", "z"),
        ("a\\..\\..\\w", "w"),
        ("./././v", "v"),
        ("/../../../../tmp/evil", "tmp/evil"),
        ("a/b/../../../c", "c"),
        ("d:\\x\\..\\..\\y2", "y2"),
        ("x/./../../../q", "q"),
        ("//server/share/s", "server/share/s"),
    ]

    def test_hostile_names_stay_inside_the_extraction_directory(self):
        for use_r in (False, True):
            with self.subTest(R=use_r):
                for name in os.listdir(self.out):
                    os.system("rm -rf '%s'" % os.path.join(self.out, name))
                a = ow.OrxArchive()
                for i, (name, _) in enumerate(self.NAMES):
                    a.add_file(name, b"payload %d" % i)
                a.save(self.archive)
                before = self.outside_state()
                if use_r:
                    r = self.torvak("-xf", self.archive, "-R", self.out, cwd=self.work)
                else:
                    r = self.torvak("-xf", self.archive, cwd=self.out)
                self.assertEqual(r.code, 0, r.lines)
                self.assertEqual(self.outside_state(), before)
                for i, (name, expected) in enumerate(self.NAMES):
                    with open(os.path.join(self.out, expected), "rb") as f:
                        self.assertEqual(f.read(), b"payload %d" % i, name)

    def test_names_empty_after_validation_are_skipped(self):
        os.chmod(self.out, 0o755)
        a = ow.OrxArchive()
        for name in ("..", "a/..", "/", ".", "C:", "./", "x/y/../.."):
            a.add_dir(name, mode=ow.MODE_DIR | 0o000, date=0)
            a.add_file(name, b"clobber")
        a.add_file("ok", b"fine")
        a.save(self.archive)
        before = self.outside_state()
        for use_r in (False, True):
            with self.subTest(R=use_r):
                if use_r:
                    r = self.torvak("-xf", self.archive, "-R", self.out, cwd=self.work)
                else:
                    r = self.torvak("-xf", self.archive, cwd=self.out)
                self.assertEqual(r.code, 40, r.lines)
                self.assertIn("TORVAK: .. not extracted: no path is left after path validation",
                              r.lines)
                self.assertEqual(r.lines[-2:], ["TORVAK: not all files could be extracted",
                                                "TORVAK: 1 file(s) extracted"])
                self.assertEqual(os.listdir(self.out), ["ok"])
                st = os.stat(self.out)
                self.assertEqual(stat.S_IMODE(st.st_mode), 0o755)
                self.assertNotEqual(int(st.st_mtime), 0)
                self.assertEqual(self.outside_state(), before)

    def test_without_validation_absolute_names_are_kept(self):
        # -xnopvalid is the documented way to restore absolute names exactly.
        target = os.path.join(self.outside, "restored")
        a = ow.OrxArchive()
        a.add_file(target, b"absolute")
        a.save(self.archive)
        r = self.torvak("-xf", self.archive, "-xnopvalid", cwd=self.out)
        self.assertEqual(r.code, 0, r.lines)
        with open(target, "rb") as f:
            self.assertEqual(f.read(), b"absolute")


class SymlinkTest(HostileTestCase):
    def plant(self, name, target):
        os.symlink(target, os.path.join(self.out, name))

    def test_directory_entry_over_a_planted_link_is_refused(self):
        self.plant("a", self.outside)
        cases = [
            ("dir then file", [("DR", "a"), ("RG", "a/x")], []),
            ("file below link", [("RG", "a/x")], []),
            ("force mode", [("RG", "a/keep")], ["-j"]),
            ("force mode dir", [("DR", "a"), ("RG", "a/keep")], ["-j"]),
            ("nested", [("RG", "a/deeper/x")], []),
        ]
        for label, entries, options in cases:
            with self.subTest(case=label):
                a = ow.OrxArchive()
                for etype, name in entries:
                    if etype == "DR":
                        a.add_dir(name, mode=ow.MODE_DIR | 0o777)
                    else:
                        a.add_file(name, b"attack")
                a.save(self.archive)
                before = self.outside_state()
                r = self.torvak("-xf", self.archive, *options, cwd=self.out)
                self.assertEqual(r.code, 3, r.lines)
                self.assertEqual(r.lines[-1], "TORVAK: can not create directory a (error 3). "
                                              "Too many levels of symbolic links")
                self.assertEqual(self.outside_state(), before)
                self.assertTrue(os.path.islink(os.path.join(self.out, "a")))

    def test_link_deeper_in_the_tree_is_refused(self):
        os.makedirs(os.path.join(self.out, "real"))
        self.plant("real/l", "../../../outside")
        a = ow.OrxArchive()
        a.add_file("real/l/x", b"attack")
        a.save(self.archive)
        before = self.outside_state()
        r = self.torvak("-xf", self.archive, "-R", self.out, cwd=self.work)
        self.assertEqual(r.code, 3, r.lines)
        self.assertTrue(r.lines[-1].startswith("TORVAK: can not create directory %s/real/l "
                                               "(error 3)." % self.out), r.lines)
        self.assertEqual(self.outside_state(), before)

    def test_a_file_replaces_a_link_of_its_name_without_writing_through_it(self):
        for options in ([], ["-j"]):
            with self.subTest(options=options):
                link = os.path.join(self.out, "f")
                if os.path.lexists(link):
                    os.remove(link)
                self.plant("f", os.path.join(self.outside, "keep"))
                a = ow.OrxArchive()
                a.add_file("f", b"new", mode=ow.MODE_REG | 0o644)
                a.save(self.archive)
                before = self.outside_state()
                r = self.torvak("-xf", self.archive, *options, cwd=self.out)
                self.assertEqual(r.code, 0, r.lines)
                self.assertFalse(os.path.islink(link))
                with open(link, "rb") as f:
                    self.assertEqual(f.read(), b"new")
                self.assertEqual(self.outside_state(), before)

    def test_dangling_link_is_replaced(self):
        self.plant("g", os.path.join(self.outside, "nothing-here"))
        a = ow.OrxArchive()
        a.add_file("g", b"data")
        a.save(self.archive)
        r = self.torvak("-xf", self.archive, cwd=self.out)
        self.assertEqual(r.code, 0, r.lines)
        self.assertFalse(os.path.islink(os.path.join(self.out, "g")))
        self.assertFalse(os.path.exists(os.path.join(self.outside, "nothing-here")))


def sample_archive():
    """An archive with every kind of entry and block; returns it and a map of file names to
    their data."""
    files = {
        "small.txt": b"hello world\n" * 20,
        "two_chunks.txt": b"".join(b"line %06d\n" % i for i in range(9000)),
        "stored.bin": bytes((i * 131 + 7) & 0xFF for i in range(3000)),
    }
    a = ow.OrxArchive()
    a.add_dir("d", date=1700000000)
    a.add_file("small.txt", files["small.txt"])
    a.add_file("two_chunks.txt", files["two_chunks.txt"])
    a.add_file("stored.bin", files["stored.bin"], codec="stored")
    a.add_file("empty", b"")
    files["empty"] = b""
    return a.data(), files


class TruncationTest(HostileTestCase):
    def boundaries(self, data):
        """(entry, walk): offsets where an entry header starts, at which any cut is a clean
        end; and offsets where a block starts, at which a cut is a clean end for a walk that
        does not read data (the listing) but not for one that does."""
        entries, walk = [], []
        pos = 8
        while pos < len(data):
            entries.append(pos)
            etype = data[pos:pos + 2]
            size = struct.unpack_from("<Q", data, pos + 6)[0]
            name_len, = struct.unpack_from("<H", data, pos + 32)
            extra_len, = struct.unpack_from("<H", data, pos + 30)
            pos += 34 + name_len + extra_len
            if etype != b"DR" and size:
                while True:
                    walk.append(pos)
                    tag = data[pos:pos + 2]
                    length, = struct.unpack_from("<I", data, pos + 2)
                    pos += 6 + length
                    if tag in (b"ED", b"UE"):
                        pos += 4
                        break
        entries.append(len(data))
        return set(entries), set(entries) | set(walk)

    def test_every_cut_ends_cleanly_or_with_the_read_error(self):
        data, files = sample_archive()
        clean, clean_walk = self.boundaries(data)
        offsets = sorted(set(range(0, 48)) | set(range(len(data) - 12, len(data) + 1)) |
                         {b + d for b in clean_walk for d in (-5, -4, -1, 0, 1, 6, 33, 35)
                          if 0 <= b + d <= len(data)} |
                         set(range(48, len(data), 2999)))
        for cut in offsets:
            with open(self.archive, "wb") as f:
                f.write(data[:cut])
            for command, ok in (("-tf", clean_walk), ("-df", clean)):
                r = self.torvak(command, self.archive)
                self.assertEqual(r.code, 0 if cut in ok else 5, (cut, command, r.lines))
                if r.code == 5:
                    self.assertEqual(r.lines[-1],
                                     "TORVAK: error reading from %s (error 5). " % self.archive)

    def test_a_truncated_entry_never_leaves_its_file(self):
        data, files = sample_archive()
        for cut in range(300, len(data), 1499):
            with self.subTest(cut=cut):
                for name in os.listdir(self.out):
                    os.system("rm -rf '%s'" % os.path.join(self.out, name))
                with open(self.archive, "wb") as f:
                    f.write(data[:cut])
                r = self.torvak("-xf", self.archive, cwd=self.out)
                self.assertIn(r.code, (0, 5), r.lines)
                for name in os.listdir(self.out):
                    if name == "d":
                        continue
                    self.assertIn(name, files, "leftover temporary file %s" % name)
                    with open(os.path.join(self.out, name), "rb") as f:
                        self.assertEqual(f.read(), files[name], name)


def file_archive(name, data, blocks, size=None, checksum=None):
    """One file entry followed by the given raw block bytes and a checksum."""
    a = ow.OrxArchive()
    a.entry("RG", name, ow.MODE_REG | 0o644, len(data) if size is None else size)
    a.raw(blocks)
    a.raw(struct.pack("<I", ow.archive_checksum(data) if checksum is None else checksum))
    return a


class CorruptionTest(HostileTestCase):
    DATA = b"".join(b"record %05d\n" % i for i in range(4000))  # 52000 bytes, one chunk

    def stream(self, data=None, **kw):
        return ow.deflate_stream(self.DATA if data is None else data, **kw)

    def cases(self):
        d = self.DATA
        good = self.stream()
        bad_type = bytearray(good)
        bad_type[8] |= 0b11000  # block type 3
        bad_magic = bytearray(good)
        bad_magic[5] = 0x1E
        lzw = bytearray(ow.lzw_stream(d))
        lzw[20] = 0xFF
        lzw[21] = 0xFF
        big = b"A" * 200000
        decomp = "TORVAK: error decompressing f (cslib error %d)"
        mismatch = "TORVAK: error decompressing f (data do not match the entry size)"
        integrity_block = ("TORVAK: violation of data integrity - value of block length exceeds "
                           "allocated buffer size! (error 100). ")
        return [
            ("bad block tag", file_archive("f", d, ow.block("XX", good)), 100,
             "TORVAK: error in GetEntryData(); unknown block type (error 100). "),
            ("payload over the block buffer", file_archive("f", d, ow.block("ED", bytes(131073))),
             100, integrity_block),
            ("checksum mismatch", file_archive("f", d, ow.block("ED", good), checksum=12345), 12,
             "TORVAK: checksum error in f"),
            ("block type 3", file_archive("f", d, ow.block("ED", bytes(bad_type))), 11,
             decomp % -22),
            ("not a stream", file_archive("f", d, ow.block("ED", bytes(bad_magic))), 11,
             decomp % -50),
            ("short stream header", file_archive("f", d, ow.block("ED", good[:5])), 11,
             decomp % -11),
            ("bad lzw code", file_archive("f", d, ow.block("ED", bytes(lzw))), 11, None),
            ("size larger than data", file_archive("f", d, ow.block("ED", good),
                                                   size=len(d) + 10), 11, mismatch),
            ("size smaller than data", file_archive("f", d, ow.block("ED", good),
                                                    size=len(d) - 10), 11, mismatch),
            ("size over a chunk", file_archive("f", d, ow.block("ED", good), size=70000), 11,
             mismatch),
            ("huge size", file_archive("f", d, ow.block("ED", good), size=1 << 62), 11, mismatch),
            ("stream declares more", file_archive("f", d, ow.block("ED", self.stream(
                declared=len(d) + 500))), 11, None),
            ("stream declares less", file_archive("f", d, ow.block("ED", self.stream(
                declared=len(d) - 500))), 11, None),
            ("blocks after the size", file_archive("f", d, ow.block("DA", good) +
                                                   ow.block("ED", good)), 11, mismatch),
            ("stored length differs", file_archive("f", d, ow.block("UE", d[:-1])), 11, mismatch),
            ("stored block inside a stream", file_archive(
                "f", big, ow.block("DA", ow.deflate_stream(big)[:1000]) +
                ow.block("UE", b"x" * 100), size=65536), 11, mismatch),
            ("empty compressed block", file_archive("f", d, ow.block("DA", good[:100]) +
                                                    ow.block("ED", b"")), 11, None),
        ]

    def test_defects_end_with_the_readers_error(self):
        for label, archive, code, last in self.cases():
            with self.subTest(case=label):
                archive.save(self.archive)
                for command in ("-df", "-xf"):
                    r = self.torvak(command, self.archive, cwd=self.out)
                    self.assertEqual(r.code, code, (command, r.lines))
                    if last is not None:
                        self.assertEqual(r.lines[-1], last, command)
                    else:
                        self.assertTrue(r.lines[-1].startswith("TORVAK: error decompressing f"),
                                        r.lines)
                    self.assertEqual(os.listdir(self.out), [], "output left behind")

    def test_a_failed_extraction_keeps_the_existing_file(self):
        for label, archive, code, _ in self.cases():
            with self.subTest(case=label):
                with open(os.path.join(self.out, "f"), "wb") as f:
                    f.write(b"original")
                archive.save(self.archive)
                r = self.torvak("-xf", self.archive, cwd=self.out)
                self.assertEqual(r.code, code, r.lines)
                self.assertEqual(os.listdir(self.out), ["f"])
                with open(os.path.join(self.out, "f"), "rb") as f:
                    self.assertEqual(f.read(), b"original")

    def test_a_defect_after_the_first_chunk_removes_the_partial_output(self):
        # The first 64 KiB decode (and are written) before the second chunk turns out broken.
        data = b"".join(b"row %06d\n" % i for i in range(20000))
        second = bytearray(ow.deflate_stream(data[ow.CHUNK:]))
        second[8] |= 0b11000  # block type 3
        blocks = ow.block("DA", ow.deflate_stream(data[:ow.CHUNK])) + ow.block("ED", bytes(second))
        file_archive("f", data, blocks).save(self.archive)
        for existing in (None, b"original"):
            with self.subTest(existing=existing):
                if existing is not None:
                    with open(os.path.join(self.out, "f"), "wb") as f:
                        f.write(existing)
                r = self.torvak("-xf", self.archive, cwd=self.out)
                self.assertEqual(r.code, 11, r.lines)
                self.assertEqual(r.lines[-1], "TORVAK: error decompressing f (cslib error -22)")
                self.assertEqual(os.listdir(self.out), [] if existing is None else ["f"])
                if existing is not None:
                    with open(os.path.join(self.out, "f"), "rb") as f:
                        self.assertEqual(f.read(), existing)

    def test_the_first_defect_of_a_big_file_is_reported_whatever_the_thread_count(self):
        # 40 chunks decoded on several threads at once: chunk 17 is broken one way, chunk 30
        # another way; the one reported is the first in the file, as with one thread. A file
        # before it is extracted, the big file leaves nothing, the file after it is not reached.
        data = b"".join(b"line %07d of the big file\n" % i for i in range(40 * ow.CHUNK // 26))
        data = data[:40 * ow.CHUNK - 123]
        blocks = bytearray()
        for index in range(40):
            piece = data[index * ow.CHUNK:(index + 1) * ow.CHUNK]
            stream = bytearray(ow.deflate_stream(piece))
            if index == 17:
                stream[8] |= 0b11000  # block type 3
            if index == 30:
                stream[5] = 0x1E  # not a stream
            blocks += ow.block("ED" if index == 39 else "DA", bytes(stream))
        a = ow.OrxArchive()
        a.add_file("before", b"comes first\n")
        a.entry("RG", "big", ow.MODE_REG | 0o644, len(data))
        a.raw(bytes(blocks) + struct.pack("<I", ow.archive_checksum(data)))
        a.add_file("after", b"never reached\n")
        a.save(self.archive)
        for threads in ("1", "2", "8"):
            for command in ("-df", "-xf"):
                with self.subTest(threads=threads, command=command):
                    shutil.rmtree(self.out)
                    os.makedirs(self.out)
                    r = self.run_torvak(command, self.archive, cwd=self.out,
                                        env={**UTC, "TORVAK_THREADS": threads})
                    self.assertEqual(r.code, 11, r.lines)
                    self.assertEqual(r.lines[-1],
                                     "TORVAK: error decompressing big (cslib error -22)")
                    expected = ["before"] if command == "-xf" else []
                    self.assertEqual(sorted(os.listdir(self.out)), expected)

    def test_header_and_walk_defects(self):
        long_name = "dd/" + "n" * 255 + "/x"
        cases = [
            ("version 3.00", ow.OrxArchive(version=b"3.00").add_file("f", b"x"), 1,
             ["TORVAK: unsupported archive: archive version 3.00 is not supported by this "
              "release; to extract this archive you need to use a newer TORVAK release", ""]),
            ("first type unknown", ow.OrxArchive().entry("ZZ", "f", 0, 0), 0, []),
            ("first type SV", ow.OrxArchive().entry("SV", "f", 0, 0), 100,
             ["TORVAK: unknown entry type encountered (error 100). "]),
            ("later type unknown", ow.OrxArchive().add_file("a", b"a").entry("ZZ", "f", 0, 0),
             100, ["TORVAK: unknown entry type encountered (error 100). "]),
            ("name length 262", ow.OrxArchive().entry("RG", "n" * 261, 0x81A4, 0), 100,
             ["TORVAK: violation of data integrity - value of entry-name-length exceeds "
              "allocated buffer size! (error 100). "]),
            ("invalid utf-8 name", ow.OrxArchive().entry("RG", b"\xff\xfe", 0x81A4, 0), 47,
             ["TORVAK: could not convert from UTF8 string"]),
            ("skip length over 2^31", ow.OrxArchive().entry("RG", "f", 0x81A4, 5).raw(
                ow.block("DA", b"", length=0x80000000)), 100,
             ["TORVAK: error in second MoveFlPtr() (error 100). "]),
            ("skip past the end", ow.OrxArchive().entry("RG", "f", 0x81A4, 5).raw(
                ow.block("DA", b"abc", length=1000)), 5,
             ["TORVAK: error reading from %s (error 5). " % self.archive]),
            ("short archive header", ow.OrxArchive(magic=b"MU", version=b""), 5,
             ["TORVAK: error reading from %s (error 5). " % self.archive]),
            ("blocks after an empty file", ow.OrxArchive().add_file("e", b"").raw(
                ow.block("UE", b"hidden") + ow.struct.pack("<I", ow.archive_checksum(b"hidden"))
            ).add_file("f", b"f"), 100, [BLOCKS_WITHOUT_DATA]),
            ("blocks after a directory", ow.OrxArchive().add_dir("d").raw(
                ow.block("UE", b"hidden") + ow.struct.pack("<I", ow.archive_checksum(b"hidden"))
            ), 100, [BLOCKS_WITHOUT_DATA]),
        ]
        for label, archive, code, tail in cases:
            with self.subTest(case=label):
                archive.save(self.archive)
                r = self.torvak("-tf", self.archive)
                self.assertEqual(r.code, code, r.lines)
                if tail:
                    self.assertEqual(r.lines[-len(tail):], tail)
                else:
                    self.assertEqual(r.lines, ["TORVAK: processing archive %s (version 2.01)"
                                               % self.archive])
        # 261 bytes with the NUL is the longest name accepted; a last component of 255 bytes
        # (the usual limit) can be extracted although its temporary name must be shorter.
        self.assertEqual(len(long_name), 260)
        a = ow.OrxArchive().add_file(long_name, b"ok").add_file("m" * 255, b"long")
        a.save(self.archive)
        r = self.torvak("-xf", self.archive, cwd=self.out)
        self.assertEqual(r.code, 0, r.lines)
        self.assertEqual(sorted(os.listdir(self.out)), ["dd", "m" * 255])
        with open(os.path.join(self.out, long_name), "rb") as f:
            self.assertEqual(f.read(), b"ok")
        # Verification and extraction refuse blocks where none may stand just as listing does.
        ow.OrxArchive().add_file("e", b"").raw(ow.block("UE", b"x") + bytes(4)).save(self.archive)
        for command in ("-df", "-xf"):
            with self.subTest(command=command):
                r = self.torvak(command, self.archive, cwd=self.out)
                self.assertEqual((r.code, r.lines[-1]), (100, BLOCKS_WITHOUT_DATA))


if __name__ == "__main__":
    unittest.main()
