#!/usr/bin/env python3
"""The loopback stand-in of the vendor web origin: the demo's server and the tests' mock.

    vendor_server.py --port PORT --cert CERT --key KEY [--control]

Serves HTTPS on 127.0.0.1. What it serves comes from route modules (see ROUTE_MODULES): each module
has install(server), which calls server.add_route() for its paths.

With --control, tests can script it through these endpoints (JSON in, JSON out):

    POST /__mock/script    {"path": "/api/sso/ticket", "replies": [REPLY, ...]}
                           queues replies for the path; each answers one request, in order, before
                           the route's own behaviour answers again. A REPLY with "repeat": true
                           answers every further request.
    GET  /__mock/requests  {"requests": [{"method", "path", "query", "headers": [[name, value]...],
                           "body"}]}: every request received outside /__mock/, oldest first
    POST /__mock/reset     forgets the scripts and the received requests, and ends hanging replies

    REPLY: {"status": 200, "json": VALUE} | {"status": 200, "body": "text"}, with optional
           "headers": {"Name": "value"}; or {"mode": "no-head"} (read the request, never answer),
           {"mode": "endless-body"} (a head, status 200 unless "status" says otherwise, then one byte of
           body every 0.2 s, never ending),
           {"mode": "close"} (close the connection without answering).

It prints "vendor server listening on https://localhost:PORT" once it accepts connections.
Python 3 standard library only.
"""

import argparse
import importlib
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer
from urllib.parse import urlsplit

# The modules whose routes the server serves, in order; a later module may not take a path twice.
ROUTE_MODULES = ("vendor_auth", "kestrel_panel")

# How long a hanging reply lasts at most, so that no thread outlives a forgotten test by much.
HANG_LIMIT_SECONDS = 60


class Request:
    """One received request, as the route handlers see it."""

    def __init__(self, method, target, headers, body):
        parts = urlsplit(target)
        self.method = method
        self.path = parts.path
        self.query = parts.query
        self.headers = headers  # list of (name, value), as received
        self.body = body  # bytes

    def header(self, name):
        for key, value in self.headers:
            if key.lower() == name.lower():
                return value
        return None

    def json(self):
        """The body as JSON, or None when it is not JSON."""
        try:
            return json.loads(self.body.decode("utf-8"))
        except (UnicodeDecodeError, ValueError):
            return None

    def record(self):
        return {
            "method": self.method,
            "path": self.path,
            "query": self.query,
            "headers": [[key, value] for key, value in self.headers],
            "body": self.body.decode("utf-8", errors="replace"),
        }


class Response:
    def __init__(self, status=200, body=b"", content_type="application/json", headers=None):
        self.status = status
        self.body = body if isinstance(body, bytes) else body.encode("utf-8")
        self.headers = [("Content-Type", content_type)] if content_type else []
        self.headers += list((headers or {}).items())

    @staticmethod
    def json(value, status=200, headers=None):
        return Response(status, json.dumps(value, separators=(",", ":")), "application/json", headers)

    @staticmethod
    def text(text, status=200, content_type="text/plain; charset=utf-8", headers=None):
        return Response(status, text, content_type, headers)

    @staticmethod
    def redirect(location, status=302, headers=None):
        merged = {"Location": location}
        merged.update(headers or {})
        return Response(status, b"", None, merged)


class Script:
    """The tests' scripted replies and the record of received requests. Thread-safe."""

    def __init__(self):
        self._lock = threading.Lock()
        self._replies = {}  # path -> list of scripted replies
        self._requests = []
        self.stop = threading.Event()  # set by a reset: hanging replies end

    def add(self, path, replies):
        with self._lock:
            self._replies.setdefault(path, []).extend(replies)

    def take(self, path):
        with self._lock:
            queue = self._replies.get(path)
            if not queue:
                return None
            reply = queue[0]
            if not reply.get("repeat"):
                queue.pop(0)
            return reply

    def note(self, request):
        with self._lock:
            self._requests.append(request.record())

    def requests(self):
        with self._lock:
            return list(self._requests)

    def reset(self):
        with self._lock:
            self._replies.clear()
            self._requests.clear()
            self.stop.set()
            self.stop = threading.Event()


class VendorServer(ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self, port, tls, control):
        self.routes = {}  # (method, path) -> handler(request) -> Response
        self.prefix_routes = []  # (method, prefix, handler)
        self.control = control
        self.script = Script()
        self.tls = tls
        super().__init__(("127.0.0.1", port), RequestHandler)

    def add_route(self, method, path, handler):
        key = (method, path)
        if key in self.routes:
            raise ValueError(f"route {method} {path} is taken")
        self.routes[key] = handler

    def add_prefix_route(self, method, prefix, handler):
        """Routes every path below the prefix (a static folder, say) to the handler."""
        self.prefix_routes.append((method, prefix, handler))

    def find_route(self, method, path):
        handler = self.routes.get((method, path))
        if handler is not None:
            return handler
        for route_method, prefix, prefix_handler in self.prefix_routes:
            if route_method == method and path.startswith(prefix):
                return prefix_handler
        return None

    def get_request(self):
        sock, address = super().get_request()
        # The handshake runs on the handler's thread, so that a silent client cannot stall accept().
        return self.tls.wrap_socket(sock, server_side=True, do_handshake_on_connect=False), address


class RequestHandler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "VelkoVendorDemo/1.0"
    timeout = 30  # a connection that sends nothing for this long is dropped

    def log_message(self, format, *args):  # noqa: A002 - the base class's signature
        if os.environ.get("VELKO_VENDOR_SERVER_LOG"):
            super().log_message(format, *args)

    def handle_one_request(self):
        try:
            super().handle_one_request()
        except (ssl.SSLError, ConnectionError, socket.timeout):
            self.close_connection = True

    def _dispatch(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        request = Request(self.command, self.path, list(self.headers.items()), body)
        server = self.server
        if server.control and request.path.startswith("/__mock/"):
            self._send(self._control(request))
            return
        server.script.note(request)
        if server.control:
            reply = server.script.take(request.path)
            if reply is not None:
                self._scripted(reply)
                return
        handler = server.find_route(request.method, request.path)
        if handler is None:
            self._send(Response.text("not found\n", 404))
            return
        self._send(handler(request))

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = _dispatch

    def _control(self, request):
        script = self.server.script
        if request.path == "/__mock/script" and request.method == "POST":
            order = request.json()
            if not isinstance(order, dict) or not isinstance(order.get("path"), str):
                return Response.json({"error": "need a path"}, 400)
            replies = order.get("replies", [order["reply"]] if "reply" in order else [])
            script.add(order["path"], replies)
            return Response.json({"ok": True})
        if request.path == "/__mock/requests" and request.method == "GET":
            return Response.json({"requests": script.requests()})
        if request.path == "/__mock/reset" and request.method == "POST":
            script.reset()
            return Response.json({"ok": True})
        return Response.text("unknown control\n", 404)

    def _scripted(self, reply):
        mode = reply.get("mode", "reply")
        stop = self.server.script.stop
        if mode == "close":
            self.close_connection = True
            return
        if mode == "no-head":
            self._hang(stop)
            return
        if mode == "endless-body":
            self.send_response(reply.get("status", 200))
            self.send_header("Content-Type", "application/json")
            self.send_header("Content-Length", str(10**9))
            self.end_headers()
            self.wfile.flush()
            deadline = time.monotonic() + HANG_LIMIT_SECONDS
            try:
                while time.monotonic() < deadline and not stop.is_set():
                    self.wfile.write(b" ")
                    self.wfile.flush()
                    stop.wait(0.2)
            except (OSError, ssl.SSLError):
                pass
            self.close_connection = True
            return
        headers = reply.get("headers") or {}
        if "json" in reply:
            response = Response.json(reply["json"], reply.get("status", 200), headers)
        else:
            response = Response(reply.get("status", 200), reply.get("body", ""),
                                headers.pop("Content-Type", "text/plain"), headers)
        self._send(response)

    def _hang(self, stop):
        """Keeps the connection open without answering until the client leaves or a reset."""
        deadline = time.monotonic() + HANG_LIMIT_SECONDS
        self.connection.settimeout(0.2)
        while time.monotonic() < deadline and not stop.is_set():
            try:
                if not self.connection.recv(1):
                    break
            except socket.timeout:
                continue
            except (OSError, ssl.SSLError):
                break
        self.close_connection = True

    def _send(self, response):
        self.send_response(response.status)
        for name, value in response.headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(response.body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(response.body)


def main():
    parser = argparse.ArgumentParser(description="The loopback stand-in of the vendor web origin.")
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--control", action="store_true", help="accept the tests' /__mock/ endpoints")
    args = parser.parse_args()

    tls = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    tls.load_cert_chain(args.cert, args.key)
    server = VendorServer(args.port, tls, args.control)
    # The route modules sit beside this file, in the source tree: leave no bytecode there.
    sys.dont_write_bytecode = True
    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    # Route modules import this one by name; let them find the running copy, not load a second.
    sys.modules.setdefault("vendor_server", sys.modules[__name__])
    for name in ROUTE_MODULES:
        importlib.import_module(name).install(server)
    print(f"vendor server listening on https://localhost:{server.server_address[1]}", flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    finally:
        server.server_close()


if __name__ == "__main__":
    main()
