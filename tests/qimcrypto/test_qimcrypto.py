"""libqimcrypto through its entry points alone (the C program qimcrypto_probe loads it with
dlopen), held against the openssl command line: every signature the library makes verifies
with `openssl cms -verify`, every token with `openssl ts -verify`, signatures made by
`openssl cms -sign` verify through the library, CRL verdicts agree with
`openssl verify -crl_check`. Runs against a fresh test PKI and a test TSA on 127.0.0.1."""

import hashlib
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
import test_pki  # noqa: E402
import tsa_server  # noqa: E402
from torvak_test import TOOLS, TORVAK  # noqa: E402

PROBE = os.path.join(TOOLS, "qimcrypto_probe")
LIBRARY = os.path.join(os.path.dirname(TORVAK), "libqimcrypto.so")
PIN = test_pki.PIN
SHORT_SECONDS = 10


def openssl(*args, cwd=None):
    return subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, text=True)


class QimcryptoCase(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.dir = tempfile.mkdtemp(prefix="qimcrypto-test-")
        cls.addClassCleanup(shutil.rmtree, cls.dir, ignore_errors=True)
        cls.pki = test_pki.make_pki(cls.dir, short_seconds=SHORT_SECONDS)
        cls.tsa = tsa_server.TestTsa(cls.pki).start()
        cls.addClassCleanup(cls.tsa.stop)
        with open(cls.p("content.bin"), "wb") as f:
            f.write(b"QIM-MANIFEST\nVersion: 1.0\n\x00\x01\r\n binary \xff content\n")
        # The short-lived signer signs and gets its time stamp first, while it is valid.
        cls.sign_and_stamp("short.p12", PIN, "short")
        cls.sign_and_stamp("signer.p12", PIN, "good")

    @classmethod
    def p(cls, name):
        return os.path.join(cls.dir, name)

    @classmethod
    def probe(cls, *args):
        result = subprocess.run([PROBE, LIBRARY, *args], cwd=cls.dir, capture_output=True,
                                text=True, timeout=120)
        if result.returncode != 0 or "Sanitizer" in result.stderr:
            raise AssertionError("qimcrypto_probe %s failed (%d):\n%s%s" % (
                " ".join(args), result.returncode, result.stdout, result.stderr))
        out = {}
        for line in result.stdout.splitlines():
            key, _, value = line.partition("=")
            out[key] = value
        out["_all"] = result.stdout
        return out

    @classmethod
    def stamp(cls, signature, out, trust="trust.pse", hash_name="SHA256"):
        """Time-stamps signature through the library and the test TSA; returns probe output
        of the embedding step."""
        req = cls.probe("tsreq", signature, hash_name, out + ".tsq")
        if req["rc"] != "0":
            return req
        with open(cls.p(out + ".tsq"), "rb") as f:
            response = tsa_server.time_stamp(cls.tsa.url, f.read())
        with open(cls.p(out + ".tsr"), "wb") as f:
            f.write(response)
        return cls.probe("tsadd", signature, out + ".tsq", out + ".tsr", trust, "-", out)

    @classmethod
    def sign_and_stamp(cls, pse, pin, name):
        signed = cls.probe("sign", pse, pin, "SHA256", "content.bin", name + ".p7")
        assert signed["rc"] == "0", signed["_all"]
        stamped = cls.stamp(name + ".p7", name + ".p7ts")
        assert stamped["rc"] == "0", stamped["_all"]

    # --- independent views of the DER -----------------------------------------------------

    def signature_value(self, signature):
        """The SignerInfo's signature value: the last OCTET STRING of a signature without
        unsigned attributes."""
        dump = openssl("asn1parse", "-inform", "DER", "-in", self.p(signature)).stdout
        values = re.findall(r"prim: OCTET STRING\s+\[HEX DUMP\]:([0-9A-F]+)", dump)
        self.assertTrue(values, dump)
        return bytes.fromhex(values[-1])

    def embedded_token(self, signature, out):
        """Cuts the time-stamp token out of a signature with asn1parse; False if none."""
        lines = openssl("asn1parse", "-inform", "DER", "-in", self.p(signature)).stdout
        lines = lines.splitlines()
        for i, line in enumerate(lines):
            if "id-smime-aa-timeStampToken" in line:
                # OID, then the SET of values, then the token itself.
                m = re.match(r"\s*(\d+):d=\d+\s+hl=(\d+)\s+l=\s*(\d+)", lines[i + 2])
                offset, header, length = (int(x) for x in m.groups())
                with open(self.p(signature), "rb") as f:
                    data = f.read()
                with open(self.p(out), "wb") as f:
                    f.write(data[offset:offset + header + length])
                return True
        return False

    def cms_sign(self, name, out):
        """Signs content.bin with openssl cms (detached, binary, chain included)."""
        self.assertEqual(0, openssl("cms", "-sign", "-binary", "-in", self.p("content.bin"),
                                    "-signer", self.p(name + ".crt"), "-inkey",
                                    self.p(name + ".key"), "-certfile", self.p("ca.crt"),
                                    "-md", "sha256", "-outform", "DER", "-out",
                                    self.p(out)).returncode)

    def cms_verifies(self, signature, content="content.bin", attime=None, cafile="root.crt"):
        args = ["cms", "-verify", "-binary", "-inform", "DER", "-in", self.p(signature),
                "-content", self.p(content), "-CAfile", self.p(cafile), "-purpose", "any",
                "-out", os.devnull]
        if attime is not None:
            args += ["-attime", str(attime)]
        return openssl(*args).returncode == 0

    def ts_verifies(self, token, imprint, cafile="root.crt"):
        result = openssl("ts", "-verify", "-token_in", "-in", self.p(token), "-digest",
                         imprint.hex(), "-sha256", "-CAfile", self.p(cafile))
        return result.returncode == 0 and "Verification: OK" in result.stdout

    def token_time(self, token):
        text = openssl("ts", "-reply", "-token_in", "-in", self.p(token), "-text",
                       "-token_out").stdout
        m = re.search(r"Time stamp: (.+)", text)
        return time.mktime(time.strptime(m.group(1).strip(), "%b %d %H:%M:%S %Y %Z")) - time.timezone

    def assertText(self, out):
        self.assertIn("text", out, out["_all"])
        self.assertTrue(out["text"].strip())
        self.assertNotIn(PIN, out["_all"])


class SigningTest(QimcryptoCase):
    def test_every_key_store_signs_and_openssl_verifies(self):
        cases = [("signer.p12", PIN, "SHA256"),
                 ("signer-nopin.p12", "-", "SHA256"),
                 ("signer-legacy.p12", test_pki.LEGACY_PIN, "SHA384"),
                 ("signer.pem.pse", PIN, "SHA512"),
                 ("signer-plain.pem.pse", "-", "SHA256"),
                 ("rsa-signer.p12", PIN, "sha-256")]
        for pse, pin, hash_name in cases:
            with self.subTest(pse=pse):
                out = self.probe("sign", pse, pin, hash_name, "content.bin", pse + ".p7")
                self.assertEqual(("0", "0"), (out["rc"], out["result"]), out["_all"])
                self.assertTrue(self.cms_verifies(pse + ".p7"))
                # Detached: the content is not inside, the chain is.
                certs = openssl("pkcs7", "-inform", "DER", "-in", self.p(pse + ".p7"),
                                "-print_certs", "-noout").stdout
                self.assertIn("CN = Test Signing CA", certs)
                self.assertFalse(self.cms_verifies(pse + ".p7", content="content.bin",
                                                   cafile="rogue.crt"))

    def test_digest_of_the_signature_is_the_one_asked_for(self):
        out = self.probe("sign", "signer.p12", PIN, "SHA512", "content.bin", "sha512.p7")
        self.assertEqual("0", out["rc"])
        dump = openssl("asn1parse", "-inform", "DER", "-in", self.p("sha512.p7")).stdout
        self.assertIn(":sha512", dump)
        self.assertIn("ecdsa-with-SHA512", dump)

    def test_refused_signatures(self):
        # (PSE, PIN, hash, rc, signer result)
        cases = [("signer.p12", "wrong-pin", "SHA256", "5", "25"),
                 ("signer.p12", "-", "SHA256", "5", "25"),
                 ("signer.pem.pse", "wrong-pin", "SHA256", "5", "25"),
                 ("no-such-pse", PIN, "SHA256", "5", "23"),
                 ("trust.pse", "-", "SHA256", "5", "24"),
                 ("expired.p12", PIN, "SHA256", "5", "20"),
                 ("signer.p12", PIN, "SHA1", "19", "28"),
                 ("signer.p12", PIN, "MD5", "19", "28"),
                 ("signer.p12", PIN, "SHA2560", "10", "28")]
        for pse, pin, hash_name, rc, result in cases:
            with self.subTest(pse=pse, pin=pin, hash=hash_name):
                out = self.probe("sign", pse, pin, hash_name, "content.bin", "refused.p7")
                self.assertEqual((rc, result), (out["rc"], out["result"]), out["_all"])
                self.assertText(out)
        # The oracle agrees on the PINs.
        self.assertNotEqual(0, openssl("pkcs12", "-in", self.p("signer.p12"), "-passin",
                                       "pass:wrong-pin", "-noout").returncode)
        self.assertEqual(0, openssl("pkcs12", "-in", self.p("signer.p12"), "-passin",
                                    "pass:" + PIN, "-noout").returncode)

    def test_pse_found_by_name_in_the_pse_directory(self):
        pse_dir = os.path.join(self.dir, "pse-dir")
        os.makedirs(pse_dir, exist_ok=True)
        shutil.copy(self.p("signer.p12"), os.path.join(pse_dir, "MYKEY.pse"))
        env = dict(os.environ, QIMCRYPTO_PSE_DIR=pse_dir)
        result = subprocess.run([PROBE, LIBRARY, "sign", "MYKEY", PIN, "SHA256",
                                 "content.bin", "named.p7"], cwd=self.dir, env=env,
                                capture_output=True, text=True)
        self.assertIn("rc=0", result.stdout, result.stdout + result.stderr)
        self.assertTrue(self.cms_verifies("named.p7"))


class TimeStampTest(QimcryptoCase):
    def test_token_is_embedded_and_verifies_with_openssl(self):
        # The token covers the signature value; signed attributes keep their bytes, so the
        # stamped signature still verifies as CMS.
        self.assertTrue(self.cms_verifies("good.p7ts"))
        self.assertTrue(self.embedded_token("good.p7ts", "good.token"))
        imprint = hashlib.sha256(self.signature_value("good.p7")).digest()
        self.assertTrue(self.ts_verifies("good.token", imprint))
        self.assertFalse(self.ts_verifies("good.token", hashlib.sha256(b"other").digest()))
        # The request the library made: imprint, nonce and certReq as asked.
        query = openssl("ts", "-query", "-in", self.p("good.p7ts.tsq"), "-text").stdout
        self.assertIn("Hash Algorithm: sha256", query)
        message = re.findall(r"^\s+[0-9a-f]{4} - ((?:[0-9a-f]{2}[ -]+)+)", query, re.M)
        self.assertEqual(imprint, bytes.fromhex("".join(message).replace("-", " ")))
        self.assertIn("Nonce: 0x", query)
        self.assertIn("Certificate required: yes", query)
        self.assertTrue(openssl("ts", "-verify", "-in", self.p("good.p7ts.tsr"), "-queryfile",
                                self.p("good.p7ts.tsq"), "-CAfile",
                                self.p("root.crt")).returncode == 0)

    def test_signature_made_by_openssl_is_stamped_and_verified(self):
        self.cms_sign("signer", "cms.p7")
        out = self.probe("verify", "PKCS7", "cms.p7", "content.bin", "trust.pse", "-")
        self.assertEqual(("0", "0"), (out["rc"], out["result"]), out["_all"])
        self.assertEqual("CN=Test Signer, O=TORVAK Test, C=DE", out["id"])
        self.assertEqual("0", self.stamp("cms.p7", "cms.p7ts")["rc"])
        out = self.probe("verify", "PKCS7-TSTAMP", "cms.p7ts", "content.bin", "trust.pse", "-")
        self.assertEqual(("0", "0"), (out["rc"], out["result"]), out["_all"])
        self.assertTrue(self.cms_verifies("cms.p7ts"))

    def test_bad_responses_are_refused(self):
        # A second request for the same signature has another nonce: the first answer does
        # not fit it.
        self.assertEqual("0", self.probe("tsreq", "good.p7", "SHA256", "other.tsq")["rc"])
        out = self.probe("tsadd", "good.p7", "other.tsq", "good.p7ts.tsr", "trust.pse", "-",
                         "x.p7")
        self.assertEqual("326", out["rc"], out["_all"])
        # The answer for another signature.
        self.assertEqual("0", self.probe("sign", "rsa-signer.p12", PIN, "SHA256",
                                         "content.bin", "rsa.p7")["rc"])
        out = self.probe("tsadd", "rsa.p7", "good.p7ts.tsq", "good.p7ts.tsr", "trust.pse",
                         "-", "x.p7")
        self.assertEqual("326", out["rc"], out["_all"])
        # The TSA refuses SHA384 (not in its list): status rejection.
        out = self.stamp("good.p7", "sha384.p7ts", hash_name="SHA384")
        self.assertEqual("327", out["rc"], out["_all"])
        # A TSA the PSE does not trust.
        out = self.stamp("good.p7", "rogue.p7ts", trust="rogue-trust.pse")
        self.assertEqual("330", out["rc"], out["_all"])
        self.assertText(out)
        # Insecure digest for the request.
        self.assertEqual("19", self.probe("tsreq", "good.p7", "SHA1", "x.tsq")["rc"])


class VerificationTest(QimcryptoCase):
    def flipped(self, name, value_of=None):
        """A copy of signature name with the last byte of a signature value changed: its
        own, or that of the DER file value_of (a token inside it)."""
        value = self.signature_value(value_of or name)
        with open(self.p(name), "rb") as f:
            data = bytearray(f.read())
        at = data.rfind(value) + len(value) - 1
        data[at] ^= 0x01
        with open(self.p("flipped-" + name), "wb") as f:
            f.write(data)
        return "flipped-" + name

    def test_verdicts_agree_with_openssl(self):
        with open(self.p("tampered.bin"), "wb") as f:
            with open(self.p("content.bin"), "rb") as g:
                f.write(g.read().replace(b"binary", b"BINARY"))
        self.assertEqual("0", self.probe("sign", "rogue-signer.p12", PIN, "SHA256",
                                         "content.bin", "rogue.p7")["rc"])
        self.assertEqual("0", self.stamp("rogue.p7", "rogue.p7ts", trust="trust.pse")["rc"])
        flipped = self.flipped("good.p7")
        self.assertTrue(self.embedded_token("good.p7ts", "good.token"))
        forged = self.flipped("good.p7ts", value_of="good.token")
        self.assertTrue(self.embedded_token(forged, "forged.token"))
        imprint = hashlib.sha256(self.signature_value("good.p7")).digest()
        self.assertTrue(self.ts_verifies("good.token", imprint))
        self.assertFalse(self.ts_verifies("forged.token", imprint))
        # (format, signature, content, trust PSE, rc, signer result, openssl cms agrees)
        cases = [("PKCS7-TSTAMP", "good.p7ts", "content.bin", "trust.pse", "0", "0", True),
                 ("PKCS7", "good.p7", "content.bin", "trust.pse", "0", "0", True),
                 # The signer is trusted, the TSA (under the root) is not.
                 ("PKCS7-TSTAMP", "good.p7ts", "content.bin", "trust-ca-only.pse", "5", "330", None),
                 ("PKCS7-TSTAMP", "good.p7ts", "tampered.bin", "trust.pse", "5", "27", False),
                 ("PKCS7", flipped, "content.bin", "trust.pse", "5", "27", False),
                 ("PKCS7-TSTAMP", "rogue.p7ts", "content.bin", "trust.pse", "5", "22", False),
                 ("PKCS7-TSTAMP", "good.p7ts", "content.bin", "rogue-trust.pse", "5", "22", None),
                 ("PKCS7-TSTAMP", "good.p7", "content.bin", "trust.pse", "5", "335", True),
                 # The token's own signature is broken (the signer's is intact).
                 ("PKCS7-TSTAMP", forged, "content.bin", "trust.pse", "5", "325", True)]
        for fmt, sig, content, trust, rc, result, cms in cases:
            with self.subTest(fmt=fmt, sig=sig, content=content, trust=trust):
                out = self.probe("verify", fmt, sig, content, trust, "-")
                self.assertEqual((rc, result), (out["rc"], out.get("result")), out["_all"])
                if rc != "0":
                    self.assertText(out)
                if cms is not None:
                    self.assertEqual(cms, self.cms_verifies(sig, content=content))
        # The missing token: openssl agrees the signature itself is fine and has no token.
        self.assertFalse(self.embedded_token("good.p7", "none.token"))

    def test_verified_signer_data(self):
        out = self.probe("verify", "PKCS7-TSTAMP", "good.p7ts", "content.bin", "trust.pse", "-")
        self.assertEqual("0", out["rc"])
        self.assertEqual("CN=Test Signer, O=TORVAK Test, C=DE", out["id"])
        self.assertEqual("CN=Test TSA, O=TORVAK Test, C=DE", out["tsa.id"])
        self.assertRegex(out["time"], r"^\d{14}Z$")
        self.assertEqual(out["time"], out["tsa.time"])  # the token's time
        self.assertEqual(str(os.path.getsize(self.p("signer.der"))), out["cert"])
        self.assertEqual(str(os.path.getsize(self.p("tsa.der"))), out["tsa.cert"])
        issuer = self.probe("issuer", "signer.der")
        self.assertEqual("CN=Test Signing CA, O=TORVAK Test, C=DE", issuer["issuer"])

    def test_trust_pse_errors(self):
        out = self.probe("verify", "PKCS7-TSTAMP", "good.p7ts", "content.bin", "no-such", "-")
        self.assertEqual("23", out["rc"], out["_all"])
        self.assertText(out)
        out = self.probe("verify", "PKCS7-TSTAMP", "good.p7ts", "content.bin", "signer.p12",
                         "wrong-pin")
        self.assertEqual("25", out["rc"], out["_all"])
        out = self.probe("verify", "PKCS7-TSTAMP", "good.p7ts", "content.bin", "signer.p12",
                         PIN)
        self.assertEqual("0", out["rc"], out["_all"])  # its chain holds the root

    def test_expired_signer_with_token_from_before_expiry(self):
        expiry = time.mktime(time.strptime(self.pki.short_expiry, "%Y%m%d%H%M%SZ")) - time.timezone
        time.sleep(max(0.0, expiry - time.time() + 1.5))
        self.assertTrue(self.embedded_token("short.p7ts", "short.token"))
        token_time = int(self.token_time("short.token"))
        # The library validates the chain at the token's time: still good.
        out = self.probe("verify", "PKCS7-TSTAMP", "short.p7ts", "content.bin", "trust.pse", "-")
        self.assertEqual(("0", "0"), (out["rc"], out["result"]), out["_all"])
        # Without the token the chain is validated now: expired.
        out = self.probe("verify", "PKCS7", "short.p7ts", "content.bin", "trust.pse", "-")
        self.assertEqual(("5", "20"), (out["rc"], out["result"]), out["_all"])
        # openssl agrees: invalid now, valid at the token's time.
        self.assertFalse(self.cms_verifies("short.p7ts"))
        self.assertTrue(self.cms_verifies("short.p7ts", attime=token_time))
        imprint = hashlib.sha256(self.signature_value("short.p7")).digest()
        self.assertTrue(self.ts_verifies("short.token", imprint))

    def test_signer_already_expired_at_token_time(self):
        self.cms_sign("expired", "expired.p7")
        self.assertEqual("0", self.stamp("expired.p7", "expired.p7ts")["rc"])
        out = self.probe("verify", "PKCS7-TSTAMP", "expired.p7ts", "content.bin", "trust.pse",
                         "-")
        self.assertEqual(("5", "331"), (out["rc"], out["result"]), out["_all"])
        self.assertFalse(self.cms_verifies("expired.p7ts"))


class CrlTest(QimcryptoCase):
    def openssl_crl_verdict(self, cert, crls, check_all=False):
        with open(self.p("oracle-crls.pem"), "w") as out:
            for crl in crls:
                with open(self.p(crl)) as f:
                    out.write(f.read())
        args = ["verify", "-crl_check_all" if check_all else "-crl_check", "-CAfile",
                self.p("root.crt"), "-untrusted", self.p("ca.crt"), "-CRLfile",
                self.p("oracle-crls.pem")]
        result = openssl(*args, self.p(cert))
        text = result.stdout + result.stderr
        if result.returncode == 0:
            return "ok"
        if "certificate revoked" in text:
            return "revoked"
        if "CRL has expired" in text:
            return "outdated"
        if "unable to get certificate CRL" in text:
            return "no-crl"
        return text

    def test_verdicts_agree_with_openssl(self):
        # (certificate, CRL file for the library, trust PSE, CRL PEMs for openssl, chain,
        #  rc, reason, openssl verdict)
        # The CRL issuer comes from the PSE (trust-chain.pse: root and signing CA) or from
        # the certificates of a CRL bag (trust.pse: the root alone).
        chain_pse, root_pse = "trust-chain.pse", "trust.pse"
        cases = [("signer.der", "ca.crl", chain_pse, ["ca.crl.pem"], 0, "0", "-1", "ok"),
                 ("signer.der", "ca.crl.pem", chain_pse, ["ca.crl.pem"], 0, "0", "-1", "ok"),
                 ("signer.der", "crlbag.p7s", root_pse, ["ca.crl.pem", "root.crl.pem"], 1, "0",
                  "-1", "ok"),
                 ("revoked.der", "ca.crl", chain_pse, ["ca.crl.pem"], 0, "31", "1", "revoked"),
                 ("revoked.der", "crlbag.p7s", root_pse, ["ca.crl.pem", "root.crl.pem"], 1,
                  "31", "1", "revoked"),
                 ("signer.der", "ca-outdated-clean.crl", chain_pse,
                  ["ca-outdated-clean.crl.pem"], 0, "44", "-1", "outdated"),
                 # An outdated CRL does not hide the revocation it lists (openssl agrees).
                 ("revoked.der", "ca-outdated-revoked.crl", chain_pse,
                  ["ca-outdated-revoked.crl.pem"], 0, "31", "1", "revoked"),
                 ("revoked.der", "crlbag-outdated.p7s", root_pse,
                  ["ca-outdated-revoked.crl.pem", "root.crl.pem"], 1, "31", "1", "revoked"),
                 ("signer.der", "root.crl", chain_pse, ["root.crl.pem"], 0, "43", "-1",
                  "no-crl"),
                 # With the chain, the signing CA needs the root's CRL too.
                 ("signer.der", "crlbag-ca-only.p7s", root_pse, ["ca.crl.pem"], 1, "43", "-1",
                  "no-crl")]
        for cert, crl, pse, oracle_crls, chain, rc, reason, verdict in cases:
            with self.subTest(cert=cert, crl=crl, chain=chain):
                out = self.probe("crl", cert, crl, str(chain), pse, "-")
                self.assertEqual((rc, reason), (out["rc"], out["reason"]), out["_all"])
                if rc != "0":
                    self.assertText(out)
                self.assertEqual(verdict, self.openssl_crl_verdict(
                    cert.replace(".der", ".crt"), oracle_crls, check_all=chain == 1))

    def test_crl_that_cannot_be_trusted(self):
        # Signed by a key that is not the CA's: the signature does not verify.
        out = self.probe("crl", "signer.der", "ca-forged.crl", "0", "trust-chain.pse", "-")
        self.assertEqual("49", out["rc"], out["_all"])
        # Without any certificate of the CRL's issuer at hand: not verified either.
        out = self.probe("crl", "signer.der", "ca.crl", "0", "trust.pse", "-")
        self.assertEqual("49", out["rc"], out["_all"])
        # The same CRL with a certificate of the right name that signed it, but that nobody
        # trusts.
        out = self.probe("crl", "revoked.der", "crlbag-forged.p7s", "0", "trust.pse", "-")
        self.assertEqual("41", out["rc"], out["_all"])
        self.assertNotEqual("ok", self.openssl_crl_verdict("signer.crt", ["ca-forged.crl.pem"]))

    def test_after_verification_signer_and_tsa_are_checked(self):
        # The CRL issuer (the signing CA) is found in the chain of the signature verified just
        # before; the trust PSE holds only the root and the CRL file only CRLs.
        out = self.probe("verify", "PKCS7-TSTAMP", "good.p7ts", "content.bin", "trust.pse", "-",
                         "ca.crl", "0")
        # The TSA is issued by the root, whose CRL this file lacks.
        self.assertEqual(("0", "0", "43"),
                         (out["rc"], out["signer.crl.rc"], out.get("tsa.crl.rc")), out["_all"])
        self.assertEqual("0", self.probe("sign", "revoked.p12", PIN, "SHA256", "content.bin",
                                         "revoked.p7")["rc"])
        self.assertEqual("0", self.stamp("revoked.p7", "revoked.p7ts")["rc"])
        out = self.probe("verify", "PKCS7-TSTAMP", "revoked.p7ts", "content.bin", "trust.pse",
                         "-", "crlbag.p7s", "1")
        self.assertEqual(("0", "31", "1"),
                         (out["rc"], out["signer.crl.rc"], out["signer.crl.reason"]),
                         out["_all"])
        self.assertEqual("0", out["tsa.crl.rc"], out["_all"])  # the root's CRL covers the TSA


class RobustnessTest(QimcryptoCase):
    def test_exports_only_the_entry_points(self):
        symbols = subprocess.run(["nm", "-D", "--defined-only", LIBRARY], capture_output=True,
                                 text=True, check=True).stdout
        names = sorted(line.split()[-1] for line in symbols.splitlines() if line.strip())
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..",
                               "qimcrypto", "qimcrypto.map")) as f:
            listed = sorted(re.findall(r"^\s+(\w+);", f.read(), re.M))
        self.assertEqual(listed, names)
        self.assertEqual("exported=0", self.probe("missing", "VyrEnvelope")["_all"].strip())

    def test_version_record(self):
        out = self.probe("version")
        self.assertEqual("0", out["rc"])
        m = re.match(r"(\d+)\.\d+\.\d+ patch=(\d+) size=(\d+) product=(\S+)", out["version"])
        self.assertIsNotNone(m, out["_all"])
        self.assertGreater(int(m.group(1)), 7)
        self.assertGreaterEqual(int(m.group(2)), 35)
        self.assertGreaterEqual(int(m.group(3)), 56)
        self.assertEqual("QIMCRYPTOLIB", m.group(4))

    def test_bad_input_to_every_decoder(self):
        with open(self.p("good.p7ts"), "rb") as f:
            signature = f.read()
        with open(self.p("good.p7ts.tsr"), "rb") as f:
            response = f.read()
        with open(self.p("signer.der"), "rb") as f:
            cert = f.read()
        with open(self.p("ca.crl"), "rb") as f:
            crl = f.read()
        garbage = bytes(range(256)) * 4
        big = os.urandom(3 << 20)
        pem_garbage = b"-----BEGIN X509 CRL-----\n" + b"QUJD" * 40 + b"\n-----END X509 CRL-----\n"
        # (kind, bytes, expected rc)
        cases = [("signature", garbage, "256"), ("signature", signature[:len(signature) // 2],
                                                 "256"),
                 ("signature", big, "256"), ("signature", b"\x30\x84\xff\xff\xff\xff", "256"),
                 ("cert", garbage, "40"), ("cert", cert[:-1], "40"), ("cert", cert + b"\0", "40"),
                 ("cert", big, "40"),
                 ("crl", garbage, "42"), ("crl", crl[:len(crl) // 2], "42"), ("crl", big, "42"),
                 ("crl", pem_garbage, "42"),
                 ("tsresp", garbage, "321"), ("tsresp", response[:len(response) // 2], "321"),
                 ("tsresp", big, "321")]
        for i, (kind, data, rc) in enumerate(cases):
            with self.subTest(kind=kind, case=i):
                name = "bad-%d.bin" % i
                with open(self.p(name), "wb") as f:
                    f.write(data)
                extra = ["trust.pse"]
                if kind == "tsresp":
                    extra += ["good.p7", "good.p7ts.tsq"]
                out = self.probe("decode", kind, name, *extra)
                self.assertEqual(rc, out["rc"], out["_all"])
                self.assertText(out)


if __name__ == "__main__":
    unittest.main()
