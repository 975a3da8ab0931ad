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
first boot is seen by the second), optional QEMU trace events and -d log
items (both land in the boot's trace), the build of the driver image (DEBUG
or RELEASE), and the expectations to check, e.g. a row with boots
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
from ovmf_boot import DRIVER, PROBE, cmos, load, probe, shell  # noqa: E402

IMAGE_DIR = pathlib.Path("DEBUG_GCC/X64")
RELEASE_IMAGE_DIR = pathlib.Path("RELEASE_GCC/X64")
DRIVER_LIBRARIES = IMAGE_DIR / "PmemAcpiLinkPkg/Dxe/PmemAcpiLink/PmemAcpiLink/OUTPUT/static_library_files.lst"
POLICY_LIBRARY = "/PmemAcpiLinkPkg/Library/DebugLevelPolicyLib/"
MIRROR_LIBRARY = "/PmemAcpiLinkPkg/Library/Mirrored16550SerialPortLib/"

ACPI_SMM_INTERFACE_SIZE = 0x400EC
EFI_MEMORY_TYPES = {10: "EfiACPIMemoryNVS", 9: "EfiACPIReclaimMemory", 7: "EfiConventionalMemory"}

# DEBUG_ERROR | DEBUG_INFO, and as CMOS 0x7A-0x7D hold it, low byte first.
DEBUG_ERROR_INFO = 0x80000040
DEBUG_LEVEL_CMOS = {0x7A: 0x40, 0x7B: 0x00, 0x7C: 0x00, 0x7D: 0x80}
SILENT_LEVEL_CMOS = {0x7A: 0x00, 0x7B: 0x00, 0x7C: 0x00, 0x7D: 0x00}
CONSOLE_SPEED_INDEX = 0x6F

# The "EFIDebug" variable as the shell's setvar writes it: "=0x<digits>" is a
# little-endian number of as many bytes as digit pairs, so 16 digits give the
# UINT64 the policy reads and 8 digits a 4-byte variable.
EFIDEBUG = "setvar EFIDebug -guid 59D1C24F-50F1-401A-B101-F33E0DAED443 -nv -bs -rt"
EFIDEBUG_UINT64 = f"{EFIDEBUG} =0x{DEBUG_ERROR_INFO:016X}"
EFIDEBUG_UINT32 = f"{EFIDEBUG} =0x{DEBUG_ERROR_INFO:08X}"
EFIDEBUG_SHOW = EFIDEBUG.split(" -nv")[0]
BCFG_ADD = f"bcfg driver add 0 fs0:\\{DRIVER} \"PmemAcpiLink\""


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

    def segment(self, label: str, port: str = "com1") -> str:
        for log in self.boots:
            segments = log.segments(getattr(log, port))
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


def lines_match(lines: list, expected: list) -> bool:
    """The driver's lines are exactly the expected ones, in order."""
    return len(lines) == len(expected) and all(re.fullmatch(e.pattern, line) for e, line in zip(expected, lines))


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
    """The driver's lines during a step, in order and nothing else: on COM1, and with our console on COM2."""
    def check(run: Run) -> list:
        wanted = [e for e in expected if run.stack.policy or not e.gated]
        note = "" if len(wanted) == len(expected) else f" ({len(expected) - len(wanted)} level-gated line(s) not expected: stand-in level library)"
        results = []
        for port, suffix in (("com1", ""), ("com2", "-com2")):
            name = f"{label}.driver-lines{suffix}"
            if port == "com2" and not run.stack.mirror:
                results.append(Result(name, "SKIP", "the stand-in console writes COM1 only"))
                continue
            lines = ovmf_boot.driver_lines(run.segment(label, port))
            matched = lines_match(lines, wanted)
            detail = f"{len(lines)} line(s) as expected" if matched else f"got {lines}, expected {[e.pattern for e in wanted]}"
            results.append(verdict(name, matched, detail + note))
        return results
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


def address_line_identical():
    """The address line is the same bytes on both UARTs: every byte went to 0x3F8 and then to 0x2F8."""
    line = re.compile(rb"\[PMX\] ACPI<->SMM interface address: 0x[0-9A-F]+\r?\n")

    def check(run: Run) -> list:
        if not run.stack.mirror:
            return [Result("address-line-identical", "SKIP", "the stand-in console writes COM1 only")]
        if not run.stack.policy:
            return [Result("address-line-identical", "SKIP", "the address message needs the CMOS level (stand-in level library)")]
        com1, com2 = line.findall(run.boots[0].com1_raw), line.findall(run.boots[0].com2_raw)
        return [verdict("address-line-identical", len(com1) == 1 and com1 == com2, f"COM1 {com1}, COM2 {com2}")]
    return check


def debug_mask(label: str, expected: int, why: str):
    """The level GetDebugMask reported in a mask-get or mask-set step."""
    def check(run: Run) -> list:
        name = f"{label}.debug-mask-value"
        if not run.stack.policy:
            return [Result(name, "SKIP", "the debug-mask protocol needs our level policy (stand-in level library)")]
        reported = value(run.segment(label), "debug-mask")
        return [verdict(name, reported == f"0x{expected:X}", f"{reported or 'nothing'} reported, 0x{expected:X} expected: {why}")]
    return check


def pci_config(label: str, expected: int, name: str, why: str):
    """The value a probe pci-read step reported."""
    def check(run: Run) -> list:
        reported = value(run.segment(label), "pci-config")
        return [verdict(name, reported == f"0x{expected:08X}", f"{reported or 'nothing'} reported: {why}")]
    return check


# QEMU's q35 has an ICH9 LPC bridge at 0:31.0 whose register 0x80 is plain
# configuration storage: it keeps what is written and does not gate QEMU's
# UARTs, which answer at 0x3F8 and 0x2F8 before and after the write alike.
LPC_DECODE_VALUE = 0x340B1010


def lpc_decode_register(before: str, after: str):
    def check(run: Run) -> list:
        old = value(run.segment(before), "pci-config")
        new = value(run.segment(after), "pci-config")
        wanted = f"0x{LPC_DECODE_VALUE:08X}"
        return [verdict("lpc-decode-register", old not in ("", wanted) and new == wanted,
                        f"0:31.0 register 0x80 {old or '?'} before the load, {new or '?'} after, {wanted} expected")]
    return check


@dataclasses.dataclass
class Access:
    """One access in QEMU's memory_region_ops_write trace, or one rejected by -d guest_errors."""
    address: int
    value: int
    rejected: bool


# QEMU's memory_region_ops_write event names every port and MMIO write with
# its absolute address (RAM writes are not traced), and -d guest_errors logs
# every access to unassigned memory in the same file, in order. A window
# taken from the all-ones BAR of the absent 0:31.1 would lie at
# 0xFFFFFF00 + offset, above 4 GiB and unassigned on q35: any access there
# shows as rejected.
QEMU_ACCESS = re.compile(
    r"^(?:memory_region_ops_write cpu \d+ mr \S+ addr 0x(?P<address>[0-9a-f]+) value 0x(?P<value>[0-9a-f]+) .*"
    r"|Invalid (?:read|write) at addr 0x(?P<rejected>[0-9A-F]+),.*)$", re.M)


def accesses(trace: str) -> list:
    found = []
    for match in QEMU_ACCESS.finditer(trace):
        if match.group("rejected"):
            found.append(Access(int(match.group("rejected"), 16), 0, True))
        else:
            found.append(Access(int(match.group("address"), 16), int(match.group("value"), 16), False))
    return found


def between(trace: str, start: tuple, end: tuple):
    """The accesses after the first write start (port, value) up to the next write end; None if either is missing."""
    found = accesses(trace)
    first = next((i for i, a in enumerate(found) if (a.address, a.value) == start and not a.rejected), None)
    if first is None:
        return None
    last = next((i for i in range(first + 1, len(found))
                 if (found[i].address, found[i].value) == end and not found[i].rejected), None)
    return None if last is None else found[first:last]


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
        if not run.stack.mirror:
            return [Result(n, "SKIP", "the hook comes with our console (stand-in console)") for n in names]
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
        if not run.stack.mirror:
            return [Result(name, "SKIP", "the speed byte needs our console (stand-in console)")]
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


def no_debug_output():
    """Neither UART carries any text of the driver during the whole boot."""
    def check(run: Run) -> list:
        found = [f"{port}: {line}" for log in run.boots for port, text in (("COM1", log.com1), ("COM2", log.com2))
                 for line in ovmf_boot.driver_lines(text)]
        return [verdict("no-debug-output", not found, "no [PMX] or ASSERT text on COM1 or COM2" if not found else f"{found}")]
    return check


def loaded_before_shell(boot: int):
    """The boot manager started the driver before the shell: its address line precedes the shell's banner."""
    def check(run: Run) -> list:
        name = "loaded-before-shell"
        if not run.stack.policy:
            return [Result(name, "SKIP", "the address message needs the variable's level (stand-in level library)")]
        results = []
        for port in ("com1", "com2") if run.stack.mirror else ("com1",):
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


@dataclasses.dataclass
class Scenario:
    name: str
    summary: str
    boots: list
    expect: list
    trace: tuple = ()
    log: tuple = ()            # QEMU -d items
    target: str = "DEBUG"      # the build of the driver image; the probe is always the DEBUG one


SCENARIOS = [
    Scenario(
        "publish", "load the driver from the shell, then check what it published",
        boots=[[cmos({**DEBUG_LEVEL_CMOS, CONSOLE_SPEED_INDEX: 0x00}), load(), probe("probe", "check"),
                probe("mask", "mask-get")]],
        expect=[booted(), shell_loaded("load"), driver_output("load", [ADDRESS]), address_line_identical(),
                probe_verdicts("probe"), driver_output("probe", PROBE_CHECK_LINES),
                address_agrees("load", "probe"), probe_verdicts("mask"),
                debug_mask("mask", DEBUG_ERROR_INFO, "the level from CMOS 0x7A-0x7D"), uarts_mirrored()]),
    Scenario(
        "exhaust", "start the driver while no 65-page range below 4 GiB is free",
        boots=[[cmos(DEBUG_LEVEL_CMOS), probe("probe", "exhaust", DRIVER)]],
        expect=[booted(), probe_verdicts("probe"),
                driver_output("probe", [ALLOCATION_FAILED, ASSERT_STATUS, ASSERT_REPORT]),
                uarts_mirrored()]),
    Scenario(
        "silent-level", "CMOS level 0 keeps the driver silent until SetDebugMask gives it a level",
        boots=[[cmos(SILENT_LEVEL_CMOS), load(), probe("probe", "check"), probe("mask", "mask-get"),
                probe("unmute", "mask-set", f"{DEBUG_ERROR_INFO:X}"), probe("type", "type-get")]],
        expect=[booted(), shell_loaded("load"), driver_output("load", []), probe_verdicts("probe"),
                driver_output("probe", []), probe_verdicts("mask"), debug_mask("mask", 0, "CMOS 0x7A-0x7D all zero"),
                probe_verdicts("unmute"), driver_output("unmute", []), probe_verdicts("type"),
                driver_output("type", [retrieve(3)])]),
    Scenario(
        "console-speed", "CMOS 0x6F = 0x04 sets both UARTs to 19200 bit/s",
        boots=[[cmos({**DEBUG_LEVEL_CMOS, CONSOLE_SPEED_INDEX: 0x04}), load()]],
        trace=("serial_update_parameters", "memory_region_ops_write"),
        expect=[booted(), shell_loaded("load"), driver_output("load", [ADDRESS]),
                uart_speed(19200), uart_setup("uarts-programmed-divisor-6", divisor=6), uarts_mirrored()]),
    Scenario(
        "efidebug", "the level from an 8-byte \"EFIDebug\" set in the shell, with CMOS level 0",
        boots=[[cmos(SILENT_LEVEL_CMOS), shell("setvar", EFIDEBUG_UINT64, EFIDEBUG_SHOW), load(),
                probe("mask", "mask-get")]],
        expect=[booted(),
                shell_output("setvar", "variable-stored", r"EFIDebug - 0008 Bytes\n40 00 00 80 00 00 00 00 *$",
                             "the UINT64 0x80000040, little-endian"),
                shell_loaded("load"), driver_output("load", [ADDRESS]), probe_verdicts("mask"),
                debug_mask("mask", DEBUG_ERROR_INFO, "from the variable: CMOS 0x7A-0x7D are zero"), uarts_mirrored()]),
    Scenario(
        "legacy-decode", "the platform hook on q35: LPC decode register, no 0:31.1 window, no Super I/O",
        boots=[[cmos({**DEBUG_LEVEL_CMOS, CONSOLE_SPEED_INDEX: 0x00}), probe("lpc-before", "pci-read", "0", "1F", "0", "80"),
                load(), probe("lpc-after", "pci-read", "0", "1F", "0", "80"),
                probe("lpc1-id", "pci-read", "0", "1F", "1", "0"), probe("lpc1-bar0", "pci-read", "0", "1F", "1", "10"),
                shell("sio", "mm 4E 30 -IO -w 1 -n", "mm 4F -IO -w 1 -n")]],
        trace=("memory_region_ops_write",), log=("guest_errors",),
        expect=[booted(), shell_loaded("load"), driver_output("load", [ADDRESS]),
                lpc_decode_register("lpc-before", "lpc-after"),
                pci_config("lpc1-id", 0xFFFFFFFF, "function-1-absent", "q35 has no 0:31.1"),
                pci_config("lpc1-bar0", 0xFFFFFFFF, "function-1-bar0-all-ones", "what the hook reads as the window BAR"),
                hook_writes(), sio_absent("sio"),
                uart_setup("uarts-kept-as-ovmf-set-them"), uarts_mirrored()]),
    Scenario(
        "boot-manager", "a Driver#### option starts the driver before the shell; level from a 4-byte \"EFIDebug\"",
        boots=[[shell("bcfg", BCFG_ADD, EFIDEBUG_UINT32)],
               [probe("probe", "check"), probe("mask", "mask-get")]],
        expect=[booted(),
                shell_output("bcfg", "option-added", r"^bcfg: Add Driver[0-9A-F]{4} as 0", "in this scenario's variable store"),
                loaded_before_shell(1), probe_verdicts("probe"), driver_output("probe", PROBE_CHECK_LINES),
                probe_verdicts("mask"),
                debug_mask("mask", DEBUG_ERROR_INFO, "from the 4-byte variable; CMOS is fresh, so zero"),
                uarts_mirrored()]),
    Scenario(
        "release", "the RELEASE image publishes the same and prints nothing, at CMOS level 0x80000040",
        boots=[[cmos({**DEBUG_LEVEL_CMOS, CONSOLE_SPEED_INDEX: 0x06}), load(), probe("probe", "check"),
                probe("mask", "mask-get")]],
        trace=("serial_update_parameters",), target="RELEASE",
        expect=[booted(), shell_loaded("load"), probe_verdicts("probe"), probe_verdicts("mask"),
                debug_mask("mask", DEBUG_ERROR_INFO, "a level that would print"), no_debug_output(),
                uart_speed(9600)]),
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
    driver_dir = RELEASE_IMAGE_DIR if scenario.target == "RELEASE" else IMAGE_DIR
    images = {DRIVER: build / driver_dir / DRIVER, PROBE: build / IMAGE_DIR / PROBE}
    vars_file = workdir / "OVMF_VARS.fd"
    vars_file.unlink(missing_ok=True)
    run = Run([], stack)
    for index, steps in enumerate(scenario.boots):
        log = ovmf_boot.boot(workdir, index, images, steps, vars_file, scenario.trace, scenario.log)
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
        # Scenarios with more boots start first, so that on few cores they do not finish last.
        futures = {s.name: pool.submit(run_scenario, s, build, workroot / s.name, stack)
                   for s in sorted(scenarios, key=lambda s: -len(s.boots))}
        outcomes = {}
        for name in [s.name for s in scenarios]:
            future = futures[name]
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
    mask = value(run.segment("mask"), "debug-mask")
    print(f"Debug level (GetDebugMask on the image handle): {mask or 'not reported'}")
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
