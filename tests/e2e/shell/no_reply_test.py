#!/usr/bin/env python3
"""A vendor origin that takes the connection and never answers: the main window does not stay blank.
The navigation is given up with the time-out status (the bound shortened here from its real 30 s),
the offline page shows, and its retry brings the panel once the origin answers again."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from shell_harness import (OFFLINE_BACKGROUND, PANEL_BACKGROUND, DemoServer, Shell, check, main, reports,  # noqa: E402
                           wait_for, wait_for_screen)


def test(setup):
    server = DemoServer(setup, control=True).start()
    start_url = setup.panel_url + "&report=no-reply"
    server.script("/app/kestrel", [{"mode": "no-head"}])
    shell = Shell(setup, [start_url], env={"VELKO_TEST_RESPONSE_TIMEOUT_MS": "3000"})
    try:
        wait_for("the request that is never answered", lambda: server.requests("/app/kestrel"))
        wait_for_screen(setup, "the offline page", "offline-no-reply.png", OFFLINE_BACKGROUND, timeout=15)
        seen = wait_for("the panel after the retry", lambda: reports(setup, "globals", "no-reply"), timeout=25)
        check(seen[0]["data"]["location"] == start_url, f"the retry loaded {seen[0]['data']['location']}")
        wait_for_screen(setup, "the panel on screen", "panel-no-reply.png", PANEL_BACKGROUND, timeout=10)
    finally:
        shell.stop()
        server.stop()


if __name__ == "__main__":
    sys.exit(main(test, sys.argv[1:]))
