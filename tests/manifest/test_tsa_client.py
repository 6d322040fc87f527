"""The time-stamp client against test servers on 127.0.0.1: the test authority (HTTP and
HTTPS, with its misbehaving answers) and a small HTTP proxy, all started and stopped by each
test. Each error path is checked by its exact code and message; signatures time-stamped
through the client over HTTP, HTTPS and HTTPS through the proxy verify with `openssl cms
-verify` and `openssl ts -verify`."""
import base64
import glob
import hashlib
import os
import re
import shutil
import socket
import ssl
import subprocess
import tempfile
import time
import unittest
import warnings

import test_pki
from http_proxy import TestProxy
from torvak_test import TorvakTestCase, TORVAK, tool
from tsa_server import TestTsa

LIBRARY = os.path.join(os.path.dirname(TORVAK), "libqimcrypto.so")
QUERY_TYPE_REPLY = "application/timestamp-reply"
SHORT_MS = 1000  # the timeout the tests give the client


def openssl(*args, **kwargs):
    return subprocess.run(["openssl", *args], capture_output=True, text=True, **kwargs)


def parse_report(stdout):
    report = {}
    for line in stdout.splitlines():
        key, _, value = line.partition("=")
        report[key] = value.replace("\\n", "\n").replace("\\\\", "\\")
    return report


def free_port():
    """A port on 127.0.0.1 that nothing listens on (bound, then released)."""
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class TsaClientTest(TorvakTestCase):
    @classmethod
    def setUpClass(cls):
        cls.pki_dir = tempfile.mkdtemp(prefix="torvak-tsa-pki-")
        cls.pki = pki = test_pki.make_pki(cls.pki_dir)
        # Server certificates issued by the test root: one for 127.0.0.1 and localhost, one
        # for another name only.
        cls.server = cls.server_certificate("server", "IP:127.0.0.1,DNS:localhost")
        cls.other = cls.server_certificate("other", "DNS:other.example")
        # Client key stores are trusted only when no one else may change them, whatever the
        # umask of the machine running the tests.
        result = openssl("pkcs12", "-export", "-nokeys", "-in", pki.path("root.crt"),
                         "-passout", "pass:", "-out", pki.path("trust.p12"))
        assert result.returncode == 0, result.stderr
        for pse in ("trust.pse", "rogue-trust.pse", "trust.p12"):
            os.chmod(pki.path(pse), 0o644)

    @classmethod
    def server_certificate(cls, name, names):
        p = cls.pki.path
        key, crt = p(name + "-tls.key"), p(name + "-tls.crt")
        for args in (["genpkey", "-algorithm", "EC", "-pkeyopt", "ec_paramgen_curve:P-256",
                      "-out", key],
                     ["req", "-new", "-x509", "-key", key, "-CA", p("root.crt"), "-CAkey",
                      p("root.key"), "-subj", "/CN=test server " + name, "-days", "30",
                      "-addext", "subjectAltName=" + names, "-addext",
                      "basicConstraints=critical,CA:false", "-out", crt]):
            result = openssl(*args)
            assert result.returncode == 0, result.stderr
        return crt, key

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.pki_dir, ignore_errors=True)

    def serve(self, server):
        """Starts server and stops it when the test ends, also when it fails."""
        server.start()
        self.addCleanup(server.stop)
        return server

    def run_tool(self, *args, pse="trust.pse", env=None):
        environment = dict(os.environ)
        environment.pop("QIMMANIFEST_TRACELEVEL", None)
        if pse is None:
            environment.pop("QIMMANIFEST_SSL_PSE", None)
        else:
            environment["QIMMANIFEST_SSL_PSE"] = self.pki.path(pse)
        environment.update(env or {})
        proc = subprocess.run([tool("tsa_tool"), *args], cwd=self.dir, env=environment,
                              capture_output=True, text=True, timeout=120)
        self.assertEqual(proc.returncode, 0, proc.stderr)
        return parse_report(proc.stdout)

    def exchange(self, url, proxy="-", timeout_ms=SHORT_MS, **kwargs):
        """HttpExchange of a 16-byte query; (code, message, body)."""
        report = self.run_tool("exchange", url, proxy, str(timeout_ms), self.path("body"),
                               **kwargs)
        with open(self.path("body"), "rb") as f:
            body = f.read()
        self.assertEqual(int(report["length"]), len(body))
        return int(report["code"]), report["error"], body

    def assertTimeStampReply(self, body):
        """body is an RFC 3161 answer of the test authority (a refusal of the test query)."""
        self.write("reply.tsr", body)
        text = openssl("ts", "-reply", "-in", self.path("reply.tsr"), "-text")
        self.assertEqual(text.returncode, 0, text.stderr)
        self.assertIn("Status info:", text.stdout)

    # -- the exchange and its errors -------------------------------------------------------

    def test_answers_of_the_authority(self):
        tsa = self.serve(TestTsa(self.pki))
        short = "Read data inconsistent: Server sent less bytes for body than announced in " \
                "content-length header"
        cases = [
            # path, code, message
            ("/tsa", 0, ""),
            ("/type-case", 0, ""),  # the content type in other letter case is accepted
            ("/bare-lf", 0, ""),    # LF-only lines are read like CR LF lines
            ("/nothing", 6, "Server response has response code 404 (Not Found); Body:\n>>>\n"
                            "no such service\n\n<<<"),
            ("/status500", 6, "Server response has response code 500 (Internal Server Error); "
                              "Body:\n>>>\ninternal trouble\n<<<"),
            ("/type-text", 7, 'Server response specifies content type in header as '
                              '"text/html", but "application/timestamp-reply" is expected to '
                              'be found'),
            ("/no-type", 7, 'Server response does not specify content type, but '
                            '"application/timestamp-reply" is expected to be found'),
            ("/short", 5, short),
            ("/long", 5, "Read data inconsistent: Body data are already completely read "
                         "(according to content-length from header), but server sends even "
                         "more data"),
            ("/unbounded", 5, "Read data inconsistent: Body longer than 1000000 bytes (no "
                              "content-length given)"),
            ("/garbage", 5, 'Read data inconsistent: Unable to find first <space> in status '
                            'line "\x16\x03\x01garbage"'),
            ("/bad-eol", 5, "Read data inconsistent: Expected 0x10 after 0x13 in header line "
                            "separator"),
            ("/cut-head", 5, "Internal error: Unexpected read state 0 after end of data"),
        ]
        for path, code, message in cases:
            with self.subTest(path=path):
                got_code, got_message, body = self.exchange(tsa.url_for(path))
                self.assertEqual((got_code, got_message), (code, message))
                if code == 0:
                    self.assertTimeStampReply(body)
                else:
                    self.assertEqual(body, b"")

    def test_content_length_limit(self):
        tsa = self.serve(TestTsa(self.pki))
        code, message, body = self.exchange(tsa.url_for("/at-limit"))
        self.assertEqual((code, message, body), (0, "", b"\x5a" * 1000000))
        # One byte above the limit is refused as soon as the head is read: the server sends
        # no body and keeps the connection open, so waiting for the body would time out.
        started = time.monotonic()
        code, message, _ = self.exchange(tsa.url_for("/over-limit"), timeout_ms=20000)
        self.assertEqual((code, message),
                         (5, "Content length has value 1000001 (> 1000000 not supported)"))
        self.assertLess(time.monotonic() - started, 10)

    def test_silent_server_times_out(self):
        tsa = self.serve(TestTsa(self.pki))
        started = time.monotonic()
        code, message, _ = self.exchange(tsa.url_for("/silent"))
        elapsed = time.monotonic() - started
        self.assertEqual((code, message), (4, "Reading of data from partner failed: "
                                              "NiRawRead() == -4 (read timed out after 1000 ms)"))
        self.assertGreaterEqual(elapsed, 0.9)
        self.assertLess(elapsed, 10)

    def test_stalled_peers_time_out(self):
        # Listeners that never accept: the kernel completes connections into their queues.
        # Into a free place of a queue the connect succeeds, and TLS then waits for a server
        # hello that never comes; a full queue (length 0, one connection in it) leaves the
        # connect without an answer.
        with socket.socket() as quiet, socket.socket() as full, socket.socket() as filler:
            for listener, queue in ((quiet, 4), (full, 0)):
                listener.bind(("127.0.0.1", 0))
                listener.listen(queue)
            filler.connect(full.getsockname())
            started = time.monotonic()
            self.assertEqual(self.exchange("https://127.0.0.1:%d/tsa" % quiet.getsockname()[1])
                             [:2], (9, "Error in SSL: QimSSLSessionStart() == -4 (handshake "
                                       "timed out after 1000 ms)"))
            port = full.getsockname()[1]
            self.assertEqual(self.exchange("http://127.0.0.1:%d/tsa" % port)[:2], (
                4, 'Connection to host/proxy failed: NiRawHandle("127.0.0.1",%d) == -4 '
                   '(connect to "127.0.0.1" port %d timed out after 1000 ms)' % (port, port)))
            self.assertLess(time.monotonic() - started, 20)

    def test_request_as_the_authority_sees_it(self):
        tsa = self.serve(TestTsa(self.pki))
        host = "127.0.0.1:%d" % tsa.port
        code, _, _ = self.exchange("http://alice:pa55:word@%s/tsa" % host)
        self.assertEqual(code, 0)
        line, headers = tsa.heads[-1]
        self.assertEqual(line, "POST /tsa HTTP/1.0")
        self.assertEqual(headers, [
            ("User-Agent", "QIM"), ("Accept-Encoding", ""), ("Host", host),
            ("Accept", QUERY_TYPE_REPLY),
            ("Authorization", "Basic " + base64.b64encode(b"alice:pa55:word").decode()),
            ("Content-Type", "application/timestamp-query"), ("Content-Length", "16")])

    def test_connection_refused(self):
        port = free_port()
        code, message, _ = self.exchange("http://127.0.0.1:%d/tsa" % port)
        self.assertEqual((code, message), (
            4, 'Connection to host/proxy failed: NiRawHandle("127.0.0.1",%d) == -3 (cannot '
               'connect to "127.0.0.1" port %d: Connection refused)' % (port, port)))

    def test_unusable_urls(self):
        tsa = self.serve(TestTsa(self.pki))
        with TestProxy() as proxy:
            cases = [
                # URL, proxy, code, message
                ("-", "-", 2, "API usage error: URL for host not given"),
                ("ftp://127.0.0.1/tsa", "-", 3,
                 'Host-URL "ftp://127.0.0.1/tsa" specifies an unsupported scheme "ftp"'),
                ("http://alice@127.0.0.1/tsa", "-", 1,
                 'URL "http://<user/password hidden>@127.0.0.1/tsa" contains @-sign to '
                 'indicate user-password-embedding, but does not have :-sign to separate '
                 'them'),
                ("127.0.0.1/tsa", "-", 1,
                 'URL "127.0.0.1/tsa" does not have scheme/host separator (://)'),
                ("http://\xe9l\xe8ve:x@127.0.0.1/tsa", "-", 1,
                 "URL includes username/password which leave the pure ASCII character set. "
                 "This simple HTTP client code cannot handle such complex stuff. Contact the "
                 "server administrator and let her give you username and password in ASCII "
                 "only."),
                (tsa.url, "https://127.0.0.1:3128", 3,
                 'Proxy-URL "https://127.0.0.1:3128" specifies an unsupported scheme "https"'),
                (tsa.url, "http://bob:secret@127.0.0.1:3128", 2,
                 'Proxy URL "http://127.0.0.1:3128" specifies user/password; this code does '
                 'not support proxy authentication'),
            ]
            for url, proxy_url, code, message in cases:
                with self.subTest(url=url, proxy=proxy_url):
                    self.assertEqual(self.exchange(url, proxy_url)[:2], (code, message))
            # Nothing of it reached a server.
            self.assertEqual(tsa.heads, [])
            self.assertEqual(proxy.requests, [])

    # -- HTTPS and the proxy -------------------------------------------------------------------

    def test_https_direct_and_through_the_proxy(self):
        tsa = self.serve(TestTsa(self.pki, tls=self.server))
        proxy = self.serve(TestProxy())
        code, message, body = self.exchange(tsa.url)
        self.assertEqual((code, message), (0, ""))
        self.assertTimeStampReply(body)
        # The trust anchor from a PKCS#12 key store without password.
        self.assertEqual(self.exchange(tsa.url, pse="trust.p12")[:2], (0, ""))
        code, message, body = self.exchange(tsa.url, proxy.url)
        self.assertEqual((code, message), (0, ""))
        self.assertTimeStampReply(body)
        self.assertEqual(proxy.requests, ["CONNECT 127.0.0.1:%d HTTP/1.0" % tsa.port])
        self.assertEqual(tsa.heads[-1][0], "POST /tsa HTTP/1.0")
        self.assertIn(("Host", "127.0.0.1:%d" % tsa.port), tsa.heads[-1][1])

    def test_http_through_the_proxy_uses_the_absolute_uri(self):
        tsa = self.serve(TestTsa(self.pki))
        proxy = self.serve(TestProxy())
        code, message, body = self.exchange(tsa.url, proxy.url)
        self.assertEqual((code, message), (0, ""))
        self.assertTimeStampReply(body)
        self.assertEqual(proxy.requests, ["POST %s HTTP/1.0" % tsa.url])

    def test_refusing_proxy(self):
        refused = ("Server response has response code 403 (Forbidden); Body:\n>>>\n"
                   "proxy says no\n<<<")
        for tls in (None, self.server):
            with self.subTest(https=tls is not None):
                tsa = self.serve(TestTsa(self.pki, tls=tls))
                proxy = self.serve(TestProxy(refuse=True))
                self.assertEqual(self.exchange(tsa.url, proxy.url)[:2], (6, refused))
                self.assertEqual(tsa.heads, [])

    def test_server_certificate_checks(self):
        # The default key store file "./QIMSSL.pse" (no environment variable) still checks
        # the server's name: a certificate for another name is refused.
        shutil.copy(self.pki.path("trust.pse"), self.path("QIMSSL.pse"))
        tsa = self.serve(TestTsa(self.pki, tls=self.other))
        by_name = "https://localhost:%d/tsa" % tsa.port
        cases = [
            (by_name, None, "hostname mismatch"),
            (tsa.url, None, "IP address mismatch"),
            (tsa.url, "rogue-trust.pse", "unable to get local issuer certificate"),
        ]
        for url, pse, reason in cases:
            with self.subTest(url=url, pse=pse):
                self.assertEqual(self.exchange(url, pse=pse)[:2], (
                    9, "Error in SSL: QimSSLSessionStart() == -8 (server certificate not "
                       "accepted: %s)" % reason))
        self.assertEqual(tsa.heads, [])
        # With the right certificate, the host name works as well as the address.
        good = self.serve(TestTsa(self.pki, tls=self.server))
        code, message, _ = self.exchange("https://localhost:%d/tsa" % good.port, pse=None)
        self.assertEqual((code, message), (0, ""))

    def test_missing_client_pse(self):
        tsa = self.serve(TestTsa(self.pki, tls=self.server))
        code, message, _ = self.exchange(tsa.url, pse="missing.pse")
        self.assertEqual((code, message), (
            9, 'Error in SSL initialization: QimSSLInit() == -2 (cannot read the PSE "%s": No '
               'such file or directory)' % self.pki.path("missing.pse")))
        code, message, _ = self.exchange(tsa.url, pse=None)  # no ./QIMSSL.pse either
        self.assertEqual((code, message), (
            9, 'Error in SSL initialization: QimSSLInit() == -2 (cannot read the PSE '
               '"./QIMSSL.pse": No such file or directory)'))

    def test_client_pse_that_others_may_change_is_refused(self):
        tsa = self.serve(TestTsa(self.pki, tls=self.server))
        pse = self.path("QIMSSL.pse")
        shutil.copy(self.pki.path("trust.pse"), pse)
        cases = [(0o664, os.getuid()), (0o646, os.getuid())]
        if os.getuid() == 0:  # only root can give a file away
            cases.append((0o644, 4321))
        for mode, owner in cases:
            with self.subTest(mode=oct(mode), owner=owner):
                os.chmod(pse, mode)
                if owner != os.getuid():
                    os.chown(pse, owner, -1)
                self.assertEqual(self.exchange(tsa.url, pse=None)[:2], (
                    9, 'Error in SSL initialization: QimSSLInit() == -2 (the PSE '
                       '"./QIMSSL.pse" may be changed by other users)'))
        self.assertEqual(tsa.heads, [])
        cert_only = self.write("empty.pse", b"-----BEGIN NOTHING-----\n")
        os.chmod(cert_only, 0o644)
        self.assertEqual(self.exchange(tsa.url, env={"QIMMANIFEST_SSL_PSE": cert_only})[:2], (
            9, 'Error in SSL initialization: QimSSLInit() == -2 (the PSE "%s" holds no '
               'certificate)' % cert_only))

    def test_https_silent_server_times_out(self):
        tsa = self.serve(TestTsa(self.pki, tls=self.server))
        self.assertEqual(self.exchange(tsa.url_for("/silent"))[:2], (
            9, "Reading of data from partner failed: QimSSLRead() == -4 (read timed out after "
               "1000 ms)"))

    def test_old_tls_versions_are_refused(self):
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        try:
            warnings.simplefilter("ignore", DeprecationWarning)
            context.minimum_version = ssl.TLSVersion.TLSv1_1
            context.maximum_version = ssl.TLSVersion.TLSv1_1
            context.set_ciphers("ALL:@SECLEVEL=0")
        except (ValueError, ssl.SSLError) as error:
            self.skipTest("this Python cannot offer TLS 1.1: %s" % error)
        context.load_cert_chain(*self.server)
        tsa = TestTsa(self.pki, tls=self.server)
        tsa._server.tls = context
        self.serve(tsa)
        code, message, _ = self.exchange(tsa.url)
        # The client offers nothing older than TLS 1.2; this server knows nothing newer.
        self.assertEqual((code, message), (9, "Error in SSL: QimSSLSessionStart() == -8 "
                                              "(handshake failed: tlsv1 alert protocol version)"))
        self.assertEqual(tsa.heads, [])

    # -- signatures through the client ---------------------------------------------------------

    def sign(self, url, proxy="-", timeout_ms="-", env=None, pse="trust.pse"):
        self.write("a.txt", b"alpha\n")
        self.write("b.bin", bytes(range(256)) * 40)
        report = self.run_tool("sign", LIBRARY, self.pki.path("signer.p12"), test_pki.PIN, url,
                               proxy, timeout_ms, self.path("signed.smf"), "a.txt", "b.bin",
                               pse=pse, env=env)
        with open(self.path("signed.smf"), "rb") as f:
            return report, f.read()

    def signature_of(self, text):
        content, _, block = text.partition(b"\n\n-----BEGIN SIGNATURE-----\n")
        self.assertTrue(block.endswith(b"-----END SIGNATURE-----"), text)
        self.write("content.bin", content + b"\n\n")
        der = base64.b64decode(b"".join(block[:-len(b"-----END SIGNATURE-----")].split()))
        self.write("sig.der", der)
        return der

    def assertVerifiesWithOpenssl(self, text):
        self.signature_of(text)
        root = self.pki.path("root.crt")
        cms = openssl("cms", "-verify", "-binary", "-inform", "DER", "-in", self.path("sig.der"),
                      "-content", self.path("content.bin"), "-CAfile", root, "-purpose", "any",
                      "-out", os.devnull)
        self.assertEqual(cms.returncode, 0, cms.stderr)
        # The token: the value of the unsigned attribute id-smime-aa-timeStampToken; its
        # imprint is the SHA-256 of the signature value, the last OCTET STRING before it.
        dump = openssl("asn1parse", "-inform", "DER", "-in", self.path("sig.der")).stdout
        lines = dump.splitlines()
        at = next(i for i, line in enumerate(lines) if "id-smime-aa-timeStampToken" in line)
        value = [m for m in (re.search(r"prim: OCTET STRING\s+\[HEX DUMP\]:([0-9A-F]+)", line)
                             for line in lines[:at]) if m][-1].group(1)
        imprint = hashlib.sha256(bytes.fromhex(value)).hexdigest()
        offset, header, length = (int(x) for x in re.match(
            r"\s*(\d+):d=\d+\s+hl=(\d+)\s+l=\s*(\d+)", lines[at + 2]).groups())
        with open(self.path("sig.der"), "rb") as f:
            self.write("token.der", f.read()[offset:offset + header + length])
        ts = openssl("ts", "-verify", "-token_in", "-in", self.path("token.der"), "-digest",
                     imprint, "-sha256", "-CAfile", root)
        self.assertEqual(ts.returncode, 0, ts.stdout + ts.stderr)
        self.assertIn("Verification: OK", ts.stdout)
        # A changed byte of the content is refused.
        with open(self.path("content.bin"), "rb") as f:
            self.write("content.bin", f.read().replace(b"a.txt", b"A.txt"))
        self.assertNotEqual(openssl("cms", "-verify", "-binary", "-inform", "DER", "-in",
                                    self.path("sig.der"), "-content", self.path("content.bin"),
                                    "-CAfile", root, "-purpose", "any", "-out",
                                    os.devnull).returncode, 0)

    def test_signatures_stamped_over_http_https_and_the_proxy_verify(self):
        plain = self.serve(TestTsa(self.pki))
        secure = self.serve(TestTsa(self.pki, tls=self.server))
        proxy = self.serve(TestProxy())
        for url, proxy_url in ((plain.url, "-"), (secure.url, "-"), (secure.url, proxy.url)):
            with self.subTest(url=url, proxy=proxy_url):
                report, text = self.sign(url, proxy_url)
                self.assertEqual((report["result"], report["detail"]), ("0", ""))
                self.assertVerifiesWithOpenssl(text)
        self.assertEqual((plain.requests, secure.requests), (1, 2))
        self.assertEqual(proxy.requests, ["CONNECT 127.0.0.1:%d HTTP/1.0" % secure.port])

    def test_failed_stamp_is_a_signature_failure_with_the_chain_of_messages(self):
        tsa = self.serve(TestTsa(self.pki))
        report, text = self.sign(tsa.url_for("/silent"), timeout_ms=str(SHORT_MS))
        self.assertEqual(report["result"], "8")
        self.assertEqual(report["detail"],
                         "Timestamp request failed <-- Reading of data from partner failed: "
                         "NiRawRead() == -4 (read timed out after 1000 ms)")
        self.assertNotIn(b"-----BEGIN SIGNATURE-----", text)
        # An answer that is not a time-stamp reply is refused by the library (code 12).
        report, _ = self.sign(tsa.url_for("/at-limit"))
        self.assertEqual(report["result"], "8")
        self.assertRegex(report["detail"],
                         r'^VyrErrorName\((\d+)\) == "VYR_API_ERROR_DECODING_TSTAMP_RESP", '
                         r'VyrErrorDescription\(\1\) == "[^"]+", Last error from QIMCRYPTOLIB: '
                         r'"[^"]*" <-- VyrLibAddTimeStampResp\(\) == \1$')

    def test_without_a_client_signing_stops_at_the_time_stamp(self):
        report, text = self.sign("http://127.0.0.1:1/tsa", timeout_ms="none")
        self.assertEqual((report["result"], report["detail"]),
                         ("9", "TSA initialization method failed "))
        self.assertTrue(text.endswith(b"\n\n"))

    def test_trace_and_dump_files_keep_secrets_out(self):
        tsa = self.serve(TestTsa(self.pki, tls=self.server))
        url = "https://carol:Pr1vate-PW@127.0.0.1:%d/tsa" % tsa.port
        report, text = self.sign(url, env={"QIMMANIFEST_TRACELEVEL": "3"})
        self.assertEqual(report["result"], "0", report)
        with open(self.path("dev_qimmanifest.trc"), encoding="latin-1") as f:
            trace = f.read()
        for secret in ("Pr1vate-PW", test_pki.PIN,
                       base64.b64encode(b"carol:Pr1vate-PW").decode()):
            self.assertNotIn(secret, trace)
        self.assertIn('Entering function "SmfUtilTimestampRequest"', trace)
        self.assertIn("Signature PSE Password  : <Present>", trace)
        self.assertIn(" [user/password hidden]", trace)
        self.assertIn("password of 10 characters", trace)
        self.assertRegex(trace, r'SSL session with "127\.0\.0\.1": TLSv1\.[23] \S+, server '
                                r'certificate "/CN=test server server"')
        self.assertIn('Exiting function "SmfUtilTimestampRequest" with return code 0 '
                      '(message: <No message available>)', trace)
        dumps, files = {}, {}
        for what in ("signature_for_timestamp_request", "timestamp_request",
                     "timestamp_response", "signature_with_timestamp"):
            found = [name for name in glob.glob(self.path("dev_smfutil_*.bin"))
                     if re.fullmatch(r"dev_smfutil_\d+_\d+_%s\.bin" % what,
                                     os.path.basename(name))]
            self.assertEqual(len(found), 1, what)
            files[what] = found[0]
            with open(found[0], "rb") as f:
                dumps[what] = f.read()
            with open(found[0][:-4] + ".b64", "rb") as f:
                lines = f.read().split(b"\n")
            self.assertTrue(all(len(line) == 64 for line in lines[:-2]))
            self.assertEqual(base64.b64decode(b"".join(lines)), dumps[what])
            self.assertIn('Created file "%s" with the Base64 represenatation of "%s"'
                          % (os.path.basename(found[0][:-4]) + ".b64", what), trace)
        self.assertEqual(dumps["signature_with_timestamp"], self.signature_of(text))
        query = openssl("ts", "-query", "-in", files["timestamp_request"], "-text")
        self.assertIn("Nonce:", query.stdout)
        self.assertIn("Certificate required: yes", query.stdout)


if __name__ == "__main__":
    unittest.main()
