"""Signed archives end to end through the torvak binary: signing in create (-cV), append (-aV)
and the sign command (-S), checking in list, extract and verify (-tV, -xV, -dV), the manifest
command (-M), and the failures with their exit numbers.

A fresh test PKI is made with the openssl command line; time stamps come from the test
time-stamp authority on 127.0.0.1, started and stopped here. The built-in verification key
store is a file of its name in QIMCRYPTO_PSE_DIR that trusts the test root."""
import os
import shutil
import signal
import subprocess
import tempfile
import time
import unittest

import orx_reader
import orx_writer as ow
import test_pki
from torvak_test import TORVAK, TorvakTestCase
from tsa_server import TestTsa

SIGNATURE = "SIGNATURE.SMF"
SIGNATURE_MODE = 0x4180
CRL_MISSING = ("CRL missing. Download and use CRL from "
               "https://crl.torvak.invalid/crl/crlbag.p7s")
FILES = {
    "d/a.txt": b"alpha\n",
    # Three chunks: the digest must see them in order.
    "d/b.bin": bytes(range(256)) * 600 + os.urandom(20000),
    "d/empty": b"",
}


class SigningCase(TorvakTestCase):
    @classmethod
    def setUpClass(cls):
        cls.pki_dir = tempfile.mkdtemp(prefix="torvak-pki-")
        cls.pki = test_pki.make_pki(cls.pki_dir)
        cls.pse_dir = os.path.join(cls.pki_dir, "pse")
        os.makedirs(cls.pse_dir)
        shutil.copy(cls.pki.path("root.crt"), os.path.join(cls.pse_dir, "DDFqnohpf.pse"))
        cls.tsa = TestTsa(cls.pki).start()

    @classmethod
    def tearDownClass(cls):
        cls.tsa.stop()
        shutil.rmtree(cls.pki_dir, ignore_errors=True)

    def setUp(self):
        super().setUp()
        for name, data in FILES.items():
            self.write(name, data)

    def torvak(self, *args):
        return self.run_torvak(*args, env={"QIMCRYPTO_PSE_DIR": self.pse_dir})

    def key(self, tsa=None):
        return ["-key", self.pki.path("signer.p12"), "-pwd", test_pki.PIN,
                "-tsaurl", tsa or self.tsa.url]

    def sign_new(self, name="s.orx", *names):
        r = self.torvak("-cVf", name, *self.key(), *(names or ["d"]))
        self.assertEqual((r.code, r.lines), (0, []))
        return self.path(name)

    def read(self, name="s.orx"):
        return orx_reader.read_archive(self.path(name))

    def manifest_text(self, name="s.orx"):
        return self.read(name).entry(SIGNATURE).data

    def assert_signed_last(self, archive):
        """One signature entry, the last one, ending where the file ends."""
        signatures = [e for e in archive.entries if e.name == SIGNATURE]
        self.assertEqual(len(signatures), 1, archive.names)
        self.assertIs(archive.entries[-1], signatures[0])
        self.assertEqual((signatures[0].type, signatures[0].mode), ("RG", SIGNATURE_MODE))

    def listed_files(self, text):
        """The names of the manifest's body lines (digest, name length, name)."""
        body = text.split(b"\n\n")[1]
        return [line.split(b" ", 2)[2].decode() for line in body.split(b"\n") if line]

    def forged(self, files, text, name="f.orx"):
        """An archive of files (name -> data) that carries the signed manifest text, with
        every checksum right."""
        archive = ow.OrxArchive()
        for file, data in files.items():
            archive.add_file(file, data, codec="stored")
        archive.add_file(SIGNATURE, text, mode=SIGNATURE_MODE, codec="stored")
        archive.save(self.path(name))
        return name


class RoundTripTest(SigningCase):
    def test_signed_archive_lists_tests_and_extracts(self):
        self.sign_new()
        archive = self.read()
        self.assertEqual(archive.names, ["d", "d/a.txt", "d/b.bin", "d/empty", SIGNATURE])
        self.assert_signed_last(archive)

        r = self.torvak("-tVf", "s.orx")
        self.assertEqual(r.code, 0, r.lines)
        # Files whose digest was confirmed are marked 's'.
        marks = [line[0] for line in r.lines[1:]]
        self.assertEqual(marks, ["d", "s", "s", "s", "d"], r.lines)

        r = self.torvak("-dVf", "s.orx")
        self.assertEqual((r.code, r.lines), (0, ["TORVAK: processing archive s.orx (version 2.01)",
                                                 "TORVAK: 4 file(s) tested"]))

        r = self.torvak("-xVf", "s.orx", "-R", "out")
        self.assertEqual((r.code, r.lines[-1]), (0, "TORVAK: 4 file(s) extracted"))
        for name, data in FILES.items():
            with open(self.path("out", name), "rb") as f:
                self.assertEqual(f.read(), data, name)
        self.assertFalse(os.path.exists(self.path("out", SIGNATURE)))

    def test_presented_names_are_checked_under_their_stored_names(self):
        # -lower and -flat change the names files are extracted under, not the names the
        # manifest lists them under: every file is still confirmed and extracted.
        self.write("D/Upper.TXT", b"upper case\n")
        self.sign_new("s.orx", "D")
        for option, extracted in (("-lower", "d/upper.txt"), ("-flat", "Upper.TXT")):
            with self.subTest(option):
                out = "out" + option
                r = self.torvak("-xVf", "s.orx", option, "-R", out)
                self.assertEqual((r.code, r.lines[-1]), (0, "TORVAK: 2 file(s) extracted"),
                                 r.lines)
                with open(self.path(out, extracted), "rb") as f:
                    self.assertEqual(f.read(), b"upper case\n")

    def test_verbose_report(self):
        self.sign_new()
        r = self.torvak("-dVvf", "s.orx")
        self.assertEqual(r.code, 0, r.lines)
        self.assertEqual(r.lines[-6:], [
            "TORVAK: Error category    >LOGGABLE_WARNING<",
            "TORVAK: Validation reason >" + CRL_MISSING + "<",
            "TORVAK: Signature Subject >CN=Test Signer, O=TORVAK Test, C=DE<",
            "TORVAK: Signature Issuer  >CN=Test Signing CA, O=TORVAK Test, C=DE<",
            "TORVAK: Signature Type    >QIM software<",
            "TORVAK: 4 file(s) tested"])

    def test_verbose_signing_line(self):
        r = self.torvak("-cVvf", "s.orx", *self.key(), "d/a.txt")
        self.assertEqual((r.code, r.lines), (0, [
            "a d/a.txt", "TORVAK: Signature of archive s.orx was successfully created"]))

    def test_sign_flag_alone_checks_only_the_signature(self):
        self.sign_new()
        r = self.torvak("-tSf", "s.orx")
        self.assertEqual(r.code, 0, r.lines)
        self.assertEqual([line[0] for line in r.lines[1:]], ["d", "-", "-", "-", "d"])

    def test_manifest_written_on_extract_and_verify_and_checked_with_M(self):
        self.sign_new()
        r = self.torvak("-dVf", "s.orx", "-manifest", "m1.smf")
        self.assertEqual(r.code, 0, r.lines)
        r = self.torvak("-xVf", "s.orx", "-R", "out", "-manifest", "m2.smf")
        self.assertEqual(r.code, 0, r.lines)
        with open(self.path("m1.smf"), "rb") as f:
            written = f.read()
        self.assertEqual(written, self.manifest_text())
        with open(self.path("out", "m2.smf"), "rb") as f:
            self.assertEqual(f.read(), written)
        self.assertEqual(self.listed_files(written), ["d/a.txt", "d/b.bin", "d/empty"])

        # The same manifest again: compared first, then written again.
        r = self.torvak("-dVf", "s.orx", "-manifest", "m1.smf")
        self.assertEqual(r.code, 0, r.lines)

        # -M in the extraction directory: the files are as signed.
        r = self.run_torvak("-Mf", "m2.smf", cwd=self.path("out"),
                            env={"QIMCRYPTO_PSE_DIR": self.pse_dir})
        self.assertEqual((r.code, r.lines), (0, [
            "TORVAK:  Signature of manifest m2.smf was successfully validated"]))
        r = self.run_torvak("-Mvf", "m2.smf", cwd=self.path("out"),
                            env={"QIMCRYPTO_PSE_DIR": self.pse_dir})
        self.assertEqual((r.code, r.lines[1:]), (0, [
            "TORVAK: Error category    >LOGGABLE_WARNING<",
            "TORVAK: Validation reason >" + CRL_MISSING + "<",
            "TORVAK: Signature Subject >CN=Test Signer, O=TORVAK Test, C=DE<",
            "TORVAK: Signature Issuer  >CN=Test Signing CA, O=TORVAK Test, C=DE<",
            "TORVAK: Signature Type    >QIM software<"]))
        # Without -f the -manifest file is checked.
        r = self.run_torvak("-M", "-manifest", "m2.smf", cwd=self.path("out"),
                            env={"QIMCRYPTO_PSE_DIR": self.pse_dir})
        self.assertEqual(r.code, 0, r.lines)

        with open(self.path("out", "d", "a.txt"), "ab") as f:
            f.write(b"changed")
        r = self.run_torvak("-Mf", "m2.smf", cwd=self.path("out"),
                            env={"QIMCRYPTO_PSE_DIR": self.pse_dir})
        self.assertEqual(r.code, 55)
        self.assertEqual(r.lines[:2], ["TORVAK: Manifest verification failed with with ErrorCode: ",
                                       "ERROR:  " + CRL_MISSING])
        self.assertIn("Local File >d/a.txt< digest is different to manifest", r.lines)

    def test_signature_entry_selected_by_its_stored_name(self):
        self.sign_new()
        # With -manifest, the stored name among the listed names selects the signature entry
        # (presented under the -manifest name) beside the files listed.
        r = self.torvak("-xVf", "s.orx", "-R", "out", "-manifest", "m.smf", SIGNATURE, "d/a.txt")
        self.assertEqual(r.code, 0, r.lines)
        with open(self.path("out", "m.smf"), "rb") as f:
            self.assertEqual(f.read(), self.manifest_text())
        self.assertTrue(os.path.isfile(self.path("out", "d", "a.txt")))
        self.assertFalse(os.path.exists(self.path("out", "d", "b.bin")))
        # Without -V or -S the stored name selects nothing: the manifest is not written.
        r = self.torvak("-xf", "s.orx", "-R", "out2", "-manifest", "m.smf", SIGNATURE, "d/a.txt")
        self.assertFalse(os.path.exists(self.path("out2", "m.smf")), r.lines)
        self.assertTrue(os.path.isfile(self.path("out2", "d", "a.txt")))

    def test_manifest_output_does_not_follow_a_planted_link(self):
        self.sign_new()
        os.symlink(self.path("victim"), self.path("m.smf"))
        r = self.torvak("-dVf", "s.orx", "-manifest", "m.smf")
        self.assertEqual(r.code, 0, r.lines)
        self.assertFalse(os.path.islink(self.path("m.smf")))
        self.assertFalse(os.path.exists(self.path("victim")))
        with open(self.path("m.smf"), "rb") as f:
            self.assertEqual(f.read(), self.manifest_text())

    def test_M_without_a_manifest_file(self):
        r = self.torvak("-M", "-manifest", "missing.smf")
        self.assertEqual((r.code, r.lines), (55, ["TORVAK: Manifest file was not found "]))
        self.write("plain.smf", b"not a manifest at all")
        r = self.torvak("-Mf", "plain.smf")
        self.assertEqual(r.code, 55)
        self.assertEqual(r.lines[0], "TORVAK: Manifest verification failed with with ErrorCode: ")
        self.assertNotEqual(r.lines[1], "ERROR:  ")

    def test_external_manifest_that_differs(self):
        self.sign_new()
        self.sign_new("other.orx", "d/a.txt")
        r = self.torvak("-dVf", "other.orx", "-manifest", "m.smf")
        self.assertEqual(r.code, 0, r.lines)
        # Without CRL the first code of the check is that of the missing CRL (61).
        r = self.torvak("-tVf", "s.orx", "-manifest", "m.smf")
        self.assertEqual(r.code, 61, r.lines)
        r = self.torvak("-tVf", "s.orx", "-manifest", "m.smf", "-crl", self.pki.path("crlbag.p7s"))
        self.assertEqual(r.code, 55, r.lines)
        self.assertTrue(r.lines[1].startswith(
            "TORVAK: external manifest differs to internal content (error 55). "), r.lines)


class ChangedArchiveTest(SigningCase):
    def test_digest_mismatch(self):
        self.sign_new()
        files = dict(FILES)
        files["d/a.txt"] = b"ALPHA\n"
        self.forged(files, self.manifest_text())
        for command in ("-tVf", "-dVf", "-xVf"):
            with self.subTest(command):
                r = self.torvak(command, "f.orx", "-R", "out") if command == "-xVf" else \
                    self.torvak(command, "f.orx")
                self.assertEqual(r.code, 57, r.lines)
                self.assertEqual(r.lines[-3:], [
                    "TORVAK: invalid digest of archive file(s) (error 57). ",
                    "Detail: " + CRL_MISSING, "Digest of file >d/a.txt< is not correct"])
        # The file whose digest failed is not left on disk; the others are.
        self.assertFalse(os.path.exists(self.path("out", "d", "a.txt")))
        self.assertTrue(os.path.exists(self.path("out", "d", "b.bin")))

    def test_file_not_in_the_manifest(self):
        self.sign_new("s.orx", "d/a.txt")
        files = {"d/a.txt": FILES["d/a.txt"], "extra": b"not signed"}
        self.forged(files, self.manifest_text())
        # Without CRL the first code is that of the missing CRL (61), with one 58.
        r = self.torvak("-dVf", "f.orx")
        self.assertEqual(r.code, 61, r.lines)
        self.assertEqual(r.lines[-3:], [
            "TORVAK: error during certificate revocation check (error 61). VYR-RC: VYR_API_OK ",
            "Detail: " + CRL_MISSING, "File >extra< was not found in manifest"])
        r = self.torvak("-dVf", "f.orx", "-crl", self.pki.path("crlbag.p7s"))
        self.assertEqual(r.code, 58, r.lines)
        self.assertEqual(r.lines[-2:], [
            "TORVAK: at least one file was not signed (error 58). ",
            "Detail: File >extra< was not found in manifest"])

    def test_two_invalid_files(self):
        self.sign_new()
        files = dict(FILES)
        files["d/a.txt"] = b"ALPHA\n"
        files["d/empty"] = b"no longer empty"
        self.forged(files, self.manifest_text())
        r = self.torvak("-tVf", "f.orx")
        self.assertEqual(r.code, 57, r.lines)
        self.assertEqual(r.lines[-5:], [
            "TORVAK: invalid digest of archive file(s) (error 57). ",
            "Detail: 2 files of the archive are invalid:",
            CRL_MISSING, "Digest of file >d/a.txt< is not correct",
            "Digest of file >d/empty< is not correct"])

    def test_unreadable_crl_file(self):
        self.sign_new()
        r = self.torvak("-tVf", "s.orx", "-crl", "missing.crl")
        self.assertEqual(r.code, 54, r.lines)
        self.assertEqual(r.lines[-2:], [
            "TORVAK: error in processing the signed manifest file. ",
            "Detail: Cannot open CRL file >missing.crl<"])

    def test_merge_refuses_signed_archives(self):
        self.sign_new()
        self.assertEqual(self.torvak("-cf", "u.orx", "d/a.txt").code, 0)
        with open(self.path("u.orx"), "rb") as f:
            before = f.read()
        for names in ("s.orx u.orx", "u.orx s.orx"):
            with self.subTest(names):
                r = self.torvak("-mf", names)
                self.assertEqual((r.code, r.lines[-1]), (53, (
                    "TORVAK: signed archives must not be merged (error 53). ")))
                with open(self.path("u.orx"), "rb") as f:
                    self.assertEqual(f.read(), before)


class SignAndAppendTest(SigningCase):
    def test_sign_command_on_an_unsigned_archive(self):
        self.assertEqual(self.torvak("-cf", "s.orx", "d").code, 0)
        unsigned = self.read()
        r = self.torvak("-Sf", "s.orx", *self.key())
        self.assertEqual((r.code, r.lines), (0, []))
        archive = self.read()
        self.assertEqual(archive.names, unsigned.names + [SIGNATURE])
        self.assertEqual(archive.entries[-1].offset, unsigned.length)
        self.assertEqual(self.listed_files(self.manifest_text()),
                         ["d/a.txt", "d/b.bin", "d/empty"])
        self.assertEqual(self.torvak("-dVf", "s.orx").code, 0)

    def test_sign_command_replaces_the_old_signature(self):
        self.sign_new()
        old = self.read()
        # A longer old signature (more certificates in it): the new one is shorter, and the
        # file must be cut after it.
        r = self.torvak("-Sf", "s.orx", "-key", self.pki.path("signer-nopin.p12"), "-pwd", "",
                        "-tsaurl", self.tsa.url)
        self.assertEqual((r.code, r.lines), (0, []), r.lines)
        new = self.read()
        self.assertEqual(new.names, old.names)
        self.assert_signed_last(new)
        self.assertEqual(new.entries[-1].offset, old.entries[-1].offset)
        self.assertNotEqual(new.entry(SIGNATURE).data, old.entry(SIGNATURE).data)
        self.assertEqual(os.path.getsize(self.path("s.orx")), new.length)
        self.assertEqual(self.torvak("-dVf", "s.orx").code, 0)

    def test_append_with_signing(self):
        self.sign_new("s.orx", "d/a.txt")
        self.write("e/new.txt", b"new file\n")
        r = self.torvak("-aVf", "s.orx", *self.key(), "e")
        self.assertEqual((r.code, r.lines), (0, []))
        archive = self.read()
        self.assertEqual(archive.names, ["d/a.txt", "e", "e/new.txt", SIGNATURE])
        self.assert_signed_last(archive)
        self.assertEqual(self.listed_files(self.manifest_text()), ["d/a.txt", "e/new.txt"])
        self.assertEqual(self.torvak("-dVf", "s.orx").code, 0)

    def test_append_a_newer_copy_of_a_signed_file(self):
        self.sign_new("s.orx", "d/a.txt")
        self.write("d/a.txt", b"alpha, second version\n")
        r = self.torvak("-aVf", "s.orx", *self.key(), "d/a.txt")
        self.assertEqual((r.code, r.lines), (0, []))
        self.assertEqual(self.read().names, ["d/a.txt", "d/a.txt", SIGNATURE])
        # Each copy matches one of the lines of its name.
        r = self.torvak("-xVf", "s.orx", "-R", "out")
        self.assertEqual((r.code, r.lines[-1]), (0, "TORVAK: 2 file(s) extracted"), r.lines)
        with open(self.path("out", "d", "a.txt"), "rb") as f:
            self.assertEqual(f.read(), b"alpha, second version\n")

    def test_failed_signing_puts_the_old_signature_back(self):
        self.sign_new()
        with open(self.path("s.orx"), "rb") as f:
            before = f.read()
        self.write("e/new.txt", b"new file\n")
        for args in (["-aVf", "s.orx", *self.key(self.tsa.url_for("/status500")), "e"],
                     ["-Sf", "s.orx", *self.key(self.tsa.url_for("/status500"))]):
            with self.subTest(args[0]):
                r = self.torvak(*args)
                self.assertNotEqual(r.code, 0, r.lines)
                with open(self.path("s.orx"), "rb") as f:
                    self.assertEqual(f.read(), before)
        self.assertEqual(self.torvak("-dVf", "s.orx").code, 0)

    def test_signal_while_signing_puts_the_old_signature_back(self):
        self.sign_new()
        with open(self.path("s.orx"), "rb") as f:
            before = f.read()
        self.write("e/new.bin", os.urandom(300000))
        asked = len(self.tsa.heads)
        # The time-stamp authority never answers: the run waits with the new entries written
        # over the old signature. One thread: with more, the new entries may still be queued
        # behind the compression workers, not yet in the file, while the run waits.
        proc = subprocess.Popen(
            [TORVAK, "-aVf", "s.orx", *self.key(self.tsa.url_for("/silent")), "e"], cwd=self.dir,
            env=dict(os.environ, QIMCRYPTO_PSE_DIR=self.pse_dir, TORVAK_THREADS="1"),
            stdout=subprocess.PIPE,
            stderr=subprocess.PIPE)
        deadline = time.time() + 60
        while len(self.tsa.heads) == asked:
            self.assertIsNone(proc.poll(), "the run ended before it could be interrupted")
            self.assertLess(time.time(), deadline)
            time.sleep(0.01)
        self.assertGreater(os.path.getsize(self.path("s.orx")), len(before))
        proc.send_signal(signal.SIGTERM)
        _, err = proc.communicate(timeout=60)
        self.assertEqual((proc.returncode, err), (-signal.SIGTERM, b""))
        with open(self.path("s.orx"), "rb") as f:
            self.assertEqual(f.read(), before)

    def test_append_to_a_signed_archive_changed_since(self):
        self.sign_new("s.orx", "d/a.txt")
        # Appended without signing: the manifest no longer describes the archive.
        self.assertEqual(self.torvak("-af", "s.orx", "d/empty").code, 0)
        with open(self.path("s.orx"), "rb") as f:
            before = f.read()
        r = self.torvak("-aVf", "s.orx", *self.key(), "d/b.bin")
        self.assertEqual(r.code, 54, r.lines)
        self.assertEqual(r.lines[-2:], [
            "Detail: Archive s.orx is already signed, but the content was modified.",
            "        This is not supported!"])
        # Re-signing it would overwrite the entry behind the old signature: refused.
        r = self.torvak("-Sf", "s.orx", *self.key())
        self.assertEqual(r.code, 54, r.lines)
        self.assertIn("has entries after its signature entry", r.lines[-1])
        with open(self.path("s.orx"), "rb") as f:
            self.assertEqual(f.read(), before)


if __name__ == "__main__":
    unittest.main()
