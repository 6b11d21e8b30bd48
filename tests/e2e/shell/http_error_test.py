#!/usr/bin/env python3
"""A vendor origin that answers the panel with an HTTP error: the main window shows the offline page
in place of the error's own page (an empty 503 would leave it blank), and the page's retry brings the
panel back once the origin answers it. One shell per reply; screenshots stay in the test folder."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from shell_harness import (OFFLINE_BACKGROUND, PANEL_BACKGROUND, DemoServer, Shell, check, main, reports,  # noqa: E402
                           wait_for, wait_for_screen)

HTML = {"Content-Type": "text/html; charset=utf-8"}
REPLIES = [
    ("503-empty", {"status": 503, "body": ""}),
    ("404-body", {"status": 404, "body": "<!doctype html><h1>Not Found</h1><p>no such page here</p>",
                  "headers": dict(HTML)}),
    ("401", {"status": 401, "body": "<!doctype html><p>sign in first</p>",
             "headers": dict(HTML, **{"WWW-Authenticate": 'Bearer realm="velko"'})}),
]


def test(setup):
    server = DemoServer(setup, control=True).start()
    try:
        for name, reply in REPLIES:
            server.script("/app/kestrel", [reply])
            start_url = setup.panel_url + "&report=" + name
            shell = Shell(setup, [start_url])
            try:
                wait_for_screen(setup, f"the offline page after {name}", f"offline-{name}.png", OFFLINE_BACKGROUND)
                # The page retries every 10 seconds; the origin now answers with the panel.
                seen = wait_for(f"the panel after {name}", lambda: reports(setup, "globals", name), timeout=25)
                check(seen[0]["data"]["location"] == start_url, f"{name}: the retry loaded {seen[0]['data']['location']}")
                asked = [r for r in server.requests("/app/kestrel") if r["query"].endswith("report=" + name)]
                check(len(asked) == 2, f"{name}: the panel was asked for {len(asked)} times")
                wait_for_screen(setup, f"the panel after {name}", f"panel-{name}.png", PANEL_BACKGROUND, timeout=10)
            finally:
                shell.stop()
    finally:
        server.stop()


if __name__ == "__main__":
    sys.exit(main(test, sys.argv[1:]))
