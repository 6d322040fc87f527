"""Signed manifests made and checked by the tests alone: the text is built with hashlib, the
signature made by `openssl cms -sign`, the time stamp fetched from a test authority with a
request from `openssl ts -query` and put into the signature by der.py; the checks run
`openssl cms -verify` and `openssl ts -verify`. Nothing here uses code of the program.

    content = manifest_content([("a.txt", b"alpha\\n")])      # header and body
    der = cms_sign(content, pki)                               # detached PKCS#7
    der = add_token(der, tsa.url)                              # with an RFC 3161 token
    text = content + signature_block(der)
    content, der = split_manifest(text)
"""
import base64
import hashlib
import os
import subprocess
import tempfile
import zlib

import der as der_module
from tsa_server import time_stamp

HASHES = {
    "MD5": lambda data: hashlib.md5(data).hexdigest(),
    "SHA1": lambda data: hashlib.sha1(data).hexdigest(),
    "SHA256": lambda data: hashlib.sha256(data).hexdigest(),
    "SHA384": lambda data: hashlib.sha384(data).hexdigest(),
    "SHA512": lambda data: hashlib.sha512(data).hexdigest(),
    "CRC32": lambda data: "%08x" % zlib.crc32(data),
}
BEGIN = b"-----BEGIN SIGNATURE-----\n"
END = b"-----END SIGNATURE-----"


def manifest_header(hash_name="SHA256", signature="PKCS7-TSTAMP"):
    return ("QIM-MANIFEST\nVersion: 1.0\nHash: %s\nSignature: %s\n"
            "Body: Digest | Name-Length | Name\n\n" % (hash_name, signature)).encode()


def body_line(name, data, hash_name="SHA256"):
    encoded = name.replace("\\", "/").encode("utf-8")
    return ("%s %04x " % (HASHES[hash_name](data), len(encoded))).encode() + encoded + b"\n"


def manifest_content(files, hash_name="SHA256", signature="PKCS7-TSTAMP"):
    """Header and body (with the empty line that ends it) of a manifest of (name, data)."""
    return (manifest_header(hash_name, signature)
            + b"".join(body_line(name, data, hash_name) for name, data in files) + b"\n")


def _openssl(*args, **kwargs):
    result = subprocess.run(["openssl", *args], capture_output=True, **kwargs)
    if result.returncode != 0:
        raise RuntimeError("openssl %s failed: %s" % (" ".join(args), result.stderr.decode()))
    return result


def cms_sign(content, pki, key="signer", md="sha256"):
    """A detached PKCS#7 SignedData over content by the PKI's certificate `key`, its chain
    included (DER)."""
    with tempfile.TemporaryDirectory() as work:
        data, out = os.path.join(work, "content"), os.path.join(work, "sig.der")
        with open(data, "wb") as f:
            f.write(content)
        _openssl("cms", "-sign", "-binary", "-outform", "DER", "-md", md, "-in", data,
                 "-signer", pki.path(key + ".crt"), "-inkey", pki.path(key + ".key"),
                 "-certfile", pki.path("chain.pem"), "-out", out)
        with open(out, "rb") as f:
            return f.read()


def request_token(tsa_url, signature_value):
    """An RFC 3161 token from the authority at tsa_url over the SHA-256 digest of
    signature_value (request made by `openssl ts -query`, with nonce and certificate)."""
    with tempfile.TemporaryDirectory() as work:
        data = os.path.join(work, "data")
        with open(data, "wb") as f:
            f.write(signature_value)
        query = _openssl("ts", "-query", "-data", data, "-sha256", "-cert").stdout
        reply = os.path.join(work, "reply.tsr")
        with open(reply, "wb") as f:
            f.write(time_stamp(tsa_url, query))
        return _openssl("ts", "-reply", "-in", reply, "-token_out", "-out", "-").stdout


def add_token(der, tsa_url):
    """der with a token over its signature value added as unsigned attribute."""
    token = request_token(tsa_url, der_module.pkcs7_signer(der).signature)
    return der_module.add_time_stamp_token(der, token)


def signature_block(der, extra=b""):
    encoded = base64.b64encode(der)
    lines = b"".join(encoded[i:i + 64] + b"\n" for i in range(0, len(encoded), 64))
    return BEGIN + lines + END + extra


def split_manifest(text):
    """(signed content, signature DER) of a signed manifest text."""
    start = text.index(b"\n\n" + BEGIN)
    content = text[:start + 2]
    block = text[start + 2:]
    if not block.endswith(END):
        raise ValueError("the text does not end with the END marker")
    return content, base64.b64decode(block[len(BEGIN):-len(END)].replace(b"\n", b""))


def _run_on_files(files, command):
    """Writes files (name -> bytes) into a fresh directory and runs command(paths), where paths
    maps each name to its file; the CompletedProcess."""
    with tempfile.TemporaryDirectory() as work:
        paths = {}
        for name, data in files.items():
            paths[name] = os.path.join(work, name)
            with open(paths[name], "wb") as f:
                f.write(data)
        return subprocess.run(command(paths), capture_output=True, text=True)


def verify_cms(content, der, ca_file):
    """`openssl cms -verify` of a detached signature over content; the CompletedProcess."""
    return _run_on_files(
        {"content": content, "sig.der": der},
        lambda p: ["openssl", "cms", "-verify", "-binary", "-inform", "DER", "-in", p["sig.der"],
                   "-content", p["content"], "-CAfile", ca_file, "-purpose", "any", "-out",
                   os.devnull])


def verify_token(token, data, ca_file):
    """`openssl ts -verify` of a token against the data it stamps; the CompletedProcess."""
    return _run_on_files(
        {"token.der": token, "data": data},
        lambda p: ["openssl", "ts", "-verify", "-token_in", "-in", p["token.der"], "-data",
                   p["data"], "-CAfile", ca_file])
