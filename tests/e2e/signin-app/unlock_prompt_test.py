#!/usr/bin/env python3
"""The Secret Service's unlock prompt as a user meets it: with the login collection locked, the real
gnome-keyring asks through gcr-prompter on the test's display, and the prompt stays open until the
test types the keyring's password into it. Meanwhile the running shell keeps answering its page, and
no process holds the device lock.

    keyring-session xvfb-session --keep-home -- unlock_prompt_test.py unlock_prompt --shell ...

Runs inside tests/support/keyring-session (password "velko-test") and, within it, xvfb-session."""

import json
import os
import subprocess
import sys
import time
import urllib.parse

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from control_server import run_scenario  # noqa: E402
from shell_harness import Shell, check, run, wait_for  # noqa: E402

KEYRING_PASSWORD = "velko-test"  # the one tests/support/keyring-session gives the daemon
PROMPT_TITLE = "Unlock Login Keyring"
RECORD = {"v": 1, "user_id": "prompt-user", "refresh_token": "refresh-token-0123456789", "updated_at": 1}


def gdbus(dest, path, method, *args):
    return run(["gdbus", "call", "--session", "--dest", dest, "--object-path", path, "--method", method, *args])


def let_the_prompter_see_the_display():
    # The prompter is started by the session bus, whose environment has no display of its own.
    display = {"DISPLAY": os.environ["DISPLAY"], "XAUTHORITY": os.environ.get("XAUTHORITY", "")}
    gdbus("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus.UpdateActivationEnvironment",
          json.dumps(display).replace('"', "'"))


def lock_login_collection():
    gdbus("org.freedesktop.secrets", "/org/freedesktop/secrets", "org.freedesktop.Secret.Service.Lock",
          "['/org/freedesktop/secrets/collection/login']")


def prompt_window():
    found = run(["xdotool", "search", "--onlyvisible", "--name", PROMPT_TITLE], check_status=False)
    ids = [line for line in found.split() if line.isdigit()]
    return ids[0] if ids else None


def answer_prompt(wid):
    run(["xdotool", "windowactivate", "--sync", wid], check_status=False)
    run(["xdotool", "type", "--delay", "20", KEYRING_PASSWORD])
    run(["xdotool", "key", "Return"])


def unlock_prompt(setup, server):
    check(os.environ.get("VELKO_KEYRING_SESSION"), "run inside tests/support/keyring-session")
    let_the_prompter_see_the_display()
    service = ".".join(reversed(urllib.parse.urlsplit(setup.origin).hostname.split("."))) + ".desktop.signin"
    attributes = ["service", service, "username", "shared"]
    signin_dir = os.path.join(setup.work, "signin")
    lock_file = os.path.join(signin_dir, "device.lock")
    signin_env = {"VELKO_SHARED_SIGNIN": "1", "VELKO_SIGNIN_DIR": signin_dir}

    shell = Shell(setup, [server.page_url("main")], env=signin_env)
    try:
        server.hello("main")
        subprocess.run(["secret-tool", "store", "--label=shared." + service, *attributes],
                       input=json.dumps(RECORD, separators=(",", ":")).encode(), check=True)

        # The page asks for the state with the collection locked: the read waits for the prompt.
        lock_login_collection()
        asked = time.monotonic()
        state_seq = server.send("main", {"cmd": "velko_signin_state", "args": {}, "beside": True})
        wid = wait_for("the unlock prompt", prompt_window, timeout=20)
        name = server.call("main", "plugin:app|name", timeout=10)
        check(name.get("ok") is True, f"plugin:app|name while the prompt is open: {name}")
        check(not server.entries(lambda e: e.get("kind") == "result" and e.get("seq") == state_seq),
              "the state was answered although the prompt is still open")
        check(not os.path.exists(lock_file), "the state took the device lock")
        check(time.monotonic() - asked < 15, "the other call waited for the prompt")

        answer_prompt(wid)
        state = server.wait("the state", lambda e: e.get("kind") == "result" and e.get("seq") == state_seq)
        check(state == {**state, "ok": True, "value": {"signed_in": True}}, f"velko_signin_state: {state}")

        # The command-line sign-out: no lock while its prompt is open, the sign-out once answered.
        lock_login_collection()
        signout = subprocess.Popen([setup.shell, "--velko-signout"], env=dict(os.environ, **signin_env),
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            wid = wait_for("the sign-out's unlock prompt", prompt_window, timeout=20)
            for _ in range(10):
                check(not os.path.exists(lock_file), "the device lock is held while the prompt is open")
                check(signout.poll() is None, f"the sign-out did not wait for the prompt: {signout.returncode}")
                time.sleep(0.1)
            answer_prompt(wid)
            out, err = signout.communicate(timeout=30)
        finally:
            if signout.poll() is None:
                signout.kill()
                signout.wait()
        check((signout.returncode, out, err) == (0, b"shared sign-in: signed out (record removed)\n", b""),
              f"--velko-signout: {signout.returncode} {out!r} {err!r}")
        check(not os.path.exists(lock_file), "the lock was released")
        check(shell.alive(), "the shell is still running")
    finally:
        shell.stop()


if __name__ == "__main__":
    sys.exit(run_scenario(sys.argv[1:], unlock_prompt))
