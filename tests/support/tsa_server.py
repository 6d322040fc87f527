"""A test time-stamp authority on 127.0.0.1, built on `openssl ts -reply`.

    with TestTsa(pki) as tsa:          # pki from test_pki.make_pki
        url = tsa.url                  # http://127.0.0.1:PORT/tsa
        ...
    # stopped on leaving the block, also when a test failed

It answers an HTTP POST of an RFC 3161 request (content type application/timestamp-query)
with the reply that openssl makes (application/timestamp-reply). `tsa.requests` counts the
requests it served; `tsa.heads` holds (request line, [(name, value), ...]) of every request.

    TestTsa(pki, tls=(cert_file, key_file))   # the same over HTTPS (tsa.url is https://...)

Misbehaving answers, for the client's error paths, by path (`tsa.url_for(path)`):
  /status500       500 with a text body            /type-text    200, but text/html
  /type-case       200, Application/TimeStamp-Reply (the right type in other letter case)
  /no-type         200 without Content-Type        /bare-lf      the reply with LF-only lines
  /over-limit      announces 1000001 body bytes, then stays silent
  /at-limit        200 with a body of exactly 1000000 bytes (not a reply)
  /unbounded       200 without Content-Length and 1000001 body bytes
  /short           announces 10 bytes more than it sends      /long   sends one byte more
  /garbage         bytes that are no HTTP at all  /bad-eol      a CR followed by another byte
  /cut-head        closes in the middle of the head
  /silent          reads the request and never answers (until the server stops)
Other paths answer 404.

Run as a script (python3 tsa_server.py PKI_DIR) to serve until interrupted; it prints its URL.
"""

import http.server
import os
import ssl
import subprocess
import sys
import tempfile
import threading

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from local_server import LocalServer  # noqa: E402


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):  # keep test output clean
        pass

    def do_POST(self):
        tsa = self.server.tsa
        tsa.heads.append((self.requestline, list(self.headers.items())))
        length = int(self.headers.get("Content-Length", "0"))
        query = self.rfile.read(length)
        misbehave = _MISBEHAVIOUR.get(self.path)
        if misbehave is not None:
            misbehave(self, tsa, query)
            return
        if self.path != "/tsa":
            self._answer(404, "text/plain", b"no such service\n")
            return
        reply = self._reply(tsa, query)
        if reply is not None:
            tsa.requests += 1
            self._answer(200, "application/timestamp-reply", reply)

    def _reply(self, tsa, query):
        """openssl's reply to query, or None after answering 500."""
        with tempfile.TemporaryDirectory() as work:
            query_file = os.path.join(work, "query.tsq")
            reply_file = os.path.join(work, "reply.tsr")
            with open(query_file, "wb") as f:
                f.write(query)
            pki = tsa.pki
            result = subprocess.run(
                ["openssl", "ts", "-reply", "-config", pki.config, "-section", "tsa_config",
                 "-queryfile", query_file, "-inkey", pki.path("tsa.key"), "-signer",
                 pki.path("tsa.crt"), "-out", reply_file],
                capture_output=True)
            if result.returncode != 0 or not os.path.exists(reply_file):
                self._answer(500, "text/plain", result.stderr)
                return None
            with open(reply_file, "rb") as f:
                return f.read()

    def _answer(self, status, content_type, body, length=None):
        self.send_response(status)
        if content_type is not None:
            self.send_header("Content-Type", content_type)
        if length != "none":
            self.send_header("Content-Length", str(len(body) if length is None else length))
        self.end_headers()
        self.wfile.write(body)

    def _raw(self, data):
        self.wfile.write(data)
        self.wfile.flush()


def _answer_with_reply(status, content_type):
    def answer(handler, tsa, query):
        reply = handler._reply(tsa, query)
        if reply is not None:
            handler._answer(status, content_type, reply)
    return answer


def _bare_lf(handler, tsa, query):
    reply = handler._reply(tsa, query)
    if reply is not None:
        handler._raw(b"HTTP/1.0 200 OK\nContent-Type: application/timestamp-reply\n"
                     b"Content-Length: %d\n\n" % len(reply) + reply)


def _over_limit(handler, tsa, query):
    handler._raw(b"HTTP/1.0 200 OK\r\nContent-Type: application/timestamp-reply\r\n"
                 b"Content-Length: 1000001\r\n\r\n")
    tsa.stopping.wait(60)


def _silent(handler, tsa, query):
    tsa.stopping.wait(60)


_MISBEHAVIOUR = {
    "/status500": lambda h, t, q: h._answer(500, "text/plain", b"internal trouble"),
    "/type-text": _answer_with_reply(200, "text/html"),
    "/type-case": _answer_with_reply(200, "Application/TimeStamp-Reply"),
    "/no-type": _answer_with_reply(200, None),
    "/bare-lf": _bare_lf,
    "/over-limit": _over_limit,
    "/at-limit": lambda h, t, q: h._answer(200, "application/timestamp-reply",
                                            b"\x5a" * 1000000),
    "/unbounded": lambda h, t, q: h._answer(200, "application/timestamp-reply",
                                             b"\x5a" * 1000001, length="none"),
    "/short": lambda h, t, q: h._answer(200, "application/timestamp-reply", b"0123456789",
                                         length=20),
    "/long": lambda h, t, q: h._answer(200, "application/timestamp-reply", b"0123456789",
                                        length=9),
    "/garbage": lambda h, t, q: h._raw(b"\x16\x03\x01garbage\r\n\r\n"),
    "/bad-eol": lambda h, t, q: h._raw(b"HTTP/1.0 200 OK\rX\r\n\r\n"),
    "/cut-head": lambda h, t, q: h._raw(b"HTTP/1.0 200 OK\r\nContent-Type: appl"),
    "/silent": _silent,
}


class _Server(http.server.ThreadingHTTPServer):
    """Serves each connection on its own thread; with TLS, the handshake is made there too,
    and the connection is closed when the answer is complete."""

    def finish_request(self, request, client_address):
        if self.tls is not None:
            try:
                request = self.tls.wrap_socket(request, server_side=True)
            except (ssl.SSLError, OSError):
                return
        try:
            self.RequestHandlerClass(request, client_address, self)
        finally:
            if self.tls is not None:
                request.close()


class TestTsa(LocalServer):
    def __init__(self, pki, tls=None):
        super().__init__(_Server(("127.0.0.1", 0), _Handler))
        self.pki = pki
        self.requests = 0
        self.heads = []
        self._server.tsa = self
        self._server.tls = None
        if tls is not None:
            context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
            context.load_cert_chain(*tls)
            self._server.tls = context
        self.port = self._server.server_address[1]
        self.url = self.url_for("/tsa")

    def url_for(self, path):
        scheme = "https" if self._server.tls is not None else "http"
        return "%s://127.0.0.1:%d%s" % (scheme, self.port, path)


def time_stamp(url, request):
    """POSTs a DER request to url and returns the DER response (raises on HTTP errors)."""
    import urllib.request
    post = urllib.request.Request(url, data=request, method="POST",
                                  headers={"Content-Type": "application/timestamp-query"})
    with urllib.request.urlopen(post, timeout=30) as answer:
        return answer.read()


if __name__ == "__main__":
    import test_pki
    served = test_pki.Pki(os.path.abspath(sys.argv[1]))
    served.config = served.path("openssl.cnf")
    server = TestTsa(served).start()
    print(server.url, flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        server.stop()
