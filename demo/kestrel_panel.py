#!/usr/bin/env python3
"""The demo panel of the loopback vendor origin: the page at /app/kestrel and its two files, and the
two endpoints that the end-to-end tests and the benchmark read.

The vendor server hands its requests here first:

    import kestrel_panel
    ...
    def do_GET(self):            # and do_POST likewise
        if kestrel_panel.handle(self):
            return

Run on its own it is a small HTTPS server with the same arguments (--port, --cert, --key), for
checkouts without the vendor server.

Reports: when VELKO_DEMO_REPORT names a file, every request for the panel page (its path and query),
every POST to /demo/report (what the panel saw) and every POST to /demo/beacon (the panel's onload,
with the server's CLOCK_MONOTONIC in nanoseconds) appends one JSON line to it."""

import argparse
import http.server
import json
import os
import ssl
import threading
import time
import urllib.parse

PANEL_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "panel")
PANEL_PATH = "/app/kestrel"
FILES = {
    PANEL_PATH: ("index.html", "text/html; charset=utf-8"),
    PANEL_PATH + "/panel.js": ("panel.js", "text/javascript; charset=utf-8"),
    PANEL_PATH + "/panel.css": ("panel.css", "text/css; charset=utf-8"),
}
_report_lock = threading.Lock()


def _append_report(entry):
    target = os.environ.get("VELKO_DEMO_REPORT")
    if not target:
        return
    line = json.dumps(entry, ensure_ascii=False) + "\n"
    with _report_lock, open(target, "a", encoding="utf-8") as out:
        out.write(line)


def _send(handler, status, body=b"", content_type=None):
    handler.send_response(status)
    if content_type:
        handler.send_header("Content-Type", content_type)
    # Cross-origin isolated, so that the page's own timers are not clamped to whole milliseconds.
    handler.send_header("Cross-Origin-Opener-Policy", "same-origin")
    handler.send_header("Cross-Origin-Embedder-Policy", "require-corp")
    handler.send_header("Cache-Control", "no-store")
    handler.send_header("Content-Length", str(len(body)))
    handler.end_headers()
    if handler.command != "HEAD":
        handler.wfile.write(body)


def _read_body(handler):
    length = int(handler.headers.get("Content-Length") or 0)
    return handler.rfile.read(length) if length > 0 else b""


def handle(handler):
    """Answers the request when it is the panel's; gives False for every other path."""
    url = urllib.parse.urlsplit(handler.path)
    if handler.command in ("GET", "HEAD") and url.path in FILES:
        name, content_type = FILES[url.path]
        if url.path == PANEL_PATH:
            _append_report({"kind": "request", "path": handler.path})
        with open(os.path.join(PANEL_DIR, name), "rb") as f:
            _send(handler, 200, f.read(), content_type)
        return True
    if handler.command == "POST" and url.path == "/demo/report":
        try:
            entry = json.loads(_read_body(handler) or b"null")
        except ValueError:
            _send(handler, 400)
            return True
        _append_report(entry)
        _send(handler, 204)
        return True
    if handler.command == "POST" and url.path == "/demo/beacon":
        arrived = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        _read_body(handler)
        run = urllib.parse.parse_qs(url.query).get("run", [""])[0]
        _append_report({"kind": "beacon", "run": run, "monotonic_ns": arrived})
        _send(handler, 204)
        return True
    return False


class _PanelOnly(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def _any(self):
        if not handle(self):
            _send(self, 404, b"not found\n", "text/plain; charset=utf-8")

    do_GET = do_HEAD = do_POST = _any

    def log_message(self, format, *args):  # quiet: the tests read the report file, not the log
        pass


def main():
    parser = argparse.ArgumentParser(description="the demo panel on loopback HTTPS")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), _PanelOnly)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    server.daemon_threads = True
    print(f"demo panel on https://localhost:{args.port}{PANEL_PATH}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
