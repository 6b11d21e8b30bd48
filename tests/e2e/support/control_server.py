"""A server of the loopback vendor origin that serves the demo (its panel and its launcher) and a page
under the test's remote control, and the steps the test takes through that page.

The page (pages/control.js, at <folder>/control.html for any folder that ends in /e2e) long-polls
/e2e/next for its next step and posts every outcome to /e2e/result, one post after the other; so each
call goes through the shell's real command channel, in a real web view. Beside the page's posts, the
server notes every GET it receives but the polls, as an entry of kind "request" with its path."""

import http.server
import json
import os
import ssl
import sys
import threading
import time
import urllib.parse

from shell_harness import Failure, main

HERE = os.path.dirname(os.path.abspath(__file__))
PAGES = os.path.join(HERE, "pages")
PAGE_FILES = ("control.html", "control.js")


class ControlServer:
    def __init__(self, setup):
        self.setup = setup
        sys.path.insert(0, os.path.join(setup.source_dir, "demo"))
        import kestrel_panel  # noqa: E402 - the demo's panel routes, found only once the path is set
        self.panel = kestrel_panel
        os.environ["VELKO_DEMO_REPORT"] = setup.report
        self.lock = threading.Condition()
        self.queues = {}
        self.results = []
        self.seq = 0
        self.httpd = None

    def page_url(self, page_id, host="localhost", folder="/e2e"):
        """The control page; a folder inside a panel's path puts it on that panel for the scope guard."""
        return f"https://{host}:{self.setup.port}{folder}/control.html?id={page_id}"

    def start(self):
        server = self

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def reply(self, status, body=b"", content_type=None, headers=None):
                self.send_response(status)
                if content_type:
                    self.send_header("Content-Type", content_type)
                for name, value in (headers or {}).items():
                    self.send_header(name, value)
                self.send_header("Cache-Control", "no-store")
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                if self.command != "HEAD":
                    self.wfile.write(body)

            def handle_any(self):
                url = urllib.parse.urlsplit(self.path)
                length = int(self.headers.get("Content-Length") or 0)
                body = self.rfile.read(length) if length > 0 else b""
                query = urllib.parse.parse_qs(url.query)
                if self.command == "GET" and url.path != "/e2e/next":
                    server.add({"kind": "request", "path": self.path})
                folder, _, name = url.path.rpartition("/")
                if self.command == "GET" and folder.endswith("/e2e") and name in PAGE_FILES:
                    path = os.path.join(PAGES, name)
                    kind = "text/html" if name.endswith(".html") else "text/javascript"
                    with open(path, "rb") as f:
                        return self.reply(200, f.read(), kind + "; charset=utf-8")
                if self.command == "GET" and url.path == "/e2e/next":
                    step = server.next_step(query.get("id", ["main"])[0], timeout=20)
                    if step is None:
                        return self.reply(204)
                    return self.reply(200, json.dumps(step).encode(), "application/json")
                if self.command == "POST" and url.path == "/e2e/result":
                    server.add(json.loads(body))
                    return self.reply(204)
                answered = server.panel.answer(self.command, url.path, url.query, body)
                if answered is None:
                    return self.reply(404)
                status, content, content_type = answered
                return self.reply(status, content, content_type, server.panel.HEADERS)

            do_GET = do_HEAD = do_POST = handle_any

            def log_message(self, format, *args):  # noqa: A002 - the tests read the results instead
                pass

        self.httpd = http.server.ThreadingHTTPServer(("127.0.0.1", self.setup.port), Handler)
        self.httpd.daemon_threads = True
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(self.setup.cert, self.setup.key)
        self.httpd.socket = context.wrap_socket(self.httpd.socket, server_side=True)
        threading.Thread(target=self.httpd.serve_forever, daemon=True).start()
        return self

    def stop(self):
        if self.httpd:
            self.httpd.shutdown()
            self.httpd.server_close()

    def add(self, entry):
        with self.lock:
            entry["arrived"] = time.monotonic()
            self.results.append(entry)
            self.lock.notify_all()

    def next_step(self, page_id, timeout):
        deadline = time.monotonic() + timeout
        with self.lock:
            while not self.queues.get(page_id):
                left = deadline - time.monotonic()
                if left <= 0:
                    return None
                self.lock.wait(left)
            return self.queues[page_id].pop(0)

    def send(self, page_id, step):
        with self.lock:
            self.seq += 1
            step = dict(step, seq=self.seq)
            self.queues.setdefault(page_id, []).append(step)
            self.lock.notify_all()
            return self.seq

    def wait(self, what, predicate, timeout=20.0):
        """The first result that the predicate accepts, waiting for it boundedly."""
        deadline = time.monotonic() + timeout
        with self.lock:
            while True:
                for entry in self.results:
                    if predicate(entry):
                        return entry
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure(f"timed out waiting for {what}; results: {self.results!r}")
                self.lock.wait(left)

    def entries(self, predicate):
        with self.lock:
            return [entry for entry in self.results if predicate(entry)]

    def hello(self, page_id, timeout=30.0):
        return self.wait(f"the page {page_id}",
                         lambda e: e.get("kind") == "hello" and e.get("id") == page_id, timeout)

    def call(self, page_id, cmd, args=None, timeout=20.0):
        """Calls the command from the page; gives {"ok": true, "value": ...} or {"ok": false, "error": ...}."""
        seq = self.send(page_id, {"cmd": cmd, "args": args or {}})
        return self.wait(f"{cmd} from {page_id}",
                         lambda e: e.get("kind") == "result" and e.get("seq") == seq, timeout)

    def post_message(self, page_id, data):
        seq = self.send(page_id, {"post": data})
        self.wait("the message to be posted", lambda e: e.get("kind") == "result" and e.get("seq") == seq)


def run_scenario(argv, *scenarios):
    """The entry of a test program of scenarios, each a function of the setup and a started control
    server: runs the one named by the first argument; the others are the shell harness's. Gives the
    exit status."""
    chosen = {scenario.__name__: scenario for scenario in scenarios}[argv[0]]

    def test(setup):
        server = ControlServer(setup).start()
        try:
            chosen(setup, server)
        finally:
            server.stop()
    return main(test, argv[1:])
