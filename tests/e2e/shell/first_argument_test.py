#!/usr/bin/env python3
"""A first argument on the panel's host is what the shell opens; one on another host is not, and the
shell opens the built-in panel URL instead. Each case is a real start of the program."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from shell_harness import DemoServer, Shell, check, main, reports, wait_for, window_name  # noqa: E402


def panel_requests(setup):
    return [entry["path"] for entry in reports(setup, "request")]


def test(setup):
    server = DemoServer(setup).start()
    try:
        # The panel's host with another path and query: taken as given. The Persian interface
        # language gives the Persian title.
        accepted = setup.origin + "/app/kestrel?report=accepted&x=%41"
        shell = Shell(setup, [accepted, "https://elsewhere.example/"], env={"LANG": "fa_IR.UTF-8"})
        try:
            seen = wait_for("the accepted page", lambda: reports(setup, "globals", "accepted"))[0]["data"]
            check(seen["location"] == accepted, f"location: {seen['location']}")
            check(window_name(shell.window()) == "کسترل", "the Persian title")
        finally:
            shell.stop()

        # The same page on another host of the same server: ignored without a message.
        rejected = setup.origin.replace("localhost", "127.0.0.1") + "/app/kestrel?report=rejected"
        before = len(panel_requests(setup))
        shell = Shell(setup, [rejected])
        try:
            path = wait_for("the built-in panel", lambda: panel_requests(setup)[before:])[0]
            check(path == "/app/kestrel?standalone=1&sv=1.0.0.2", f"the shell loaded {path}")
            check(not reports(setup, "globals", "rejected"), "the rejected page was loaded")
            check("rejected" not in shell.stderr_text(), f"stderr: {shell.stderr_text()!r}")
        finally:
            shell.stop()
    finally:
        server.stop()


if __name__ == "__main__":
    sys.exit(main(test, sys.argv[1:]))
