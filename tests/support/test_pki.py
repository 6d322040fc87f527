"""A fresh test PKI made with the openssl command line, for the signing tests.

make_pki(directory) builds, in a few seconds:

  root CA  ->  signing CA  ->  signer (EC), rsa-signer (RSA), revoked signer,
                               expired signer (validity ended yesterday),
                               short-lived signer (valid for `short_seconds` from now)
  root CA  ->  TSA certificate (critical extendedKeyUsage timeStamping)
  rogue root  ->  rogue signer (a signer nobody trusts)

plus CRLs of the signing CA (current; outdated with and without the revocation), a current
CRL of the root, a PKCS#7 bag holding both current CRLs and the signing CA's certificate, and
key stores (PSE): PKCS#12 with PIN, with an empty PIN, in the legacy encryption, a PEM PSE
with an encrypted key and one with a plain key, and trust PSEs of certificates only (trust.pse: the root; 
trust-chain.pse: root and signing CA; trust-ca-only.pse; rogue-trust.pse).

Everything is returned as a Pki object whose attributes are file paths. The TSA's openssl
configuration is `pki.ts_config` (section "tsa_config"), for tsa_server.py.

Run as a script (python3 test_pki.py DIR) to make the files in DIR and print their names.
"""

import datetime
import os
import subprocess
import sys

from der import tlv as _der

PIN = "s3cret-PIN"
LEGACY_PIN = "legacy-PIN"


def _run(*args, cwd=None):
    result = subprocess.run(["openssl", *args], cwd=cwd, capture_output=True, text=True)
    if result.returncode != 0:
        raise RuntimeError("openssl %s failed:\n%s%s" % (" ".join(args), result.stdout,
                                                          result.stderr))
    return result.stdout


def _utc(delta_seconds):
    moment = datetime.datetime.now(datetime.timezone.utc) + datetime.timedelta(
        seconds=delta_seconds)
    return moment.strftime("%Y%m%d%H%M%SZ")


_CONFIG = """\
[ req ]
distinguished_name = req_dn
prompt = no
[ req_dn ]
CN = unused

{ca_sections}
[ policy_any ]
countryName = optional
organizationName = optional
commonName = supplied

[ ext_ca ]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid

[ ext_signer ]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature, nonRepudiation
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid

[ ext_tsa ]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature, nonRepudiation
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid

[ tsa_config ]
serial = {d}/tsa-serial
crypto_device = builtin
signer_cert = {d}/tsa.crt
signer_key = {d}/tsa.key
signer_digest = sha256
default_policy = 1.3.6.1.4.1.99999.1
other_policies = 1.3.6.1.4.1.99999.2
digests = sha256, sha512
accuracy = secs:1
ordering = no
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


_CA_SECTION = """\
[ CA_{name} ]
dir = {d}/db-{name}
database = $dir/index.txt
new_certs_dir = $dir
serial = $dir/serial
crlnumber = $dir/crlnumber
certificate = {d}/{cert}.crt
private_key = {d}/{cert}.key
default_md = sha256
default_crl_days = 30
policy = policy_any
unique_subject = no
copy_extensions = none
"""

# Section name, certificate file stem, first serial number.
_CAS = (("root", "root", 1000), ("sign", "ca", 2000), ("rogue", "rogue", 3000),
        ("fake", "fake-ca", 4000))


class Pki:
    """File paths of one test PKI (attributes named after the files)."""

    def __init__(self, directory):
        self.dir = directory

    def path(self, name):
        return os.path.join(self.dir, name)


def _ec_key(pki, name):
    _run("genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
         "-out", pki.path(name + ".key"))


def _issue(pki, name, subject, ca_section, extensions, start, end, rsa=False):
    if rsa:
        _run("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
             "-out", pki.path(name + ".key"))
    else:
        _ec_key(pki, name)
    _run("req", "-new", "-config", pki.config, "-key", pki.path(name + ".key"), "-subj",
         subject, "-out", pki.path(name + ".csr"))
    _run("ca", "-batch", "-notext", "-config", pki.config, "-name", ca_section,
         "-extensions", extensions, "-startdate", start, "-enddate", end,
         "-in", pki.path(name + ".csr"), "-out", pki.path(name + ".crt"))
    _run("x509", "-in", pki.path(name + ".crt"), "-outform", "DER",
         "-out", pki.path(name + ".der"))


def _p12(pki, name, out, password, legacy=False):
    args = ["pkcs12", "-export", "-inkey", pki.path(name + ".key"), "-in",
            pki.path(name + ".crt"), "-certfile", pki.path("chain.pem"),
            "-passout", "pass:" + password, "-out", pki.path(out)]
    if legacy:
        args.append("-legacy")
    _run(*args)


def _concat(pki, out, *names):
    with open(pki.path(out), "w") as target:
        for name in names:
            with open(pki.path(name)) as source:
                target.write(source.read())


def _crl_bag(pki, out, crls, certs):
    """A PKCS#7 SignedData without signers that carries CRLs and certificates (DER)."""
    def read(name):
        with open(pki.path(name), "rb") as f:
            return f.read()
    signed_data = (_der(0x02, b"\x01") + _der(0x31, b"") +
                   _der(0x30, _der(0x06, bytes.fromhex("2a864886f70d010701"))) +
                   _der(0xA0, b"".join(read(c) for c in certs)) +
                   _der(0xA1, b"".join(read(c) for c in crls)) + _der(0x31, b""))
    bag = _der(0x30, _der(0x06, bytes.fromhex("2a864886f70d010702")) +
               _der(0xA0, _der(0x30, signed_data)))
    with open(pki.path(out), "wb") as f:
        f.write(bag)


def make_pki(directory, short_seconds=20):
    pki = Pki(directory)
    pki.config = pki.path("openssl.cnf")
    sections = "".join(_CA_SECTION.format(name=name, cert=cert, d=directory)
                       for name, cert, _ in _CAS)
    with open(pki.config, "w") as cnf:
        cnf.write(_CONFIG.format(d=directory, ca_sections=sections))
    for name, _, serial in _CAS:
        db = pki.path("db-" + name)
        os.makedirs(db, exist_ok=True)
        open(os.path.join(db, "index.txt"), "w").close()
        with open(os.path.join(db, "serial"), "w") as f:
            f.write("%d\n" % serial)
        with open(os.path.join(db, "crlnumber"), "w") as f:
            f.write("01\n")
    with open(pki.path("tsa-serial"), "w") as f:
        f.write("01\n")

    yesterday, next_year = _utc(-86400), _utc(365 * 86400)
    # Roots: self-signed, valid for ten years.
    # fake-ca carries the signing CA's name with a key of its own (for forged CRLs).
    for name, subject in (("root", "/C=DE/O=TORVAK Test/CN=Test Root CA"),
                          ("rogue", "/C=DE/O=Rogue/CN=Rogue Root CA"),
                          ("fake-ca", "/C=DE/O=TORVAK Test/CN=Test Signing CA")):
        _ec_key(pki, name)
        _run("req", "-new", "-x509", "-config", pki.config, "-key", pki.path(name + ".key"),
             "-subj", subject, "-days", "3650", "-addext",
             "basicConstraints=critical,CA:true", "-addext",
             "keyUsage=critical,keyCertSign,cRLSign", "-out", pki.path(name + ".crt"))

    _issue(pki, "ca", "/C=DE/O=TORVAK Test/CN=Test Signing CA", "CA_root", "ext_ca",
           _utc(-30 * 86400), _utc(5 * 365 * 86400))
    _issue(pki, "tsa", "/C=DE/O=TORVAK Test/CN=Test TSA", "CA_root", "ext_tsa",
           _utc(-30 * 86400), _utc(5 * 365 * 86400))
    _concat(pki, "chain.pem", "ca.crt", "root.crt")

    _issue(pki, "signer", "/C=DE/O=TORVAK Test/CN=Test Signer", "CA_sign", "ext_signer",
           yesterday, next_year)
    _issue(pki, "rsa-signer", "/C=DE/O=TORVAK Test/CN=Test RSA Signer", "CA_sign",
           "ext_signer", yesterday, next_year, rsa=True)
    _issue(pki, "revoked", "/C=DE/O=TORVAK Test/CN=Revoked Signer", "CA_sign", "ext_signer",
           yesterday, next_year)
    _issue(pki, "expired", "/C=DE/O=TORVAK Test/CN=Expired Signer", "CA_sign", "ext_signer",
           _utc(-60 * 86400), _utc(-86400))
    _issue(pki, "short", "/C=DE/O=TORVAK Test/CN=Short-lived Signer", "CA_sign",
           "ext_signer", yesterday, _utc(short_seconds))
    pki.short_expiry = _utc(short_seconds)

    # The rogue signer: a chain of its own that no trust PSE holds, with the subject of the
    # real signer.
    _issue(pki, "rogue-signer", "/C=DE/O=TORVAK Test/CN=Test Signer", "CA_rogue", "ext_signer",
           yesterday, next_year)

    # CRLs of the signing CA. Outdated ones first: lastUpdate ten days ago, nextUpdate
    # yesterday; the one without revocation is made before anything is revoked.
    crl_sign = ["ca", "-config", pki.config, "-name", "CA_sign", "-gencrl"]
    _run(*crl_sign, "-crl_lastupdate", _utc(-10 * 86400), "-crl_nextupdate", yesterday,
         "-out", pki.path("ca-outdated-clean.crl.pem"))
    _run("ca", "-config", pki.config, "-name", "CA_sign", "-revoke", pki.path("revoked.crt"),
         "-crl_reason", "keyCompromise")
    _run(*crl_sign, "-crl_lastupdate", _utc(-10 * 86400), "-crl_nextupdate", yesterday,
         "-out", pki.path("ca-outdated-revoked.crl.pem"))
    _run(*crl_sign, "-crldays", "30", "-out", pki.path("ca.crl.pem"))
    _run("ca", "-config", pki.config, "-name", "CA_root", "-gencrl", "-crldays", "30",
         "-out", pki.path("root.crl.pem"))
    for name in ("ca", "ca-outdated-clean", "ca-outdated-revoked", "root"):
        _run("crl", "-in", pki.path(name + ".crl.pem"), "-outform", "DER",
             "-out", pki.path(name + ".crl"))
    # A CRL of the signing CA signed by the rogue root's key under the right name: its
    # signature cannot be verified by the real CA certificate.
    _run("ca", "-config", pki.config, "-name", "CA_fake", "-gencrl", "-crldays", "30",
         "-out", pki.path("ca-forged.crl.pem"))
    _run("crl", "-in", pki.path("ca-forged.crl.pem"), "-outform", "DER",
         "-out", pki.path("ca-forged.crl"))
    _run("x509", "-in", pki.path("fake-ca.crt"), "-outform", "DER",
         "-out", pki.path("fake-ca.der"))
    _crl_bag(pki, "crlbag.p7s", ["ca.crl", "root.crl"], ["ca.der"])
    _crl_bag(pki, "crlbag-ca-only.p7s", ["ca.crl"], ["ca.der"])
    _crl_bag(pki, "crlbag-outdated.p7s", ["ca-outdated-revoked.crl", "root.crl"], ["ca.der"])
    _crl_bag(pki, "crlbag-forged.p7s", ["ca-forged.crl"], ["fake-ca.der"])

    # Key stores.
    _p12(pki, "signer", "signer.p12", PIN)
    _p12(pki, "signer", "signer-nopin.p12", "")
    _p12(pki, "signer", "signer-legacy.p12", LEGACY_PIN, legacy=True)
    _p12(pki, "rsa-signer", "rsa-signer.p12", PIN)
    _p12(pki, "revoked", "revoked.p12", PIN)
    _p12(pki, "expired", "expired.p12", PIN)
    _p12(pki, "short", "short.p12", PIN)
    _run("pkcs12", "-export", "-inkey", pki.path("rogue-signer.key"), "-in",
         pki.path("rogue-signer.crt"), "-certfile", pki.path("rogue.crt"), "-passout",
         "pass:" + PIN, "-out", pki.path("rogue-signer.p12"))
    # PEM PSE: encrypted PKCS#8 key and the certificates in an unusual order.
    _run("pkey", "-in", pki.path("signer.key"), "-aes256", "-passout", "pass:" + PIN,
         "-out", pki.path("signer-enc.key"))
    _concat(pki, "signer.pem.pse", "root.crt", "signer-enc.key", "signer.crt", "ca.crt")
    _concat(pki, "signer-plain.pem.pse", "signer.crt", "ca.crt", "signer.key")
    _concat(pki, "trust.pse", "root.crt")
    _concat(pki, "trust-ca-only.pse", "ca.crt")
    _concat(pki, "trust-chain.pse", "root.crt", "ca.crt")
    _concat(pki, "rogue-trust.pse", "rogue.crt")
    return pki


if __name__ == "__main__":
    made = make_pki(os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else "."))
    print("\n".join(sorted(os.listdir(made.dir))))
