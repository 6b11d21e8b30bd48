"""What the shell's end-to-end tests share: the demo server of the vendor origin, the shell as a real
process, the calls of the fake tools it starts, its window as the X server and the window manager see
it, and screenshots.

Every wait is bounded; a test that times out fails with what it last saw."""

import ctypes
import json
import os
import pwd
import signal
import socket
import ssl
import subprocess
import sys
import time


class Failure(Exception):
    pass


class Skip(Exception):
    """A test that cannot run here; its reason is printed."""


def wait_for(what, predicate, timeout=20.0, interval=0.1):
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        last = predicate()
        if last:
            return last
        time.sleep(interval)
    raise Failure(f"timed out after {timeout:.0f} s waiting for {what}; last seen: {last!r}")


def check(condition, message):
    if not condition:
        raise Failure(message)


class Setup:
    """The build's settings, from the test's command line: --shell, --source-dir, --origin, --cert, --key."""

    def __init__(self, argv):
        import argparse
        parser = argparse.ArgumentParser()
        for name in ("--shell", "--source-dir", "--origin", "--cert", "--key", "--fake-bin"):
            parser.add_argument(name, required=True)
        args = parser.parse_args(argv)
        self.shell = args.shell
        self.source_dir = args.source_dir
        self.origin = args.origin
        self.cert = args.cert
        self.key = args.key
        self.fake_bin = args.fake_bin
        self.port = int(self.origin.rsplit(":", 1)[1])
        self.panel_url = self.origin + "/app/kestrel?standalone=1&sv=1.0.0.2"
        self.work = os.getcwd()
        self.report = os.path.join(self.work, "demo-report.jsonl")
        if os.path.exists(self.report):
            os.remove(self.report)


class DemoServer:
    """The vendor origin on loopback: the demo's vendor server, with the panel. With control=True it
    takes scripted replies (script) and tells what it received (requests)."""

    def __init__(self, setup, control=False):
        self.setup = setup
        self.control = control
        self.process = None

    def start(self):
        script = os.path.join(self.setup.source_dir, "demo", "vendor_server.py")
        env = dict(os.environ, VELKO_DEMO_REPORT=self.setup.report)
        self.process = subprocess.Popen(
            [sys.executable, script, "--port", str(self.setup.port), "--cert", self.setup.cert, "--key", self.setup.key,
             *(["--control"] if self.control else [])],
            env=env, stdout=subprocess.DEVNULL)
        context = ssl.create_default_context(cafile=self.setup.cert)

        def answers():
            if self.process.poll() is not None:
                raise Failure(f"the demo server ended with {self.process.returncode}")
            try:
                with socket.create_connection(("127.0.0.1", self.setup.port), timeout=1) as raw:
                    with context.wrap_socket(raw, server_hostname="localhost"):
                        return True
            except OSError:
                return False

        wait_for("the demo server", answers, timeout=15)
        return self

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            self.process.wait(timeout=10)

    def script(self, path, replies):
        """Queues replies for the path (see demo/vendor_server.py), each for one request."""
        self._call("POST", "/__mock/script", {"path": path, "replies": replies})

    def requests(self, path=None):
        received = self._call("GET", "/__mock/requests")["requests"]
        return [r for r in received if path is None or r["path"] == path]

    def _call(self, method, path, body=None):
        import http.client
        connection = http.client.HTTPSConnection(
            "localhost", self.setup.port, timeout=10, context=ssl.create_default_context(cafile=self.setup.cert))
        try:
            data = json.dumps(body).encode() if body is not None else None
            connection.request(method, path, body=data, headers={"Content-Type": "application/json"})
            return json.loads(connection.getresponse().read())
        finally:
            connection.close()


class Shell:
    """The shell as a real process, with the fake tools first on PATH and shared sign-in off."""

    def __init__(self, setup, args=(), env=None):
        self.setup = setup
        full_env = dict(os.environ)
        full_env["PATH"] = setup.fake_bin + os.pathsep + full_env.get("PATH", "")
        full_env.setdefault("VELKO_SHARED_SIGNIN", "0")
        full_env.setdefault("LANG", "en_US.UTF-8")
        for name, value in (env or {}).items():
            if value is None:
                full_env.pop(name, None)
            else:
                full_env[name] = value
        self.stderr_path = os.path.join(setup.work, f"shell-{time.monotonic_ns()}.stderr")
        self.stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen([setup.shell, *args], env=full_env, stdout=subprocess.DEVNULL,
                                        stderr=self.stderr, start_new_session=True)

    def stderr_text(self):
        self.stderr.flush()
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def alive(self):
        return self.process.poll() is None

    def stop(self):
        if self.alive():
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()
        self.stderr.close()

    def window(self, timeout=20):
        """The shell's top-level window once the window manager shows it."""
        def find():
            if not self.alive():
                raise Failure(f"the shell ended with {self.process.returncode}: {self.stderr_text()}")
            found = run(["xdotool", "search", "--onlyvisible", "--pid", str(self.process.pid)], check_status=False)
            ids = [line for line in found.split() if line.isdigit()]
            for wid in ids:
                if "_NET_WM_STATE" in xprop(wid):
                    return wid
            return None
        return wait_for("the shell's window", find, timeout=timeout)


def kill_web_processes(pid, older_than=0.1):
    """SIGKILL to every web process the shell with this pid started (a crash, as far as the shell can
    tell); gives how many there were. One younger than older_than seconds is left alone: WebKit ends
    the whole program when a web process dies before it has told the program its process id."""
    killed = 0
    with open("/proc/uptime", encoding="ascii") as f:
        uptime = float(f.read().split()[0])
    ticks = os.sysconf("SC_CLK_TCK")
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat", encoding="utf-8", errors="replace") as f:
                line = f.read()
        except OSError:
            continue
        # pid (comm) state ppid ...: comm may hold blanks, so read after the last ")".
        comm = line[line.find("(") + 1:line.rfind(")")]
        fields = line[line.rfind(")") + 2:].split()  # from field 3 of proc(5): state, ppid, ...
        # A killed one stays a zombie until the shell reaps it: killing it again is no crash.
        if fields[1] != str(pid) or not comm.startswith("WebKitWebProces") or fields[0] in ("Z", "X"):
            continue
        if uptime - int(fields[19]) / ticks < older_than:
            continue
        try:
            os.kill(int(entry), signal.SIGKILL)
            killed += 1
        except OSError:
            pass
    return killed


def run(argv, check_status=True):
    done = subprocess.run(argv, capture_output=True, text=True, timeout=30)
    if check_status and done.returncode != 0:
        raise Failure(f"{argv[0]} failed: {done.stderr.strip()}")
    return done.stdout


def xprop(wid, *props):
    return run(["xprop", "-id", str(wid), *props], check_status=False)


def window_name(wid):
    text = xprop(wid, "_NET_WM_NAME")
    if "=" not in text:
        return None
    return json.loads(text.split("=", 1)[1].strip())


def window_states(wid):
    text = xprop(wid, "_NET_WM_STATE")
    return set(part.strip() for part in text.split("=", 1)[1].split(",")) if "=" in text else set()


def window_geometry(wid):
    text = run(["xwininfo", "-id", str(wid)])
    values = {}
    for line in text.splitlines():
        key, _, value = line.strip().partition(":")
        values[key] = value.strip()
    return int(values["Width"]), int(values["Height"])


def reports(setup, kind=None, report_id=None):
    if not os.path.exists(setup.report):
        return []
    out = []
    with open(setup.report, encoding="utf-8") as f:
        for line in f:
            try:
                entry = json.loads(line)
            except ValueError:  # a line still being written
                continue
            if kind and entry.get("kind") != kind:
                continue
            if report_id and entry.get("id") != report_id:
                continue
            out.append(entry)
    return out


def fake_env(setup, **more):
    """The environment in which the fake tools log their calls to a fresh file and `which` finds
    spd-say; more settings are added or replace these."""
    env = {"VELKO_FAKE_LOG": os.path.join(setup.work, "fake-calls.jsonl"), "VELKO_FAKE_WHICH_OK": "spd-say"}
    if os.path.exists(env["VELKO_FAKE_LOG"]):
        os.remove(env["VELKO_FAKE_LOG"])
    env.update(more)
    return env


def fake_calls(log):
    """The fake tools' calls: each as the tool's name followed by its arguments."""
    if not os.path.exists(log):
        return []
    calls = []
    with open(log, encoding="utf-8", errors="surrogateescape") as f:
        for line in f:
            try:
                record = json.loads(line)
            except ValueError:
                continue
            calls.append([record["tool"], *record["args"]])
    return calls


def screenshot(path):
    """Saves the whole screen as a PNG and gives the share of pixels of each colour, most common first."""
    run(["import", "-window", "root", path])
    raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=30).stdout
    counts = {}
    for i in range(0, len(raw) - 2, 3 * 7):  # every seventh pixel is plenty
        colour = raw[i:i + 3]
        counts[colour] = counts.get(colour, 0) + 1
    total = sum(counts.values()) or 1
    return sorted(((tuple(c), n / total) for c, n in counts.items()), key=lambda item: -item[1])


def share_of(colours, rgb):
    return sum(share for colour, share in colours if colour == rgb)


# The background colours of the offline page and of the demo panel.
OFFLINE_BACKGROUND = (0x0B, 0x12, 0x20)
PANEL_BACKGROUND = (0xF3, 0xF6, 0xFB)


def wait_for_screen(setup, what, shot_name, background, timeout=20):
    """Waits until most of the screen has this background; the last screenshot stays in the test folder."""
    shot = os.path.join(setup.work, shot_name)
    wait_for(what, lambda: share_of(screenshot(shot), background) > 0.5, timeout=timeout, interval=0.5)


class X11:
    """The one client message the tests send themselves: ask the window manager to unmaximize."""

    def __init__(self):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XDefaultRootWindow.restype = ctypes.c_ulong
        self.lib.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.lib.XOpenDisplay(None)
        check(self.display, "cannot open the display")

    def unmaximize(self, wid):
        class ClientMessage(ctypes.Structure):
            _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                        ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                        ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

        class Event(ctypes.Union):
            _fields_ = [("message", ClientMessage), ("pad", ctypes.c_long * 24)]

        atom = lambda name: self.lib.XInternAtom(self.display, name, 0)
        event = Event()
        event.message.type = 33  # ClientMessage
        event.message.window = int(wid)
        event.message.message_type = atom(b"_NET_WM_STATE")
        event.message.format = 32
        event.message.data[0] = 0  # _NET_WM_STATE_REMOVE
        event.message.data[1] = atom(b"_NET_WM_STATE_MAXIMIZED_VERT")
        event.message.data[2] = atom(b"_NET_WM_STATE_MAXIMIZED_HORZ")
        event.message.data[3] = 1
        mask = (1 << 19) | (1 << 20)  # SubstructureNotify | SubstructureRedirect
        self.lib.XSendEvent(self.display, self.lib.XDefaultRootWindow(self.display), 0, mask, ctypes.byref(event))
        self.lib.XFlush(self.display)

    def close(self):
        self.lib.XCloseDisplay(self.display)


def other_user():
    """The user that plays another local user of the machine: nobody, which needs root to become."""
    if os.geteuid() != 0:
        raise Skip("acting as another local user needs root")
    try:
        return pwd.getpwnam("nobody")
    except KeyError:
        raise Skip("there is no user nobody")


def as_other_user(user, action):
    """Runs action() in a forked child that has dropped to `user`; gives None when it went through,
    else the name of the error it met (such as "EACCES")."""
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        os.close(read_end)
        outcome = b""
        try:
            os.setgroups([])
            os.setgid(user.pw_gid)
            os.setuid(user.pw_uid)
            action()
        except OSError as error:
            outcome = (errno_name(error.errno) or str(error)).encode()
        except BaseException as error:  # noqa: B902 - whatever it is, the parent must hear of it
            outcome = repr(error).encode()
        os.write(write_end, outcome)
        os._exit(0)
    os.close(write_end)
    with os.fdopen(read_end, "rb") as f:
        outcome = f.read().decode()
    os.waitpid(pid, 0)
    return outcome or None


def errno_name(number):
    import errno
    return errno.errorcode.get(number)


def main(test, argv):
    """Runs test(setup); prints the outcome and gives the exit status."""
    setup = Setup(argv)
    try:
        test(setup)
    except Failure as failure:
        print(f"FAIL: {failure}", file=sys.stderr)
        return 1
    except Skip as skip:
        print(f"SKIP: {skip}")
        return 0
    print("PASS")
    return 0
