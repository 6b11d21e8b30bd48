#!/usr/bin/env python3
"""The demo panel of the loopback vendor origin: the page at /app/kestrel and its two files, and the
two endpoints that the end-to-end tests and the benchmark read.

A route module of the vendor server: listed in its ROUTE_MODULES, install(server) adds the routes.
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
# Cross-origin isolated, so that the page's own timers are not clamped to whole milliseconds.
HEADERS = {
    "Cross-Origin-Opener-Policy": "same-origin",
    "Cross-Origin-Embedder-Policy": "require-corp",
    "Cache-Control": "no-store",
}
_report_lock = threading.Lock()


def _append_report(entry):
    target = os.environ.get("VELKO_DEMO_REPORT")
    if not target:
        return
    line = json.dumps(entry, ensure_ascii=False) + "\n"
    with _report_lock, open(target, "a", encoding="utf-8") as out:
        out.write(line)


def answer(method, path, query, body):
    """(status, body bytes, content type or None) for a request of the panel's, or None for any other."""
    if method in ("GET", "HEAD") and path in FILES:
        name, content_type = FILES[path]
        if path == PANEL_PATH:
            _append_report({"kind": "request", "path": path + ("?" + query if query else "")})
        with open(os.path.join(PANEL_DIR, name), "rb") as f:
            return 200, f.read(), content_type
    if method == "POST" and path == "/demo/report":
        try:
            entry = json.loads(body or b"null")
        except ValueError:
            return 400, b"", None
        _append_report(entry)
        return 204, b"", None
    if method == "POST" and path == "/demo/beacon":
        arrived = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
        run = urllib.parse.parse_qs(query).get("run", [""])[0]
        _append_report({"kind": "beacon", "run": run, "monotonic_ns": arrived})
        return 204, b"", None
    return None


def install(server):
    """Adds the panel's routes to the vendor server."""
    from vendor_server import Response

    def route(request):
        status, body, content_type = answer(request.method, request.path, request.query, request.body)
        return Response(status, body, content_type, dict(HEADERS))

    for method, path in [("GET", p) for p in FILES] + [("HEAD", p) for p in FILES] + [
            ("POST", "/demo/report"), ("POST", "/demo/beacon")]:
        server.add_route(method, path, route)


class _PanelOnly(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def _any(self):
        url = urllib.parse.urlsplit(self.path)
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        reply = answer(self.command, url.path, url.query, body)
        status, body, content_type = reply if reply else (404, b"not found\n", "text/plain; charset=utf-8")
        self.send_response(status)
        if content_type:
            self.send_header("Content-Type", content_type)
        for name, value in HEADERS.items():
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)

    do_GET = do_HEAD = do_POST = _any

    def log_message(self, format, *args):  # noqa: A002 - quiet: the tests read the report file
        pass


def main():
    parser = argparse.ArgumentParser(description="the demo panel alone, on loopback HTTPS")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    args = parser.parse_args()
    server = http.server.ThreadingHTTPServer(("127.0.0.1", args.port), _PanelOnly)
    server.daemon_threads = True
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(args.cert, args.key)
    server.socket = context.wrap_socket(server.socket, server_side=True)
    print(f"demo panel on https://localhost:{args.port}{PANEL_PATH}", flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
