# One result model for every suite of a test run: a check's verdict, the line
# it prints as, and the one writer of a suite's <suite>.json, which the
# run's summary reads by the suite's exact name. A skipped check is counted
# and shown; only a suite's declaration lets a check skip: any other skip
# fails, since a check that quietly stops running looks like one that passes.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage (for shell steps): results.py step <results dir> <suite> <exit status>"""
import dataclasses
import json
import pathlib
import sys

PASS, FAIL, SKIP = "PASS", "FAIL", "SKIP"


@dataclasses.dataclass
class Result:
    name: str
    verdict: str   # PASS, FAIL or SKIP
    detail: str = ""


def verdict(name: str, passed: bool, detail: str = "") -> Result:
    return Result(name, PASS if passed else FAIL, detail)


def prefixed(prefix: str, results: list) -> list:
    return [dataclasses.replace(r, name=f"{prefix}.{r.name}") for r in results]


def counts(passed: int, failed: int, skipped: int) -> str:
    """The count line: "N passed, N failed", and ", N skipped" when any skipped."""
    return f"{passed} passed, {failed} failed" + (f", {skipped} skipped" if skipped else "")


def declared(name: str, may_skip: dict) -> bool:
    """Whether a declaration (a check's name, or a prefix of it up to a dot) lets the check skip."""
    return any(name == allowed or name.startswith(f"{allowed}.") for allowed in may_skip)


def allowed(results: list, may_skip: dict) -> list:
    """The results, a SKIP that no declaration allows turned into a FAIL."""
    return [r if r.verdict != SKIP or declared(r.name, may_skip) else
            Result(r.name, FAIL, f"skipped, and no declaration lets it skip: {r.detail}") for r in results]


def line(suite: str, result: Result) -> str:
    detail = " ".join(result.detail.split("\n")).strip()
    return f"{result.verdict} {suite} {result.name}{': ' + detail if detail else ''}"


def write(results_dir: pathlib.Path, suite: str, results: list, quiet: bool = False, may_skip: dict = None,
          assets: tuple = ()) -> int:
    """Prints one line per result (quiet: per failure and skip) and the suite's count, writes <suite>.json;
    returns the exit status: 1 when a check failed or there was none. may_skip declares the checks that may
    skip ({name or prefix: why}); any other SKIP is a failure. assets name what the suite booted (the
    Debian packages' versions), in a line and in the record."""
    results = allowed(results, may_skip or {})
    failures = [r.name for r in results if r.verdict == FAIL]
    passed = sum(r.verdict == PASS for r in results)
    skipped = sum(r.verdict == SKIP for r in results)
    for result in results:
        if not quiet or result.verdict != PASS:
            print(line(suite, result))
    if assets:
        print(f"{suite}: booted {', '.join(assets)}")
    print(f"{suite}: {counts(passed, len(failures), skipped)}")
    results_dir = pathlib.Path(results_dir)
    results_dir.mkdir(parents=True, exist_ok=True)
    record = {"suite": suite, "passed": passed, "failed": len(failures), "skipped": skipped, "failures": failures}
    (results_dir / f"{suite}.json").write_text(json.dumps({**record, "assets": list(assets)} if assets else record))
    return 1 if failures or not results else 0


def read(results_dir: pathlib.Path, suite: str):
    """A suite's recorded counts, or None when it wrote nothing readable."""
    path = pathlib.Path(results_dir) / f"{suite}.json"
    try:
        data = json.loads(path.read_text())
    except (OSError, ValueError):
        return None
    return data if data.get("suite") == suite else None


def main(argv: list) -> int:
    if len(argv) != 4 or argv[0] != "step":
        print(__doc__, file=sys.stderr)
        return 2
    results_dir, suite, status = pathlib.Path(argv[1]), argv[2], int(argv[3])
    write(results_dir, suite, [verdict(suite, status == 0, f"exit status {status}")], quiet=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
