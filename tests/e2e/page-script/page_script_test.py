#!/usr/bin/env python3
"""The page script as the panel meets it: the real shell under Xvfb on the loopback vendor origin.
The speech bridge answers the page's velko.tts.* window messages through the shell's speech commands
and the fake spd-say; the launcher scope guard brings a window that lands on the launcher at / back
to its own panel.

    page_script_test.py SCENARIO --shell ... (the shell harness's arguments)

Scenarios: speech, no_speech_tool, scope_guard."""

import json
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))

from control_server import run_scenario  # noqa: E402
from shell_harness import Shell, check, fake_calls, fake_env, reports, wait_for  # noqa: E402

PING = {"type": "velko.tts.ping"}
# Of the bridge's protocol by its prefix, but no message of it: the bridge ignores it, the page reports it.
MARK = {"type": "velko.tts.mark"}


def is_message(page_id, kind):
    return lambda e: e.get("kind") == "message" and e["id"] == page_id and e["data"]["type"] == kind


def pong_answers(server, page_id):
    server.post_message(page_id, PING)
    server.wait(f"the pong in {page_id}", is_message(page_id, "velko.tts.pong"))


def ping_unanswered(server, page_id):
    """Posts a ping and shows that no pong came, without a timed wait; gives the page's own
    tts_available call's outcome.

    The bridge sends its probe while it handles the ping, and the page's own call after it goes down
    the same command channel, whose replies come back in order: once the page has its reply, the
    bridge has had its answer and has posted a pong, if it was going to. A mark posted after that
    reaches the page after any such pong, and the page reports what it sees in order."""
    before = len(server.entries(is_message(page_id, "velko.tts.mark")))
    server.post_message(page_id, PING)
    outcome = server.call(page_id, "tts_available")
    server.post_message(page_id, MARK)
    wait_for(f"the mark in {page_id}", lambda: len(server.entries(is_message(page_id, "velko.tts.mark"))) > before)
    pongs = server.entries(is_message(page_id, "velko.tts.pong"))
    check(not pongs, f"{page_id} got a pong: {pongs}")
    return outcome


def hellos(server, page_id):
    return server.entries(lambda e: e.get("kind") == "hello" and e["id"] == page_id)


def request(server, path, after=0.0):
    """The first GET of the path after the moment given, waiting for it boundedly."""
    return server.wait(f"a request for {path}", lambda e: e.get("kind") == "request" and e["path"] == path and
                       e["arrived"] > after)


# Cut at 400 UTF-16 code units, then trimmed: the two leading white-space units count against the
# 400, the musical symbols take two units each, and the cut falls right after eight blanks, which the
# trim then takes away. Cut by code points, or trimmed first, the text would end differently.
SPOKEN = "سلام دنیا " + "\U0001D11E" * 100 + "x" * 180
SPEAK_TEXT = " \n" + SPOKEN + " " * 8 + "not spoken"
# Here the 400th unit is the first half of a symbol: the cut leaves the symbol out, or the command
# channel could not carry the text at all.
SPLIT_TEXT = "x" + "\U0001D11E" * 300


def speech(setup, server):
    env = fake_env(setup)
    shell = Shell(setup, [server.page_url("main")], env=env)
    try:
        server.hello("main")
        pong_answers(server, "main")

        def speaking():
            return [call for call in fake_calls(env["VELKO_FAKE_LOG"]) if call[0] == "spd-say" and call[1] != "-C"]
        server.post_message("main", {"type": "velko.tts.speak", "text": SPEAK_TEXT, "lang": "fa-IR", "rate": 0.5})
        wait_for("the first speech run", speaking)
        server.post_message("main", {"type": "velko.tts.speak", "text": SPLIT_TEXT})
        runs = wait_for("the second speech run", lambda: len(speaking()) > 1 and speaking())
        check(runs == [["spd-say", "-r", "-50", "-l", "fa", "--", SPOKEN],
                       ["spd-say", "-r", "0", "-l", "fa", "--", "x" + "\U0001D11E" * 199]], f"speech runs: {runs}")

        # A window of the default label is granted no command: its bridge finds no speech, while the
        # main window beside it does. Its guard knows the built-in panel as its own.
        opened = server.call("main", "velko_open_window", {"url": server.page_url("game")})
        check(opened["ok"], f"velko_open_window: {opened}")
        server.hello("game")
        refused = ping_unanswered(server, "game")
        check(refused == {**refused, "ok": False, "error": "Command tts_available not allowed by ACL"},
              f"tts_available from the window: {refused}")
        server.send("game", {"go": setup.origin + "/"})
        landed = request(server, "/")["arrived"]
        request(server, setup.panel_url[len(setup.origin):], after=landed)
    finally:
        shell.stop()


def no_speech_tool(setup, server):
    env = fake_env(setup, VELKO_FAKE_WHICH_OK="")
    shell = Shell(setup, [server.page_url("main")], env=env)
    try:
        server.hello("main")
        outcome = ping_unanswered(server, "main")
        check(outcome == {**outcome, "ok": True, "value": False}, f"tts_available: {outcome}")
        # The bridge's probe asked the tool, and the page's call had the cached answer.
        calls = [call for call in fake_calls(env["VELKO_FAKE_LOG"]) if call[0] in ("which", "spd-say")]
        check(calls == [["which", "spd-say"]], f"calls: {calls}")
    finally:
        shell.stop()


def scope_guard(setup, server):
    # The control page inside the panel's path is a page of the panel's own, which the guard leaves be.
    start = server.page_url("main", folder="/app/kestrel/e2e")
    shell = Shell(setup, [start])
    try:
        server.hello("main")
        asked = []  # how long each return took to ask for the start page
        for landing in (1, 2, 3):
            launcher = f"/?report=landing-{landing}"
            server.send("main", {"go": setup.origin + launcher})
            back = wait_for(f"return {landing}", lambda: len(hellos(server, "main")) > landing and
                            hellos(server, "main")[landing])
            check(back["location"] == start, f"return {landing} went to {back['location']}")
            # The launcher leaves no entry in the window's history: going back does not lead to it.
            check(back["history"] == landing + 1, f"history after return {landing}: {back['history']}")
            record = json.loads(back["bounce"])
            check(back["bounce"] == json.dumps(record, separators=(",", ":")) and list(record) == ["n", "t"]
                  and record["n"] == landing, f"bounce record after return {landing}: {back['bounce']}")
            landed = request(server, launcher)["arrived"]
            asked.append(request(server, start[len(setup.origin):], after=landed)["arrived"] - landed)

        # The fourth landing stays and leaves the record of the third return as it was.
        server.send("main", {"go": setup.origin + "/?report=landing-4"})
        def stayed():
            check(len(hellos(server, "main")) == 4, "the window returned a fourth time")
            return reports(setup, "launcher", "landing-4")
        seen = wait_for("the launcher that stays", stayed)[0]["data"]
        check(seen["location"] == setup.origin + "/?report=landing-4", f"launcher: {seen}")
        check(seen["bounce"] == back["bounce"], f"bounce record on the launcher: {seen['bounce']}")
        third = json.loads(back["bounce"])["t"]
        check(seen["now"] - third < 15_000, f"the landings took {seen['now'] - third} ms, too long to count")
        # A return asks for the start page at once, from the document's start: within the time the
        # first three took, three times their slowest and at least a second, one would have been seen.
        landed = request(server, "/?report=landing-4")["arrived"]
        quiet = max(1.0, 3 * max(asked))
        time.sleep(max(0.0, landed + quiet - time.monotonic()))
        returned = server.entries(lambda e: e.get("kind") == "request" and e["arrived"] > landed and
                                  e["path"].startswith("/app/kestrel/e2e/"))
        check(not returned, f"the window returned a fourth time: {returned}")
    finally:
        shell.stop()


if __name__ == "__main__":
    sys.exit(run_scenario(sys.argv[1:], speech, no_speech_tool, scope_guard))
