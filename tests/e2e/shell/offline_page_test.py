#!/usr/bin/env python3
"""With the vendor origin down the main window shows the offline page; once the server is up, the
page's retry brings the panel back on the start URL. Screenshots of both stay in the test folder."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from shell_harness import (OFFLINE_BACKGROUND, PANEL_BACKGROUND, DemoServer, Shell, check, main, reports,  # noqa: E402
                           wait_for, wait_for_screen)


def test(setup):
    start_url = setup.panel_url + "&report=offline"
    shell = Shell(setup, [start_url])
    server = DemoServer(setup)
    try:
        shell.window()
        wait_for_screen(setup, "the offline page on screen", "offline-page.png", OFFLINE_BACKGROUND)

        server.start()
        # The page retries every 10 seconds.
        seen = wait_for("the panel after the retry", lambda: reports(setup, "globals", "offline"), timeout=25)
        check(seen[0]["data"]["location"] == start_url, f"the retry loaded {seen[0]['data']['location']}")
        check(seen[0]["data"]["__VK_PANEL_URL"]["value"] == start_url, "__VK_PANEL_URL after the retry")
        wait_for_screen(setup, "the panel on screen", "panel-after-retry.png", PANEL_BACKGROUND, timeout=10)
    finally:
        shell.stop()
        server.stop()


if __name__ == "__main__":
    sys.exit(main(test, sys.argv[1:]))
