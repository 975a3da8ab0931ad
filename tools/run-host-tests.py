#!/usr/bin/env python3
# Run every host test application of the package and record its counts.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage: run-host-tests.py <dir with *Host binaries> <results dir>"""
import json
import os
import pathlib
import subprocess
import sys


def main() -> int:
    bindir, results = pathlib.Path(sys.argv[1]), pathlib.Path(sys.argv[2])
    results.mkdir(parents=True, exist_ok=True)
    # Fresh coverage counters for this run; stale ones from an earlier build
    # of the same object would only produce checksum warnings.
    for gcda in bindir.rglob("*.gcda"):
        gcda.unlink()
    binaries = sorted(p for p in bindir.glob("*Host") if p.is_file() and os.access(p, os.X_OK))
    if not binaries:
        print(f"run-host-tests: no host tests in {bindir}", file=sys.stderr)
        return 1
    status = 0
    for binary in binaries:
        report = results / f"host-{binary.name}.gtest.json"
        report.unlink(missing_ok=True)
        proc = subprocess.run(
            [str(binary), f"--gtest_output=json:{report}"],
            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=600,
        )
        passed = failed = 0
        failures = []
        if report.exists():
            data = json.loads(report.read_text())
            for suite in data.get("testsuites", []):
                for case in suite.get("testsuite", []):
                    name = f"{suite['name']}.{case['name']}"
                    if case.get("failures"):
                        failed += 1
                        failures.append(name)
                    elif case.get("result") != "SKIPPED":
                        passed += 1
        if proc.returncode != 0 and not failures:
            # A crash, a sanitizer report or a stray SIGTRAP ends the run
            # before gtest can write its report: count it as a failure.
            failed += 1
            failures.append(f"{binary.name} exited with {proc.returncode}")
        if failures:
            status = 1
            sys.stdout.write(proc.stdout[-6000:])
        print(f"{binary.name}: {passed} passed, {failed} failed")
        for name in failures:
            print(f"  FAILED {name}")
        (results / f"host-{binary.name}.json").write_text(
            json.dumps({"suite": binary.name, "passed": passed, "failed": failed, "failures": failures})
        )
    return status


if __name__ == "__main__":
    sys.exit(main())
