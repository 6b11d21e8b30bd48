#!/usr/bin/env python3
"""The shared sign-in as a running shell meets it: a stored session is handed over through the
loopback vendor origin at start, and a sign-out made by another process clears and reloads the main
window. Runs inside tests/support/keyring-session and, within it, xvfb-session --keep-home, so that
the shell, the other process and secret-tool share one real Secret Service."""

import json
import os
import ssl
import subprocess
import sys
import time
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from shell_harness import Failure, Shell, check, main, reports, wait_for  # noqa: E402

REPORT_ID = "e2e-signin"


class ControlledServer:
    """The vendor server with its control endpoints, so that the test sees every request it received."""

    def __init__(self, setup):
        self.setup = setup
        self.tls = ssl.create_default_context(cafile=setup.cert)
        script = os.path.join(setup.source_dir, "demo", "vendor_server.py")
        self.process = subprocess.Popen(
            [sys.executable, script, "--port", str(setup.port), "--cert", setup.cert, "--key", setup.key,
             "--control"], env=dict(os.environ, VELKO_DEMO_REPORT=setup.report), stdout=subprocess.PIPE)
        line = self.process.stdout.readline().decode()
        check("listening" in line, f"the vendor server did not start: {line!r}")

    def call(self, method, path, body=None):
        data = json.dumps(body).encode() if body is not None else None
        request = urllib.request.Request(self.setup.origin + path, data=data, method=method,
                                         headers={"Content-Type": "application/json"})
        with urllib.request.urlopen(request, context=self.tls, timeout=10) as reply:
            return json.loads(reply.read() or b"null")

    def requests(self, path):
        return [r for r in self.call("GET", "/__mock/requests")["requests"] if r["path"] == path]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=10)


def cookie_of(request):
    return next((value for name, value in request["headers"] if name.lower() == "cookie"), "")


class Keyring:
    def __init__(self, domain):
        self.service = ".".join(reversed(domain.split("."))) + ".desktop.signin"
        self.attributes = ["service", self.service, "username", "shared"]

    def store(self, text):
        subprocess.run(["secret-tool", "store", "--label=shared." + self.service, *self.attributes,
                        "xdg:schema", "org.freedesktop.Secret.Generic"], input=text.encode(), check=True)

    def lookup(self):
        found = subprocess.run(["secret-tool", "lookup", *self.attributes], capture_output=True)
        return found.stdout.decode() if found.returncode == 0 else None


def test(setup):
    check(os.environ.get("VELKO_KEYRING_SESSION"), "run inside tests/support/keyring-session")
    keyring = Keyring(urllib.parse.urlsplit(setup.origin).hostname)
    signin_env = {"VELKO_SHARED_SIGNIN": "1", "VELKO_SIGNIN_DIR": os.path.join(setup.work, "signin")}
    server = ControlledServer(setup)
    try:
        # A session that another of the vendor's shells stored.
        session = server.call("POST", "/api/auth/login", {"user": "e2e-user"})
        keyring.store(json.dumps({"v": 1, "user_id": "e2e-user", "refresh_token": session["refreshToken"],
                                  "updated_at": int(time.time() * 1000)}, separators=(",", ":")))

        start_url = setup.origin + "/app/kestrel?standalone=1&sv=1.0.0.2&report=" + REPORT_ID
        shell = Shell(setup, [start_url], env=signin_env)
        try:
            seen = wait_for("the panel after the hand-off", lambda: reports(setup, "globals", REPORT_ID))[0]["data"]
            check(seen["__VK_PANEL_URL"]["value"] == start_url, f"__VK_PANEL_URL: {seen['__VK_PANEL_URL']}")
            check(seen["location"] == start_url, f"the hand-off led to {seen['location']}")
            check("[velko-signin] start: shared session \u2192 ticket hand-off" in shell.stderr_text(),
                  f"stderr: {shell.stderr_text()!r}")

            handoffs = server.requests("/api/sso/session")
            check(len(handoffs) == 1, f"hand-off page requests: {handoffs}")
            query = urllib.parse.parse_qs(handoffs[0]["query"])
            check(query["next"] == [urllib.parse.urlsplit(start_url)._replace(scheme="", netloc="").geturl()],
                  f"next: {query['next']}")
            panel_loads = server.requests("/app/kestrel")
            check(len(panel_loads) == 1 and "velko_session=" in cookie_of(panel_loads[0]),
                  f"the panel was loaded signed in once: {panel_loads}")
            stored = json.loads(keyring.lookup())
            check(stored["refresh_token"] != session["refreshToken"], "the stored session was renewed")

            # A sign-out made by another process: the running shell follows on its own.
            signout = subprocess.run([setup.shell, "--velko-signout"], capture_output=True, timeout=30,
                                     env=dict(os.environ, **signin_env))
            check(signout.stdout == b"shared sign-in: signed out (record removed)\n" and signout.returncode == 0,
                  f"--velko-signout: {signout}")
            reloads = wait_for("the main window's reload", lambda: server.requests("/app/kestrel")[1:], timeout=10)
            check(reloads[0]["query"] == urllib.parse.urlsplit(start_url).query, f"reloaded {reloads[0]}")
            check("velko_session=" not in cookie_of(reloads[0]), f"the cookies survived: {cookie_of(reloads[0])}")
            check("[velko-signin] signed out elsewhere: clearing this app's cookies and showing the sign-in wall"
                  in shell.stderr_text(), f"stderr: {shell.stderr_text()!r}")
            check(keyring.lookup() is None, "the record is gone")
            check(shell.alive(), "the shell is still running")
        finally:
            shell.stop()
    finally:
        server.stop()


if __name__ == "__main__":
    sys.exit(main(test, sys.argv[1:]))
