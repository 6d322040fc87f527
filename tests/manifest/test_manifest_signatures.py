"""Signing and verifying manifests through the library, with a test PKI made by the openssl
command line: signatures made by the library verify with `openssl cms -verify`, signatures
made by `openssl cms -sign` verify through the library with the right signer type, category
and result, and the CRL checks see revoked and outdated states.

Key stores (PSE) are PEM files made here from the PKI's keys and certificates; the built-in
verification PSE and the validation PSE are files of those names in QIMCRYPTO_PSE_DIR. Time
stamps come from `openssl ts -reply` (the test PKI's TSA) through the tool's test client."""
import base64
import os
import shutil
import subprocess
import tempfile
import unittest

import test_pki
from torvak_test import TorvakTestCase, TORVAK, tool

LIBRARY = os.path.join(os.path.dirname(TORVAK), "libqimcrypto.so")
CRL_ADDRESS = "https://crl.torvak.invalid/crl/crlbag.p7s"
FILES = [("a.txt", b"alpha\n"), ("dir/b.bin", bytes(range(256)) * 300), ("empty", b"")]


def concat(target, *sources):
    with open(target, "wb") as out:
        for source in sources:
            with open(source, "rb") as f:
                out.write(f.read())
    return target


def parse_report(stdout):
    report = {}
    for line in stdout.decode().splitlines():
        key, _, value = line.partition("=")
        report[key] = value.replace("\\n", "\n").replace("\\\\", "\\")
    return report


class ManifestSignatureTest(TorvakTestCase):
    @classmethod
    def setUpClass(cls):
        cls.pki_dir = tempfile.mkdtemp(prefix="torvak-pki-")
        cls.pki = pki = test_pki.make_pki(cls.pki_dir)
        p = pki.path
        cls.signer_pse = concat(p("m-signer.pse"), p("signer.key"), p("signer.crt"),
                                p("chain.pem"))
        cls.revoked_pse = concat(p("m-revoked.pse"), p("revoked.key"), p("revoked.crt"),
                                 p("chain.pem"))
        cls.trust_pse = concat(p("m-trust.pse"), p("root.crt"))
        # The key stores the library looks up by name: the built-in verification key trusts
        # the test root; the validation key store signs with the rogue signer and trusts the
        # rogue root (and the real root, for the time-stamp authority).
        cls.pse_dir = os.path.join(cls.pki_dir, "pse")
        os.makedirs(cls.pse_dir)
        concat(os.path.join(cls.pse_dir, "DDFqnohpf.pse"), p("root.crt"))
        concat(os.path.join(cls.pse_dir, "NJZgrfmcpjznc.pse"), p("rogue-signer.key"),
               p("rogue-signer.crt"), p("rogue.crt"), p("root.crt"))
        cls.reply = os.path.join(cls.pki_dir, "tsa-reply.sh")
        with open(cls.reply, "w") as f:
            f.write('#!/bin/sh\nexec openssl ts -reply -config "%s" -section tsa_config '
                    '-queryfile "$1" -out "$2" 2>/dev/null\n' % pki.config)
        os.chmod(cls.reply, 0o755)
        cls.outdated_crls = concat(p("m-outdated.crl.pem"), p("ca-outdated-clean.crl.pem"),
                                   p("root.crl.pem"))

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.pki_dir, ignore_errors=True)

    def setUp(self):
        super().setUp()
        for name, data in FILES:
            self.write(name, data)

    def run_tool(self, *args, stamp=True):
        env = dict(os.environ, QIMCRYPTO_PSE_DIR=self.pse_dir)
        if stamp:
            env["TORVAK_TEST_TSA_REPLY"] = self.reply
        else:
            env.pop("TORVAK_TEST_TSA_REPLY", None)
        proc = subprocess.run([tool("manifest_tool"), *args], cwd=self.dir, env=env,
                              capture_output=True, timeout=120)
        self.assertIn(proc.returncode, (0, 1), proc.stderr)
        return parse_report(proc.stdout)

    def sign(self, pse, hash_name="-", sig_hash="-", tsa="http://127.0.0.1:1/tsa", stamp=True):
        out = self.path("signed.smf")
        report = self.run_tool("sign", LIBRARY, hash_name, sig_hash, pse, "-", tsa, out,
                               *[name for name, _ in FILES], stamp=stamp)
        with open(out, "rb") as f:
            return report, f.read()

    def validate(self, text, pse="-", crl="-", local=False):
        path = self.write("check.smf", text)
        return self.run_tool("validate", LIBRARY, path, pse, "-", crl, "1" if local else "0")

    def openssl_signed(self, fmt, key="signer", stamp=False, extra_line_feed=False):
        """A manifest of FILES signed by `openssl cms -sign` (and time-stamped by the tool)."""
        built = self.path("built.smf")
        self.run_tool("build", LIBRARY, "-", "-", fmt, built, *[n for n, _ in FILES])
        with open(built, "rb") as f:
            content = f.read() + b"\n"
        content_file = self.write("content.bin", content)
        sig = self.path("sig.der")
        subprocess.run(["openssl", "cms", "-sign", "-binary", "-outform", "DER", "-md", "sha256",
                        "-in", content_file, "-signer", self.pki.path(key + ".crt"), "-inkey",
                        self.pki.path(key + ".key"), "-certfile", self.pki.path("chain.pem"),
                        "-out", sig], check=True, capture_output=True)
        if stamp:
            report = self.run_tool("stamp", LIBRARY, sig, sig, "SHA256", self.trust_pse, "-")
            self.assertEqual(report.get("result"), "0", report)
        with open(sig, "rb") as f:
            encoded = base64.b64encode(f.read())
        lines = b"".join(encoded[i:i + 64] + b"\n" for i in range(0, len(encoded), 64))
        text = content + b"-----BEGIN SIGNATURE-----\n" + lines + b"-----END SIGNATURE-----"
        return text + (b"\n" if extra_line_feed else b"")

    # -- signing -----------------------------------------------------------------------------

    def test_signature_of_the_library_verifies_with_openssl(self):
        # (the test authority stamps SHA-256 and SHA-512 imprints)
        report, text = self.sign(self.signer_pse, "SHA384", "SHA512")
        self.assertEqual(report["result"], "0", report)
        self.assertTrue(text.endswith(b"\n-----END SIGNATURE-----"))
        content, _, block = text.partition(b"\n\n-----BEGIN SIGNATURE-----\n")
        content += b"\n\n"
        self.assertTrue(content.startswith(b"QIM-MANIFEST\nVersion: 1.0\nHash: SHA384\n"
                                           b"Signature: PKCS7-TSTAMP,SHA512\n"))
        b64_lines = block[:-len(b"-----END SIGNATURE-----")].split(b"\n")[:-1]
        self.assertTrue(all(len(line) == 64 for line in b64_lines[:-1]))
        self.assertTrue(0 < len(b64_lines[-1]) <= 64)
        self.write("content.bin", content)
        self.write("sig.der", base64.b64decode(b"".join(b64_lines)))
        verify = subprocess.run(
            ["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", self.path("sig.der"),
             "-content", self.path("content.bin"), "-CAfile", self.pki.path("root.crt"),
             "-purpose", "any", "-out", os.devnull], capture_output=True)
        self.assertEqual(verify.returncode, 0, verify.stderr)
        # The token's attribute is there: a PKCS7 dump names it.
        dump = subprocess.run(["openssl", "cms", "-cmsout", "-print", "-inform", "DER", "-in",
                               self.path("sig.der")], capture_output=True, text=True)
        self.assertIn("id-smime-aa-timeStampToken", dump.stdout)
        # One changed byte of the content and openssl refuses it.
        self.write("content.bin", content.replace(b"a.txt", b"A.txt"))
        verify = subprocess.run(
            ["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", self.path("sig.der"),
             "-content", self.path("content.bin"), "-CAfile", self.pki.path("root.crt"),
             "-purpose", "any", "-out", os.devnull], capture_output=True)
        self.assertNotEqual(verify.returncode, 0)

    def test_sign_without_authority_stops_after_signing(self):
        report, text = self.sign(self.signer_pse, tsa="-")
        self.assertEqual(report["result"], "19")
        self.assertEqual(report["detail"], "No Timestamp Authority set")
        self.assertTrue(text.endswith(b" empty\n\n"))  # the body was ended

    def test_sign_through_the_program_s_own_client(self):
        # Without the tool's test client, signing asks the authority over the network.
        report, _ = self.sign(self.signer_pse, stamp=False)
        self.assertEqual(report["result"], "8")
        self.assertEqual(report["detail"],
                         'Timestamp request failed <-- Connection to host/proxy failed: '
                         'NiRawHandle("127.0.0.1",1) == -3 (cannot connect to "127.0.0.1" port '
                         '1: Connection refused)')

    def test_sign_with_unknown_key_store(self):
        report, _ = self.sign(os.path.join(self.dir, "missing.pse"))
        self.assertEqual(report["result"], "9")
        self.assertEqual(report["smf"], "9")
        self.assertEqual(report["vyr"], "5")
        self.assertIn("missing.pse", report["detail"])

    # -- verification ------------------------------------------------------------------------

    def test_round_trip_without_crl(self):
        _, text = self.sign(self.signer_pse)
        report = self.validate(text)
        self.assertEqual(report["result"], "22", report)
        self.assertEqual(report["category"], "LOGGABLE_WARNING")
        self.assertEqual(report["detail"], "CRL missing. Download and use CRL from " + CRL_ADDRESS)
        self.assertEqual(report["type"], "QIM software")
        self.assertIn("Test Signer", report["subject"])
        self.assertIn("Test Signing CA", report["issuer"])

    def test_round_trip_with_crl_and_local_files(self):
        _, text = self.sign(self.signer_pse)
        report = self.validate(text, crl=self.pki.path("crlbag.p7s"), local=True)
        self.assertEqual((report["result"], report["category"], report["detail"]), ("0", "OK", ""))
        self.assertEqual(report["type"], "QIM software")
        # Change one file: the local check names it.
        self.write("dir/b.bin", b"changed")
        report = self.validate(text, crl=self.pki.path("crlbag.p7s"), local=True)
        self.assertEqual(report["result"], "10")
        self.assertEqual(report["category"], "ERROR")
        self.assertEqual(report["detail"], "Local File >dir/b.bin< digest is different to manifest")

    def test_caller_key(self):
        _, text = self.sign(self.signer_pse)
        report = self.validate(text, pse=self.trust_pse)
        self.assertEqual(report["result"], "24")
        self.assertEqual(report["type"], "External")
        self.assertEqual(report["category"], "WARNING")
        self.assertEqual(report["detail"], "The signature was verified with an external key")

    def test_changed_body_is_an_invalid_signature(self):
        _, text = self.sign(self.signer_pse)
        report = self.validate(text.replace(b" 0005 a.txt", b" 0005 A.txt"))
        self.assertEqual(report["result"], "8")
        self.assertEqual(report["category"], "ERROR")
        self.assertEqual(report["type"], "Unknown signer")
        self.assertEqual(report["vyr"], "5")

    def test_openssl_signature_without_time_stamp(self):
        report = self.validate(self.openssl_signed("PKCS7"))
        self.assertEqual(report["result"], "24", report)
        self.assertEqual(report["category"], "LOGGABLE_WARNING")
        self.assertEqual(report["detail"], "The signature was without time stamp")
        self.assertEqual(report["type"], "QIM software")

    def test_openssl_signature_without_time_stamp_passes_a_crl_check(self):
        report = self.validate(self.openssl_signed("PKCS7"), crl=self.pki.path("crlbag.p7s"))
        self.assertEqual(report["result"], "24", report)
        self.assertEqual(report["category"], "LOGGABLE_WARNING")

    def test_openssl_signature_with_time_stamp(self):
        for extra in (False, True):
            with self.subTest(extra_line_feed=extra):
                report = self.validate(self.openssl_signed("-", stamp=True, extra_line_feed=extra))
                self.assertEqual(report["result"], "22", report)
                self.assertEqual(report["type"], "QIM software")

    def test_format_without_time_stamp_but_unstamped_signature_claimed_stamped(self):
        # "PKCS7-TSTAMP" in the header, but the signature carries no token.
        report = self.validate(self.openssl_signed("-", stamp=False))
        self.assertEqual(report["result"], "8")
        self.assertEqual(report["vyr"], "5")
        self.assertEqual(report["type"], "Unknown signer")

    def test_validation_key(self):
        report = self.validate(self.openssl_signed("-", key="rogue-signer", stamp=True))
        self.assertEqual(report["result"], "25", report)
        self.assertEqual(report["category"], "LOGGABLE_WARNING")
        self.assertEqual(report["type"], "QIM validation")
        self.assertEqual(report["detail"], "The signature was verified successfully, but it was "
                         "used the QIM validation (not productive) key")

    def test_revoked_signer(self):
        _, text = self.sign(self.revoked_pse)
        for crl in ("crlbag.p7s", "crlbag-outdated.p7s"):
            with self.subTest(crl):
                report = self.validate(text, crl=self.pki.path(crl))
                self.assertEqual(report["result"], "21", report)
                self.assertEqual(report["category"], "ERROR")
                self.assertEqual(report["detail"], "Signer Certificate revoked")
                self.assertEqual(report["vyr"], "31")

    def test_outdated_crl(self):
        _, text = self.sign(self.signer_pse)
        report = self.validate(text, crl=self.outdated_crls)
        self.assertEqual(report["result"], "23", report)
        self.assertEqual(report["category"], "WARNING")
        self.assertEqual(report["detail"], "CRL outdated. Download and use CRL from " + CRL_ADDRESS)
        self.assertEqual(report["vyr"], "44")

    def test_crl_that_cannot_be_decoded(self):
        _, text = self.sign(self.signer_pse)
        report = self.validate(text, crl=self.write("bad.crl", b"not a CRL"))
        self.assertEqual(report["result"], "20", report)
        self.assertEqual(report["vyr"], "42")

    # -- reading mode after verification -----------------------------------------------------

    def test_files_checked_against_a_verified_manifest(self):
        _, text = self.sign(self.signer_pse)
        manifest = self.write("archive.smf", text)
        self.write("a.txt", b"alpha changed\n")
        report = self.run_tool("check", LIBRARY, manifest, "a.txt", "dir/b.bin", "empty")
        self.assertEqual(report["validate"], "22")
        self.assertEqual(report["file a.txt"], "10")
        self.assertEqual(report["file dir/b.bin"], "0")
        self.assertEqual(report["file empty"], "0")
        self.assertEqual(report["smf"], "10")  # a digest mismatch overwrites the code
        self.assertEqual(report["detail"], "CRL missing. Download and use CRL from " + CRL_ADDRESS
                         + "\nDigest of file >a.txt< is not correct")


if __name__ == "__main__":
    unittest.main()
