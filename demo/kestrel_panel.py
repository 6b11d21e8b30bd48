"""The demo panel of the loopback vendor origin: the page at /app/kestrel and its two files, the
vendor's launcher at /, and the two endpoints that the end-to-end tests and the benchmark read.

A route module of the vendor server: listed in its ROUTE_MODULES, install(server) adds the routes.

Reports: when VELKO_DEMO_REPORT names a file, every request for the panel page or the launcher (its
path and query), every POST to /demo/report (what a page saw) and every POST to /demo/beacon (the
panel's onload, with the server's CLOCK_MONOTONIC in nanoseconds) appends one JSON line to it."""

import json
import os
import threading
import time
import urllib.parse

PANEL_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "panel")
PANEL_PATH = "/app/kestrel"
LAUNCHER_PATH = "/"
FILES = {
    LAUNCHER_PATH: ("launcher.html", "text/html; charset=utf-8"),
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
        if path in (PANEL_PATH, LAUNCHER_PATH):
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
