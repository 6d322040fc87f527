"""The life cycle every test server shares: serve on a thread of its own from start() until
stop(), also as a `with` block (stopped on leaving it, also when a test failed).
`stopping` is set first when it stops, so that handlers that wait (a silent server, a
tunnel) end."""

import threading


class LocalServer:
    def __init__(self, server):
        self._server = server
        self._thread = None
        self.stopping = threading.Event()

    def start(self):
        self._thread = threading.Thread(target=self._server.serve_forever, daemon=True)
        self._thread.start()
        return self

    def stop(self):
        self.stopping.set()
        if self._thread is not None:
            self._server.shutdown()
            self._thread.join()
            self._thread = None
        self._server.server_close()

    def __enter__(self):
        return self.start()

    def __exit__(self, *exc):
        self.stop()
