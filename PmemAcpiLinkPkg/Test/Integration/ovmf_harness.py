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

A scenario is one row of SCENARIOS: a name, a list of boots (each a list of
shell steps: cmos(...), load(), probe(label, command...), shell(label, ...);
the boots of a scenario share one variable store, so a bcfg or setvar of the
first boot is seen by the second), optional QEMU trace events and -d log
items (both land in the boot's trace), the build of the driver image (DEBUG
or RELEASE), and the expectations to check, e.g. a row with boots
  [[shell("bcfg", "bcfg driver add 0 fs0:\\PmemAcpiLink.efi \"PmemAcpiLink\"")],
   [probe("probe", "check")]]
and expectations [completed(), probe_verdicts("probe")] checks a driver that the
boot manager loads from a Driver#### option.
"""
import argparse
import pathlib
import re
import sys
import traceback

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from Harness import boot as harness_boot, results as suite_results, scheduler  # noqa: E402
from Harness.boot import DRIVER, PROBE, cmos, driver_lines, load, probe, shell  # noqa: E402
from Harness.firmware import DEBIAN_OVMF, package_images, test_images  # noqa: E402
from Harness.interface import (BLOCK_PAGES, BLOCK_SIZE, CONSOLE_SPEED_INDEX, DEBUG_ERROR_INFO, DEBUG_LEVEL_CMOS,  # noqa: E402
                               EFIDEBUG_SHOW, EFIDEBUG_UINT32, EFIDEBUG_UINT64, INTERFACE_SIZE, PAGE_SIZE,
                               SILENT_LEVEL_CMOS, SPEED_115200, SPEED_19200, SPEED_9600)
from Harness.observe import (ADDRESS, ALLOCATION_FAILED, ASSERT_REPORT, ASSERT_STATUS, between,  # noqa: E402
                             lines_match, printed_addresses, probe_address, probe_value, probe_values,
                             retrieve, unknown)
from Harness.results import verdict  # noqa: E402
from Harness.scenario import Run, Scenario, completed, no_driver_text, probe_verdicts, uart_speed  # noqa: E402
from Harness.scenario import run as harness_run  # noqa: E402

EFI_MEMORY_TYPES = {10: "EfiACPIMemoryNVS", 9: "EfiACPIReclaimMemory", 7: "EfiConventionalMemory"}
BCFG_ADD = f"bcfg driver add 0 fs0:\\{DRIVER} \"PmemAcpiLink\""
# Debian's OVMF is the shell-loaded scenarios' machine.
MEMORY_MIB = 256


# The driver's lines while "probe check" walks its driver-type table: a get
# first, then after each set a get; sets of 3 and 0 are refused.
PROBE_CHECK_LINES = [retrieve(0), retrieve(1), retrieve(3), retrieve(3),
                     unknown(3), retrieve(3), unknown(0), retrieve(3)]


# --- Expectations: each returns a function of a Run giving Results ----------

def shell_loaded(label: str):
    def check(run: Run) -> list:
        match = re.search(rf"Image '\S*{re.escape(DRIVER)}' loaded at ([0-9A-F]+) - (.*)", run.segment(label))
        detail = f"at 0x{match.group(1)}: {match.group(2)}" if match else "no load report"
        return [verdict(f"{label}.shell-load", bool(match) and match.group(2) == "Success", detail)]
    return check


def driver_output(label: str, expected: list):
    """The driver's lines during a step, in order and nothing else, on COM1 and on COM2."""
    def check(run: Run) -> list:
        results = []
        for port, suffix in (("com1", ""), ("com2", "-com2")):
            lines = driver_lines(run.segment(label, port))
            matched = lines_match(lines, expected)
            detail = f"{len(lines)} line(s) as expected" if matched else f"got {lines}, expected {[e.pattern for e in expected]}"
            results.append(verdict(f"{label}.driver-lines{suffix}", matched, detail))
        return results
    return check


def address_agrees(load_label: str, probe_label: str):
    """The address the driver printed is the one the record holds."""
    def check(run: Run) -> list:
        name = f"{probe_label}.address-matches-message"
        printed = printed_addresses(driver_lines(run.segment(load_label)))
        recorded = probe_address(run.segment(probe_label))
        return [verdict(name, len(printed) == 1 and printed[0] == recorded,
                        f"message {[hex(a) for a in printed]}, record {hex(recorded) if recorded is not None else None}")]
    return check


def uarts_mirrored():
    """Both UARTs carry the same driver lines in every boot, and there are some."""
    def check(run: Run) -> list:
        com1 = [driver_lines(log.com1) for log in run.boots]
        com2 = [driver_lines(log.com2) for log in run.boots]
        detail = f"COM1 {sum(map(len, com1))} line(s), COM2 {sum(map(len, com2))}"
        return [verdict("uarts-mirrored", any(com1) and com1 == com2, detail)]
    return check


def address_line_identical():
    """The address line is the same bytes on both UARTs: every byte went to 0x3F8 and then to 0x2F8."""
    line = re.compile(rb"\[PMX\] ACPI<->SMM interface address: 0x[0-9A-F]+\r?\n")

    def check(run: Run) -> list:
        com1, com2 = line.findall(run.boots[0].com1_raw), line.findall(run.boots[0].com2_raw)
        return [verdict("address-line-identical", len(com1) == 1 and com1 == com2, f"COM1 {com1}, COM2 {com2}")]
    return check


def debug_mask(label: str, expected: int, why: str):
    """The level GetDebugMask reported in a mask-get or mask-set step."""
    def check(run: Run) -> list:
        name = f"{label}.debug-mask-value"
        reported = probe_value(run.segment(label), "debug-mask")
        return [verdict(name, reported == f"0x{expected:X}", f"{reported or 'nothing'} reported, 0x{expected:X} expected: {why}")]
    return check


def pci_config(label: str, expected: int, name: str, why: str):
    """The value a probe pci-read step reported."""
    def check(run: Run) -> list:
        reported = probe_value(run.segment(label), "pci-config")
        return [verdict(name, reported == f"0x{expected:08X}", f"{reported or 'nothing'} reported: {why}")]
    return check


# QEMU's q35 has an ICH9 LPC bridge at 0:31.0 whose register 0x80 is plain
# configuration storage: it keeps what is written and does not gate QEMU's
# UARTs, which answer at 0x3F8 and 0x2F8 before and after the write alike.
LPC_DECODE_VALUE = 0x340B1010


def lpc_decode_register(before: str, after: str):
    def check(run: Run) -> list:
        old = probe_value(run.segment(before), "pci-config")
        new = probe_value(run.segment(after), "pci-config")
        wanted = f"0x{LPC_DECODE_VALUE:08X}"
        return [verdict("lpc-decode-register", old not in ("", wanted) and new == wanted,
                        f"0:31.0 register 0x80 {old or '?'} before the load, {new or '?'} after, {wanted} expected")]
    return check


# Landmarks of the start-up in the write trace: the hook's first PCI address
# (BAR 0 of 0:31.1), the console's read of the speed byte (CMOS index 0x6F to
# port 0x70) right after the hook, and the first message's PCI address
# (register 0xFC of 0:0.0, read by every write of the console).
HOOK_START, SPEED_READ, FIRST_MESSAGE = (0xCF8, 0x8000F910), (0x70, 0x6F), (0xCF8, 0x800000FC)
HOOK_PORTS = {0xCF8, 0xCFC, 0x4E, 0x4F}
SIO_TABLE = [(0x07, 0x03), (0x60, 0x03), (0x61, 0xF8), (0x70, 0x04), (0x30, 0x01),
             (0x07, 0x02), (0x60, 0x02), (0x61, 0xF8), (0x70, 0x03), (0x30, 0x01)]
# q35 has no 0:31.1, so BAR 0 reads all ones and the window is left alone:
# the BAR address is followed straight by the decode register's. Nothing
# answers at 0x4E/0x4F, so both activate reads see 0xFF and the whole table
# is written to nowhere.
HOOK_WRITES = ([HOOK_START, (0xCF8, 0x8000F880), (0xCFC, LPC_DECODE_VALUE),
                (0x4E, 0x07), (0x4F, 0x03), (0x4E, 0x30), (0x4E, 0x07), (0x4F, 0x02), (0x4E, 0x30)]
               + [write for index, data in SIO_TABLE for write in ((0x4E, index), (0x4F, data))])
WINDOW_OFFSETS = (0xEF2770, 0xEF2774)


def is_window_register(address: int) -> bool:
    """Whether an address is one of the window's registers for some 256-byte aligned base."""
    return any(address >= offset and (address - offset) % 0x100 == 0 for offset in WINDOW_OFFSETS)


def hook_writes():
    """What the platform hook did on q35, from QEMU's write trace and its guest_errors log."""
    def check(run: Run) -> list:
        names = ("hook-port-writes", "window-untouched")
        span = between(run.boots[-1].trace, HOOK_START, SPEED_READ)
        if span is None:
            return [verdict(n, False, "no hook writes followed by the speed read in the trace") for n in names]
        ports = [(a.address, a.value) for a in span if not a.rejected and a.address in HOOK_PORTS]
        window = [f"{'rejected' if a.rejected else 'write'} 0x{a.address:X}" for a in span
                  if a.rejected or is_window_register(a.address)]
        return [verdict(names[0], ports == HOOK_WRITES,
                        f"{len(ports)} port writes as expected (PCI 0:31.1 absent: no window; nothing at 0x4E/0x4F: "
                        "full Super I/O table)" if ports == HOOK_WRITES
                        else f"got {pairs(ports, 40)}"),
                verdict(names[1], not window, "no access to a window register, none rejected" if not window
                        else f"{window}")]
    return check


def uart_base_writes(base: int, divisor: int = None) -> list:
    """A UART's set-up writes: the divisor-latch probe of an LCR that reads 0x03, then, for a new divisor, the programming."""
    writes = [(base + 3, 0x83), (base + 3, 0x03)]
    if divisor is not None:
        writes += [(base + 3, 0x80), (base + 1, divisor >> 8), (base, divisor & 0xFF), (base + 3, 0x03),
                   (base + 2, 0x00), (base + 2, 0x01), (base + 4, 0x00)]
    return writes


def pairs(writes: list, limit: int = 24) -> str:
    shown = ", ".join(f"{port:X}<-{data:X}" for port, data in writes[:limit])
    return f"[{shown}{', ...' if len(writes) > limit else ''}] ({len(writes)})"


def uart_setup(name: str, divisor: int = None):
    """The UART register writes from the hook's start to the first message: the console's set-up.

    OVMF has already set both UARTs to 115200 8N1: at that speed (divisor None)
    each passes the already-set-up test and is only probed; at another one
    each is programmed anew. The hook writes no UART register, and the step
    must print a message.
    """
    expected = uart_base_writes(0x3F8, divisor) + uart_base_writes(0x2F8, divisor)

    def check(run: Run) -> list:
        span = between(run.boots[-1].trace, HOOK_START, FIRST_MESSAGE)
        writes = [(a.address, a.value) for a in span or []
                  if not a.rejected and (0x3F8 <= a.address <= 0x3FF or 0x2F8 <= a.address <= 0x2FF)]
        return [verdict(name, span is not None and writes == expected,
                        f"{pairs(writes)} as expected" if writes == expected
                        else f"got {pairs(writes)}, expected {pairs(expected)}")]
    return check


def sio_absent(label: str):
    """q35 has no Super I/O: after the driver's table, the activate register still reads 0xFF."""
    def check(run: Run) -> list:
        values = re.findall(r"^0x([0-9A-F]{2})$", run.segment(label), re.M)
        return [verdict("sio-absent", values == ["FF"], f"0x4F read {values} after selecting 0x30: nothing answers")]
    return check


def loaded_before_shell(boot: int):
    """The boot manager started the driver before the shell: its address line precedes the shell's banner."""
    def check(run: Run) -> list:
        name = "loaded-before-shell"
        results = []
        for port in ("com1", "com2"):
            text = getattr(run.boots[boot], port)
            address, shell_banner = text.find("[PMX] ACPI<->SMM interface address"), text.find("UEFI Interactive Shell")
            results.append(verdict(f"{name}{'' if port == 'com1' else '-com2'}", 0 <= address < shell_banner,
                                   f"address line at {address}, shell banner at {shell_banner}"))
        return results
    return check


def shell_output(label: str, name: str, pattern: str, why: str):
    """A line that a shell command of a step printed."""
    def check(run: Run) -> list:
        found = re.search(pattern, run.segment(label), re.M)
        shown = " / ".join(found.group(0).split("\n")).strip() if found else "not printed"
        return [verdict(f"{label}.{name}", bool(found), f"{shown}: {why}")]
    return check


SCENARIOS = [
    Scenario(
        "publish", "load the driver from the shell, then check what it published",
        boots=[[cmos({**DEBUG_LEVEL_CMOS, CONSOLE_SPEED_INDEX: SPEED_115200}), load(), probe("probe", "check"),
                probe("mask", "mask-get")]],
        expect=[completed(), shell_loaded("load"), driver_output("load", [ADDRESS]), address_line_identical(),
                probe_verdicts("probe"), driver_output("probe", PROBE_CHECK_LINES),
                address_agrees("load", "probe"), probe_verdicts("mask"),
                debug_mask("mask", DEBUG_ERROR_INFO, "the level from CMOS 0x7A-0x7D"), uarts_mirrored()]),
    Scenario(
        "exhaust", "start the driver while no 65-page range below 4 GiB is free",
        boots=[[cmos(DEBUG_LEVEL_CMOS), probe("probe", "exhaust", DRIVER)]],
        expect=[completed(), probe_verdicts("probe"),
                driver_output("probe", [ALLOCATION_FAILED, ASSERT_STATUS, ASSERT_REPORT]),
                uarts_mirrored()]),
    Scenario(
        "silent-level", "CMOS level 0 keeps the driver silent until SetDebugMask gives it a level",
        boots=[[cmos(SILENT_LEVEL_CMOS), load(), probe("probe", "check"), probe("mask", "mask-get"),
                probe("unmute", "mask-set", f"{DEBUG_ERROR_INFO:X}"), probe("type", "type-get")]],
        expect=[completed(), shell_loaded("load"), driver_output("load", []), probe_verdicts("probe"),
                driver_output("probe", []), probe_verdicts("mask"), debug_mask("mask", 0, "CMOS 0x7A-0x7D all zero"),
                probe_verdicts("unmute"), driver_output("unmute", []), probe_verdicts("type"),
                driver_output("type", [retrieve(3)])]),
    Scenario(
        "console-speed", "CMOS 0x6F = 0x04 sets both UARTs to 19200 bit/s",
        boots=[[cmos({**DEBUG_LEVEL_CMOS, CONSOLE_SPEED_INDEX: SPEED_19200}), load()]],
        trace=("serial_update_parameters", "memory_region_ops_write"),
        expect=[completed(), shell_loaded("load"), driver_output("load", [ADDRESS]),
                uart_speed(19200), uart_setup("uarts-programmed-divisor-6", divisor=6), uarts_mirrored()]),
    Scenario(
        "efidebug", "the level from an 8-byte \"EFIDebug\" set in the shell, with CMOS level 0",
        boots=[[cmos(SILENT_LEVEL_CMOS), shell("setvar", EFIDEBUG_UINT64, EFIDEBUG_SHOW), load(),
                probe("mask", "mask-get")]],
        expect=[completed(),
                shell_output("setvar", "variable-stored", r"EFIDebug - 0008 Bytes\n40 00 00 80 00 00 00 00 *$",
                             "the UINT64 0x80000040, little-endian"),
                shell_loaded("load"), driver_output("load", [ADDRESS]), probe_verdicts("mask"),
                debug_mask("mask", DEBUG_ERROR_INFO, "from the variable: CMOS 0x7A-0x7D are zero"), uarts_mirrored()]),
    Scenario(
        "legacy-decode", "the platform hook on q35: LPC decode register, no 0:31.1 window, no Super I/O",
        boots=[[cmos({**DEBUG_LEVEL_CMOS, CONSOLE_SPEED_INDEX: SPEED_115200}), probe("lpc-before", "pci-read", "0", "1F", "0", "80"),
                load(), probe("lpc-after", "pci-read", "0", "1F", "0", "80"),
                probe("lpc1-id", "pci-read", "0", "1F", "1", "0"), probe("lpc1-bar0", "pci-read", "0", "1F", "1", "10"),
                shell("sio", "mm 4E 30 -IO -w 1 -n", "mm 4F -IO -w 1 -n")]],
        trace=("memory_region_ops_write",), log=("guest_errors",),
        expect=[completed(), shell_loaded("load"), driver_output("load", [ADDRESS]),
                lpc_decode_register("lpc-before", "lpc-after"),
                pci_config("lpc1-id", 0xFFFFFFFF, "function-1-absent", "q35 has no 0:31.1"),
                pci_config("lpc1-bar0", 0xFFFFFFFF, "function-1-bar0-all-ones", "what the hook reads as the window BAR"),
                hook_writes(), sio_absent("sio"),
                uart_setup("uarts-kept-as-ovmf-set-them"), uarts_mirrored()]),
    Scenario(
        "boot-manager", "a Driver#### option starts the driver before the shell; level from a 4-byte \"EFIDebug\"",
        boots=[[shell("bcfg", BCFG_ADD, EFIDEBUG_UINT32)],
               [probe("probe", "check"), probe("mask", "mask-get")]],
        expect=[completed(),
                shell_output("bcfg", "option-added", r"^bcfg: Add Driver[0-9A-F]{4} as 0", "in this scenario's variable store"),
                loaded_before_shell(1), probe_verdicts("probe"), driver_output("probe", PROBE_CHECK_LINES),
                probe_verdicts("mask"),
                debug_mask("mask", DEBUG_ERROR_INFO, "from the 4-byte variable; CMOS is fresh, so zero"),
                uarts_mirrored()]),
    Scenario(
        "release", "the RELEASE image publishes the same and prints nothing, at CMOS level 0x80000040",
        boots=[[cmos({**DEBUG_LEVEL_CMOS, CONSOLE_SPEED_INDEX: SPEED_9600}), load(), probe("probe", "check"),
                probe("mask", "mask-get")]],
        trace=("serial_update_parameters",), target="RELEASE",
        expect=[completed(), shell_loaded("load"), probe_verdicts("probe"), probe_verdicts("mask"),
                debug_mask("mask", DEBUG_ERROR_INFO, "a level that would print"), no_driver_text(),
                uart_speed(9600)]),
]


# --- Running -------------------------------------------------------------------

def run_scenario(scenario: Scenario, build: pathlib.Path, workdir: pathlib.Path) -> tuple:
    """Boot every boot of the scenario and check its expectations; returns (Run, Results)."""
    workdir.mkdir(parents=True, exist_ok=True)
    images = {DRIVER: package_images(build, scenario.target) / DRIVER, PROBE: test_images(build, "DEBUG") / PROBE}
    vars_file = workdir / "OVMF_VARS.fd"
    vars_file.unlink(missing_ok=True)

    def boot_one(index, spec):
        return harness_boot.boot(workdir, index, images, spec.steps, vars_file, scenario.trace, scenario.log,
                                 firmware=DEBIAN_OVMF, after_reset=spec.after_reset, memory_mib=MEMORY_MIB)
    return harness_run(scenario, boot_one)


def run_all(scenarios: list, build: pathlib.Path, workroot: pathlib.Path) -> dict:
    jobs = [(s.name, len(s.boots), lambda s=s: run_scenario(s, build, workroot / s.name)[1]) for s in scenarios]
    return scheduler.run_all(jobs, MEMORY_MIB)


def command_test(args) -> int:
    results = []
    try:
        build = pathlib.Path(args.build)
        unknown_names = set(args.scenario or []) - {s.name for s in SCENARIOS}
        if unknown_names:
            raise ValueError(f"no scenario named {sorted(unknown_names)}")
        chosen = [s for s in SCENARIOS if not args.scenario or s.name in args.scenario]
        for scenario_results in run_all(chosen, build, pathlib.Path(args.results) / "ovmf").values():
            results += scenario_results
    except Exception:
        results.append(verdict("harness", False, traceback.format_exc(limit=5)))
    return suite_results.write(pathlib.Path(args.results), "ovmf", results)


def report_publication(run: Run) -> None:
    """The human view of one publish run: driver lines, record, memory map."""
    log = run.boots[0]
    probe_text = run.segment("probe")
    loaded = re.search(rf"Image '\S*{re.escape(DRIVER)}' loaded at ([0-9A-F]+) - (.*)", run.segment("load"))
    print(f"Boot: {log.seconds:.1f} s{', ' + log.error if log.error else ''}")
    print(f"Driver image: {'0x' + loaded.group(1) + ' (' + loaded.group(2) + ')' if loaded else 'not loaded'}")
    for port, text in (("COM1 0x3F8", log.com1), ("COM2 0x2F8", log.com2)):
        lines = driver_lines(text)
        print(f"Driver lines on {port}: {len(lines)}")
        for line in lines:
            print(f"  {line}")
    mask = probe_value(run.segment("mask"), "debug-mask")
    print(f"Debug level (GetDebugMask on the image handle): {mask or 'not reported'}")
    record = probe_value(probe_text, "record").split()
    image = re.match(r"base 0x([0-9A-F]+) size 0x([0-9A-F]+)", probe_value(probe_text, "image"))
    if len(record) == 5:
        base = int(image.group(1), 16) if image else 0
        address, getter, setter = (int(v, 16) for v in record[2:])
        print("Record (32 bytes on the driver's image handle):")
        print(f"  Version                  {int(record[0], 16)}")
        print(f"  bytes 1-7                {record[1]}")
        print(f"  AcpiSmmInterface         0x{address:X} .. 0x{address + INTERFACE_SIZE - 1:X}"
              f" ({BLOCK_PAGES} pages to 0x{address + BLOCK_SIZE - 1:X})")
        print(f"  GetNvdimmAcpiDriverType  0x{getter:X} (image + 0x{getter - base:X})")
        print(f"  SetNvdimmAcpiDriverType  0x{setter:X} (image + 0x{setter - base:X})")
    for descriptor in probe_values(probe_text, "descriptor"):
        fields = dict(zip(descriptor.split()[::2], descriptor.split()[1::2]))
        start, pages = int(fields["start"], 16), int(fields["pages"], 16)
        kind = EFI_MEMORY_TYPES.get(int(fields["type"]), f"type {fields['type']}")
        print(f"Memory map: {kind} 0x{start:X}-0x{start + pages * PAGE_SIZE - 1:X} "
              f"(0x{pages:X} pages, attributes {fields['attributes']})")


def command_run(args) -> int:
    build = pathlib.Path(args.build)
    scenario = SCENARIOS[0]
    print(f"PmemAcpiLink in OVMF: {scenario.summary}")
    run, results = run_scenario(scenario, build, build / "ovmf-run" / scenario.name)
    report_publication(run)
    print("Checks:")
    for result in results:
        print(f"  {suite_results.line('ovmf', result)}")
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
    args = parser.parse_args()
    if args.command == "test":
        if not args.results:
            parser.error("test needs --results")
        return command_test(args)
    return command_run(args)


if __name__ == "__main__":
    sys.exit(main())
