#!/usr/bin/env python3
"""The main window on the demo panel: maximized with its title, never smaller than 480 x 360, the
page globals the page sees, and what the framework tells the page about the application."""

import os
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from shell_harness import (X11, DemoServer, Shell, Skip, as_other_user, check, main, other_user,  # noqa: E402
                           reports, run, wait_for, window_geometry, window_name, window_states, xprop)

IDENTIFIER = "io.velko.desktop.kestrel"


def desktop_entry_key(setup, key):
    path = os.path.join(setup.source_dir, "desktop-icons", IDENTIFIER + ".desktop")
    with open(path, encoding="utf-8") as f:
        for line in f:
            name, _, value = line.rstrip("\n").partition("=")
            if name == key:
                return value
    return None


def test(setup):
    server = DemoServer(setup).start()
    # A browsing-data folder that an earlier run left open to every user.
    data = os.path.join(os.environ["XDG_DATA_HOME"], IDENTIFIER)
    os.makedirs(data)
    os.chmod(data, 0o755)
    start_url = setup.panel_url + "&report=main"
    shell = Shell(setup, [start_url], env={"VELKO_FAKE_REG_OUTPUT": "1065"})
    try:
        globals_seen = wait_for("the page's report", lambda: reports(setup, "globals", "main"))[0]["data"]
        check(globals_seen["__VK_PANEL_URL"]["value"] == start_url, f"__VK_PANEL_URL: {globals_seen}")
        check(globals_seen["__VK_BOOT_LANG"]["value"] == "fa", f"__VK_BOOT_LANG: {globals_seen}")
        check(globals_seen["__VELKO_NATIVE__"]["type"] == "object", f"page API: {globals_seen}")
        check(globals_seen["location"] == start_url, f"location: {globals_seen}")
        check("[velko-signin] start: off\n" in shell.stderr_text(), f"stderr: {shell.stderr_text()!r}")

        info = wait_for("the application info", lambda: reports(setup, "app-info", "main"))[0]["data"]
        check([answer.get("value") for answer in info] == ["Velko-kestrel", "1.0.0", "io.velko.desktop.kestrel"],
              f"application info: {info}")

        wid = shell.window()
        check(window_name(wid) == "Kestrel", f"title: {window_name(wid)!r}")
        # Docks match the window with its desktop entry by its class.
        wm_class = xprop(wid, "WM_CLASS")
        wanted = desktop_entry_key(setup, "StartupWMClass")
        check(wm_class.split("=", 1)[-1].strip() == f'"{wanted}", "{wanted}"', f"{wm_class!r} for {wanted!r}")

        # The browsing data is this user's alone.
        for folder in (data, os.path.join(os.environ["XDG_CACHE_HOME"], IDENTIFIER)):
            mode = os.stat(folder).st_mode & 0o777
            check(mode == 0o700, f"{folder} has the mode {mode:o}")
        cookies = os.path.join(data, "cookies.sqlite")
        wait_for("the cookie database", lambda: os.path.exists(cookies))
        try:
            refused = as_other_user(other_user(), lambda: open(cookies, "rb").close())
            check(refused == "EACCES", f"another user reading the cookies: {refused or 'read them'}")
        except Skip as skip:
            print(f"not checked with another user: {skip}")
        wait_for("the maximized state", lambda: {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
                 <= window_states(wid))
        hints = xprop(wid, "WM_NORMAL_HINTS")
        check("program specified minimum size: 480 by 360" in hints, f"size hints: {hints}")

        # Leave the maximized state and ask for far less than the minimum.
        x11 = X11()
        x11.unmaximize(wid)
        wait_for("the unmaximized state", lambda: "_NET_WM_STATE_MAXIMIZED_VERT" not in window_states(wid))
        time.sleep(0.5)
        before = window_geometry(wid)
        run(["xdotool", "windowsize", str(wid), "200", "150"])
        width, height = wait_for("the answer to the resize", lambda: window_geometry(wid) != before and
                                 window_geometry(wid), timeout=10)
        check(width >= 480 and height >= 360, f"window made smaller than its minimum: {width} x {height}")
        x11.close()
    finally:
        shell.stop()
        server.stop()


if __name__ == "__main__":
    sys.exit(main(test, sys.argv[1:]))
