#!/usr/bin/env python3
"""No test can hang the suite: every registered test has a TIMEOUT of its own, and every test preset
gives one to anything that comes without.

Arguments: the ctest program, the build folder, the source folder."""
import json
import subprocess
import sys
import unittest

CTEST, BUILD, SOURCE = sys.argv[1:4]


def preset_timeout(presets, name):
    preset = presets[name]
    timeout = preset.get("execution", {}).get("timeout")
    if timeout is not None:
        return timeout
    inherits = preset.get("inherits", [])
    for parent in [inherits] if isinstance(inherits, str) else inherits:
        timeout = preset_timeout(presets, parent)
        if timeout is not None:
            return timeout
    return None


class Timeouts(unittest.TestCase):
    def test_every_test_has_a_timeout(self):
        listing = subprocess.run([CTEST, "--show-only=json-v1"], cwd=BUILD, check=True,
                                 capture_output=True, text=True).stdout
        tests = json.loads(listing)["tests"]
        self.assertGreater(len(tests), 100)
        without = [t["name"] for t in tests
                   if not any(p["name"] == "TIMEOUT" and p["value"] > 0 for p in t.get("properties", []))]
        self.assertEqual(without, [])

    def test_every_test_preset_has_a_timeout(self):
        with open(f"{SOURCE}/CMakePresets.json") as f:
            presets = {p["name"]: p for p in json.load(f)["testPresets"]}
        without = [name for name, p in presets.items()
                   if not p.get("hidden") and not preset_timeout(presets, name)]
        self.assertEqual(without, [])


if __name__ == "__main__":
    unittest.main(argv=sys.argv[:1])
