"""A test time-stamp authority on 127.0.0.1, built on `openssl ts -reply`.

    with TestTsa(pki) as tsa:          # pki from test_pki.make_pki
        url = tsa.url                  # http://127.0.0.1:PORT/tsa
        ...
    # stopped on leaving the block, also when a test failed

It answers an HTTP POST of an RFC 3161 request (content type application/timestamp-query)
with the reply that openssl makes (application/timestamp-reply). `tsa.requests` counts the
requests it served. Other paths answer 404.

Run as a script (python3 tsa_server.py PKI_DIR) to serve until interrupted; it prints its URL.
"""

import http.server
import os
import subprocess
import sys
import tempfile
import threading


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):  # keep test output clean
        pass

    def do_POST(self):
        tsa = self.server.tsa
        length = int(self.headers.get("Content-Length", "0"))
        query = self.rfile.read(length)
        if self.path != "/tsa":
            self._answer(404, "text/plain", b"no such service\n")
            return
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
                return
            with open(reply_file, "rb") as f:
                reply = f.read()
        tsa.requests += 1
        self._answer(200, "application/timestamp-reply", reply)

    def _answer(self, status, content_type, body):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


class TestTsa:
    def __init__(self, pki):
        self.pki = pki
        self.requests = 0
        self._server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), _Handler)
        self._server.tsa = self
        self._thread = None
        self.url = "http://127.0.0.1:%d/tsa" % self._server.server_address[1]

    def start(self):
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        if self._thread is not None:
            self._server.shutdown()
            self._thread.join()
            self._thread = None
        self._server.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()


def time_stamp(url, request):
    """POSTs a DER request to url and returns the DER response (raises on HTTP errors)."""
    import urllib.request
    post = urllib.request.Request(url, data=request, method="POST",
                                  headers={"Content-Type": "application/timestamp-query"})
    with urllib.request.urlopen(post, timeout=30) as answer:
        return answer.read()


if __name__ == "__main__":
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    import test_pki
    served = test_pki.Pki(os.path.abspath(sys.argv[1]))
    served.config = served.path("openssl.cnf")
    server = TestTsa(served).start()
    print(server.url, flush=True)
    try:
        threading.Event().wait()
    except KeyboardInterrupt:
        server.stop()
