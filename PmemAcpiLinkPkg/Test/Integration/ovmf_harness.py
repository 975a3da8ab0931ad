#!/usr/bin/env python3
# Boots the PmemAcpiLink driver in QEMU/OVMF with the PmemAcpiLinkProbe
# application and checks, scenario by scenario, what the firmware shows.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage:
  ovmf_harness.py run  --build <Build/PmemAcpiLinkPkg dir>
  ovmf_harness.py test --build <dir> --results <dir> [--scenario NAME ...]

run boots once, loads the driver with the shell's load command, runs the
probe and prints what the driver published. test runs every scenario (in
parallel, one QEMU per core), prints one line per check and writes
<results>/ovmf.json. The logs of every boot stay in <results>/ovmf/<scenario>/
(run: <build>/ovmf-run/).

The driver's debug stack decides what the UARTs can show. By default it is
read from the driver's link list in the build: with our debug level policy
(DebugLevelPolicyLib) the level comes from CMOS 0x7A-0x7D and the driver
carries the debug-mask protocol; with our mirrored console
(Mirrored16550SerialPortLib) both UARTs carry its lines and CMOS 0x6F sets
their speed. Checks that need a part the build lacks are reported as SKIP and
not counted. --policy yes|no and --mirror yes|no override the detection.

A scenario is one row of SCENARIOS: a name, a list of boots (each a list of
shell steps: cmos(...), load(), probe(label, command...), shell(label, ...);
the boots of a scenario share one variable store, so a bcfg or setvar of the
first boot is seen by the second), optional QEMU trace events, and the
expectations to check, e.g. a row with boots
  [[shell("bcfg", "bcfg driver add 0 fs0:\\PmemAcpiLink.efi \"PmemAcpiLink\"")],
   [probe("probe", "check")]]
and expectations [booted(), probe_verdicts("probe")] checks a driver that the
boot manager loads from a Driver#### option.
"""
import argparse
import concurrent.futures
import dataclasses
import json
import os
import pathlib
import re
import sys
import traceback

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import ovmf_boot  # noqa: E402
from ovmf_boot import DRIVER, PROBE, cmos, load, probe  # noqa: E402

IMAGE_DIR = pathlib.Path("DEBUG_GCC/X64")
DRIVER_LIBRARIES = IMAGE_DIR / "PmemAcpiLinkPkg/Dxe/PmemAcpiLink/PmemAcpiLink/OUTPUT/static_library_files.lst"
POLICY_LIBRARY = "/PmemAcpiLinkPkg/Library/DebugLevelPolicyLib/"
MIRROR_LIBRARY = "/PmemAcpiLinkPkg/Library/Mirrored16550SerialPortLib/"

ACPI_SMM_INTERFACE_SIZE = 0x400EC
EFI_MEMORY_TYPES = {10: "EfiACPIMemoryNVS", 9: "EfiACPIReclaimMemory", 7: "EfiConventionalMemory"}

# DEBUG_ERROR | DEBUG_INFO in CMOS 0x7A-0x7D, low byte first.
DEBUG_LEVEL_CMOS = {0x7A: 0x40, 0x7B: 0x00, 0x7C: 0x00, 0x7D: 0x80}
CONSOLE_SPEED_INDEX = 0x6F


@dataclasses.dataclass
class DebugStack:
    policy: bool   # our level policy: CMOS level, debug-mask protocol
    mirror: bool   # our console: both UARTs, CMOS speed byte


@dataclasses.dataclass
class Result:
    name: str
    verdict: str   # PASS, FAIL or SKIP
    detail: str


def verdict(name: str, passed: bool, detail: str) -> Result:
    return Result(name, "PASS" if passed else "FAIL", detail)


@dataclasses.dataclass
class Run:
    """The boots of one scenario, for its expectations to look at."""
    boots: list
    stack: DebugStack

    def segment(self, label: str) -> str:
        for log in self.boots:
            segments = log.segments()
            if label in segments:
                return segments[label]
        return ""


# --- What the driver prints ---------------------------------------------------

@dataclasses.dataclass
class Expected:
    pattern: str
    gated: bool = True   # printed only at the level the policy takes from CMOS


ADDRESS = Expected(r"\[PMX\] ACPI<->SMM interface address: 0x([0-9A-F]+)")
ALLOCATION_FAILED = Expected(re.escape("[PMX] ERROR: ACPI<->SMM memory allocation failed with status (Out of Resources)"))
ASSERT_STATUS = Expected(re.escape("ASSERT_EFI_ERROR (Status = Out of Resources)"))
# The report does not depend on the level. GCC's debug library build names
# the source file by its base name.
ASSERT_REPORT = Expected(r"ASSERT \[PmemAcpiLink\] \S*PmemAcpiLink\.cpp\(\d+\): !EFI_ERROR \(Status\)", gated=False)


def retrieve(value: int) -> Expected:
    return Expected(rf"\[PMX\] Retrieve current NVDIMM ACPI Driver type \(0x{value:X}\)")


def unknown(value: int) -> Expected:
    return Expected(rf"\[PMX\] ERROR: Unknown NVDIMM ACPI Driver type \(0x{value:X}\)")


# The driver's lines while "probe check" walks its driver-type table: a get
# first, then after each set a get; sets of 3 and 0 are refused.
PROBE_CHECK_LINES = [retrieve(0), retrieve(1), retrieve(3), retrieve(3),
                     unknown(3), retrieve(3), unknown(0), retrieve(3)]


# --- Expectations: each returns a function of a Run giving Results ----------

def booted():
    def check(run: Run) -> list:
        results = []
        for index, log in enumerate(run.boots):
            detail = log.error or ("shutdown" if log.ended else "the script did not reach its end")
            results.append(verdict(f"boot-{index}", log.ended, f"{detail}, {log.seconds:.1f} s"))
        return results
    return check


def shell_loaded(label: str):
    def check(run: Run) -> list:
        match = re.search(rf"Image '\S*{re.escape(DRIVER)}' loaded at ([0-9A-F]+) - (.*)", run.segment(label))
        detail = f"at 0x{match.group(1)}: {match.group(2)}" if match else "no load report"
        return [verdict(f"{label}.shell-load", bool(match) and match.group(2) == "Success", detail)]
    return check


def probe_verdicts(label: str):
    """Every check the probe reported; ABSENT is accepted only without our level policy."""
    def check(run: Run) -> list:
        text = run.segment(label)
        results = []
        for name, outcome, detail in re.findall(r"^PROBE CHECK (\S+) (PASS|FAIL|ABSENT) ?(.*)$", text, re.M):
            if outcome == "ABSENT" and not run.stack.policy:
                results.append(Result(f"{label}.{name}", "SKIP", f"{detail} (stand-in level library)"))
            else:
                results.append(verdict(f"{label}.{name}", outcome == "PASS", detail))
        summary = re.search(r"^PROBE SUMMARY (\d+) passed (\d+) failed (\d+) absent$", text, re.M)
        status = re.search(rf"^{ovmf_boot.STATUS_MARK} {re.escape(label)} (\S+)$", text, re.M)
        failed = any(r.verdict == "FAIL" for r in results)
        consistent = bool(summary and status) and (summary.group(2) == "0") == (status.group(1) == "0x0")
        results.append(verdict(
            f"{label}.summary", consistent and not failed and bool(results),
            f"{summary.group(0) if summary else 'no summary'}, exit status {status.group(1) if status else '?'}"))
        return results
    return check


def driver_output(label: str, expected: list):
    """The driver's lines on COM1 during a step, in order and nothing else."""
    def check(run: Run) -> list:
        wanted = [e for e in expected if run.stack.policy or not e.gated]
        lines = ovmf_boot.driver_lines(run.segment(label))
        matched = len(lines) == len(wanted) and all(re.fullmatch(e.pattern, l) for e, l in zip(wanted, lines))
        note = "" if len(wanted) == len(expected) else f" ({len(expected) - len(wanted)} level-gated line(s) not expected: stand-in level library)"
        detail = f"{len(lines)} line(s) as expected" if matched else f"got {lines}, expected {[e.pattern for e in wanted]}"
        return [verdict(f"{label}.driver-lines", matched, detail + note)]
    return check


def address_agrees(load_label: str, probe_label: str):
    """The address the driver printed is the one the record holds."""
    def check(run: Run) -> list:
        name = f"{probe_label}.address-matches-message"
        if not run.stack.policy:
            return [Result(name, "SKIP", "the address message needs the CMOS level (stand-in level library)")]
        printed = [re.fullmatch(ADDRESS.pattern, l) for l in ovmf_boot.driver_lines(run.segment(load_label))]
        printed = [int(m.group(1), 16) for m in printed if m]
        recorded = re.search(r"^PROBE VALUE address 0x([0-9A-F]+)$", run.segment(probe_label), re.M)
        recorded = int(recorded.group(1), 16) if recorded else None
        return [verdict(name, len(printed) == 1 and printed[0] == recorded,
                        f"message {[hex(a) for a in printed]}, record {hex(recorded) if recorded is not None else None}")]
    return check


def uarts_mirrored():
    """Both UARTs carry the same driver lines in every boot, and there are some."""
    def check(run: Run) -> list:
        com1 = [ovmf_boot.driver_lines(log.com1) for log in run.boots]
        com2 = [ovmf_boot.driver_lines(log.com2) for log in run.boots]
        detail = f"COM1 {sum(map(len, com1))} line(s), COM2 {sum(map(len, com2))}"
        if not run.stack.mirror:
            return [Result("uarts-mirrored", "SKIP", f"{detail} (stand-in console writes COM1 only)")]
        return [verdict("uarts-mirrored", any(com1) and com1 == com2, detail)]
    return check


def uart_speed(bits_per_second: int):
    """Both UARTs end up at a speed in 8N1.

    QEMU's serial_update_parameters trace names no port. Each UART that the
    console programs gives one 8N1 update at the new speed (its probe of the
    divisor latch gives 8N1 updates at the old one), and the last 8N1 update
    of the boot must be at the new speed.
    """
    def check(run: Run) -> list:
        name = f"uart-speed-{bits_per_second}"
        if not run.stack.mirror:
            return [Result(name, "SKIP", "the speed byte needs our console (stand-in console)")]
        updates = re.findall(r"serial_update_parameters baudrate=(\d+) parity='N' data=8 stop=1", run.boots[-1].trace)
        speed = str(bits_per_second)
        return [verdict(name, updates.count(speed) == 2 and updates[-1] == speed,
                        f"{updates.count(speed)} 8N1 update(s) at {speed}, last ones {updates[-3:]}")]
    return check


@dataclasses.dataclass
class Scenario:
    name: str
    summary: str
    boots: list
    expect: list
    trace: tuple = ()


SCENARIOS = [
    Scenario(
        "publish", "load the driver from the shell, then check what it published",
        boots=[[cmos(DEBUG_LEVEL_CMOS), load(), probe("probe", "check")]],
        expect=[booted(), shell_loaded("load"), driver_output("load", [ADDRESS]),
                probe_verdicts("probe"), driver_output("probe", PROBE_CHECK_LINES),
                address_agrees("load", "probe"), uarts_mirrored()]),
    Scenario(
        "exhaust", "start the driver while no 65-page range below 4 GiB is free",
        boots=[[cmos(DEBUG_LEVEL_CMOS), probe("probe", "exhaust", DRIVER)]],
        expect=[booted(), probe_verdicts("probe"),
                driver_output("probe", [ALLOCATION_FAILED, ASSERT_STATUS, ASSERT_REPORT]),
                uarts_mirrored()]),
    Scenario(
        "console-speed", "CMOS 0x6F = 0x06 sets both UARTs to 9600 bit/s",
        boots=[[cmos({**DEBUG_LEVEL_CMOS, CONSOLE_SPEED_INDEX: 0x06}), load()]],
        trace=("serial_update_parameters",),
        expect=[booted(), shell_loaded("load"), driver_output("load", [ADDRESS]),
                uart_speed(9600), uarts_mirrored()]),
]


# --- Running -------------------------------------------------------------------

def detect_stack(build: pathlib.Path, policy: str, mirror: str) -> DebugStack:
    libraries = build / DRIVER_LIBRARIES
    listed = libraries.read_text() if libraries.is_file() else ""
    return DebugStack(
        policy=(POLICY_LIBRARY in listed) if policy == "auto" else policy == "yes",
        mirror=(MIRROR_LIBRARY in listed) if mirror == "auto" else mirror == "yes")


def run_scenario(scenario: Scenario, build: pathlib.Path, workdir: pathlib.Path, stack: DebugStack):
    """Boot every boot of the scenario and check its expectations; returns (Run, Results)."""
    workdir.mkdir(parents=True, exist_ok=True)
    images = {DRIVER: build / IMAGE_DIR / DRIVER, PROBE: build / IMAGE_DIR / PROBE}
    vars_file = workdir / "OVMF_VARS.fd"
    vars_file.unlink(missing_ok=True)
    run = Run([], stack)
    for index, steps in enumerate(scenario.boots):
        log = ovmf_boot.boot(workdir, index, images, steps, vars_file, scenario.trace)
        run.boots.append(log)
        if log.error:
            break
    results = []
    for expectation in scenario.expect:
        try:
            results += expectation(run)
        except Exception:  # an expectation that breaks is a failed check, not a lost run
            results.append(Result("harness", "FAIL", traceback.format_exc(limit=3).strip().replace("\n", " | ")))
    if not all(log.ended for log in run.boots) or len(run.boots) < len(scenario.boots):
        # Output cut short by a failed boot proves nothing by its absence.
        results = [r for r in results if r.verdict == "FAIL" or re.fullmatch(r"boot-\d+", r.name)]
    for result in results:
        result.name = f"{scenario.name}.{result.name}"
    return run, results


def run_all(scenarios: list, build: pathlib.Path, workroot: pathlib.Path, stack: DebugStack) -> dict:
    workers = max(1, min(len(scenarios), len(os.sched_getaffinity(0))))
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        futures = {s.name: pool.submit(run_scenario, s, build, workroot / s.name, stack) for s in scenarios}
        outcomes = {}
        for name, future in futures.items():
            try:
                outcomes[name] = future.result()
            except Exception:
                outcomes[name] = (None, [Result(f"{name}.harness", "FAIL", traceback.format_exc(limit=3))])
        return outcomes


def describe_stack(stack: DebugStack) -> str:
    return (f"level policy: {'ours (CMOS 0x7A-0x7D, debug-mask protocol)' if stack.policy else 'stand-in'}; "
            f"console: {'ours (0x3F8 and 0x2F8 mirrored)' if stack.mirror else 'stand-in'}")


def command_test(args) -> int:
    results_dir = pathlib.Path(args.results)
    results_dir.mkdir(parents=True, exist_ok=True)
    results = []
    try:
        build = pathlib.Path(args.build)
        stack = detect_stack(build, args.policy, args.mirror)
        print(f"ovmf: {describe_stack(stack)}")
        unknown_names = set(args.scenario or []) - {s.name for s in SCENARIOS}
        if unknown_names:
            raise ValueError(f"no scenario named {sorted(unknown_names)}")
        chosen = [s for s in SCENARIOS if not args.scenario or s.name in args.scenario]
        for name, (_, scenario_results) in run_all(chosen, build, results_dir / "ovmf", stack).items():
            results += scenario_results
    except Exception:
        results.append(Result("harness", "FAIL", traceback.format_exc(limit=5)))
    for result in results:
        print(f"{result.verdict} ovmf {result.name}: {result.detail}")
    failures = [r.name for r in results if r.verdict == "FAIL"]
    passed = sum(r.verdict == "PASS" for r in results)
    skipped = sum(r.verdict == "SKIP" for r in results)
    (results_dir / "ovmf.json").write_text(json.dumps(
        {"suite": "ovmf", "passed": passed, "failed": len(failures), "failures": failures, "skipped": skipped}))
    print(f"ovmf suite: {passed} checks passed, {len(failures)} failed, {skipped} skipped")
    return 1 if failures else 0


def value(text: str, name: str) -> str:
    match = re.search(rf"^PROBE VALUE {name} (.*)$", text, re.M)
    return match.group(1) if match else ""


def report_publication(run: Run) -> None:
    """The human view of one publish run: driver lines, record, memory map."""
    log = run.boots[0]
    probe_text = run.segment("probe")
    loaded = re.search(rf"Image '\S*{re.escape(DRIVER)}' loaded at ([0-9A-F]+) - (.*)", run.segment("load"))
    print(f"Boot: {log.seconds:.1f} s{', ' + log.error if log.error else ''}")
    print(f"Driver image: {'0x' + loaded.group(1) + ' (' + loaded.group(2) + ')' if loaded else 'not loaded'}")
    for port, text in (("COM1 0x3F8", log.com1), ("COM2 0x2F8", log.com2)):
        lines = ovmf_boot.driver_lines(text)
        print(f"Driver lines on {port}: {len(lines)}")
        for line in lines:
            print(f"  {line}")
    record = value(probe_text, "record").split()
    image = re.match(r"base 0x([0-9A-F]+) size 0x([0-9A-F]+)", value(probe_text, "image"))
    if len(record) == 5:
        base = int(image.group(1), 16) if image else 0
        address, getter, setter = (int(v, 16) for v in record[2:])
        print("Record (32 bytes on the driver's image handle):")
        print(f"  Version                  {int(record[0], 16)}")
        print(f"  bytes 1-7                {record[1]}")
        print(f"  AcpiSmmInterface         0x{address:X} .. 0x{address + ACPI_SMM_INTERFACE_SIZE - 1:X}"
              f" (65 pages to 0x{address + 65 * 4096 - 1:X})")
        print(f"  GetNvdimmAcpiDriverType  0x{getter:X} (image + 0x{getter - base:X})")
        print(f"  SetNvdimmAcpiDriverType  0x{setter:X} (image + 0x{setter - base:X})")
    for descriptor in re.findall(r"^PROBE VALUE descriptor (.*)$", probe_text, re.M):
        fields = dict(zip(descriptor.split()[::2], descriptor.split()[1::2]))
        start, pages = int(fields["start"], 16), int(fields["pages"], 16)
        kind = EFI_MEMORY_TYPES.get(int(fields["type"]), f"type {fields['type']}")
        print(f"Memory map: {kind} 0x{start:X}-0x{start + pages * 4096 - 1:X} "
              f"(0x{pages:X} pages, attributes {fields['attributes']})")


def command_run(args) -> int:
    build = pathlib.Path(args.build)
    stack = detect_stack(build, args.policy, args.mirror)
    scenario = SCENARIOS[0]
    print(f"PmemAcpiLink in OVMF: {scenario.summary}")
    print(f"Debug stack: {describe_stack(stack)}")
    run, results = run_scenario(scenario, build, build / "ovmf-run" / scenario.name, stack)
    report_publication(run)
    print("Checks:")
    for result in results:
        print(f"  {result.verdict} {result.name}: {result.detail}")
    failed = sum(r.verdict == "FAIL" for r in results)
    print(f"{sum(r.verdict == 'PASS' for r in results)} checks passed, {failed} failed; "
          f"logs in {build / 'ovmf-run' / scenario.name}")
    return 1 if failed else 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["run", "test"])
    parser.add_argument("--build", required=True, help="the Build/PmemAcpiLinkPkg directory")
    parser.add_argument("--results", help="test: where ovmf.json and the boot logs go")
    parser.add_argument("--scenario", action="append", help="test: run only this scenario (repeatable)")
    parser.add_argument("--policy", choices=["auto", "yes", "no"], default="auto",
                        help="is our debug level policy in the driver (default: from the build)")
    parser.add_argument("--mirror", choices=["auto", "yes", "no"], default="auto",
                        help="is our mirrored console in the driver (default: from the build)")
    args = parser.parse_args()
    if args.command == "test":
        if not args.results:
            parser.error("test needs --results")
        return command_test(args)
    return command_run(args)


if __name__ == "__main__":
    sys.exit(main())
