#!/usr/bin/env python3
"""The main window's web process killed five times 150 ms apart: past the reload limit the window
does not keep a frozen last frame but shows the offline page, whose retry brings the panel back."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from shell_harness import (OFFLINE_BACKGROUND, PANEL_BACKGROUND, DemoServer, Shell, check,  # noqa: E402
                           kill_web_processes, main, reports, wait_for, wait_for_screen)


def test(setup):
    server = DemoServer(setup).start()
    start_url = setup.panel_url + "&report=crash"
    shell = Shell(setup, [start_url])
    try:
        wait_for("the panel", lambda: reports(setup, "globals", "crash"))
        # Each kill as soon as the web process that replaced the last one can be killed, and at
        # least 150 ms after it. A busy machine may take seconds to start a web process.
        for kill in range(5):
            time.sleep(0.15)
            wait_for(f"a web process for kill {kill + 1}", lambda: kill_web_processes(shell.process.pid),
                     timeout=20, interval=0.02)
        wait_for_screen(setup, "the offline page", "offline-after-crashes.png", OFFLINE_BACKGROUND)
        loads = len(reports(setup, "globals", "crash"))
        seen = wait_for("the panel after the retry", lambda: reports(setup, "globals", "crash")[loads:], timeout=25)
        check(seen[0]["data"]["location"] == start_url, f"the retry loaded {seen[0]['data']['location']}")
        wait_for_screen(setup, "the panel on screen", "panel-after-crashes.png", PANEL_BACKGROUND, timeout=10)
        check(shell.alive(), "the shell ended")
    finally:
        shell.stop()
        server.stop()


if __name__ == "__main__":
    sys.exit(main(test, sys.argv[1:]))
