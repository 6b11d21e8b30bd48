#!/usr/bin/env python3
"""The state mode against the floor of one Secret Service lookup: `velko-kestrel --velko-signin-state`
and `secret-tool lookup service <the entry's service> username shared` on the same keyring and the
same stored record, runs alternating, in one session of tests/support/keyring-session.

Each run is timed from just before the exec to the process's end (CLOCK_MONOTONIC), output thrown
away. Prints the median and the spread of both and their ratio."""

import argparse
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time


def timed(argv, env):
    start = time.monotonic()
    done = subprocess.run(argv, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
    elapsed = time.monotonic() - start
    return elapsed, done


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--shell", required=True)
    parser.add_argument("--domain", required=True, help="the vendor domain of the build")
    parser.add_argument("--runs", type=int, default=20)
    args = parser.parse_args()
    if not os.environ.get("VELKO_KEYRING_SESSION"):
        sys.exit("run inside tests/support/keyring-session")

    service = ".".join(reversed(args.domain.split("."))) + ".desktop.signin"
    record = {"v": 1, "user_id": "bench-user", "refresh_token": "refresh-token-0123456789", "updated_at": 1}
    subprocess.run(["secret-tool", "store", "--label=shared." + service, "service", service, "username", "shared",
                    "xdg:schema", "org.freedesktop.Secret.Generic"],
                   input=json.dumps(record, separators=(",", ":")).encode(), check=True)
    work = tempfile.TemporaryDirectory(prefix="velko-signin-bench-")
    env = dict(os.environ, VELKO_SIGNIN_DIR=os.path.join(work.name, "signin"))
    env.pop("DISPLAY", None)
    shell = [args.shell, "--velko-signin-state"]
    floor = ["secret-tool", "lookup", "service", service, "username", "shared"]

    # One of each first, unmeasured: the daemon's first answers and the page cache.
    for argv in (shell, floor):
        timed(argv, env)
    times = {"shell": [], "floor": []}
    for run in range(args.runs):
        order = [("shell", shell), ("floor", floor)] if run % 2 == 0 else [("floor", floor), ("shell", shell)]
        for name, argv in order:
            elapsed, done = timed(argv, env)
            expected = b"shared sign-in: signed in\n" if name == "shell" else None
            if done.returncode != 0 or (expected is not None and done.stdout != expected):
                sys.exit(f"{name} run failed: {done.returncode} {done.stdout!r}")
            times[name].append(elapsed)

    def line(name, label):
        values = sorted(times[name])
        return (f"{label:<32} median {statistics.median(values) * 1000:7.2f} ms   "
                f"min {values[0] * 1000:7.2f}   max {values[-1] * 1000:7.2f}")
    print(f"{args.runs} runs each, alternating")
    print(line("shell", "velko-kestrel --velko-signin-state"))
    print(line("floor", "secret-tool lookup"))
    print(f"ratio of the medians: {statistics.median(times['shell']) / statistics.median(times['floor']):.2f}")
    work.cleanup()


if __name__ == "__main__":
    main()
