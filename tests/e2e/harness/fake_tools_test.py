#!/usr/bin/env python3
"""The fake outside programs of tests/fixtures/fake-bin: their log lines and their answers."""
import json
import os
import subprocess
import tempfile
import time
import unittest

FAKE_BIN = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "fixtures", "fake-bin")


class FakeTools(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.log = os.path.join(self.dir.name, "calls.jsonl")
        self.env = {k: v for k, v in os.environ.items() if not k.startswith("VELKO_FAKE_")}
        self.env["PATH"] = os.path.abspath(FAKE_BIN) + os.pathsep + self.env.get("PATH", "")
        self.env["VELKO_FAKE_LOG"] = self.log

    def tearDown(self):
        self.dir.cleanup()

    def run_tool(self, argv, **extra_env):
        env = dict(self.env, **extra_env)
        # Started by name, as the shell does, so the fakes are found through PATH.
        return subprocess.run(argv, env=env, capture_output=True)

    def calls(self):
        with open(self.log, "rb") as f:
            return [json.loads(line) for line in f]

    def test_every_call_is_logged_with_its_exact_arguments(self):
        awkward = ["", " two  blanks ", "-C", "--", "line\nbreak", "tab\there", "quote\"back\\slash", "فارسی"]
        before = self.time_ms()
        for tool in ["reg", "spd-say", "which", "xdg-open", "cmd"]:
            self.run_tool([tool] + awkward)
        calls = self.calls()
        self.assertEqual([c["tool"] for c in calls], ["reg", "spd-say", "which", "xdg-open", "cmd"])
        for call in calls:
            self.assertEqual(call["args"], awkward)
            self.assertGreaterEqual(call["time_ms"], before)
            self.assertLessEqual(call["time_ms"], self.time_ms())
            self.assertIsInstance(call["pid"], int)

    def test_arguments_that_are_not_utf8_come_back_as_bytes(self):
        self.run_tool(["spd-say", os.fsdecode(b"caf\xe9")])
        with open(self.log, "rb") as f:
            self.assertIn(b'"args": ["caf\xe9"]', f.read())

    def test_no_log_without_a_log_file(self):
        env = dict(self.env)
        del env["VELKO_FAKE_LOG"]
        self.assertEqual(subprocess.run(["spd-say", "x"], env=env).returncode, 0)
        self.assertFalse(os.path.exists(self.log))

    def test_parallel_calls_give_whole_lines(self):
        procs = [subprocess.Popen(["spd-say", "-r", "0", "--", str(i) * 10000], env=self.env) for i in range(10)]
        for p in procs:
            p.wait()
        self.assertEqual(sorted(c["args"][3] for c in self.calls()), sorted(str(i) * 10000 for i in range(10)))

    def test_which_answers_for_the_listed_names(self):
        cases = [
            ("spd-say", "spd-say xdg-open", 0, os.path.join(os.path.abspath(FAKE_BIN), "spd-say") + "\n"),
            ("spd-say", "", 1, ""),
            ("spd-say", "spd-sayer", 1, ""),
        ]
        for name, known, code, out in cases:
            with self.subTest(name=name, known=known):
                result = self.run_tool(["which", name], VELKO_FAKE_WHICH_OK=known)
                self.assertEqual(result.returncode, code)
                self.assertEqual(result.stdout.decode(), out)
        self.assertEqual(self.run_tool(["which", "spd-say", "cmd"], VELKO_FAKE_WHICH_OK="spd-say").returncode, 1)

    def test_reg_prints_the_value_as_windows_does(self):
        key = r"HKCU\Software\velko\Kestrel"
        result = self.run_tool(["reg", "query", key, "/v", "Installer Language"], VELKO_FAKE_REG_OUTPUT="1065")
        self.assertEqual(result.returncode, 0)
        self.assertEqual(result.stdout,
                         b"\r\nHKEY_CURRENT_USER\\Software\\velko\\Kestrel\r\n"
                         b"    Installer Language    REG_SZ    1065\r\n\r\n")
        self.assertEqual(result.stdout.split()[-1], b"1065")
        self.assertEqual(result.stderr, b"")

        odd = self.run_tool(["reg", "query", key, "/v", "Installer Language"],
                            VELKO_FAKE_REG_OUTPUT="x1065", VELKO_FAKE_REG_EXIT="3")
        self.assertEqual(odd.returncode, 3)
        self.assertEqual(odd.stdout.split()[-1], b"x1065")

    def test_reg_without_a_value_fails_on_its_error_output(self):
        result = self.run_tool(["reg", "query", r"HKCU\Software\velko\Kestrel", "/v", "Installer Language"])
        self.assertEqual(result.returncode, 1)
        self.assertEqual(result.stdout, b"")
        self.assertIn(b"unable to find", result.stderr)

    def test_reg_refuses_another_command_line(self):
        for argv in (["reg", "query", r"HKCU\Software\velko"], ["reg", "add", "k", "/v", "n"]):
            with self.subTest(argv=argv):
                result = self.run_tool(argv, VELKO_FAKE_REG_OUTPUT="1065")
                self.assertEqual(result.returncode, 1)
                self.assertIn(b"Invalid syntax", result.stderr)
        self.assertEqual(len(self.calls()), 2)

    @staticmethod
    def time_ms():
        return time.time_ns() // 1_000_000


if __name__ == "__main__":
    unittest.main(verbosity=2)
