#!/usr/bin/env python3
# Run the unit tests of the package's Python harness (test_*.py) and record
# their counts like every other suite.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage: run-python-tests.py <results dir> <directory with test_*.py>..."""
import json
import pathlib
import sys
import unittest


def main() -> int:
    results = pathlib.Path(sys.argv[1])
    suite = unittest.TestSuite()
    for directory in sys.argv[2:]:
        suite.addTests(unittest.defaultTestLoader.discover(directory, pattern="test_*.py", top_level_dir=directory))
    outcome = unittest.TextTestRunner(stream=sys.stdout, verbosity=1).run(suite)
    failures = [test.id() for test, _ in outcome.failures + outcome.errors]
    passed = outcome.testsRun - len(failures) - len(outcome.skipped)
    for test, _ in outcome.skipped:
        print(f"python {test.id()}: SKIP")
    print(f"python: {passed} passed, {len(failures)} failed, {len(outcome.skipped)} skipped")
    results.mkdir(parents=True, exist_ok=True)
    (results / "python.json").write_text(json.dumps(
        {"suite": "python", "passed": passed, "failed": len(failures), "failures": failures}))
    return 1 if failures or not outcome.testsRun else 0


if __name__ == "__main__":
    sys.exit(main())
