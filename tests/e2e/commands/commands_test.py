#!/usr/bin/env python3
"""The page commands as the panel meets them: the real shell under Xvfb on the loopback vendor
origin, its page calling the commands through the real channel.

    commands_test.py SCENARIO --shell ... (the shell harness's arguments)

Scenarios: speech, window_control, open_window, installer, installer_folder_of_this_user,
installer_open_folder, further_instance."""

import base64
import os
import random
import shutil
import signal
import stat
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from control_server import run_scenario  # noqa: E402
from shell_harness import (Shell, as_other_user, check, fake_calls, fake_env, other_user,  # noqa: E402
                           reports, run, wait_for, window_geometry, window_name, window_states, xprop)

MAXIMIZED = {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"}
FULLSCREEN = "_NET_WM_STATE_FULLSCREEN"


def expect_null(outcome, what):
    check(outcome == {**outcome, "ok": True, "value": None}, f"{what}: {outcome}")


def active_window():
    text = run(["xprop", "-root", "_NET_ACTIVE_WINDOW"])
    return int(text.rsplit(" ", 1)[1], 16) if "#" in text else None


def decorations(wid):
    """False when the window asks the window manager for no frame, None when it says nothing."""
    text = xprop(wid, "_MOTIF_WM_HINTS")
    if "=" not in text:
        return None
    fields = [int(part, 16) for part in text.split("=", 1)[1].split(",")]
    # flags, functions, decorations, ...: the decorations field counts when flag 2 is set.
    return bool(fields[2]) if fields[0] & 2 else None


def speech(setup, server):
    env = fake_env(setup)
    shell = Shell(setup, [server.page_url("main")], env=env)
    try:
        server.hello("main")
        expect_null(server.call("main", "tts_speak", {"text": "-hello", "lang": "en_US", "rate": 1.25}), "tts_speak")
        spoken = ["spd-say", "-r", "25", "-l", "en", "--", "-hello"]
        def speech_calls():
            return [call for call in fake_calls(env["VELKO_FAKE_LOG"]) if call[0] in ("which", "spd-say")]
        calls = wait_for("the speech run", lambda: spoken in speech_calls() and speech_calls())
        check(calls == [["which", "spd-say"], ["spd-say", "-C"], spoken], f"calls: {calls}")

        # A text cut between the halves of an emoji, as JSON.stringify writes it: the call goes through,
        # with U+FFFD for the lone half.
        expect_null(server.call("main", "tts_speak", {"text": "a" * 399 + "\ud83d"}), "tts_speak, lone half")
        wait_for("the lone half's speech run", lambda: ["spd-say", "-r", "0", "--", "a" * 399 + "\ufffd"]
                 in fake_calls(env["VELKO_FAKE_LOG"]))
        check(server.call("main", "tts_available")["value"] is True, "tts_available")
        # Granted by the capability set, but no command of the shell's.
        unknown = server.call("main", "roven_set_options", {})
        check(not unknown["ok"] and "roven_set_options" in unknown["error"] and "not found" in unknown["error"],
              f"roven_set_options: {unknown}")
    finally:
        shell.stop()


def window_control(setup, server):
    shell = Shell(setup, [server.page_url("main")])
    try:
        server.hello("main")
        wid = shell.window()
        wait_for("the maximized main window", lambda: MAXIMIZED <= window_states(wid))

        expect_null(server.call("main", "velko_window_ctl", {"op": "size", "width": 800, "height": 600}), "size")
        wait_for("800 x 600, no longer maximized",
                 lambda: not (MAXIMIZED & window_states(wid)) and window_geometry(wid) == (800, 600))

        expect_null(server.call("main", "velko_window_ctl", {"op": "fullscreen"}), "fullscreen")
        wait_for("full screen", lambda: FULLSCREEN in window_states(wid))
        width, height = window_geometry(wid)
        check((width, height) == (1920, 1080), f"full screen size: {width} x {height}")

        # "size" leaves full screen first; the defaults are 1280 x 800.
        expect_null(server.call("main", "velko_window_ctl", {"op": "size", "width": None}), "size")
        wait_for("1280 x 800 out of full screen",
                 lambda: FULLSCREEN not in window_states(wid) and window_geometry(wid) == (1280, 800))

        expect_null(server.call("main", "velko_window_ctl", {"op": "maximize"}), "maximize")
        wait_for("maximized again", lambda: MAXIMIZED <= window_states(wid))

        # The frame goes and comes back (GTK tells the window manager through the Motif hints).
        expect_null(server.call("main", "velko_window_ctl", {"op": "frameless"}), "frameless")
        wait_for("no frame", lambda: decorations(wid) is False)
        expect_null(server.call("main", "velko_window_ctl", {"op": "framed"}), "framed")
        wait_for("the frame again", lambda: decorations(wid) is not False)

        outcome = server.call("main", "velko_window_ctl", {"op": "Maximize"})
        check(outcome == {**outcome, "ok": False, "error": "velko_window_ctl: unknown op"}, f"unknown op: {outcome}")
        outcome = server.call("main", "velko_window_ctl", {"op": "close", "width": "wide"})
        check(not outcome["ok"] and "width" in outcome["error"], f"argument error: {outcome}")
        check(shell.alive(), "the window closed on an argument error")

        # Closing the last window ends the shell, with 0.
        server.send("main", {"cmd": "velko_window_ctl", "args": {"op": "close"}})
        code = shell.process.wait(timeout=20)
        check(code == 0, f"exit code after close: {code}")
    finally:
        shell.stop()


def open_window(setup, server):
    shell = Shell(setup, [server.page_url("main")])
    try:
        server.hello("main")
        main_wid = shell.window()
        game_url = server.page_url("game", host="LOCALHOST")
        expect_null(server.call("main", "velko_open_window", {"url": game_url, "width": 100, "height": 100}),
                    "velko_open_window")
        hello = server.hello("game")
        check(hello["location"] == server.page_url("game"), f"location: {hello['location']}")
        seen = hello["globals"]
        check(seen["__VK_PANEL_URL"] == {"type": "string", "value": setup.panel_url}, f"panel URL: {seen}")
        check(seen["__VK_BOOT_LANG"]["type"] == "undefined", f"boot language: {seen}")
        check(seen["__vkScopeTarget"]["type"] == "function", f"scope guard: {seen}")
        check(seen["__VELKO_DESKTOP_BRIDGE_INSTALLED__"]["value"] is True, f"speech bridge: {seen}")

        def game_window():
            found = run(["xdotool", "search", "--onlyvisible", "--pid", str(shell.process.pid)], check_status=False)
            for wid in found.split():
                if window_name(wid) == "ولکو" and "_NET_WM_STATE" in xprop(wid):
                    return wid
            return None
        game_wid = wait_for("the new window", game_window)
        check(window_geometry(game_wid) == (480, 360), f"new window size: {window_geometry(game_wid)}")
        wait_for("the new window in front", lambda: active_window() == int(game_wid))

        run(["xdotool", "windowactivate", "--sync", str(main_wid)])
        wait_for("the main window in front", lambda: active_window() == int(main_wid))
        # Its label only: the open window comes to the front and loads nothing new.
        expect_null(server.call("main", "velko_open_window", {"url": server.page_url("other"), "label": "velko-game"}),
                    "velko_open_window again")
        wait_for("the window in front again", lambda: active_window() == int(game_wid))
        # "front" raises the calling window past the focus-stealing prevention of the window manager.
        expect_null(server.call("main", "velko_window_ctl", {"op": "front"}), "front")
        wait_for("the main window in front again", lambda: active_window() == int(main_wid))
        time.sleep(1)
        check(len(server.entries(lambda e: e.get("kind") == "hello" and e["id"] in ("game", "other"))) == 1,
              "the window loaded a page again")
        # The new window's label is granted nothing: its page can call no command.
        denied = server.call("game", "tts_available")
        check(denied == {**denied, "ok": False, "error": "Command tts_available not allowed by ACL"},
              f"a command from the new window: {denied}")
        refused = server.call("main", "velko_open_window", {"url": f"http://localhost:{setup.port}/"})
        check(refused == {**refused, "ok": False, "error": "velko_open_window: foreign host refused"},
              f"http address: {refused}")
    finally:
        shell.stop()


def installer(setup, server):
    env = fake_env(setup)
    shell = Shell(setup, [server.page_url("main")], env=env)
    try:
        server.hello("main")
        payload = random.Random(7).randbytes(300_000)
        begun = server.call("main", "velko_update_begin", {"filename": "Kestrel Setup (e2e).deb",
                                                           "total": len(payload)})
        check(begun["ok"] and begun["value"].endswith("/velko-update/KestrelSetupe2e.deb"), f"begin: {begun}")
        path = begun["value"]
        piece = 100_000
        for offset in range(0, len(payload), piece):
            data = base64.b64encode(payload[offset:offset + piece]).decode()
            received = server.call("main", "velko_update_chunk", {"data": data})
            check(received == {**received, "ok": True, "value": min(offset + piece, len(payload))}, f"chunk: {received}")
        events = wait_for("three progress events", lambda: len(server.entries(lambda e: e.get("kind") == "event")) == 3
                          and server.entries(lambda e: e.get("kind") == "event"))
        check([e["payload"] for e in events] == [
            {"received": 100_000, "total": 300_000, "percent": 33},
            {"received": 200_000, "total": 300_000, "percent": 67},
            {"received": 300_000, "total": 300_000, "percent": 100}], f"events: {events}")
        check([e["text"] for e in events] == [
            '{"received":100000,"total":300000,"percent":33}',
            '{"received":200000,"total":300000,"percent":67}',
            '{"received":300000,"total":300000,"percent":100}'], f"event texts: {events}")

        installed = server.call("main", "velko_update_install")
        replied = installed["arrived"]
        check(installed == {**installed, "ok": True, "value": path}, f"install: {installed}")
        wait_for("xdg-open", lambda: ["xdg-open", path] in fake_calls(env["VELKO_FAKE_LOG"]))
        code = shell.process.wait(timeout=20)
        ended = time.monotonic()
        check(code == 0, f"exit code after the install: {code}")
        check(0.6 < ended - replied < 5, f"the shell ended {ended - replied:.2f} s after the reply")
        with open(path, "rb") as f:
            check(f.read() == payload, "the file differs from what the page sent")
        check(os.stat(os.path.dirname(path)).st_mode & 0o777 == 0o700, "the download folder is not private")
    finally:
        shell.stop()


def appimage_logging(tool):
    """An AppImage stand-in: a script that logs itself as `tool`, as the fakes log their calls."""
    return f"#!/bin/sh\necho '{{\"tool\": \"{tool}\", \"args\": []}}' >> \"$VELKO_FAKE_LOG\"\n".encode()


def send_download(server, name, payload):
    begun = server.call("main", "velko_update_begin", {"filename": name, "total": len(payload)})
    check(begun["ok"], f"begin: {begun}")
    received = server.call("main", "velko_update_chunk", {"data": base64.b64encode(payload).decode()})
    check(received == {**received, "ok": True, "value": len(payload)}, f"chunk: {received}")
    return begun["value"]


def installer_folder_of_this_user(setup, server):
    """With no TMPDIR, the download folder lies in a folder of this user's: another user who made
    velko-update in the shared temporary folder first blocks nothing."""
    user = other_user()
    shared = tempfile.mkdtemp(prefix="velko-e2e-shared-", dir="/tmp")
    try:
        os.chmod(shared, 0o1777)
        made = as_other_user(user, lambda: os.mkdir(os.path.join(shared, "velko-update"), 0o700))
        check(made is None, f"the other user could not make the folder: {made}")
        # TMP is what a lookup of the system's shared temporary folder also reads.
        env = fake_env(setup, TMPDIR=None, TMP=shared)
        shell = Shell(setup, [server.page_url("main")], env=env)
        try:
            server.hello("main")
            path = send_download(server, "Kestrel Setup.deb", b"x" * 1000)
            folder = os.path.dirname(path)
            check(not path.startswith(shared) and path.startswith(os.environ["HOME"] + "/"),
                  f"the download is not in a folder of this user's: {path}")
            for level in (folder, os.path.dirname(folder)):
                mode = stat.S_IMODE(os.lstat(level).st_mode)
                check(mode == 0o700, f"{level} has the mode {mode:o}")
            check(as_other_user(user, lambda: os.listdir(folder)) == "EACCES", "the other user can look in")
        finally:
            shell.stop()
    finally:
        shutil.rmtree(shared, ignore_errors=True)


def installer_open_folder(setup, server):
    """A velko-update folder of ours that lets others in: tightened at once, so that the file that
    another user planted, or swapped in after the last chunk, is never what is started."""
    user = other_user()
    temp = tempfile.mkdtemp(prefix="velko-e2e-tmp-", dir="/tmp")
    try:
        os.chmod(temp, 0o755)
        folder = os.path.join(temp, "velko-update")
        os.mkdir(folder)
        os.chmod(folder, 0o777)
        ours, theirs = appimage_logging("appimage-ours"), appimage_logging("appimage-them")
        check(len(ours) == len(theirs), "the two stand-ins differ in size")
        target = os.path.join(folder, "Kestrel.AppImage")

        def plant():
            with open(target, "wb") as f:
                f.write(theirs)
            os.chmod(target, 0o777)
        check(as_other_user(user, plant) is None, "the other user could not plant a file")

        env = fake_env(setup, TMPDIR=temp)
        shell = Shell(setup, [server.page_url("main")], env=env)
        try:
            server.hello("main")
            path = send_download(server, "Kestrel.AppImage", ours)
            check(path == target, f"begin: {path}")
            mode = stat.S_IMODE(os.lstat(folder).st_mode)
            check(mode == 0o700, f"the download folder kept the mode {mode:o}")
            check(os.lstat(target).st_uid == os.geteuid(), "the planted file is still the other user's")

            def swap():
                spare = os.path.join(folder, ".swap")
                with open(spare, "wb") as f:
                    f.write(theirs)
                os.chmod(spare, 0o755)
                os.rename(spare, target)
            swapped = as_other_user(user, swap)
            check(swapped == "EACCES", f"the other user's swap: {swapped or 'went through'}")

            installed = server.call("main", "velko_update_install")
            check(installed == {**installed, "ok": True, "value": target}, f"install: {installed}")
            wait_for("the installer", lambda: ["appimage-ours"] in fake_calls(env["VELKO_FAKE_LOG"]))
            check(shell.process.wait(timeout=20) == 0, "exit code after the install")
            check(["appimage-them"] not in fake_calls(env["VELKO_FAKE_LOG"]), "the other user's file ran")
        finally:
            shell.stop()
    finally:
        shutil.rmtree(temp, ignore_errors=True)


def instance_processes(parent):
    """The processes that `parent` started from the shell's own executable."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            exe = os.readlink(f"/proc/{entry}/exe")
        except OSError:
            continue
        if int(fields[1]) == parent and os.path.basename(exe).startswith("velko-kestrel"):
            found.append(int(entry))
    return found


def further_instance(setup, server):
    shell = Shell(setup, [server.page_url("main")])
    second = None
    try:
        server.hello("main")
        asked = setup.panel_url.replace("localhost", "LOCALHOST") + "&report=second"
        expect_null(server.call("main", "velko_open_app_window", {"url": asked}), "velko_open_app_window")
        seen = wait_for("the second instance's panel", lambda: reports(setup, "globals", "second"), timeout=40)[0]
        check(seen["data"]["location"] == setup.panel_url + "&report=second", f"location: {seen}")
        check(seen["data"]["__VK_PANEL_URL"]["value"] == setup.panel_url + "&report=second", f"start URL: {seen}")
        refused = server.call("main", "velko_open_app_window", {"url": "https://other.example/"})
        check(refused == {**refused, "ok": False, "error": "foreign host refused"}, f"other host: {refused}")

        # Ending the first instance's process group (Ctrl-C in its terminal) leaves the second alone.
        second = wait_for("the second instance's process", lambda: instance_processes(shell.process.pid))[0]
        check(os.getsid(second) == second, f"the second instance is in the session {os.getsid(second)}")
        shell.stop()
        time.sleep(1)
        check(os.path.exists(f"/proc/{second}") and open(f"/proc/{second}/stat").read().split()[2] != "Z",
              "the second instance ended with the first one's process group")
    finally:
        shell.stop()
        if second:
            try:
                os.killpg(second, signal.SIGTERM)
            except ProcessLookupError:
                pass


if __name__ == "__main__":
    sys.exit(run_scenario(sys.argv[1:], speech, window_control, open_window, installer,
                          installer_folder_of_this_user, installer_open_folder, further_instance))
