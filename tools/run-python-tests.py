#!/usr/bin/env python3
# Run the unit tests of the package's Python harness (test_*.py) and record
# them as the suite "python".
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage: run-python-tests.py <results dir> <directory with test_*.py>..."""
import pathlib
import sys
import unittest

IMPORT_ROOT = pathlib.Path(__file__).resolve().parents[1] / "PmemAcpiLinkPkg" / "Test"
sys.path.insert(0, str(IMPORT_ROOT))
from Harness import results as suite_results  # noqa: E402
from Harness.results import FAIL, PASS, SKIP, Result  # noqa: E402

# The tests that may skip, and why; any other skip fails the suite (the
# tools they need are the set-up's prerequisites).
MAY_SKIP = {
    "Harness.test_firmware.PinnedOvmf": "it reads the pinned EDK II tree, which make's EDK2_PATH names",
}


class Recorder(unittest.TextTestResult):
    """Keeps every test's outcome, passes included."""

    def __init__(self, *args, **kwargs):
        super().__init__(*args, **kwargs)
        self.passed = []

    def addSuccess(self, test):
        super().addSuccess(test)
        self.passed.append(test)


def main() -> int:
    results = pathlib.Path(sys.argv[1])
    suite = unittest.TestSuite()
    for directory in map(pathlib.Path, sys.argv[2:]):
        # A directory under the import root holds a package: its tests are named from the root
        # (Platform.test_platform); any other (tools) holds plain modules.
        top = IMPORT_ROOT if IMPORT_ROOT in directory.resolve().parents else directory
        suite.addTests(unittest.defaultTestLoader.discover(str(directory), pattern="test_*.py", top_level_dir=str(top)))
    outcome = unittest.TextTestRunner(stream=sys.stdout, verbosity=1, resultclass=Recorder).run(suite)
    found = [Result(test.id(), PASS) for test in outcome.passed]
    found += [Result(test.id(), FAIL, trace.strip().splitlines()[-1])
              for test, trace in outcome.failures + outcome.errors]
    found += [Result(test.id(), SKIP, reason) for test, reason in outcome.skipped]
    return suite_results.write(results, "python", found, quiet=True, may_skip=MAY_SKIP)


if __name__ == "__main__":
    sys.exit(main())
