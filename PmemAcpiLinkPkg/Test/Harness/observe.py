# What a boot shows, parsed once for every suite: the driver's lines, the
# platform's own log (its last DXE phase, the dispatch order), the findings
# of each test consumer, the probe's lines and QEMU's traces.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Parsers of boot logs, platform logs and QEMU traces."""
import dataclasses
import re

from .boot import STATUS_MARK, STEP_MARK
from .interface import DRIVER_FILE_GUID


# --- The driver's lines ----------------------------------------------------------

@dataclasses.dataclass
class Expected:
    pattern: str


ADDRESS = Expected(r"\[PMX\] ACPI<->SMM interface address: 0x([0-9A-F]+)")
ALLOCATION_FAILED = Expected(re.escape("[PMX] ERROR: ACPI<->SMM memory allocation failed with status (Out of Resources)"))
ASSERT_STATUS = Expected(re.escape("ASSERT_EFI_ERROR (Status = Out of Resources)"))
# GCC's debug library build names the source file by its base name.
ASSERT_REPORT = Expected(r"ASSERT \[PmemAcpiLink\] \S*PmemAcpiLink\.cpp\(\d+\): !EFI_ERROR \(Status\)")


def retrieve(value: int) -> Expected:
    return Expected(rf"\[PMX\] Retrieve current NVDIMM ACPI Driver type \(0x{value:X}\)")


def unknown(value: int) -> Expected:
    return Expected(rf"\[PMX\] ERROR: Unknown NVDIMM ACPI Driver type \(0x{value:X}\)")


def lines_match(lines: list, expected: list) -> bool:
    """The driver's lines are exactly the expected ones, in order."""
    return len(lines) == len(expected) and all(re.fullmatch(e.pattern, line) for e, line in zip(expected, lines))


def printed_addresses(lines: list) -> list:
    return [int(m.group(1), 16) for m in (re.fullmatch(ADDRESS.pattern, line) for line in lines) if m]


# --- Boots of one QEMU process ---------------------------------------------------

def first_boot(text: str) -> str:
    """A log's text up to the shell's first step: what the power-on boot printed before the shell."""
    match = re.search(rf"^{STEP_MARK} ", text, re.M)
    return text[:match.start()] if match else text


def second_boot(text: str, label: str) -> str:
    """A log's text from the end of step label (the one that reset) to the next step marker."""
    segment_start = re.search(rf"^{STEP_MARK} {re.escape(label)}$", text, re.M)
    if not segment_start:
        return ""
    rest = text[segment_start.end():]
    # The second boot's own text starts where the firmware starts over; its
    # shell prints the next marker.
    following = re.search(rf"^{STEP_MARK} ", rest, re.M)
    return rest[:following.start()] if following else rest


# --- The platform's own log (port 0x402) -----------------------------------------

def last_dxe_phase(debug: str) -> str:
    """The platform log of the last boot's DXE phase: from its DXE core's load on."""
    start = debug.rfind("Loading DXE CORE at ")
    return debug[start:] if start >= 0 else ""


def last_boot(debug: str) -> str:
    """The platform log of the boot whose DXE phase is the last: from its SEC on, so that it holds what MM
    drivers print when Standalone MM dispatches them in PEI. An S3 resume after it is part of it."""
    dxe = debug.rfind("Loading DXE CORE at ")
    if dxe < 0:
        return ""
    return debug[max(debug.rfind("SecCoreStartupWithStack(", 0, dxe), 0):]


LOADED_IMAGE = re.compile(r"^Loading driver at 0x[0-9A-F]+ EntryPoint=0x[0-9A-F]+ (\S+)\.efi$", re.M)


@dataclasses.dataclass
class Dispatch:
    """Where the DXE phase's log names the driver, the platform's variable driver and BDS."""
    volume_file: int   # the dispatcher names the volume file by its FILE_GUID
    driver: int        # the loader names the image
    variable: int
    bds: int
    images: list       # every image loaded, in order

    @property
    def in_order(self) -> bool:
        return 0 <= self.variable < self.volume_file < self.driver < self.bds

    def position(self, image: str):
        return self.images.index(image) + 1 if image in self.images else None


def dispatch(text: str, variable_driver: str) -> Dispatch:
    return Dispatch(text.find(f"Loading driver {DRIVER_FILE_GUID}\n"), text.find(" PmemAcpiLink.efi\n"),
                    text.find(f" {variable_driver}.efi\n"), text.find("[Bds] Entry"), LOADED_IMAGE.findall(text))


@dataclasses.dataclass(frozen=True)
class Consumer:
    """A test consumer's findings on the platform log: "<tag> PASS|FAIL <check>: <detail>" lines."""
    name: str            # its verdicts' prefix
    tag: str             # the lines' first word
    findings: tuple      # the checks it reports, each once, in any order
    complete: str = ""   # a line it prints after its findings, when it has one

    def found(self, text: str) -> list:
        """(outcome, check, detail) of every finding in text."""
        return re.findall(rf"^{re.escape(self.tag)} (PASS|FAIL) (\S+): (.*)$", text, re.M)

    def value(self, text: str, name: str):
        """A "<tag> <name> <value>" line's value, or None."""
        match = re.search(rf"^{re.escape(self.tag)} {re.escape(name)} (\S+)$", text, re.M)
        return match.group(1) if match else None


# --- The probe's lines -------------------------------------------------------------

def probe_values(text: str, name: str) -> list:
    """Every value the probe printed under name, in order."""
    return re.findall(rf"^PROBE VALUE {re.escape(name)} (.*)$", text, re.M)


def probe_value(text: str, name: str) -> str:
    values = probe_values(text, name)
    return values[0] if values else ""


def probe_address(text: str):
    """The block's address that the probe found in the record, or None."""
    match = re.fullmatch(r"0x([0-9A-F]+)", probe_value(text, "address"))
    return int(match.group(1), 16) if match else None


def probe_checks(text: str) -> list:
    """(check, PASS|FAIL|ABSENT, detail) of every check the probe reported."""
    return re.findall(r"^PROBE CHECK (\S+) (PASS|FAIL|ABSENT) ?(.*)$", text, re.M)


def probe_summary(text: str, label: str) -> tuple:
    """The probe's summary line and the exit status the shell echoed for its step, each or None."""
    summary = re.search(r"^PROBE SUMMARY (\d+) passed (\d+) failed (\d+) absent$", text, re.M)
    status = re.search(rf"^{STATUS_MARK} {re.escape(label)} (\S+)$", text, re.M)
    return summary, status


# --- QEMU's traces -----------------------------------------------------------------

def serial_updates(trace: str) -> list:
    """(speed, data bits) of every no-parity, one-stop-bit serial_update_parameters event."""
    return re.findall(r"serial_update_parameters baudrate=(\d+) parity='N' data=(\d) stop=1", trace)


@dataclasses.dataclass
class Access:
    """One access in QEMU's memory_region_ops_write trace, or one rejected by -d guest_errors."""
    address: int
    value: int
    rejected: bool


# QEMU's memory_region_ops_write event names every port and MMIO write with
# its absolute address (RAM writes are not traced), and -d guest_errors logs
# every access to unassigned memory in the same file, in order.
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


def logged_spans(trace: str, start: str, end: str, log_port: int) -> list:
    """The accesses made after each line of the firmware's own log that start (a pattern) matches, up to the
    next line that end matches: the trace holds the log too, as writes to its port, one byte each, in order."""
    spans, line, span = [], "", None
    for access in accesses(trace):
        if access.address != log_port or access.rejected:
            if span is not None:
                span.append(access)
            continue
        line += chr(access.value & 0xFF)
        if line.endswith("\n"):
            if re.search(start, line):
                span = []
                spans.append(span)
            elif re.search(end, line):
                span = None
            line = ""
    return spans


def between(trace: str, start: tuple, end: tuple):
    """The accesses after the first write start (port, value) up to the next write end; None if either is missing."""
    found = accesses(trace)
    first = next((i for i, a in enumerate(found) if (a.address, a.value) == start and not a.rejected), None)
    if first is None:
        return None
    last = next((i for i in range(first + 1, len(found))
                 if (found[i].address, found[i].value) == end and not found[i].rejected), None)
    return None if last is None else found[first:last]
