#!/usr/bin/env python3
"""Cold start to the panel's onload, and memory one second later: the shell against a bare GTK 3 +
WebKitGTK window on the same page, runs alternating, side by side in one session.

Start-up is timed from just before the exec to the beacon the page sends from onload, both on
CLOCK_MONOTONIC of this machine (the server takes the beacon's time). Memory is the PSS of the UI
process and every process below it (the web engine's web and network processes), summed.

Each run starts with empty data and cache folders, so that both start cold in the web engine's sense."""

import argparse
import os
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e", "support"))
from shell_harness import DemoServer, reports, wait_for  # noqa: E402


def descendants(pid):
    children = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry))
        except OSError:
            continue
    out, todo = [], [pid]
    while todo:
        current = todo.pop()
        out.append(current)
        todo.extend(children.get(current, []))
    return out


def pss_kib(pid):
    total = 0
    for member in descendants(pid):
        try:
            with open(f"/proc/{member}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total


class Settings:
    def __init__(self, args):
        self.origin = args.origin
        self.port = int(args.origin.rsplit(":", 1)[1])
        self.cert = args.cert
        self.key = args.key
        self.source_dir = args.source_dir
        self.report = os.path.join(os.getcwd(), "bench-report.jsonl")
        if os.path.exists(self.report):
            os.remove(self.report)


def one_run(settings, kind, argv, run_id):
    home = tempfile.mkdtemp(prefix="velko-bench-")
    env = dict(os.environ, HOME=home, XDG_DATA_HOME=os.path.join(home, "data"),
               XDG_CACHE_HOME=os.path.join(home, "cache"), VELKO_SHARED_SIGNIN="0")
    begin = time.clock_gettime_ns(time.CLOCK_MONOTONIC)
    process = subprocess.Popen(argv, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               start_new_session=True)
    try:
        beacon = wait_for(f"the {kind} beacon",
                          lambda: [e for e in reports(settings, "beacon") if e.get("run") == run_id], timeout=60)[0]
        onload_ms = (beacon["monotonic_ns"] - begin) / 1e6
        time.sleep(1.0)
        memory = pss_kib(process.pid)
    finally:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)
            process.wait()
        shutil.rmtree(home, ignore_errors=True)
    return onload_ms, memory


def main():
    parser = argparse.ArgumentParser()
    for name in ("--shell", "--bare", "--source-dir", "--origin", "--cert", "--key"):
        parser.add_argument(name, required=True)
    parser.add_argument("--runs", type=int, default=10)
    args = parser.parse_args()
    settings = Settings(args)
    server = DemoServer(settings).start()
    results = {"shell": [], "bare": []}
    try:
        page = settings.origin + "/app/kestrel?standalone=1&sv=1.0.0.2&beacon="
        for n in range(args.runs):
            order = ("shell", "bare") if n % 2 == 0 else ("bare", "shell")
            for kind in order:
                run_id = f"{kind}-{n}"
                argv = [args.shell, page + run_id] if kind == "shell" else [args.bare, page + run_id, args.cert]
                results[kind].append(one_run(settings, kind, argv, run_id))
    finally:
        server.stop()

    def summary(kind):
        onload = [r[0] for r in results[kind]]
        memory = [r[1] for r in results[kind]]
        return statistics.median(onload), statistics.median(memory), min(onload), max(onload)

    shell, bare = summary("shell"), summary("bare")
    print(f"runs: {args.runs} each, alternating")
    print(f"{'':8}{'onload ms (median)':>20}{'min':>8}{'max':>8}{'PSS MiB (median)':>18}")
    for name, row in (("shell", shell), ("bare", bare)):
        print(f"{name:8}{row[0]:>20.1f}{row[2]:>8.1f}{row[3]:>8.1f}{row[1] / 1024:>18.1f}")
    print(f"ratio   onload {shell[0] / bare[0]:.3f}   memory {shell[1] / bare[1]:.3f}   (goal: at most 1.15)")


if __name__ == "__main__":
    main()
