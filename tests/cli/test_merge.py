"""torvak -m: merging appends everything of the source after its 8-byte header to the target,
byte for byte. Archives are built by the independent writer (orx_writer) and read back by the
independent reader (orx_reader). Every refusal (name count, signed archives, the same file under
two names, files of another format or of another version or variant) happens before a byte is
written: both files keep their bytes and their modification time."""
import fcntl
import os
import resource
import signal
import subprocess
import unittest

import orx_reader
from orx_writer import MODE_REG, OrxArchive, archive_checksum, block
from torvak_test import TORVAK, TorvakTestCase

SIGNED = "TORVAK: signed archives must not be merged (error 53). "
TWO_NAMES = "TORVAK: merging only supported for exactly two archives (error 100). "
SIGNATURE_TEXT = b"-----BEGIN SIGNED MANIFEST-----\nName: a.txt\nDigest: 00\n" * 4


def text(n, seed=0):
    words = [b"merge ", b"source ", b"target ", b"entry\n"]
    out = bytearray()
    i = seed
    while len(out) < n:
        out += words[i % len(words)]
        i += 7
    return bytes(out[:n])


class MergeTest(TorvakTestCase):
    def build(self, name, files, signed=None, version=b"2.01", backup=False, dirs=()):
        """An archive of directories and (name, data) files; signed adds a last entry that is
        the signature entry ("RG": type, mode 0x4180 and name; "SM": the other type)."""
        a = OrxArchive(version=version, backup=backup)
        for d in dirs:
            a.add_dir(d)
        for fname, data in files:
            a.add_file(fname, data)
        if signed == "RG":
            a.add_file("SIGNATURE.SMF", SIGNATURE_TEXT, mode=0x4180)
        elif signed == "SM":
            a.add_file("manifest", SIGNATURE_TEXT, etype="SM", mode=MODE_REG | 0o600)
        return a.save(self.path(name))

    @staticmethod
    def put(path, data):
        with open(path, "wb") as f:
            f.write(data)

    def snapshot(self, *names):
        """Bytes and modification times, to prove that nothing was written."""
        out = {}
        for n in names:
            with open(self.path(n), "rb") as f:
                out[n] = (f.read(), os.stat(self.path(n)).st_mtime_ns)
        return out

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def merge(self, *args, **kwargs):
        return self.run_torvak("-m", *args, **kwargs)

    def assert_refused(self, result, code, line, *untouched, before):
        self.assertEqual(result.code, code, result.lines)
        self.assertEqual(result.lines, [line])
        self.assertEqual(self.snapshot(*untouched), before)

    def test_two_entries_merged_into_three(self):
        self.build("src.orx", [("s1.txt", text(100)), ("s2.txt", text(70000, 1))])
        self.build("dst.orx", [("t1.txt", text(10, 2)), ("t2.txt", text(3, 3))], dirs=["tdir"])
        source, target = self.read("src.orx"), self.read("dst.orx")

        result = self.merge("-f", "src.orx dst.orx")
        self.assertEqual(result.code, 0, result.lines)
        self.assertEqual(result.lines, [])
        self.assertEqual(self.read("dst.orx"), target + source[8:])
        merged = orx_reader.read_archive(self.path("dst.orx"))
        self.assertEqual(merged.names, ["tdir", "t1.txt", "t2.txt", "s1.txt", "s2.txt"])
        self.assertEqual(merged.entry("s2.txt").data, text(70000, 1))
        self.assertEqual(self.read("src.orx"), source)

        listing = self.run_torvak("-t", "-f", "dst.orx")
        self.assertEqual(listing.code, 0)
        self.assertEqual([line.split()[-1] for line in listing.lines[1:]],
                         ["tdir", "t1.txt", "t2.txt", "s1.txt", "s2.txt"])

    def test_names_separated_by_comma_and_verbose_prints_nothing(self):
        self.build("src.orx", [("s.txt", b"source")])
        self.build("dst.orx", [("t.txt", b"target")])
        result = self.merge("-v", "-f", "src.orx,dst.orx")
        self.assertEqual((result.code, result.lines), (0, []))
        self.assertEqual(orx_reader.read_archive(self.path("dst.orx")).names, ["t.txt", "s.txt"])

    def test_source_larger_than_several_copy_pieces(self):
        # 200000 bytes: 199992 after the header, copied in pieces of at most 65536 bytes.
        a = OrxArchive()
        a.add_file("big", os.urandom(199926), codec="stored")
        a.save(self.path("src.orx"))
        self.assertEqual(os.path.getsize(self.path("src.orx")), 200000)
        self.build("dst.orx", [("t", b"t")])
        source, target = self.read("src.orx"), self.read("dst.orx")
        result = self.merge("-f", "src.orx dst.orx")
        self.assertEqual(result.code, 0, result.lines)
        self.assertEqual(self.read("dst.orx"), target + source[8:])
        self.assertEqual(orx_reader.read_archive(self.path("dst.orx")).names, ["t", "big"])

    def test_header_only_source_leaves_target_unchanged(self):
        self.build("src.orx", [])
        self.build("dst.orx", [("t", b"t")])
        target = self.read("dst.orx")
        result = self.merge("-f", "src.orx dst.orx")
        self.assertEqual((result.code, result.lines), (0, []))
        self.assertEqual(self.read("dst.orx"), target)

    def test_into_header_only_target(self):
        self.build("src.orx", [("s", b"s")])
        self.build("dst.orx", [])
        result = self.merge("-f", "src.orx dst.orx")
        self.assertEqual((result.code, result.lines), (0, []))
        self.assertEqual(self.read("dst.orx"), b"MUB 2.01" + self.read("src.orx")[8:])

    def test_signed_source_or_target_refused_before_writing(self):
        for kind in ("RG", "SM"):
            for signed_side in ("src.orx", "dst.orx"):
                with self.subTest(kind=kind, signed=signed_side):
                    for name in ("src.orx", "dst.orx"):
                        self.build(name, [(name + ".txt", b"data")],
                                   signed=kind if name == signed_side else None)
                    before = self.snapshot("src.orx", "dst.orx")
                    result = self.merge("-f", "src.orx dst.orx")
                    self.assert_refused(result, 53, SIGNED, "src.orx", "dst.orx", before=before)

    def test_entries_that_only_look_like_a_signature_do_not_count(self):
        cases = [
            # (what, how the last entry of the source is made)
            ("regular mode", lambda a: a.add_file("SIGNATURE.SMF", b"text")),
            ("other name", lambda a: a.add_file("SIGNATURE.SMX", b"text", mode=0x4180)),
            ("empty signature entry", lambda a: a.add_file("SIGNATURE.SMF", b"", mode=0x4180)),
            ("empty SM entry", lambda a: a.add_file("m", b"", etype="SM")),
        ]
        for what, make in cases:
            with self.subTest(what):
                a = OrxArchive()
                a.add_file("s", b"s")
                make(a)
                a.save(self.path("src.orx"))
                self.build("dst.orx", [("t", b"t")])
                source, target = self.read("src.orx"), self.read("dst.orx")
                result = self.merge("-f", "src.orx dst.orx")
                self.assertEqual((result.code, result.lines), (0, []))
                self.assertEqual(self.read("dst.orx"), target + source[8:])

    def test_not_exactly_two_names(self):
        for archives in ("one.orx", "a.orx b.orx c.orx"):
            with self.subTest(archives=archives):
                # None of the archives exists: an open error would show that one was opened.
                result = self.merge("-f", archives)
                self.assertEqual(result.code, 100)
                self.assertEqual(result.lines, [TWO_NAMES])
        result = self.merge("-v")  # no -f: the one name DEFAULT.ORX
        self.assertEqual((result.code, result.lines), (100, [TWO_NAMES]))

    def test_same_archive_under_any_name_is_refused(self):
        self.build("a.orx", [("x", b"x")])
        os.symlink("a.orx", self.path("link.orx"))
        os.link(self.path("a.orx"), self.path("hard.orx"))
        os.mkdir(self.path("sub"))
        for source, target in [("a.orx", "a.orx"), ("a.orx", "./a.orx"),
                               ("sub/../a.orx", "a.orx"), ("link.orx", "a.orx"),
                               ("a.orx", "hard.orx"), (self.path("a.orx"), "link.orx")]:
            with self.subTest(source=source, target=target):
                before = self.snapshot("a.orx")
                result = self.merge("-f", f"{source} {target}")
                self.assert_refused(
                    result, 100,
                    f"TORVAK: can't merge {source} into {target}: both name the same archive "
                    "(error 100). ", "a.orx", before=before)

    def test_copies_of_one_archive_merge(self):
        self.build("a.orx", [("x", b"x")])
        with open(self.path("copy.orx"), "wb") as f:
            f.write(self.read("a.orx"))
        result = self.merge("-f", "copy.orx a.orx")
        self.assertEqual((result.code, result.lines), (0, []))
        self.assertEqual(orx_reader.read_archive(self.path("a.orx")).names, ["x", "x"])

    def test_archives_that_cannot_be_opened(self):
        self.build("a.orx", [("x", b"x")])
        for archives, name in [("missing.orx a.orx", "missing.orx"),
                               ("a.orx missing.orx", "missing.orx")]:
            with self.subTest(archives=archives):
                before = self.snapshot("a.orx")
                result = self.merge("-f", archives)
                self.assert_refused(
                    result, 6,
                    f"TORVAK: error opening {name} (error 6). No such file or directory",
                    "a.orx", before=before)

    def test_incompatible_files_are_refused(self):
        cases = [
            # (source maker, target maker, exit code, message)
            (lambda p: self.build(p, [("s", b"s")]),
             lambda p: self.put(p, b"not an archive at all"), 100,
             "TORVAK: invalid archive dst.orx (error 100). "),
            (lambda p: self.put(p, b"PK\x03\x04 something else entirely"),
             lambda p: self.build(p, [("t", b"t")]), 100,
             "TORVAK: invalid archive src.orx (error 100). "),
            (lambda p: self.build(p, [("s", b"s")], version=b"2.00"),
             lambda p: self.build(p, [("t", b"t")]), 100,
             "TORVAK: archives of different versions or variants must not be merged: "
             "src.orx (version 2.00) into dst.orx (version 2.01) (error 100). "),
            (lambda p: self.build(p, [("s", b"s")]),
             lambda p: self.build(p, [("t", b"t")], backup=True), 100,
             "TORVAK: archives of different versions or variants must not be merged: "
             "src.orx (version 2.01) into dst.orx (version 2.01 backup) (error 100). "),
            (lambda p: self.build(p, [("s", b"s")], version=b"3.00"),
             lambda p: self.build(p, [("t", b"t")]), 1,
             "TORVAK: unsupported archive: archive version 3.00 is not supported by this "
             "release; to extract this archive you need to use a newer TORVAK release"),
            (lambda p: self.put(p, b"MUB 2.0"),
             lambda p: self.build(p, [("t", b"t")]), 5,
             "TORVAK: error reading from src.orx (error 5). "),
        ]
        for make_source, make_target, code, line in cases:
            with self.subTest(line=line):
                make_source(self.path("src.orx"))
                make_target(self.path("dst.orx"))
                before = self.snapshot("src.orx", "dst.orx")
                result = self.merge("-f", "src.orx dst.orx")
                self.assertEqual(result.code, code, result.lines)
                self.assertEqual(result.lines[0], line)
                self.assertEqual(self.snapshot("src.orx", "dst.orx"), before)

    def test_equal_older_headers_merge(self):
        for version, backup in [(b"2.00", False), (b"2.01", True)]:
            with self.subTest(version=version, backup=backup):
                self.build("src.orx", [("s", b"s")], version=version, backup=backup)
                self.build("dst.orx", [("t", b"t")], version=version, backup=backup)
                target, source = self.read("dst.orx"), self.read("src.orx")
                result = self.merge("-f", "src.orx dst.orx")
                self.assertEqual((result.code, result.lines), (0, []))
                self.assertEqual(self.read("dst.orx"), target + source[8:])

    def test_damaged_source_is_refused_before_writing(self):
        good = OrxArchive().add_file("a", text(1000)).add_file("b", text(5000, 1)).data()
        for what, data, line in [
            ("cut inside the data blocks", good[:-30],
             "TORVAK: error reading from src.orx (error 5). "),
            ("cut inside an entry header", good + b"RG\x00\x00",
             "TORVAK: error reading from src.orx (error 5). "),
            ("unknown entry type after the first entry", good + b"XX" + bytes(32),
             "TORVAK: unknown entry type encountered (error 100). "),
        ]:
            with self.subTest(what):
                with open(self.path("src.orx"), "wb") as f:
                    f.write(data)
                self.build("dst.orx", [("t", b"t")])
                before = self.snapshot("src.orx", "dst.orx")
                result = self.merge("-f", "src.orx dst.orx")
                self.assertNotEqual(result.code, 0)
                self.assertTrue(result.lines[0].startswith(line), result.lines)
                self.assertEqual(self.snapshot("src.orx", "dst.orx"), before)

    def test_source_is_read_completely_before_the_target_is_written(self):
        good = OrxArchive().add_file("a", text(1000)).add_file("b", b"stored data",
                                                                  codec="stored").data()
        at = good.index(b"stored data")
        flipped = good[:at] + b"S" + good[at + 1:]
        empty_with_block = OrxArchive().add_file("e", b"").raw(
            block("UE", b"xx") + archive_checksum(b"xx").to_bytes(4, "little")).data()
        refusal = "TORVAK: can't merge src.orx into dst.orx: src.orx is not a complete archive " \
                  "of this format (%s); nothing was written (error %d). "
        for what, data, code, line in [
            ("one flipped payload byte", flipped, 12, refusal % ("checksum error in b", 12)),
            ("garbage entry right after the header", OrxArchive().data() + b"XX" + bytes(40),
             100, refusal % ("unknown entry type after the archive header", 100)),
            ("a block behind an empty file", empty_with_block, 100,
             "TORVAK: violation of data integrity - data blocks after an entry without data! "
             "(error 100). "),
        ]:
            with self.subTest(what):
                self.put(self.path("src.orx"), data)
                self.build("dst.orx", [("t", b"t")])
                before = self.snapshot("src.orx", "dst.orx")
                result = self.merge("-f", "src.orx dst.orx")
                self.assert_refused(result, code, line, "src.orx", "dst.orx", before=before)

    def test_an_archive_another_run_writes_is_not_merged(self):
        for held in ("src.orx", "dst.orx"):
            with self.subTest(held):
                self.build("src.orx", [("s", b"s")])
                self.build("dst.orx", [("t", b"t")])
                before = self.snapshot("src.orx", "dst.orx")
                with open(self.path(held), "rb") as f:
                    fcntl.flock(f, fcntl.LOCK_EX)
                    result = self.merge("-f", "src.orx dst.orx")
                self.assert_refused(result, 6, "TORVAK: %s is being written by another run; "
                                    "nothing was written (error 6). " % held,
                                    "src.orx", "dst.orx", before=before)

    def test_failed_write_cuts_the_target_back(self):
        a = OrxArchive()
        a.add_file("big", os.urandom(300000), codec="stored")
        a.save(self.path("src.orx"))
        self.build("dst.orx", [("t", b"t")])
        target = self.read("dst.orx")

        def limit_file_size():
            # Writes beyond 100000 bytes fail with EFBIG instead of killing the process.
            signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
            resource.setrlimit(resource.RLIMIT_FSIZE, (100000, 100000))

        proc = subprocess.run([TORVAK, "-m", "-f", "src.orx dst.orx"], cwd=self.dir,
                              capture_output=True, preexec_fn=limit_file_size, timeout=60)
        self.assertEqual(proc.stderr, b"")
        self.assertEqual(proc.returncode, 4)
        self.assertEqual(proc.stdout.decode().splitlines(),
                         ["TORVAK: error writing to dst.orx (error 4). File too large"])
        self.assertEqual(self.read("dst.orx"), target)


if __name__ == "__main__":
    unittest.main()
