#!/usr/bin/env python3
# Sum the counts of every test suite of one run into the final line.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage: summarize.py <results dir> <suite names expected...>"""
import json
import pathlib
import sys


def main() -> int:
    results = pathlib.Path(sys.argv[1])
    passed = failed = 0
    for path in sorted(results.glob("*.json")):
        if path.name.endswith(".gtest.json"):
            continue
        data = json.loads(path.read_text())
        passed += data["passed"]
        failed += data["failed"]
        for name in data.get("failures", []):
            print(f"FAILED {data['suite']}: {name}")
    # A suite that never got to record anything failed as a whole.
    for suite in sys.argv[2:]:
        if not list(results.glob(f"{suite}*.json")):
            print(f"FAILED {suite}: recorded no result")
            failed += 1
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
