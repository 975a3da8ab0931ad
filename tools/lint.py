#!/usr/bin/env python3
# Static analysis of the package's firmware code: clang-tidy and cppcheck
# over a compile database recorded (with bear) from the real EDK II build.
# Every finding is a failure; a justified suppression goes into .clang-tidy
# or next to the line (NOLINT / cppcheck-suppress) with its reason.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage: lint.py <Build/PmemAcpiLinkPkg dir> <workspace build command...> [--results DIR]"""
import argparse
import json
import pathlib
import shutil
import subprocess
import sys

ROOT = pathlib.Path(__file__).resolve().parent.parent
PACKAGE = ROOT / "PmemAcpiLinkPkg"
sys.path.insert(0, str(PACKAGE / "Test"))
from Harness import results as suite_results  # noqa: E402
from Harness.firmware import package_images, test_images  # noqa: E402
from Harness.results import verdict  # noqa: E402
# GCC options clang does not know, or that only matter for code generation.
GCC_ONLY = {"-flto", "-maccumulate-outgoing-args", "-mstack-protector-guard=global",
            "-fno-threadsafe-statics", "-Werror", "-DUSING_LTO"}


def firmware_sources(build: pathlib.Path) -> None:
    """Drop the package's own objects, of the package build and of the test firmware build, so that the next
    builds compile them again."""
    for images in (package_images(build, "DEBUG"), test_images(build, "DEBUG")):
        for obj in (images / "PmemAcpiLinkPkg").rglob("*.obj"):
            obj.unlink()


def clean_database(raw: pathlib.Path, out_dir: pathlib.Path) -> list:
    entries = []
    for entry in json.loads(raw.read_text()):
        source = pathlib.Path(entry["file"])
        # Everything of ours that goes into a firmware image: the driver, its
        # libraries, the kit, the samples, and the test firmware modules.
        if PACKAGE not in source.parents:
            continue
        args = [a for a in entry["arguments"] if a not in GCC_ONLY]
        cpp = source.suffix == ".cpp"
        args[0] = "clang++" if cpp else "clang"
        args[1:1] = ["--target=x86_64-unknown-linux-gnu"] + (["-std=c++17"] if cpp else [])
        entries.append({**entry, "arguments": args})
    out_dir.mkdir(parents=True, exist_ok=True)
    (out_dir / "compile_commands.json").write_text(json.dumps(entries, indent=1))
    return entries


def run_clang_tidy(db_dir: pathlib.Path, entries: list) -> list:
    findings = []
    for entry in entries:
        proc = subprocess.run(["clang-tidy", "--quiet", "-p", str(db_dir), entry["file"]],
                              cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        findings += [line for line in proc.stdout.splitlines() if ": warning: " in line or ": error: " in line]
    return findings


def run_cppcheck(entries: list) -> list:
    findings = []
    for entry in entries:
        includes = [a for a in entry["arguments"] if a.startswith("-I")]
        cpp = entry["file"].endswith(".cpp")
        proc = subprocess.run(
            ["cppcheck", "--quiet", "--inline-suppr", "--enable=warning,performance,portability,style",
             "--std=c++17" if cpp else "--std=c11", "--language=c++" if cpp else "--language=c",
             "-D__GNUC__", "-DMDE_CPU_X64", "--suppress=missingIncludeSystem", "--suppress=unusedFunction",
             # EDK II style declares a function's locals together at its top.
             "--suppress=variableScope",
             "--template={file}:{line}: {severity}: {message} [{id}]", *includes, entry["file"]],
            cwd=ROOT, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        findings += [line for line in proc.stdout.splitlines() if line.strip()]
    return findings


def main() -> int:
    parser = argparse.ArgumentParser()
    parser.add_argument("build")
    parser.add_argument("--results")
    parser.add_argument("command", nargs=argparse.REMAINDER)
    opts = parser.parse_args()
    if opts.command[:1] == ["--"]:
        opts.command = opts.command[1:]
    build = pathlib.Path(opts.build)
    lint_dir = build / "lint"
    raw = lint_dir / "raw_compile_commands.json"
    lint_dir.mkdir(parents=True, exist_ok=True)
    firmware_sources(build)
    rc = subprocess.run(["bear", "--output", str(raw), "--", *opts.command]).returncode
    checks = {}
    if rc != 0 or not raw.exists():
        checks["lint.compile-database"] = ["the build under bear failed"]
    else:
        entries = clean_database(raw, lint_dir)
        checks["lint.compile-database"] = [] if entries else ["no package sources were compiled"]
        checks["lint.clang-tidy"] = run_clang_tidy(lint_dir, entries)
        checks["lint.cppcheck"] = run_cppcheck(entries)
        print(f"lint: {len(entries)} source files")
    found = [verdict(name, not findings, "; ".join(findings)[:2000]) for name, findings in checks.items()]
    for name, findings in checks.items():
        for line in findings:
            print(f"  {name}: {line}")
    if opts.results:
        return suite_results.write(pathlib.Path(opts.results), "lint", found)
    return 1 if any(r.verdict == "FAIL" for r in found) else 0


if __name__ == "__main__":
    if not shutil.which("bear"):
        print("lint: bear is not installed (make setup installs it)", file=sys.stderr)
    sys.exit(main())
