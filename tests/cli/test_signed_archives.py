"""Signed archives end to end, against oracles that share no code with the program.
(The round trips, reports, -manifest and -M through torvak alone are in test_signing.py.)

Archives signed by `torvak -cV` (a test PKI made by the openssl command line, the test time-stamp
authority on 127.0.0.1): the independent reader (orx_reader) takes the signature entry out of
the archive; its text is checked line by line against digests from hashlib, its signature with
`openssl cms -verify` over header plus body, its token with `openssl ts -verify`.

Archives signed by the tests alone (orx_writer, the manifest built with hashlib, `openssl cms
-sign`, a token from the test authority put in by der.py) are checked by `torvak -tV`, `-dV` and
`-xV`; changed copies of them (data changed under a correct archive checksum, an entry added
after signing, a flipped signature byte, a revoked signer, an outdated CRL, a signature without
time stamp, no signature at all) fail with their exact exit numbers and messages.

The built-in verification key store (DDFqnohpf.pse in QIMCRYPTO_PSE_DIR) holds the test root."""
import os
import shutil
import tempfile
import time
import unittest

import der
import orx_reader
import signing
import test_pki
from orx_writer import MODE_REG, OrxArchive
from create_case import compressible
from torvak_test import TorvakTestCase, files_below
from tsa_server import TestTsa

CRL_ADDRESS = "https://crl.torvak.invalid/crl/crlbag.p7s"
SIGNATURE_NAME = "SIGNATURE.SMF"
SIGNATURE_MODE = 0x4180


# The tree the tests archive: several chunks, an empty file, blanks and non-ASCII in names.
FILES = {
    "docs/a.txt": b"alpha\n",
    "docs/big.bin": compressible(3 * 65536 + 123),
    "docs/empty": b"",
    "sub/deep/name with blanks.txt": b"blank names are names too\n",
    "gr\u00fc\u00df.txt": "gr\u00fc\u00dfe\n".encode(),
}
DIRS = ["docs", "sub", "sub/deep"]


class SignedArchiveCase(TorvakTestCase):
    """A test PKI, the test time-stamp authority and the trust store, once per class."""

    @classmethod
    def setUpClass(cls):
        cls.pki_dir = tempfile.mkdtemp(prefix="torvak-signed-pki-")
        cls.addClassCleanup(shutil.rmtree, cls.pki_dir, ignore_errors=True)
        cls.pki = pki = test_pki.make_pki(cls.pki_dir)
        cls.tsa = TestTsa(pki).start()
        cls.addClassCleanup(cls.tsa.stop)
        cls.pse_dir = os.path.join(cls.pki_dir, "pse")
        os.makedirs(cls.pse_dir)
        shutil.copy(pki.path("root.crt"), os.path.join(cls.pse_dir, "DDFqnohpf.pse"))
        cls.root = pki.path("root.crt")
        cls.crl = pki.path("crlbag.p7s")
        cls.outdated_crl = os.path.join(cls.pki_dir, "outdated.crl.pem")
        with open(cls.outdated_crl, "wb") as out:
            for name in ("ca-outdated-clean.crl.pem", "root.crl.pem"):
                with open(pki.path(name), "rb") as f:
                    out.write(f.read())
        cls.env = {"QIMCRYPTO_PSE_DIR": cls.pse_dir}

    def setUp(self):
        super().setUp()
        self.tree = self.path("tree")
        for name, data in FILES.items():
            full = os.path.join(self.tree, name)
            os.makedirs(os.path.dirname(full), exist_ok=True)
            with open(full, "wb") as f:
                f.write(data)

    def torvak(self, *args, cwd=None):
        return self.run_torvak(*args, cwd=cwd, env=self.env)

    def sign_args(self, key="signer.p12"):
        return ["-key", self.pki.path(key), "-pwd", test_pki.PIN, "-tsaurl", self.tsa.url]

    def create_signed(self, name="s.ORX", options=("-cV",), key="signer.p12", extra=()):
        """torvak signs the tree while creating name (in the test directory)."""
        result = self.run_torvak(*options, "-f", self.path(name), *self.sign_args(key), *extra,
                                 "docs", "sub", "gr\u00fc\u00df.txt", cwd=self.tree,
                                 env=self.env)
        self.assertEqual(result.code, 0, result.lines)
        return self.path(name)

    def own_signed(self, name="own.ORX", files=None, hash_name="SHA256", fmt="PKCS7-TSTAMP",
                   key="signer", md="sha256", stamp=True, change=None, after=None,
                   signature=None, tail=b""):
        """An archive written and signed by the tests alone: the directories, the files (name,
        data) and the signature entry last. change maps names to the data archived instead of
        the signed data (with a correct archive checksum); after holds (name, data) appended
        behind the signature entry; signature replaces the signature DER; tail follows the END
        marker."""
        files = list(FILES.items()) if files is None else files
        content = signing.manifest_content(files, hash_name, fmt)
        if signature is None:
            signature = signing.cms_sign(content, self.pki, key, md)
            if stamp:
                signature = signing.add_token(signature, self.tsa.url)
        text = content + signing.signature_block(signature, tail)
        archive = OrxArchive()
        for d in DIRS:
            archive.add_dir(d)
        for fname, data in files:
            archive.add_file(fname, (change or {}).get(fname, data))
        archive.add_file(SIGNATURE_NAME, text, mode=SIGNATURE_MODE, date=int(time.time()))
        for fname, data in after or ():
            archive.add_file(fname, data)
        return archive.save(self.path(name))

    def signature_entry(self, archive_path):
        archive = orx_reader.read_archive(archive_path)
        found = [e for e in archive.entries if e.name == SIGNATURE_NAME]
        self.assertEqual(len(found), 1, archive.names)
        return archive, found[0]

    def extracted(self, root):
        return files_below(root)


class TorvakSignsTest(SignedArchiveCase):
    """Archives signed by torvak, checked by the tests' own reader, hashlib and openssl."""

    def check_manifest(self, archive_path, files, hash_name="SHA256", sig_hash="SHA256"):
        """The signature entry is the last, its text lists every regular file of the archive
        in archive order with its hashlib digest, and openssl accepts signature and token.
        Returns the signature DER."""
        archive, entry = self.signature_entry(archive_path)
        self.assertIs(archive.entries[-1], entry)
        self.assertEqual((entry.type, entry.mode, entry.size), ("RG", SIGNATURE_MODE,
                                                                 len(entry.data)))
        self.assertLess(abs(entry.date - time.time()), 300)
        text = entry.data
        content, signature = signing.split_manifest(text)
        fmt = "PKCS7-TSTAMP" + ("," + sig_hash if sig_hash != hash_name else "")
        self.assertTrue(content.startswith(signing.manifest_header(hash_name, fmt)),
                        content[:200])
        # Line by line: one body line per regular file, in archive order, then the empty line.
        in_order = [e.name for e in archive.entries[:-1] if e.file_type == orx_reader.MODE_REG]
        self.assertEqual(sorted(in_order), sorted(files))
        body = content[len(signing.manifest_header(hash_name, fmt)):].split(b"\n")
        self.assertEqual(body[-2:], [b"", b""])  # the empty line ends the body
        expected = [signing.body_line(name, files[name], hash_name)[:-1] for name in in_order]
        self.assertEqual(body[:-2], expected)
        # The signature block: 64-character Base64 lines, the END marker without line feed.
        block = text[len(content):]
        lines = block.split(b"\n")
        self.assertEqual(lines[0] + b"\n", signing.BEGIN)
        self.assertEqual(lines[-1], signing.END)
        self.assertTrue(all(len(line) == 64 for line in lines[1:-2]))
        self.assertTrue(0 < len(lines[-2]) <= 64)
        # openssl: the signature covers header plus body, and nothing else.
        verified = signing.verify_cms(content, signature, self.root)
        self.assertEqual(verified.returncode, 0, verified.stderr)
        self.assertNotEqual(signing.verify_cms(content[:-1], signature, self.root).returncode, 0)
        # The token stamps the signature value and verifies against the test root.
        signer = der.pkcs7_signer(signature)
        self.assertIsNotNone(signer.time_stamp_token)
        stamped = signing.verify_token(signer.time_stamp_token, signer.signature, self.root)
        self.assertEqual(stamped.returncode, 0, stamped.stdout + stamped.stderr)
        self.assertNotEqual(signing.verify_token(signer.time_stamp_token, signer.signature[1:],
                                                 self.root).returncode, 0)
        return signature

    def test_manifest_of_a_created_archive(self):
        # (options, file hash, signature hash): the signature hash is named in the header
        # only when it differs from the file hash; -y defaults to SHA256 whatever -H says.
        cases = [((), "SHA256", "SHA256"),
                 (("-H", "sha-384", "-y", "SHA512"), "SHA384", "SHA512"),
                 (("-H", "SHA1"), "SHA1", "SHA256"),
                 (("-H", "sha512", "-y", "sha-512"), "SHA512", "SHA512")]
        for number, (extra, hash_name, sig_hash) in enumerate(cases):
            with self.subTest(options=extra):
                before = self.tsa.requests
                archive = self.create_signed("c%d.ORX" % number, extra=extra)
                self.assertEqual(self.tsa.requests, before + 1)
                self.check_manifest(archive, FILES, hash_name, sig_hash)

    def test_signature_report(self):
        archive = self.create_signed()
        # With a current CRL: OK and no reason line.
        result = self.torvak("-tVv", "-f", archive, "-crl", self.crl)
        self.assertEqual(result.code, 0, result.lines)
        self.assertEqual(result.lines[-4:], [
            "TORVAK: Error category    >OK<",
            "TORVAK: Signature Subject >CN=Test Signer, O=TORVAK Test, C=DE<",
            "TORVAK: Signature Issuer  >CN=Test Signing CA, O=TORVAK Test, C=DE<",
            "TORVAK: Signature Type    >QIM software<"])
        # With a trust store of the caller's: an external key, still a pass.
        result = self.torvak("-tVv", "-f", archive, "-key", self.pki.path("trust.pse"))
        self.assertEqual(result.code, 0, result.lines)
        self.assertIn("TORVAK: Signature Type    >External<", result.lines)

    def test_append_and_sign_again_keep_one_signature_entry(self):
        archive = self.create_signed(key="rsa-signer.p12")
        with open(os.path.join(self.tree, "later.txt"), "wb") as f:
            f.write(b"appended later\n")
        result = self.run_torvak("-aV", "-f", archive, *self.sign_args("rsa-signer.p12"),
                                 "later.txt", cwd=self.tree, env=self.env)
        self.assertEqual(result.code, 0, result.lines)
        files = dict(FILES, **{"later.txt": b"appended later\n"})
        self.check_manifest(archive, files)
        # Signing again with another key (EC: a shorter signature than RSA's) replaces the
        # entry in place and cuts the file after it (the reader refuses any remains).
        before = orx_reader.read_archive(archive)
        result = self.torvak("-Sf", archive, *self.sign_args("signer.p12"))
        self.assertEqual(result.code, 0, result.lines)
        signature = self.check_manifest(archive, files)
        after = orx_reader.read_archive(archive)
        self.assertEqual(after.names, before.names)
        self.assertEqual(after.entries[-1].offset, before.entries[-1].offset)
        self.assertLess(after.length, before.length)
        with open(self.pki.path("signer.der"), "rb") as f:
            self.assertIn(f.read(), signature)


class TorvakChecksTest(SignedArchiveCase):
    """Archives signed by the tests alone, checked by torvak; tampered copies refused."""

    def processing(self, archive):
        return "TORVAK: processing archive %s (version 2.01)" % archive

    def test_own_signatures_verify(self):
        cases = [
            dict(),
            dict(hash_name="SHA512", md="sha512", key="rsa-signer"),
            dict(hash_name="MD5", fmt="PKCS7-TSTAMP,SHA256"),
            dict(hash_name="CRC32", fmt="PKCS7-TSTAMP,SHA256"),
        ]
        entries = len(FILES) + len(DIRS)
        for number, case in enumerate(cases):
            with self.subTest(**case):
                archive = self.own_signed("own%d.ORX" % number, **case)
                self.assertEqual(self.torvak("-tV", "-f", archive).code, 0)
                tested = self.torvak("-dV", "-f", archive, "-crl", self.crl)
                self.assertEqual((tested.code, tested.lines), (0, [
                    self.processing(archive), "TORVAK: %d file(s) tested" % entries]))
                out = self.path("out%d" % number)
                os.makedirs(out)
                extracted = self.torvak("-xV", "-f", archive, cwd=out)
                self.assertEqual((extracted.code, extracted.lines), (0, [
                    self.processing(archive), "TORVAK: %d file(s) extracted" % entries]))
                self.assertEqual(self.extracted(out), FILES)

    def test_line_feed_after_the_end_marker(self):
        archive = self.own_signed(tail=b"\n")
        result = self.torvak("-dV", "-f", archive, "-crl", self.crl)
        self.assertEqual(result.code, 0, result.lines)

    def test_signature_without_time_stamp_in_a_plain_format_passes_with_a_warning(self):
        archive = self.own_signed(fmt="PKCS7", stamp=False)
        result = self.torvak("-tVv", "-f", archive)
        self.assertEqual(result.code, 0, result.lines)
        self.assertEqual(result.lines[-5:-3], [
            "TORVAK: Error category    >LOGGABLE_WARNING<",
            "TORVAK: Validation reason >The signature was without time stamp<"])

    def test_signature_without_time_stamp(self):
        archive = self.own_signed(stamp=False)
        result = self.torvak("-dV", "-f", archive, "-crl", self.crl)
        self.assertEqual(result.code, 60)
        self.assertEqual(result.lines[:2], [
            self.processing(archive),
            "TORVAK: error in signature verification (error 60). VYR-RC: VYR_API_SIGNER_ERRORS "])
        self.assertTrue(result.lines[2].startswith(
            "Detail: supplied PKCS7 does not contain an RFC3161 TimeStamp"), result.lines)

    def test_changed_data_under_a_correct_checksum(self):
        archive = self.own_signed(change={"docs/a.txt": b"alpha!\n"})
        headline = "TORVAK: invalid digest of archive file(s) (error 57). "
        detail = "Detail: Digest of file >docs/a.txt< is not correct"
        for command in ("-tV", "-dV"):
            with self.subTest(command=command):
                result = self.torvak(command, "-f", archive, "-crl", self.crl)
                self.assertEqual(result.code, 57)
                self.assertEqual(result.lines[-2:], [headline, detail])
        # Extraction leaves the other files and removes the one whose digest is wrong.
        out = self.path("out")
        os.makedirs(out)
        result = self.torvak("-xV", "-f", archive, "-crl", self.crl, cwd=out)
        self.assertEqual((result.code, result.lines), (57, [self.processing(archive), headline,
                                                            detail]))
        expected = dict(FILES)
        del expected["docs/a.txt"]
        self.assertEqual(self.extracted(out), expected)
        # Without a CRL the first code of the check (CRL missing) chooses the headline.
        result = self.torvak("-dV", "-f", archive)
        self.assertEqual(result.code, 57)
        self.assertEqual(result.lines[-3:], [
            headline, "Detail: CRL missing. Download and use CRL from " + CRL_ADDRESS,
            "Digest of file >docs/a.txt< is not correct"])

    def test_entry_added_after_signing(self):
        archive = self.own_signed(after=[("late.txt", b"not signed\n")])
        detail = "File >late.txt< was not found in manifest"
        result = self.torvak("-tV", "-f", archive, "-crl", self.crl)
        self.assertEqual(result.code, 58)
        self.assertEqual(result.lines[-2:], [
            "TORVAK: at least one file was not signed (error 58). ", "Detail: " + detail])
        out = self.path("out")
        os.makedirs(out)
        result = self.torvak("-xV", "-f", archive, "-crl", self.crl, cwd=out)
        self.assertEqual(result.code, 58)
        self.assertEqual(self.extracted(out), FILES)  # late.txt is not extracted

    def test_flipped_signature_byte(self):
        content = signing.manifest_content(list(FILES.items()))
        signature = bytearray(signing.add_token(signing.cms_sign(content, self.pki),
                                                self.tsa.url))
        signer = der.pkcs7_signer(bytes(signature))
        signature[signer.signature_offset + len(signer.signature) - 1] ^= 0x01
        self.assertNotEqual(signing.verify_cms(content, bytes(signature), self.root).returncode,
                            0)
        archive = self.own_signed(signature=bytes(signature))
        out = self.path("out")
        os.makedirs(out)
        for command in ("-tV", "-dV", "-xV"):
            with self.subTest(command=command):
                result = self.torvak(command, "-f", archive, "-crl", self.crl, cwd=out)
                self.assertEqual(result.code, 60)
                self.assertEqual(result.lines[:2], [
                    self.processing(archive), "TORVAK: error in signature verification "
                    "(error 60). VYR-RC: VYR_API_SIGNER_ERRORS "])
                self.assertTrue(result.lines[2].startswith("Detail: "), result.lines)
        self.assertEqual(os.listdir(out), [])  # checked before any entry

    def test_unsigned_archive(self):
        archive = OrxArchive()
        archive.add_file("a.txt", b"alpha\n")
        path = archive.save(self.path("u.ORX"))
        for command in ("-tV", "-dV", "-xV"):
            with self.subTest(command=command):
                result = self.torvak(command, "-f", "u.ORX")
                self.assertEqual(result.code, 59)
                self.assertEqual(result.lines[0], self.processing("u.ORX"))
                self.assertTrue(result.lines[1].startswith(
                    "TORVAK: u.ORX is not digitally signed (error 59). "), result.lines)
        self.assertFalse(os.path.exists(self.path("a.txt")))
        # -S alone on a reading command checks a signature only when there is one.
        result = self.torvak("-tS", "-f", path)
        self.assertEqual(result.code, 0, result.lines)

    def test_revoked_signer(self):
        archive = self.own_signed(key="revoked")
        headline = ("TORVAK: error during certificate revocation check (error 61). "
                    "VYR-RC: VYR_API_REVOCATION_CERT_REVOKED ")
        # Caught by a current CRL and by an outdated one that lists the revocation.
        for crl in (self.crl, self.pki.path("crlbag-outdated.p7s")):
            with self.subTest(crl=os.path.basename(crl)):
                result = self.torvak("-dV", "-f", archive, "-crl", crl)
                self.assertEqual(result.code, 61)
                self.assertEqual(result.lines[1:],
                                 [headline, "Detail: Signer Certificate revoked"])
        # Without a CRL nothing tells of the revocation.
        self.assertEqual(self.torvak("-dV", "-f", archive).code, 0)

    def test_outdated_crl(self):
        archive = self.own_signed()
        result = self.torvak("-tV", "-f", archive, "-crl", self.outdated_crl)
        self.assertEqual(result.code, 61)
        self.assertEqual(result.lines[1:], [
            "TORVAK: error during certificate revocation check (error 61). "
            "VYR-RC: VYR_API_CRL_OUTDATED ",
            "Detail: CRL outdated. Download and use CRL from " + CRL_ADDRESS])


class ExternalManifestTest(SignedArchiveCase):
    """-manifest names a manifest the archive's is compared with before the first entry."""

    def test_external_manifest_compared_before_the_entries(self):
        archive = self.own_signed()
        out = self.path("out")
        os.makedirs(out)
        same = self.write("same.smf", signing.manifest_content(list(FILES.items())))
        result = self.torvak("-dV", "-f", archive, "-manifest", same, "-crl", self.crl, cwd=out)
        self.assertEqual(result.code, 0, result.lines)
        other = self.write("other.smf", signing.manifest_content(
            [(n, d + b"x") for n, d in FILES.items()]))
        result = self.torvak("-dV", "-f", archive, "-manifest", other, "-crl", self.crl, cwd=out)
        self.assertEqual(result.code, 57)
        self.assertEqual(result.lines[1], "TORVAK: invalid digest of archive file(s) (error 57). ")
        self.assertTrue(result.lines[2].startswith(
            "Detail: External manifest file >docs/a.txt< digest is different to internal "
            "manifest"), result.lines)
        self.assertEqual(os.listdir(out), [])
        with open(other, "rb") as f:  # not replaced by the archive's manifest
            self.assertEqual(f.read(), signing.manifest_content(
                [(n, d + b"x") for n, d in FILES.items()]))


if __name__ == "__main__":
    unittest.main()
