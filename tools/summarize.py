#!/usr/bin/env python3
# Sum the counts of every test suite of one run into the final line,
# "N passed, N failed" (CI reads it), with ", N skipped" when a suite skipped
# a check its declaration allows. The suites are named exactly: a suite that
# crashed or wrote nothing fails as a whole, whatever other suites recorded.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage: summarize.py <results dir> <suite names expected...>"""
import pathlib
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "PmemAcpiLinkPkg" / "Test"))
from Harness import results  # noqa: E402


def main() -> int:
    directory, expected = pathlib.Path(sys.argv[1]), sys.argv[2:]
    passed = failed = skipped = 0
    recorded = sorted(p.stem for p in directory.glob("*.json"))
    for suite in expected + [s for s in recorded if s not in expected]:
        data = results.read(directory, suite)
        if data is None:
            print(f"FAILED {suite}: recorded no result")
            failed += 1
            continue
        passed += data["passed"]
        failed += data["failed"]
        skipped += data.get("skipped", 0)
        for name in data.get("failures", []):
            print(f"FAILED {suite}: {name}")
    print(results.counts(passed, failed, skipped))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
