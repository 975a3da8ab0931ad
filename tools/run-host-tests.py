#!/usr/bin/env python3
# Run every host test application of the package and record their test
# cases as the one suite "host".
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage: run-host-tests.py <dir with *Host binaries> <results dir>"""
import json
import os
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1] / "PmemAcpiLinkPkg" / "Test"))
from Harness import results as suite_results  # noqa: E402
from Harness.results import FAIL, PASS, SKIP, Result  # noqa: E402


def run_binary(binary: pathlib.Path, reports: pathlib.Path) -> list:
    """The binary's test cases as results; a run that dies before its report is one failure."""
    report = reports / f"{binary.name}.gtest.json"
    report.unlink(missing_ok=True)
    proc = subprocess.run([str(binary), f"--gtest_output=json:{report}"],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600)
    found = []
    if report.exists():
        for suite in json.loads(report.read_text()).get("testsuites", []):
            for case in suite.get("testsuite", []):
                name = f"{binary.name}.{suite['name']}.{case['name']}"
                if case.get("failures"):
                    found.append(Result(name, FAIL, case["failures"][0].get("failure", "")[:300]))
                elif case.get("result") == "SKIPPED":
                    # No host test declares a skip: the suite counts one as a failure.
                    found.append(Result(name, SKIP, "skipped by GoogleTest"))
                else:
                    found.append(Result(name, PASS))
    if proc.returncode != 0 and not any(r.verdict == FAIL for r in found):
        # A crash, a sanitizer report or a stray SIGTRAP ends the run
        # before gtest can write its report: count it as a failure.
        found.append(Result(binary.name, FAIL, f"exited with {proc.returncode}"))
    if any(r.verdict == FAIL for r in found):
        sys.stdout.write(proc.stdout[-6000:])
    print(f"{binary.name}: {sum(r.verdict == PASS for r in found)} passed, "
          f"{sum(r.verdict == FAIL for r in found)} failed")
    return found


def main() -> int:
    bindir, results = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    reports = results / "host"
    reports.mkdir(parents=True, exist_ok=True)
    # Fresh coverage counters for this run; stale ones from an earlier build
    # of the same object would only produce checksum warnings.
    for gcda in bindir.rglob("*.gcda"):
        gcda.unlink()
    binaries = sorted(p for p in bindir.glob("*Host") if p.is_file() and os.access(p, os.X_OK))
    if not binaries:
        print(f"run-host-tests: no host tests in {bindir}", file=sys.stderr)
    found = [result for binary in binaries for result in run_binary(binary, reports)]
    return suite_results.write(results, "host", found, quiet=True)


if __name__ == "__main__":
    sys.exit(main())
