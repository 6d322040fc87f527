"""A small HTTP proxy on 127.0.0.1 for the time-stamp client's tests.

    with TestProxy() as proxy:             # or TestProxy(refuse=True)
        url = proxy.url                    # http://127.0.0.1:PORT
    # stopped on leaving the block, also when a test failed

It forwards requests with an absolute URI ("POST http://127.0.0.1:PORT/path HTTP/1.0") to
that server and relays the answer, and opens tunnels for CONNECT. With refuse=True it
answers every request with 403 instead. Only targets on 127.0.0.1 are served.
`proxy.requests` lists the request lines it received.
"""

import select
import socket
import socketserver
import urllib.parse

from local_server import LocalServer


def _relay(a, b, stopping):
    """Copies bytes both ways until one side closes."""
    sockets = [a, b]
    while not stopping.is_set():
        ready, _, _ = select.select(sockets, [], [], 0.2)
        for s in ready:
            data = s.recv(65536)
            if not data:
                return
            (b if s is a else a).sendall(data)


class _Handler(socketserver.StreamRequestHandler):
    def handle(self):
        proxy = self.server.proxy
        line = self.rfile.readline(8192).decode("latin-1").rstrip("\r\n")
        proxy.requests.append(line)
        head = []
        while True:
            header = self.rfile.readline(8192)
            if header in (b"\r\n", b"\n", b""):
                break
            head.append(header)
        method, target, _ = (line.split(" ") + ["", "", ""])[:3]
        if proxy.refuse:
            self.wfile.write(b"HTTP/1.0 403 Forbidden\r\nContent-Type: text/plain\r\n\r\n"
                             b"proxy says no")
            return
        if method == "CONNECT":
            host, _, port = target.rpartition(":")
            if host != "127.0.0.1":
                self.wfile.write(b"HTTP/1.0 502 Bad Gateway\r\n\r\n")
                return
            with socket.create_connection((host, int(port)), timeout=30) as upstream:
                self.wfile.write(b"HTTP/1.0 200 Connection established\r\n\r\n")
                self.wfile.flush()
                _relay(self.connection, upstream, proxy.stopping)
            return
        url = urllib.parse.urlsplit(target)
        if url.scheme != "http" or url.hostname != "127.0.0.1":
            self.wfile.write(b"HTTP/1.0 502 Bad Gateway\r\n\r\n")
            return
        length = 0
        for header in head:
            name, _, value = header.decode("latin-1").partition(":")
            if name.strip().lower() == "content-length":
                length = int(value.strip())
        body = self.rfile.read(length)
        path = url.path or "/"
        with socket.create_connection((url.hostname, url.port or 80), timeout=30) as upstream:
            upstream.sendall(("%s %s HTTP/1.0\r\n" % (method, path)).encode("latin-1") +
                             b"".join(head) + b"\r\n" + body)
            while True:
                data = upstream.recv(65536)
                if not data:
                    break
                self.wfile.write(data)


class _Server(socketserver.ThreadingTCPServer):
    daemon_threads = True
    allow_reuse_address = True


class TestProxy(LocalServer):
    def __init__(self, refuse=False):
        super().__init__(_Server(("127.0.0.1", 0), _Handler))
        self.refuse = refuse
        self.requests = []
        self._server.proxy = self
        self.url = "http://127.0.0.1:%d" % self._server.server_address[1]
