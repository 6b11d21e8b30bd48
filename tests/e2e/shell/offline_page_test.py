#!/usr/bin/env python3
"""With the vendor origin down the main window shows the offline page; once the server is up, the
page's retry brings the panel back on the start URL. Screenshots of both stay in the test folder."""

import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from shell_harness import DemoServer, Shell, check, main, reports, screenshot, share_of, wait_for  # noqa: E402

OFFLINE_BACKGROUND = (0x0B, 0x12, 0x20)
PANEL_BACKGROUND = (0xF3, 0xF6, 0xFB)


def test(setup):
    start_url = setup.panel_url + "&report=offline"
    shell = Shell(setup, [start_url])
    server = DemoServer(setup)
    try:
        shell.window()
        offline_shot = os.path.join(setup.work, "offline-page.png")
        wait_for("the offline page on screen",
                 lambda: share_of(screenshot(offline_shot), OFFLINE_BACKGROUND) > 0.5, timeout=20, interval=0.5)

        server.start()
        # The page retries every 10 seconds.
        seen = wait_for("the panel after the retry", lambda: reports(setup, "globals", "offline"), timeout=25)
        check(seen[0]["data"]["location"] == start_url, f"the retry loaded {seen[0]['data']['location']}")
        check(seen[0]["data"]["__VK_PANEL_URL"]["value"] == start_url, "__VK_PANEL_URL after the retry")
        panel_shot = os.path.join(setup.work, "panel-after-retry.png")
        wait_for("the panel on screen",
                 lambda: share_of(screenshot(panel_shot), PANEL_BACKGROUND) > 0.5, timeout=10, interval=0.5)
    finally:
        shell.stop()
        server.stop()


if __name__ == "__main__":
    sys.exit(main(test, sys.argv[1:]))
