#!/usr/bin/env python3
"""The command-line sign-in modes, as real runs of the built program against a real Secret Service.

    keyring-session modes_test.py PROGRAM VENDOR_DOMAIN

Runs inside tests/support/keyring-session: the shared record is seeded and read back with
secret-tool, each case with a sign-in directory of its own."""

import os
import subprocess
import sys
import tempfile
import time
import unittest

PROGRAM = None
SERVICE = None
RECORD = '{"v":1,"user_id":"user-1","refresh_token":"refresh-token-0123456789","updated_at":1700000000000}'


def store_secret(text):
    # As another of the vendor's shells writes it: the generic schema, the service and the account.
    subprocess.run(["secret-tool", "store", "--label=shared." + SERVICE, "service", SERVICE, "username", "shared",
                    "xdg:schema", "org.freedesktop.Secret.Generic"], input=text.encode(), check=True)


def store_secret_without_schema(text):
    # As a client that sets no schema name writes it (secret-tool itself, other language bindings).
    subprocess.run(["secret-tool", "store", "--label=shared." + SERVICE, "service", SERVICE, "username", "shared"],
                   input=text.encode(), check=True)


def stored_secret():
    found = subprocess.run(["secret-tool", "lookup", "service", SERVICE, "username", "shared"], capture_output=True)
    return found.stdout.decode() if found.returncode == 0 else None


def clear_secret():
    subprocess.run(["secret-tool", "clear", "service", SERVICE, "username", "shared"], check=False)


class ModesTest(unittest.TestCase):
    def setUp(self):
        if not os.environ.get("VELKO_KEYRING_SESSION"):
            self.skipTest("not inside tests/support/keyring-session")
        clear_secret()
        self._dir = tempfile.TemporaryDirectory()
        self.signin_dir = os.path.join(self._dir.name, "signin")

    def tearDown(self):
        self._dir.cleanup()

    def run_program(self, *args, **env):
        environment = dict(os.environ, VELKO_SIGNIN_DIR=self.signin_dir)
        # No display: a run that is no mode goes on to the windowed start, which then cannot open.
        environment.pop("DISPLAY", None)
        environment.update(env)
        return subprocess.run([PROGRAM, *args], env=environment, capture_output=True, timeout=30)

    def marker(self):
        try:
            with open(os.path.join(self.signin_dir, "signed-out-at"), encoding="ascii") as f:
                return int(f.read())
        except FileNotFoundError:
            return None

    def assert_mode(self, run, code, stdout=b"", stderr=b""):
        self.assertEqual((run.returncode, run.stdout, run.stderr), (code, stdout, stderr))

    def test_state_tells_whether_a_valid_record_is_stored(self):
        cases = [
            ("no entry", None, b"shared sign-in: signed out\n"),
            ("a valid record", RECORD, b"shared sign-in: signed in\n"),
            ("a record that fails its checks", RECORD.replace('"v":1', '"v":2'), b"shared sign-in: signed out\n"),
            ("not JSON", "signed in, honestly", b"shared sign-in: signed out\n"),
        ]
        for name, secret, line in cases:
            with self.subTest(name):
                clear_secret()
                if secret is not None:
                    store_secret(secret)
                self.assert_mode(self.run_program("--velko-signin-state"), 0, line)
                self.assertEqual(stored_secret(), secret, "the state mode changes nothing")
        self.assertIsNone(self.marker())

    def test_the_options_count_anywhere_and_ignore_the_switch(self):
        store_secret(RECORD)
        runs = {
            "after a URL": self.run_program("https://localhost/app/kestrel", "--velko-signin-state"),
            "repeated": self.run_program("--velko-signin-state", "x", "--velko-signin-state"),
            "shared sign-in off": self.run_program("--velko-signin-state", VELKO_SHARED_SIGNIN="0"),
            "both options: the state wins": self.run_program("--velko-signout", "--velko-signin-state"),
        }
        for name, run in runs.items():
            with self.subTest(name):
                self.assert_mode(run, 0, b"shared sign-in: signed in\n")
        self.assertEqual(stored_secret(), RECORD)
        self.assertIsNone(self.marker())

    def test_an_option_with_capitals_or_a_value_is_no_mode(self):
        store_secret(RECORD)
        for argument in ["--VELKO-SIGNOUT", "--velko-signout=1", "--Velko-Signin-State", "--velko-signin-state=yes",
                         "-velko-signout", "--velko-signou"]:
            with self.subTest(argument):
                run = self.run_program(argument)
                self.assertNotIn(b"shared sign-in", run.stdout + run.stderr)
                self.assertIn(b"error while running velko desktop shell", run.stderr,
                              "the windowed start went ahead (and found no display)")
        self.assertEqual(stored_secret(), RECORD)
        self.assertIsNone(self.marker())

    def test_sign_out_removes_the_entry_and_advances_the_marker(self):
        cases = [
            ("a valid record", RECORD, b"shared sign-in: signed out (record removed)\n"),
            ("a record that fails its checks", RECORD.replace("user-1", "user.1"),
             b"shared sign-in: signed out (no record)\n"),
            ("no entry", None, b"shared sign-in: signed out (no record)\n"),
        ]
        previous = 0
        for name, secret, line in cases:
            with self.subTest(name):
                clear_secret()
                if secret is not None:
                    store_secret(secret)
                before = int(time.time() * 1000)
                self.assert_mode(self.run_program("--velko-signout", VELKO_SHARED_SIGNIN="0"), 0, line)
                self.assertIsNone(stored_secret())
                marker = self.marker()
                self.assertIsNotNone(marker)
                self.assertGreaterEqual(marker, before)
                self.assertGreater(marker, previous)
                previous = marker

    def test_an_entry_without_a_schema_name_is_read_and_removed(self):
        store_secret_without_schema(RECORD)
        self.assert_mode(self.run_program("--velko-signin-state"), 0, b"shared sign-in: signed in\n")
        self.assert_mode(self.run_program("--velko-signout"), 0, b"shared sign-in: signed out (record removed)\n")
        self.assertIsNone(stored_secret())

    def test_sign_out_while_another_shell_holds_the_lock_fails_busy(self):
        store_secret(RECORD)
        os.makedirs(self.signin_dir, mode=0o700)
        with open(os.path.join(self.signin_dir, "device.lock"), "w", encoding="ascii") as lock:
            lock.write("1\n")
        self.assert_mode(self.run_program("--velko-signout"), 2, stderr=b"shared sign-in: sign-out failed (busy)\n")
        self.assertEqual(stored_secret(), RECORD)
        self.assertIsNone(self.marker())

    def test_an_unreachable_store(self):
        unreachable = {"DBUS_SESSION_BUS_ADDRESS": "unix:path=" + os.path.join(self._dir.name, "no-bus")}
        self.assert_mode(self.run_program("--velko-signin-state", **unreachable), 0, b"shared sign-in: signed out\n")
        self.assert_mode(self.run_program("--velko-signout", **unreachable), 2,
                         stderr=b"shared sign-in: sign-out failed (no-vault)\n")
        self.assertIsNone(self.marker())


if __name__ == "__main__":
    PROGRAM, domain = sys.argv[1], sys.argv[2]
    SERVICE = ".".join(reversed(domain.split("."))) + ".desktop.signin"
    unittest.main(argv=sys.argv[:1], verbosity=2)
