#!/usr/bin/env python3
# Linux as the operating system after the firmware: the kernel and initramfs
# that boot after PmemAcpiLink's platform, and the checks, on the serial log,
# of what Linux found at the block.
#
# Harness.linux prepares Debian's kernel and the initramfs: busybox, init and
# its scenarios (LinuxInit/), every line prefixed "PMX-LINUX", then powers
# off. check() is the read-block scenario's: the address that the probe
# appended to the kernel command line (pmem_acpi_link=0x<hex>), /proc/iomem,
# the EFI memory map (efi=debug) and bytes of the block read through
# /dev/mem. check_exchange() is the SMM platform's chain (EXCHANGE_COMMAND_LINE,
# no address on it): the address that init found in the test SSDT, the
# exchanges that the SSDT's AML makes with the test SMM consumer (_INI at
# boot, _SUN per read of the device's sun, 1,000 of them from 4 concurrent
# readers, which wants -smp 4), a UEFI variable through efivarfs after them,
# and malformed requests written from user space. Debian's kernel has
# STRICT_DEVMEM: iomem=relaxed lets /dev/mem reach ACPI NVS.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage:
  linux_client.py prepare --cache DIR
  linux_client.py check --log FILE --address 0x... --head HEX --tail HEX
  linux_client.py boot --cache DIR --address 0x... --head HEX --tail HEX [--log FILE]

prepare prints the kernel and initramfs paths (building what the cache
lacks). check prints one PASS/FAIL line per verdict on a serial log and exits
1 if any failed. boot is for development: it starts the kernel straight from
Debian's OVMF (-kernel, no driver) and checks the log, so the signature
verdicts fail there by design.
"""
import argparse
import dataclasses
import json
import pathlib
import re
import shutil
import sys
import typing

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from Harness import linux  # noqa: E402
from Harness.boot import ANSI_ESCAPE, PLATFORM_MEMORY_MIB, PLATFORM_TIMEOUT_S  # noqa: E402
from Harness.firmware import DEBIAN_OVMF  # noqa: E402
from Harness.interface import BLOCK_SIZE, FOUR_GIB, SIGNATURE_SIZE, TAIL_OFFSET  # noqa: E402
# What prepare raises: the kernel or initramfs could not be prepared, the message says which and why.
from Harness.linux import LinuxError  # noqa: E402
from Harness.machine import Launch, Machine, Pflash, launch  # noqa: E402
from Harness.results import FAIL, verdict  # noqa: E402

# The fixed part of the command line; the firmware appends the address.
KERNEL_COMMAND_LINE = "console=ttyS0 efi=debug iomem=relaxed"
ADDRESS_PARAMETER = "pmem_acpi_link"

# The bytes that the read-block scenario reads besides the signatures (its read8 unwritten lines).
UNWRITTEN_OFFSETS = (0x8, 0xFF8, 0x1000, 0x20000, 0x40000, 0x400DC)
FILL_PATTERN = 0xAF                            # what EDK II DEBUG builds clear memory with (PcdDebugClearMemoryValue)
ACPI_NVS = "ACPI Non-volatile Storage"
SYSTEM_RAM = "System RAM"

MARK = "PMX-LINUX"
# The verdicts whose details make run shows.
SHOWN = ("linux.address", "linux.iomem-nvs", "linux.head-signature", "linux.tail-signature", "linux.below-4-GiB",
         "linux.unwritten-bytes-zero")

# The exchange chain: the scenarios init runs in one boot, in this order
# (see LinuxInit/scenarios), on the SMM platform whose test SSDT gives the
# block's address; no address on the command line.
EXCHANGE_SCENARIOS = ("exchange", "load", "bad-input")
EXCHANGE_COMMAND_LINE = f"{KERNEL_COMMAND_LINE} pmx.scenario={','.join(EXCHANGE_SCENARIOS)}"
# What the test SSDT and the test SMM consumer agree on, written out.
REQUEST_WORDS, RESPONSE_WORDS = 9, 8
STATUS_WORD_OFFSET = 0x140                    # the response's first field, in the block
STATUS_PENDING, STATUS_SUCCESS = 0x444E4550, 0x00000001   # PENDING: "PEND", the mark SMM serves
INI_SEQUENCE = INI_VALUE = 0x5F494E49         # _INI's request, "INI_"
SUN_SEQUENCE_TAG = 0x50000000                 # _SUN's n-th request: Sequence TAG | n, Value n
RIGHT_ANSWER_FLOOR = 0xF0000000               # _SUN returns ~n with n below 0x0FFFFFFF; its failures are below this
DEVICE_STATUS = 0x0F                          # _STA: present, enabled, shown, functioning
DRIVER_TYPE_BITS = 3                          # the DXE consumer sets both
LOAD_EXCHANGES = 1000
# The malformed requests of the bad-input scenario and the status each must get.
MALFORMED_STATUS = {
    "bad-signature": 0x80000001,
    "bad-command": 0x80000002,
    "data-past-block": 0x80000003,
    "length-past-block": 0x80000004,
    "length-wraps": 0x80000004,
}
STATUS_NAMES = {STATUS_PENDING: "PENDING", STATUS_SUCCESS: "SUCCESS", 0x80000001: "BAD_SIGNATURE",
                0x80000002: "BAD_COMMAND", 0x80000003: "BAD_BUFFER", 0x80000004: "BAD_LENGTH"}
# The verdicts of the exchange chain whose details make run shows, in its order.
EXCHANGE_SHOWN = ("linux.ssdt-address", "linux.iomem-nvs", "linux.ini-exchange", "linux.driver-type",
                  "linux.on-demand-exchanges", "linux.acpi-messages", "linux.load-answers", "linux.load-served",
                  "linux.efivar-after-load", *(f"linux.malformed-{case}" for case in MALFORMED_STATUS),
                  "linux.after-malformed", "linux.head-signature")

IOMEM_LINE = re.compile(r"^\s*([0-9a-fA-F]+)-([0-9a-fA-F]+) : (.*?)\s*$")
# Linux's efi=debug line of one descriptor: "efi: mem04: [ACPI Mem NVS|...] range=[0x...-0x...] (0MB)"
EFI_MAP_LINE = re.compile(r"efi: mem\d+: \[([^|\]]*?)\s*\|.*\] range=\[0x([0-9a-fA-F]+)-0x([0-9a-fA-F]+)\]")
EFI_ACPI_NVS = "ACPI Mem NVS"
BYTES_LINE = re.compile(r"^(\S+)\s+offset=(0x[0-9a-fA-F]+)\s+at=(0x[0-9a-fA-F]+)(.*)$")
SSDT_LINE = re.compile(r"^(?P<file>\S+) oem-id=(?P<oem>\S+) table-id=(?P<table>\S+) length=(?P<length>\d+)"
                       r" checksum=(?P<checksum>\d+) pmxa=(?P<pmxa>\d+) at=(?P<at>0x[0-9a-fA-F]+)"
                       r" value=(?P<value>0x[0-9a-fA-F]+) placeholder=(?P<placeholder>\d+) hid=(?P<hid>\d+)$")
EXCHANGE_LINE = re.compile(r"^(\S+) (\S+) request (.*?) response (.*)$")


def command_line(address: int) -> str:
    """The whole kernel command line for a block at address."""
    return f"{KERNEL_COMMAND_LINE} {ADDRESS_PARAMETER}=0x{address:x}"


# ---------------------------------------------------------------- prepare

# One initramfs for every scenario: the load scenario mounts efivarfs, a module in Debian's kernel.
INITRAMFS = linux.Initramfs(modules=("efivarfs",))

# The NVDIMM scenarios' initramfs: Linux's own NVDIMM stack, Debian's modules
# and ndctl as they are. ndctl's NEEDED entries and theirs, package by package
# (the build refuses an archive that lacks one).
_MULTIARCH = "usr/lib/x86_64-linux-gnu"
NVDIMM_MODULES = ("libnvdimm", "nfit", "nd_btt", "nd_pmem")
NVDIMM_PACKAGES = (
    linux.Package("ndctl", ("usr/bin/ndctl",)),
    linux.Package("libndctl6", (f"{_MULTIARCH}/libndctl.so.6*",)),
    linux.Package("libdaxctl1", (f"{_MULTIARCH}/libdaxctl.so.1*",)),
    linux.Package("libkmod2", (f"{_MULTIARCH}/libkmod.so.2*",)),
    linux.Package("libudev1", (f"{_MULTIARCH}/libudev.so.1*",)),
    linux.Package("libuuid1", (f"{_MULTIARCH}/libuuid.so.1*",)),
    linux.Package("libjson-c5", (f"{_MULTIARCH}/libjson-c.so.5*",)),
    linux.Package("libkeyutils1", ("lib/x86_64-linux-gnu/libkeyutils.so.1*",)),
    linux.Package("libiniparser1", (f"{_MULTIARCH}/libiniparser.so.1*",)),
    linux.Package("libssl3", (f"{_MULTIARCH}/libcrypto.so.3",)),   # libkmod's module signatures
    linux.Package("libzstd1", (f"{_MULTIARCH}/libzstd.so.1*",)),
    linux.Package("liblzma5", ("lib/x86_64-linux-gnu/liblzma.so.5*",)),
    linux.Package("libc6", ("lib/x86_64-linux-gnu/libc.so.6", "lib/x86_64-linux-gnu/ld-linux-x86-64.so.2",
                            "lib64/ld-linux-x86-64.so.2")),
)
# A superset of INITRAMFS, so that one archive serves every scenario of an NVDIMM platform.
NVDIMM_INITRAMFS = linux.Initramfs(modules=(*INITRAMFS.modules, *NVDIMM_MODULES), packages=NVDIMM_PACKAGES)


def prepare(cache_dir: pathlib.Path, initramfs: linux.Initramfs = INITRAMFS) -> tuple:
    """Returns (vmlinuz, initramfs) of the Linux client, downloading and building what cache_dir lacks."""
    kernel, archive = linux.prepare(cache_dir, initramfs)
    return kernel.vmlinuz, archive


# ---------------------------------------------------------------- check

@dataclasses.dataclass
class ByteRead:
    label: str
    offset: int
    at: int
    values: list   # int per byte, None where devmem failed or printed no number
    line: str


@dataclasses.dataclass
class Ssdt:
    """An ACPI table that holds the name PMXA or the test device's _HID, as init found it."""
    file: str
    oem_id: str
    table_id: str
    length: int
    checksum: int      # the sum of its bytes modulo 256
    pmxa: int          # how many times it holds Name (PMXA, <DWord>)
    at: int            # the first one's offset in the table
    value: int         # and its value
    placeholder: int   # how many times it holds the unpatched placeholder's bytes
    hid: int           # how many times it holds the _HID string


@dataclasses.dataclass
class Request:
    signature: int
    command: int
    sequence: int
    value: int
    data_address: int
    data_length: int

    @classmethod
    def of(cls, words: list):
        return cls(*words[:6]) if len(words) == REQUEST_WORDS else None


@dataclasses.dataclass
class Response:
    status: int
    sequence: int
    result: int
    data_crc32: int
    served: int
    driver_type: int
    locked: int
    verdict: int

    @classmethod
    def of(cls, words: list):
        return cls(*words) if len(words) == RESPONSE_WORDS else None


@dataclasses.dataclass
class Exchange:
    """One read of the device's sun, and the request and response the block held after it."""
    label: str
    answer: typing.Optional[int]   # None: the read failed
    request: typing.Optional[Request]
    response: typing.Optional[Response]


@dataclasses.dataclass
class Malformed:
    request: typing.Optional[Request] = None
    status: typing.Optional[int] = None
    polls: typing.Optional[int] = None
    changed: list = dataclasses.field(default_factory=list)   # (block offset, byte before, byte after)
    changed_bytes: typing.Optional[int] = None


@dataclasses.dataclass
class LinuxReport:
    """What init printed in its last run in the log (the lines after its last begin marker)."""
    begun: bool = False
    ended: bool = False
    kernel: str = ""
    cmdline: str = ""
    address: str = ""          # "0x...", "missing" or "invalid <value>"
    iomem: list = dataclasses.field(default_factory=list)
    efimap: list = dataclasses.field(default_factory=list)
    reads: list = dataclasses.field(default_factory=list)
    devmem_errors: list = dataclasses.field(default_factory=list)
    scenario_errors: list = dataclasses.field(default_factory=list)   # why init's scenario did not run or end well
    ssdts: list = dataclasses.field(default_factory=list)      # Ssdt per table holding PMXA or the device's _HID
    ssdt_none: str = ""        # the number of SSDTs, when none of them holds either
    address_from: str = ""     # "ssdt <file>" or "cmdline"
    device: str = ""           # "<path> status <_STA>" or "missing <path>"
    responses: dict = dataclasses.field(default_factory=dict)   # label: Response
    exchanges: list = dataclasses.field(default_factory=list)   # Exchange, in the order made
    load_time: tuple = ()      # (readers, reads each, uptime before, uptime after)
    load_answers: dict = dataclasses.field(default_factory=dict)   # reader: [value of sun or "error"]
    efivar: dict = dataclasses.field(default_factory=dict)      # "written"/"read": (name, bytes); "error": text
    malformed: dict = dataclasses.field(default_factory=dict)   # case: Malformed, in the order sent
    acpi_messages: list = dataclasses.field(default_factory=list)
    acpi_count: typing.Optional[int] = None   # init's count of them; None when it printed none
    lines: int = 0
    last: str = ""
    no_run: str = ""           # why there is no init output, when there is none
    panic: str = ""            # a kernel panic after init began (init exited or was killed)


def clean(text: str) -> str:
    """Serial text as plain lines: no escape sequences, no CR."""
    return ANSI_ESCAPE.sub("", text).replace("\r", "")


def _absence(text: str) -> str:
    """How far a boot got that left no init output."""
    panic = re.search(r"^.*Kernel panic.*$", text, re.M)
    if panic:
        return f"the kernel panicked before init printed anything: {panic.group(0).strip()}"
    if re.search(r"^.*Linux version \S+", text, re.M):
        return f"the kernel started but its init printed no '{MARK} begin'"
    return "no Linux output in the serial log: the kernel never started"


def parse(serial_text: str) -> LinuxReport:
    """The PMX-LINUX lines of the serial log, by tag."""
    text = clean(serial_text)
    report = LinuxReport()
    lines = [line.strip() for line in text.split("\n")]
    begins = [index for index, line in enumerate(lines) if line == f"{MARK} begin"]
    if not begins:
        report.no_run = _absence(text)
        return report
    report.begun = True
    for line in lines[begins[-1] + 1:]:
        if line.startswith("Kernel panic") or "] Kernel panic" in line:
            report.panic = line
        if not line.startswith(f"{MARK} "):
            continue
        tag, _, rest = line[len(MARK) + 1:].partition(" ")
        report.lines += 1
        report.last = line
        if tag == "end":
            report.ended = True
        elif tag == "kernel":
            report.kernel = rest
        elif tag == "cmdline":
            report.cmdline = rest
        elif tag == "address":
            report.address = rest
        elif tag == "iomem":
            report.iomem.append(rest)
        elif tag == "efimap":
            report.efimap.append(rest)
        elif tag == "devmem-error":
            report.devmem_errors.append(rest)
        elif tag == "scenario-error":
            report.scenario_errors.append(rest)
        elif tag == "bytes":
            match = BYTES_LINE.match(rest)
            if match:
                values = [int(token, 16) if re.fullmatch(r"0x[0-9a-fA-F]{1,2}", token) else None
                          for token in match.group(4).split()]
                report.reads.append(ByteRead(match.group(1), int(match.group(2), 16),
                                             int(match.group(3), 16), values, rest))
        else:
            _parse_exchange_line(report, tag, rest)
    return report


def _words(text: str) -> list:
    return [int(word, 16) for word in text.split() if re.fullmatch(r"[0-9a-fA-F]{8}", word)]


def _parse_exchange_line(report: LinuxReport, tag: str, rest: str) -> None:
    """The tags of init's SSDT search and of the exchange, load and bad-input scenarios."""
    fields = rest.split()
    if tag == "ssdt":
        match = SSDT_LINE.match(rest)
        if match:
            report.ssdts.append(Ssdt(match.group("file"), match.group("oem"), match.group("table"),
                                     *(int(match.group(key), 0) for key in ("length", "checksum", "pmxa", "at",
                                                                            "value", "placeholder", "hid"))))
        elif fields[:1] == ["none"]:
            report.ssdt_none = rest[len("none"):].strip()
    elif tag == "address-from":
        report.address_from = rest
    elif tag == "device":
        report.device = rest
    elif tag == "response" and fields:
        response = Response.of(_words(rest))
        if response:
            report.responses[fields[0]] = response
    elif tag == "exchange":
        match = EXCHANGE_LINE.match(rest)
        if match:
            answer = int(match.group(2)) if match.group(2).isdigit() else None
            report.exchanges.append(Exchange(match.group(1), answer, Request.of(_words(match.group(3))),
                                             Response.of(_words(match.group(4)))))
    elif tag == "load" and fields[:1] == ["time"] and len(fields) == 5:
        try:
            report.load_time = (int(fields[1]), int(fields[2]), float(fields[3]), float(fields[4]))
        except ValueError:
            pass
    elif tag == "load" and fields[:1] == ["answers"] and len(fields) >= 2:
        report.load_answers.setdefault(fields[1], []).extend(
            int(value) if value.isdigit() else value for value in fields[2:])
    elif tag == "efivar" and fields:
        if fields[0] == "error":
            report.efivar["error"] = rest[len("error"):].strip()
        elif len(fields) >= 2:
            report.efivar[fields[0]] = (fields[1], bytes(int(value, 16) for value in fields[2:]
                                                         if re.fullmatch(r"[0-9a-fA-F]{2}", value)))
    elif tag == "malformed" and len(fields) >= 2:
        case = report.malformed.setdefault(fields[0], Malformed())
        if fields[1] == "request":
            case.request = Request.of(_words(" ".join(fields[2:])))
        elif fields[1] == "status" and len(fields) >= 5 and re.fullmatch(r"[0-9a-fA-F]{8}", fields[2]):
            case.status, case.polls = int(fields[2], 16), int(fields[4]) if fields[4].isdigit() else None
        elif fields[1] == "changed" and len(fields) == 5:
            case.changed.append((int(fields[2], 16), int(fields[3], 16), int(fields[4], 16)))
        elif fields[1] == "changed-bytes" and fields[2:3] and fields[2].isdigit():
            case.changed_bytes = int(fields[2])
    elif tag == "acpi-message":
        report.acpi_messages.append(rest)
    elif tag == "acpi-messages" and rest.isdigit():
        report.acpi_count = int(rest)


def _iomem_ranges(report: LinuxReport) -> list:
    """(start, end inclusive, name, line) of every /proc/iomem line, nested ones included."""
    ranges = []
    for line in report.iomem:
        match = IOMEM_LINE.match(line)
        if match:
            ranges.append((int(match.group(1), 16), int(match.group(2), 16), match.group(3), line.strip()))
    return ranges


def _hex(values) -> str:
    return " ".join("??" if value is None else f"{value:02x}" for value in values)


def _read_at(report: LinuxReport, label: str, offset: int) -> list:
    return [read for read in report.reads if read.label == label and read.offset == offset]


def _errors_for(report: LinuxReport, read: ByteRead) -> str:
    """devmem's own message for the first byte of a read that failed, with what it means here."""
    addresses = {f"0x{read.at + index:x}" for index, value in enumerate(read.values) if value is None}
    messages = [error for error in report.devmem_errors if error.split(" ", 1)[0] in addresses]
    if not messages:
        return ""
    hint = ""
    if "Operation not permitted" in messages[0]:
        # STRICT_DEVMEM: System RAM is always refused above 1 MiB; busy ranges
        # such as ACPI NVS only without iomem=relaxed.
        hint = (" (STRICT_DEVMEM: Linux holds this address as System RAM or an exclusive range)"
                if "iomem=relaxed" in report.cmdline.split()
                else " (no iomem=relaxed on the kernel command line: STRICT_DEVMEM refuses ACPI NVS)")
    return f"; devmem: {messages[0]}{hint}"


def _no_read(report: LinuxReport) -> str:
    """Why init printed no read of the block."""
    if report.begun and report.address and not report.address.startswith("0x"):
        return f"init had no address to read (address {report.address})"
    return _progress(report)


def _ascii(data) -> str:
    return "'" + "".join(chr(byte) if byte is not None and 0x20 <= byte < 0x7F else "." for byte in data) + "'"


def _meaning(values: list) -> str:
    """What a read that is not the expected one suggests."""
    if values and all(value == FILL_PATTERN for value in values):
        return " (the DEBUG fill pattern 0xAF: the block was never zeroed)"
    if values and all(value == 0 for value in values):
        return " (zero: nothing was written there)"
    return ""


def _progress(report: LinuxReport) -> str:
    if not report.begun:
        return report.no_run
    if not report.ended:
        panic = f"; then {report.panic}" if report.panic else ""
        return f"init stopped early, last line: {report.last or f'{MARK} begin'}{panic}"
    if report.scenario_errors:
        return f"init reached its end, but its scenario did not: {'; '.join(report.scenario_errors)}"
    return "init reached its end"


def _address_verdict(report: LinuxReport, address: int) -> tuple:
    name, expected = "linux.address", f"0x{address:x}"
    if not report.begun:
        return name, False, report.no_run
    if report.address == expected:
        return name, True, f"init read {ADDRESS_PARAMETER}={expected} from its command line"
    if report.address == "missing":
        return name, False, f"no {ADDRESS_PARAMETER}= on the kernel command line: {report.cmdline!r}"
    if report.address.startswith("invalid "):
        return name, False, (f"init rejected {ADDRESS_PARAMETER}={report.address[len('invalid '):]}"
                             f" (not 0x<hex>): {report.cmdline!r}")
    if report.address:
        return name, False, f"init used {report.address}, the firmware published {expected}"
    return name, False, f"init printed no address line; {_progress(report)}"


def _iomem_verdict(report: LinuxReport, ranges: list, address: int) -> tuple:
    name, block_end = "linux.iomem-nvs", address + BLOCK_SIZE
    if not ranges:
        return name, False, f"init printed no /proc/iomem; {_progress(report)}"
    for start, end, kind, line in ranges:
        if kind == ACPI_NVS and start <= address and block_end - 1 <= end:
            return name, True, f"block {_block(address)} inside '{line}'"
    around = [line for start, end, _, line in ranges if start <= address <= end]
    nvs = [line for _, _, kind, line in ranges if kind == ACPI_NVS]
    return name, False, (f"block {_block(address)} inside no single '{ACPI_NVS}' range;"
                         f" /proc/iomem at 0x{address:x}: {around or 'nothing'}; {ACPI_NVS}: {nvs or 'none'}")


def _efi_map_verdict(report: LinuxReport, address: int) -> tuple:
    name, block_end = "linux.efi-map-nvs", address + BLOCK_SIZE
    descriptors = [match for match in map(EFI_MAP_LINE.search, report.efimap) if match]
    if not descriptors:
        return name, False, f"init printed no EFI memory map (efi=debug lines); {_progress(report)}"
    for match in descriptors:
        if match.group(1) == EFI_ACPI_NVS and int(match.group(2), 16) <= address \
                and block_end - 1 <= int(match.group(3), 16):
            return name, True, f"block {_block(address)} inside '{match.group(0)}'"
    around = [match.group(0) for match in descriptors
              if int(match.group(2), 16) <= address <= int(match.group(3), 16)]
    return name, False, (f"block {_block(address)} inside no '{EFI_ACPI_NVS}' descriptor;"
                         f" at 0x{address:x}: {around or 'no descriptor'}")


def _signature_verdict(report: LinuxReport, label: str, offset: int, address: int, expected: bytes) -> tuple:
    name = f"linux.{label}-signature"
    reads = _read_at(report, label, offset)
    if not reads:
        return name, False, f"init printed no {label} read (offset 0x{offset:x}); {_no_read(report)}"
    read = reads[-1]
    where = f"at 0x{read.at:x} (offset 0x{offset:x})"
    if read.at != address + offset:
        return name, False, f"init read {where}, not at 0x{address + offset:x}: {read.line}"
    seen = f"read {_hex(read.values)} {_ascii(read.values)} {where}"
    if read.values == list(expected):
        return name, True, f"{seen}, as written"
    return name, False, (f"{seen}, expected {_hex(expected)} {_ascii(expected)}"
                         f"{_meaning(read.values)}{_errors_for(report, read)}")


def _below_4g_verdict(report: LinuxReport, ranges: list, address: int) -> tuple:
    name = "linux.below-4-GiB"
    if not ranges:
        return name, False, f"init printed no /proc/iomem; {_progress(report)}"
    if address + BLOCK_SIZE > FOUR_GIB:
        return name, False, f"block {_block(address)} reaches above 4 GiB"
    # Below 4 GiB proves something only where the firmware had RAM above it to choose.
    high_ram = [line for _, end, kind, line in ranges if kind == SYSTEM_RAM and end >= FOUR_GIB]
    if not high_ram:
        return name, False, (f"block {_block(address)} is below 4 GiB, but /proc/iomem shows no {SYSTEM_RAM}"
                             " above 0x100000000, so this proves nothing (boot with more RAM, e.g. -m 6G)")
    return name, True, f"block {_block(address)} below 4 GiB, with '{high_ram[0]}' above it"


def _unwritten_verdict(report: LinuxReport, address: int) -> tuple:
    name = "linux.unwritten-bytes-zero"
    if not report.begun:
        return name, False, report.no_run
    missing, misplaced, wrong = [], [], {}
    for offset in UNWRITTEN_OFFSETS:
        reads = _read_at(report, "unwritten", offset)
        if not reads:
            missing.append(f"0x{offset:x}")
        elif reads[-1].at != address + offset:
            misplaced.append(f"offset 0x{offset:x} read at 0x{reads[-1].at:x}, not 0x{address + offset:x}")
        elif reads[-1].values != [0] * SIGNATURE_SIZE:
            # Grouped by what was read: a block that was never zeroed reads alike everywhere.
            wrong.setdefault(_hex(reads[-1].values), []).append(reads[-1])
    faults = [f"no read at offsets {', '.join(missing)}; {_no_read(report)}"] if missing else []
    faults += misplaced
    for seen, reads in wrong.items():
        faults.append(f"offsets {', '.join(f'0x{read.offset:x}' for read in reads)} read {seen}"
                      f"{_meaning(reads[0].values)}{_errors_for(report, reads[0])}")
    if faults:
        return name, False, "; ".join(faults)
    offsets = ", ".join(f"0x{offset:x}" for offset in UNWRITTEN_OFFSETS)
    return name, True, f"8 bytes read 00 at each of the offsets {offsets} of 0x{address:x}"


def _complete_verdict(report: LinuxReport) -> tuple:
    name = "linux.output-complete"
    if report.ended and not report.scenario_errors:
        return name, True, f"init ran to its end marker ({report.lines} lines, kernel {report.kernel or '?'})"
    return name, False, _progress(report)


def _block(address: int) -> str:
    return f"[0x{address:x}, 0x{address + BLOCK_SIZE:x})"


def check(serial_text: str, address: int, head: bytes, tail: bytes) -> list:
    """Results on what Linux saw of the block at address.

    head and tail are the 8 bytes the consumer wrote at the block's offsets 0
    and 0x400E4. A log without init's output gives failing verdicts, each
    saying how far the boot got.
    """
    report = parse(serial_text)
    ranges = _iomem_ranges(report)
    return [verdict(*found) for found in (
        _address_verdict(report, address),
        _iomem_verdict(report, ranges, address),
        _efi_map_verdict(report, address),
        _signature_verdict(report, "head", 0, address, head),
        _signature_verdict(report, "tail", TAIL_OFFSET, address, tail),
        _below_4g_verdict(report, ranges, address),
        _unwritten_verdict(report, address),
        _complete_verdict(report),
    )]


# ---------------------------------------------------------------- exchange chain

def _status(value) -> str:
    if value is None:
        return "no status"
    name = STATUS_NAMES.get(value)
    return f"0x{value:x}{f' ({name})' if name else ''}"


def _ssdt_verdict(report: LinuxReport, address: int) -> tuple:
    name, expected = "linux.ssdt-address", f"0x{address:x}"
    if not report.begun:
        return name, False, report.no_run
    if not report.ssdts:
        found = f"none of the {report.ssdt_none} SSDTs" if report.ssdt_none else "no table"
        return name, False, f"{found} in /sys/firmware/acpi/tables holds Name (PMXA, <DWord>) or _HID PMXL0001"
    if len(report.ssdts) > 1:
        return name, False, f"{len(report.ssdts)} tables hold PMXA or the _HID: {[s.file for s in report.ssdts]}"
    ssdt = report.ssdts[0]
    seen = (f"{ssdt.file} ({ssdt.oem_id} {ssdt.table_id}, {ssdt.length} bytes) holds Name (PMXA, 0x{ssdt.value:x})"
            f" {ssdt.pmxa} time(s), the first at offset 0x{ssdt.at:x}")
    faults = []
    if ssdt.pmxa != 1:
        faults.append("PMXA must occur once")
    if ssdt.placeholder:
        faults.append(f"the placeholder's bytes occur {ssdt.placeholder} time(s): the table was not patched")
    if ssdt.checksum:
        faults.append(f"its bytes sum to {ssdt.checksum} modulo 256, not 0")
    if ssdt.hid != 1:
        faults.append(f"_HID PMXL0001 occurs {ssdt.hid} time(s)")
    if ssdt.value != address:
        faults.append(f"the firmware published {expected}")
    if not report.address_from.startswith("ssdt"):
        faults.append(f"init took the address from {report.address_from or 'nowhere'}")
    if f"{ADDRESS_PARAMETER}=" in report.cmdline:
        faults.append(f"the kernel command line names the address too: {report.cmdline!r}")
    if faults:
        return name, False, f"{seen}; " + "; ".join(faults)
    return name, True, f"{seen}, no placeholder left, checksum right; the firmware published {expected}"


def _device_verdict(report: LinuxReport) -> tuple:
    name = "linux.device"
    match = re.fullmatch(r"(\S+) status (\d+)", report.device)
    if not match:
        return name, False, (f"no ACPI device: {report.device}" if report.device
                             else f"init printed no device line; {_progress(report)}")
    if int(match.group(2)) != DEVICE_STATUS:
        return name, False, f"{match.group(1)} has _STA {match.group(2)}, expected {DEVICE_STATUS}"
    return name, True, f"{match.group(1)} present, _STA {match.group(2)}"


def _response(response: Response) -> str:
    return (f"status {_status(response.status)}, sequence 0x{response.sequence:x}, result 0x{response.result:x},"
            f" served {response.served}, driver type {response.driver_type}")


def _ini_verdicts(report: LinuxReport) -> list:
    response = report.responses.get("boot")
    if not response:
        missing = f"init printed no response read after boot; {_progress(report)}"
        return [("linux.ini-exchange", False, missing), ("linux.driver-type", False, missing)]
    right = (response.status == STATUS_SUCCESS and response.sequence == INI_SEQUENCE
             and response.result == INI_VALUE ^ 0xFFFFFFFF)
    ini = ("linux.ini-exchange", right,
           f"the response area after boot: {_response(response)}"
           + ("" if right else f"; _INI's answer is status 0x1, sequence 0x{INI_SEQUENCE:x},"
                               f" result 0x{INI_VALUE ^ 0xFFFFFFFF:x}"))
    bits = ("linux.driver-type", right and response.driver_type == DRIVER_TYPE_BITS,
            f"SMM's answer to _INI carries driver-type bits {response.driver_type}, the DXE consumer set"
            f" {DRIVER_TYPE_BITS}" + ("" if right else " (but the answer is not _INI's)"))
    return [ini, bits]


def _exchange_fault(exchange: Exchange) -> str:
    """What is wrong with one exchange through _SUN; empty when it is right."""
    request, response = exchange.request, exchange.response
    if exchange.answer is None:
        return "the read of sun failed"
    if request is None or response is None:
        return "no request or response read after it"
    n = request.value
    if request.sequence != SUN_SEQUENCE_TAG | n:
        return f"the request holds sequence 0x{request.sequence:x} and value {n}, not _SUN's request"
    if response.status != STATUS_SUCCESS or response.sequence != request.sequence:
        return f"the response is {_response(response)}, for request sequence 0x{request.sequence:x}"
    if exchange.answer != n ^ 0xFFFFFFFF or response.result != exchange.answer:
        return f"sun read {exchange.answer}, the response holds 0x{response.result:x}, ~{n} is {n ^ 0xFFFFFFFF}"
    return ""


def _on_demand_verdict(report: LinuxReport) -> tuple:
    name = "linux.on-demand-exchanges"
    made = [exchange for exchange in report.exchanges if exchange.label.startswith("on-demand-")]
    if not made:
        return name, False, f"init printed no on-demand exchange; {_progress(report)}"
    shown, faults = [], []
    served = report.responses["boot"].served if "boot" in report.responses else None
    for exchange in made:
        fault = _exchange_fault(exchange)
        if not fault and served is not None and exchange.response.served != served + 1:
            fault = f"served went from {served} to {exchange.response.served}"
        if fault:
            faults.append(f"{exchange.label}: {fault}")
            served = None
            continue
        served = exchange.response.served
        shown.append(f"request sequence 0x{exchange.request.sequence:x} value {exchange.request.value}"
                     f" -> result 0x{exchange.response.result:x} (sun {exchange.answer}), served {served}")
    if faults:
        return name, False, "; ".join(faults + shown)
    return name, True, f"{len(made)} reads of sun, each one exchange: " + "; ".join(shown)


def _acpi_messages_verdict(report: LinuxReport) -> tuple:
    name = "linux.acpi-messages"
    if report.acpi_count is None:
        return name, False, f"init printed no count of ACPI messages; {_progress(report)}"
    if report.acpi_count or report.acpi_messages:
        return name, False, f"{report.acpi_count} ACPI error/warning line(s) in dmesg: {report.acpi_messages[:3]}"
    return name, True, "no ACPI error, warning or exception in dmesg after every scenario"


def _counter(answer) -> typing.Optional[int]:
    """n of a right answer ~n of _SUN, else None."""
    return answer ^ 0xFFFFFFFF if isinstance(answer, int) and RIGHT_ANSWER_FLOOR <= answer <= 0xFFFFFFFF else None


def _runs(values: list) -> str:
    """Sorted distinct numbers as ranges: 1-3, 7."""
    runs = []
    for value in values:
        if runs and value == runs[-1][1] + 1:
            runs[-1][1] = value
        else:
            runs.append([value, value])
    return ", ".join(f"{start}-{end}" if start != end else f"{start}" for start, end in runs)


def _load_verdicts(report: LinuxReport) -> list:
    answers = [answer for reader in sorted(report.load_answers) for answer in report.load_answers[reader]]
    if not report.load_time or not answers:
        missing = f"init printed no load {'answers' if report.load_time else 'time'}; {_progress(report)}"
        return [("linux.load-answers", False, missing), ("linux.load-served", False, missing)]
    readers, reads, start, end = report.load_time
    counters = [_counter(answer) for answer in answers]
    wrong = [answer for answer, n in zip(answers, counters) if n is None]
    right = sorted(n for n in counters if n is not None)
    repeated = sorted({n for n in right if right.count(n) > 1})
    seconds = end - start
    rate = f"{len(answers) / seconds:.0f} exchanges/s in the guest ({seconds:.2f} s)" if seconds > 0 else "no time"
    on_demand = [exchange.request.value for exchange in report.exchanges
                 if exchange.label.startswith("on-demand-") and exchange.request]
    faults = []
    if len(answers) != LOAD_EXCHANGES or readers * reads != LOAD_EXCHANGES:
        faults.append(f"{len(answers)} answers, {readers} readers of {reads} reads, {LOAD_EXCHANGES} expected")
    if wrong:
        faults.append(f"{len(wrong)} answers are no ~n of _SUN: {wrong[:5]}")
    if repeated:
        faults.append(f"counters answered more than once: {repeated[:5]}")
    if right and right[-1] - right[0] + 1 != len(right):
        faults.append(f"the counters are not one run: {_runs(sorted(set(right)))[:200]}")
    if right and on_demand and right[0] != max(on_demand) + 1:
        faults.append(f"the first counter is {right[0]}, the last on-demand exchange's was {max(on_demand)}")
    seen = (f"{len(answers)} answers from {len(report.load_answers)} concurrent readers:"
            f" ~n for n = {_runs(sorted(set(right)))[:200] or 'none'}; {rate}")
    answers_verdict = ("linux.load-answers", not faults, seen + ("; " + "; ".join(faults) if faults else ", each once"))

    before, after = report.responses.get("before-load"), report.responses.get("after-load")
    if not before or not after:
        served = ("linux.load-served", False, "init printed no response before or after the load")
    else:
        advanced = (after.served - before.served) & 0xFFFFFFFF
        served = ("linux.load-served", advanced == len(answers) == LOAD_EXCHANGES and after.status == STATUS_SUCCESS,
                  f"SMM's served count went from {before.served} to {after.served} ({advanced}) over"
                  f" {len(answers)} reads; last status {_status(after.status)}")
    return [answers_verdict, served]


def _efivar_verdict(report: LinuxReport) -> tuple:
    name = "linux.efivar-after-load"
    if "error" in report.efivar:
        return name, False, f"efivarfs: {report.efivar['error']}"
    written, read = report.efivar.get("written"), report.efivar.get("read")
    if not written or not read:
        return name, False, f"init printed no variable written and read back; {_progress(report)}"
    detail = (f"{written[0]}: wrote {written[1].hex(' ')}, read back {read[1].hex(' ')} through efivarfs"
              " (OVMF's SMM variable service)")
    return name, written == read, detail


def _malformed_verdict(report: LinuxReport, case: str, expected: int) -> tuple:
    name = f"linux.malformed-{case}"
    sent = report.malformed.get(case)
    if not sent or sent.status is None:
        return name, False, f"init printed no answer to the malformed request {case}; {_progress(report)}"
    request = sent.request
    shown = (f"request signature 0x{request.signature:x} command {request.command} data 0x{request.data_address:x}"
             f" length 0x{request.data_length:x}, SMI raised from user space: " if request else "")
    others = [f"0x{offset:x} {before:02x}->{after:02x}" for offset, before, after in sent.changed
              if not STATUS_WORD_OFFSET <= offset < STATUS_WORD_OFFSET + 4]
    faults = []
    if sent.status != expected:
        faults.append(f"answered {_status(sent.status)}, expected {_status(expected)}")
    if others or sent.changed_bytes is None or sent.changed_bytes > len(sent.changed):
        faults.append(f"{sent.changed_bytes} byte(s) of the block changed, beyond the Status word: {others}")
    if faults:
        return name, False, shown + "; ".join(faults)
    return name, True, (f"{shown}answered {_status(sent.status)} (on purpose) after {sent.polls} poll(s);"
                        " nothing else in the block changed")


def _after_malformed_verdict(report: LinuxReport) -> tuple:
    name = "linux.after-malformed"
    after = [exchange for exchange in report.exchanges if exchange.label == "after-malformed"]
    before = report.responses.get("before-malformed")
    if not after or not before:
        return name, False, f"init printed no exchange after the malformed requests; {_progress(report)}"
    fault = _exchange_fault(after[-1])
    if fault:
        return name, False, fault
    served = after[-1].response.served
    return name, served == before.served + 1, (
        f"sun read {after[-1].answer} = ~{after[-1].request.value}; served went from {before.served} to {served}"
        " (the malformed requests were not counted)")


def check_exchange(serial_text: str, address: int, head: bytes, tail: bytes,
                   scenarios: tuple = EXCHANGE_SCENARIOS) -> list:
    """Results of the exchange chain on the SMM platform: Linux found the block through the test SSDT.

    address is the one the firmware published; head and tail as for check().
    scenarios are those init ran (pmx.scenario=), each bringing its verdicts.
    """
    report = parse(serial_text)
    ranges = _iomem_ranges(report)
    found = [_ssdt_verdict(report, address)]
    if "exchange" in scenarios:
        found += [_iomem_verdict(report, ranges, address), _efi_map_verdict(report, address),
                  _below_4g_verdict(report, ranges, address),
                  _signature_verdict(report, "head", 0, address, head),
                  _signature_verdict(report, "tail", TAIL_OFFSET, address, tail),
                  _unwritten_verdict(report, address), _device_verdict(report), *_ini_verdicts(report),
                  _on_demand_verdict(report)]
    if "load" in scenarios:
        found += [*_load_verdicts(report), _efivar_verdict(report)]
    if "bad-input" in scenarios:
        found += [_malformed_verdict(report, case, status) for case, status in MALFORMED_STATUS.items()]
        found.append(_after_malformed_verdict(report))
    found += [_acpi_messages_verdict(report), _complete_verdict(report)]
    return [verdict(*result) for result in found]


# ---------------------------------------------------------------- NVDIMM reference

# Linux's own NVDIMM stack on the platform with the NVDIMM reference (see
# LinuxInit/scenarios/nvdimm*.sh): the scenarios of each boot. The first boot
# ends with a warm reset (pmx.end=reboot) and the next one, on the same
# machine and variable store, finds the namespace again; -smp 4 for the
# concurrent readers.
NVDIMM_SCENARIOS = ("nvdimm", "nvdimm-bad-input")
NVDIMM_AFTER_RESET_SCENARIOS = ("nvdimm-after-reset",)
NVDIMM_HEALTH_ONLY_SCENARIOS = ("nvdimm-health-only",)
NVDIMM_COMMAND_LINE = f"{KERNEL_COMMAND_LINE} pmx.scenario={','.join(NVDIMM_SCENARIOS)} pmx.end=reboot"
NVDIMM_AFTER_RESET_COMMAND_LINE = f"{KERNEL_COMMAND_LINE} pmx.scenario={','.join(NVDIMM_AFTER_RESET_SCENARIOS)}"
NVDIMM_HEALTH_ONLY_COMMAND_LINE = f"{KERNEL_COMMAND_LINE} pmx.scenario={','.join(NVDIMM_HEALTH_ONLY_SCENARIOS)}"
SERVED = "served by SMM through the block"
# What the reference's SMM part serves, written out: the health (function 1)
# as ndctl list -DH shows it, the label area's size (function 4).
NVDIMM_HEALTH = {"health_state": "ok", "temperature_celsius": 30.0, "spares_percentage": 95}
LABEL_AREA_SIZE = 0x20000
# The commands that Linux's DIMM offers (sysfs nmemN/commands) for each interface.
HEALTH_COMMANDS = {"smart"}
LABEL_COMMANDS = {"get_size", "get_data", "set_data"}
# The direct requests of nvdimm-bad-input and the (response State, DsmStatus)
# each must get: a request of another mailbox version is refused with State
# BAD_VERSION alone; the others are answered (State 1) with the DSM
# interface's status: function not supported (1), non-existing memory device
# (2), invalid input parameters (3).
NVDIMM_ANSWERED, NVDIMM_BAD_VERSION = 0x00000001, 0x80000001
NVDIMM_BAD_STATUS = {
    "bad-version": (NVDIMM_BAD_VERSION, None),
    "bad-handle": (NVDIMM_ANSWERED, 2),
    "unknown-function": (NVDIMM_ANSWERED, 1),
    "read-past-area": (NVDIMM_ANSWERED, 3),
    "read-offset-past-area": (NVDIMM_ANSWERED, 3),
    "read-length-wraps": (NVDIMM_ANSWERED, 3),
    "write-past-area": (NVDIMM_ANSWERED, 3),
    "input-past-mailbox": (NVDIMM_ANSWERED, 3),
}
NVDIMM_OS_REFUSED = ("os-read-past-area", "os-read-offset-past-area")
# What an answer may write, as block offsets: the response's header and the
# status DWORD that begins its Output.
NVDIMM_RESPONSE_SPAN = (0x3000, 0x3024)
# The verdicts whose details make run shows, in its order.
NVDIMM_SHOWN = ("linux.nvdimm-modules", "linux.nvdimm-nfit-bound", "linux.nvdimm-devices",
                "linux.nvdimm-commands", "linux.nvdimm-health", "linux.nvdimm-labels-read",
                "linux.nvdimm-namespace", "linux.nvdimm-labels-json", "linux.nvdimm-concurrent-labels",
                "linux.nvdimm-namespace-after-reset")


@dataclasses.dataclass
class Tool:
    status: int
    stderr: str


@dataclasses.dataclass
class NvdimmRun:
    """One boot's init output with the NVDIMM scenarios' tags."""
    report: LinuxReport
    scenarios: tuple = ()
    modules: list = dataclasses.field(default_factory=list)   # (name, "loaded" or "failed ...")
    ndctl: str = ""
    nfit_bound: str = ""
    nd_devices: list = dataclasses.field(default_factory=list)
    block_devices: list = dataclasses.field(default_factory=list)
    dimm: dict = dataclasses.field(default_factory=dict)      # attribute: value
    tools: dict = dataclasses.field(default_factory=dict)     # label: Tool
    json: dict = dataclasses.field(default_factory=dict)      # label: the parsed output, or the text that is not JSON
    labels: dict = dataclasses.field(default_factory=dict)    # label: (bytes, md5)
    bad: dict = dataclasses.field(default_factory=dict)       # case: Malformed
    messages: list = dataclasses.field(default_factory=list)
    message_count: typing.Optional[int] = None


def _nvdimm_run(text: str) -> NvdimmRun:
    report = parse(text)
    run = NvdimmRun(report)
    scenarios = re.search(r"(?:^| )pmx\.scenario=(\S+)", report.cmdline)
    run.scenarios = tuple(scenarios.group(1).split(",")) if scenarios else ()
    lines = [line.strip() for line in clean(text).split("\n")]
    for line in lines[max(index for index, line in enumerate(lines) if line == f"{MARK} begin") + 1:]:
        tag, _, rest = line[len(MARK) + 1:].partition(" ") if line.startswith(f"{MARK} ") else ("", "", "")
        fields = rest.split()
        if tag == "module" and len(fields) >= 2:
            run.modules.append((fields[0], " ".join(fields[1:])))
        elif tag == "nvdimm-message":
            run.messages.append(rest)
        elif tag == "nvdimm-messages" and rest.isdigit():
            run.message_count = int(rest)
        elif tag == "nvdimm" and fields:
            _parse_nvdimm_line(run, fields[0], rest[len(fields[0]):].strip())
    return run


def _parse_nvdimm_line(run: NvdimmRun, kind: str, rest: str) -> None:
    fields = rest.split()
    if kind == "ndctl-version":
        run.ndctl = rest
    elif kind == "nfit-bound":
        run.nfit_bound = rest
    elif kind == "nd-devices":
        run.nd_devices = [] if rest == "none" else fields
    elif kind == "block-devices":
        run.block_devices = [] if rest == "none" else fields
    elif kind == "dimm" and fields:
        run.dimm[fields[0]] = rest[len(fields[0]):].strip()
    elif kind == "run" and len(fields) >= 4 and fields[1] == "status" and fields[2].isdigit():
        run.tools[fields[0]] = Tool(int(fields[2]), rest.split(" stderr", 1)[1].strip() if " stderr" in rest else "")
    elif kind == "json" and fields:
        text = rest[len(fields[0]):].strip()
        try:
            run.json[fields[0]] = json.loads(text)
        except ValueError:
            run.json[fields[0]] = text
    elif kind == "labels" and len(fields) == 5 and fields[2].isdigit():
        run.labels[fields[0]] = (int(fields[2]), fields[4])
    elif kind == "bad" and len(fields) >= 2:
        case = run.bad.setdefault(fields[0], Malformed())
        if fields[1] == "request":
            case.request = _words(" ".join(fields[2:]))
        elif fields[1] == "state" and len(fields) >= 7 and all(re.fullmatch(r"[0-9a-fA-F]{8}", word)
                                                                 for word in (fields[2], fields[4])):
            case.status = (int(fields[2], 16), int(fields[4], 16))
            case.polls = int(fields[6]) if fields[6].isdigit() else None
        elif fields[1] == "changed" and len(fields) == 5:
            case.changed.append((int(fields[2], 16), int(fields[3], 16), int(fields[4], 16)))
        elif fields[1] == "changed-bytes" and fields[2:3] and fields[2].isdigit():
            case.changed_bytes = int(fields[2])


def nvdimm_runs(serial_text: str) -> list:
    """NvdimmRun of every run of init in the log, in order (a warm reset makes two in one log)."""
    text = clean(serial_text)
    starts = [match.start() for match in re.finditer(rf"^[ \t]*{MARK} begin[ \t]*$", text, re.M)]
    return [_nvdimm_run(text[start:end]) for start, end in zip(starts, [*starts[1:], len(text)])]


def _tool(run: NvdimmRun, label: str) -> str:
    tool = run.tools.get(label)
    if tool is None:
        return f"{label}: not run"
    return f"{label}: exit {tool.status}{f' ({tool.stderr})' if tool.stderr else ''}"


def _dimms(value) -> list:
    """The DIMM objects of ndctl list -D output: a list, or one object alone."""
    if isinstance(value, dict):
        value = value.get("dimms", [value])
    return [item for item in value if isinstance(item, dict)] if isinstance(value, list) else []


def _namespaces(value) -> list:
    if isinstance(value, dict):
        value = value.get("namespaces", [value])
    return [item for item in value if isinstance(item, dict) and "dev" in item] if isinstance(value, list) else []


def _created(run: NvdimmRun) -> dict:
    """The namespace that ndctl create-namespace reported making; empty when it failed."""
    created = _namespaces(run.json.get("create-namespace"))
    tool = run.tools.get("create-namespace")
    return created[0] if created and tool and tool.status == 0 else {}


def _commands(run: NvdimmRun) -> set:
    return set(run.dimm.get("commands", "").split())


def _view_verdicts(run: NvdimmRun, labels: bool) -> list:
    """What every NVDIMM boot must show: the modules, nfit bound, the devices, the commands, the health."""
    progress = _progress(run.report)
    loaded = [name for name, state in run.modules if state == "loaded"]
    failed = [f"{name} {state}" for name, state in run.modules if state != "loaded"]
    order = [name for name in loaded if name in NVDIMM_MODULES]
    modules = ("linux.nvdimm-modules", order == list(NVDIMM_MODULES) and not failed,
               f"insmod in order: {', '.join(loaded) or 'none'}" + (f"; failed: {failed}" if failed else "")
               + ("" if order == list(NVDIMM_MODULES) else f"; expected {', '.join(NVDIMM_MODULES)} in this order")
               + (f"; ndctl {run.ndctl}" if run.ndctl else f"; {progress}"))
    bound = ("linux.nvdimm-nfit-bound", run.nfit_bound.split() == ["ACPI0012:00"],
             f"nfit bound to {run.nfit_bound or 'nothing printed'}" + ("" if run.nfit_bound else f"; {progress}"))
    wanted = {"ndbus0", "nmem0", "region0"}
    devices = ("linux.nvdimm-devices", wanted <= set(run.nd_devices) and "/dev/pmem0" in run.block_devices,
               f"/sys/bus/nd/devices: {' '.join(run.nd_devices) or 'none'}; block devices:"
               f" {' '.join(run.block_devices) or 'none'}")
    commands, offered = _commands(run), (HEALTH_COMMANDS | LABEL_COMMANDS) if labels else HEALTH_COMMANDS
    right = HEALTH_COMMANDS <= commands and (LABEL_COMMANDS <= commands if labels else not LABEL_COMMANDS & commands)
    shown = (f"nmem0 offers {' '.join(sorted(commands)) or 'no commands'} (dsm_mask"
             f" {run.dimm.get('nfit/dsm_mask', '?')}, family {run.dimm.get('nfit/family', '?')},"
             f" handle {run.dimm.get('nfit/handle', '?')}), the functions SMM advertises in function 0")
    command_verdict = ("linux.nvdimm-commands", right, shown + ("" if right else
                       f"; expected {' '.join(sorted(offered))}" + ("" if labels else " and no label command")))
    return [modules, bound, devices, command_verdict, _health_verdict(run)]


def _health_verdict(run: NvdimmRun) -> tuple:
    name = "linux.nvdimm-health"
    listing = run.json.get("list-DH")
    dimms = [dimm for dimm in _dimms(listing) if dimm.get("dev") == "nmem0"]
    if not dimms:
        return name, False, f"ndctl list -DH showed no nmem0: {_tool(run, 'list-DH')}; {str(listing)[:200]}"
    health = dimms[0].get("health")
    if not isinstance(health, dict):
        return name, False, f"ndctl list -DH showed nmem0 without health: {json.dumps(dimms[0])[:300]}"
    wrong = [f"{key} {health.get(key)!r}, expected {value!r}" for key, value in NVDIMM_HEALTH.items()
             if health.get(key) != value]
    values = ", ".join(f"{key} {value}" for key, value in health.items())
    return name, not wrong, (f"ndctl list -DH: nmem0 health ({SERVED}): {values}"
                             + (f"; {'; '.join(wrong)}" if wrong else ""))


def _labels_fault(run: NvdimmRun, label: str) -> str:
    """What is wrong with a whole read of the label area through ndctl read-labels; empty when it is right."""
    tool, read = run.tools.get(label), run.labels.get(label)
    if tool is None or tool.status != 0 or "read 1 nmem" not in tool.stderr:
        return f"{_tool(run, label)}, expected exit 0 and 'read 1 nmem'"
    if read is None or read[0] != LABEL_AREA_SIZE:
        return f"{label} read {read[0] if read else 'no'} bytes, the label area is {LABEL_AREA_SIZE}"
    return ""


def _label_verdicts(run: NvdimmRun) -> list:
    first = _labels_fault(run, "read-labels")
    read = ("linux.nvdimm-labels-read", not first, first or
            f"ndctl read-labels nmem0 read {LABEL_AREA_SIZE} bytes ({SERVED}, function 5), md5"
            f" {run.labels['read-labels'][1]}")
    steps = [_tool(run, label) for label in ("disable-region", "init-labels", "enable-region")]
    initialised = all(run.tools.get(label) and run.tools[label].status == 0
                      for label in ("disable-region", "init-labels", "enable-region")) \
        and "initialized 1 nmem" in run.tools["init-labels"].stderr
    init = ("linux.nvdimm-init-labels", initialised, "; ".join(steps) + (
        f" (labels written through function 6, {SERVED})" if initialised else "; expected 'initialized 1 nmem'"))
    namespace = _created(run)
    listed = _namespaces(run.json.get("list-N"))
    faults = []
    if not namespace:
        faults.append(f"create-namespace made none: {_tool(run, 'create-namespace')}")
    elif namespace.get("mode") != "raw" or not namespace.get("uuid"):
        faults.append(f"create-namespace made {json.dumps(namespace)[:200]}, expected mode raw with a uuid")
    elif not any(item.get("uuid") == namespace["uuid"] for item in listed):
        faults.append(f"ndctl list -N shows {[item.get('dev') for item in listed]}, not {namespace['uuid']}")
    shown = (f"ndctl create-namespace -m raw: {namespace.get('dev')} uuid {namespace.get('uuid')} size"
             f" {namespace.get('size')} mode {namespace.get('mode')} on {namespace.get('blockdev')},"
             f" in ndctl list -N, its label {SERVED}")
    namespace_verdict = ("linux.nvdimm-namespace", not faults, "; ".join(faults) or shown)
    label_uuids = _label_uuids(run.json.get("labels-json"))
    uuid = namespace.get("uuid")
    labels_json = ("linux.nvdimm-labels-json", bool(uuid) and uuid in label_uuids,
                   f"ndctl read-labels -j nmem0: namespace label(s) {', '.join(label_uuids) or 'none'} ({SERVED})"
                   + ("" if uuid and uuid in label_uuids else f"; expected {uuid or 'the created namespace'}"))
    return [read, init, namespace_verdict, labels_json, _concurrent_verdict(run)]


def _label_uuids(value) -> list:
    """The uuids of the namespace labels in ndctl read-labels -j output."""
    found = []
    if isinstance(value, dict):
        found += [value["uuid"]] if isinstance(value.get("uuid"), str) else []
        for item in value.values():
            found += _label_uuids(item)
    elif isinstance(value, list):
        for item in value:
            found += _label_uuids(item)
    return list(dict.fromkeys(found))


def _concurrent_verdict(run: NvdimmRun) -> tuple:
    name = "linux.nvdimm-concurrent-labels"
    faults = [fault for fault in (_labels_fault(run, label) for label in ("concurrent-1", "concurrent-2",
                                                                           "read-labels-after")) if fault]
    if faults:
        return name, False, "; ".join(faults)
    sums = {label: run.labels[label][1] for label in ("concurrent-1", "concurrent-2", "read-labels-after")}
    same = len(set(sums.values())) == 1
    return name, same, (f"two ndctl read-labels at once each read {LABEL_AREA_SIZE} bytes ({SERVED}), md5 "
                        + (f"{sums['concurrent-1']}, as one read alone" if same else f"differ: {sums}"))


def _health_only_verdicts(run: NvdimmRun) -> list:
    """With only the health functions installed, the label commands fail cleanly."""
    read, init = run.tools.get("read-labels"), run.tools.get("init-labels")
    clean_failure = (read is not None and "read 1 nmem" not in read.stderr
                     and run.labels.get("read-labels") is None and init is not None
                     and "initialized 1 nmem" not in init.stderr and run.report.ended and not run.report.panic)
    return [("linux.nvdimm-health-only-labels", clean_failure,
             f"{_tool(run, 'read-labels')}; {_tool(run, 'init-labels')}"
             + ("; no label read or written, init went on" if clean_failure
                else f"; expected neither to reach nmem0's labels; {_progress(run.report)}"))]


def _bad_verdicts(run: NvdimmRun) -> list:
    found = []
    for label in NVDIMM_OS_REFUSED:
        tool = run.tools.get(label)
        # A refusal of the range, not of the command line: ndctl ran and read nothing.
        refused = tool is not None and tool.status != 0 and "read 0 nmem" in tool.stderr
        found.append((f"linux.nvdimm-{label}", refused, f"{_tool(run, label)}"
                      + ("; Linux refused it before any _DSM call" if refused else "; expected a refusal")))
    for case, (state, status) in NVDIMM_BAD_STATUS.items():
        sent = run.bad.get(case)
        name = f"linux.nvdimm-bad-{case}"
        if not sent or sent.status is None:
            found.append((name, False, f"init printed no answer to {case}; {_progress(run.report)}"))
            continue
        shown = f"request {' '.join(f'{word:08x}' for word in sent.request or [])}, SMI raised from user space: "
        answered = f"State 0x{sent.status[0]:x}" + ("" if status is None else f", DSM status {sent.status[1] & 0xFFFF}")
        others = [f"0x{offset:x} {before:02x}->{after:02x}" for offset, before, after in sent.changed
                  if not NVDIMM_RESPONSE_SPAN[0] <= offset < NVDIMM_RESPONSE_SPAN[1]]
        right = sent.status[0] == state and (status is None or sent.status[1] & 0xFFFF == status)
        faults = [] if right else [f"answered {answered}, expected State 0x{state:x}"
                                   + ("" if status is None else f", DSM status {status}")]
        if others or sent.changed_bytes is None or sent.changed_bytes > len(sent.changed):
            faults.append(f"{sent.changed_bytes} byte(s) of the block changed beyond the response: {others}")
        found.append((name, not faults, shown + ("; ".join(faults) if faults else
                                                 f"{answered} after {sent.polls} poll(s), nothing else changed")))
    before, after = run.labels.get("before-bad-input"), run.labels.get("after-bad-input")
    found.append(("linux.nvdimm-labels-unchanged", bool(before) and before == after,
                  f"label area md5 {before[1] if before else '?'} before the bad input,"
                  f" {after[1] if after else '?'} after it (read through ndctl)"))
    return found


def _after_reset_verdict(run: NvdimmRun, earlier: typing.Optional[NvdimmRun]) -> tuple:
    name = "linux.nvdimm-namespace-after-reset"
    if not run.report.begun:
        return name, False, run.report.no_run
    uuid = _created(earlier).get("uuid") if earlier else None
    if not uuid:
        return name, False, "no boot before the reset created a namespace in this log"
    listed = _namespaces(run.json.get("list-N"))
    again = [item for item in listed if uuid and item.get("uuid") == uuid]
    kept = earlier.labels.get("read-labels-after")
    read = run.labels.get("read-labels")
    faults = []
    if not again:
        faults.append(f"ndctl list -N after the reset shows {[item.get('uuid') for item in listed]},"
                      f" not {uuid}: {_tool(run, 'list-N')}")
    if not kept or not read or kept[1] != read[1]:
        faults.append(f"the label area's md5 was {kept[1] if kept else '?'} before the reset,"
                      f" {read[1] if read else '?'} after it")
    return name, not faults, "; ".join(faults) or (
        f"after the warm reset ndctl list -N shows {again[0].get('dev')} uuid {uuid} again, and the label area"
        f" reads back unchanged (md5 {read[1]}): the labels SMM kept")


def check_nvdimm(serial_text: str, scenarios: tuple = NVDIMM_SCENARIOS) -> list:
    """Results of Linux's NVDIMM stack on the NVDIMM reference platform.

    serial_text holds every boot of the machine (a warm reset leaves two
    runs of init); scenarios are those to judge, each in the last run that
    ran it: nvdimm and nvdimm-health-only bring the view's verdicts too,
    nvdimm-after-reset looks for the namespace that an earlier run created.
    """
    runs = nvdimm_runs(serial_text)

    def last(scenario: str) -> typing.Optional[NvdimmRun]:
        ran = [run for run in runs if scenario in run.scenarios]
        return ran[-1] if ran else None

    found = []
    judged = []
    for scenario in scenarios:
        run = last(scenario) or NvdimmRun(LinuxReport(no_run=(
            parse(serial_text).no_run or f"no run of init in the log ran {scenario} (pmx.scenario=)")))
        judged.append(run)
        if scenario == "nvdimm":
            found += _view_verdicts(run, labels=True) + _label_verdicts(run)
        elif scenario == "nvdimm-health-only":
            found += _view_verdicts(run, labels=False) + _health_only_verdicts(run)
        elif scenario == "nvdimm-bad-input":
            found += _bad_verdicts(run)
        elif scenario == "nvdimm-after-reset":
            earlier = [item for item in runs[:runs.index(run)] if "nvdimm" in item.scenarios] if run in runs else []
            found.append(_after_reset_verdict(run, earlier[-1] if earlier else None))
    judged = list({id(run): run for run in judged}.values())
    messages = [message for run in judged for message in run.messages]
    counted = all(run.message_count is not None for run in judged)
    found.append(("linux.nvdimm-messages", counted and not messages,
                  f"{len(messages)} warning/error line(s) of nfit or libnvdimm in dmesg: {messages[:3]}" if messages
                  else "no nfit or libnvdimm warning or error in dmesg" if counted
                  else f"init printed no count of them; {'; '.join(_progress(run.report) for run in judged)}"))
    acpi = [message for run in judged for message in run.report.acpi_messages]
    found.append(("linux.acpi-messages", all(run.report.acpi_count == 0 for run in judged) and not acpi,
                  f"ACPI error/warning lines in dmesg: {acpi[:3]}" if acpi else
                  "no ACPI error, warning or exception in dmesg" if all(run.report.acpi_count == 0 for run in judged)
                  else f"init printed no count of ACPI messages; {'; '.join(_progress(run.report) for run in judged)}"))
    complete = [_complete_verdict(run.report) for run in judged]
    found.append(("linux.output-complete", all(passed for _, passed, _ in complete),
                  "; ".join(detail for _, _, detail in complete)))
    return [verdict(*result) for result in found]



# ---------------------------------------------------------------- development boot


def direct_boot(vmlinuz: pathlib.Path, initramfs: pathlib.Path, address: int, log: pathlib.Path) -> Launch:
    """Boots the kernel from Debian's OVMF (-kernel, q35, TCG, 6 GiB), the serial port into log."""
    log.parent.mkdir(parents=True, exist_ok=True)
    vars_copy = log.with_suffix(".vars.fd")
    shutil.copyfile(DEBIAN_OVMF.vars, vars_copy)
    log.unlink(missing_ok=True)
    machine = Machine(Pflash(DEBIAN_OVMF.code, vars_copy), memory_mib=PLATFORM_MEMORY_MIB, serial=[log],
                      devices=["-kernel", vmlinuz, "-initrd", initramfs, "-append", command_line(address)])
    return launch(machine, PLATFORM_TIMEOUT_S, log.with_suffix(".qemu.log"))


def _print_verdicts(results: list) -> int:
    for result in results:
        print(f"{result.verdict} {result.name}: {result.detail}")
    return 1 if any(result.verdict == FAIL for result in results) else 0


def main(argv: list = None) -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    commands = parser.add_subparsers(dest="command", required=True)
    prepare_command = commands.add_parser("prepare")
    prepare_command.add_argument("--cache", type=pathlib.Path, required=True)
    check_command = commands.add_parser("check")
    check_command.add_argument("--log", type=pathlib.Path, required=True)
    boot_command = commands.add_parser("boot")
    boot_command.add_argument("--cache", type=pathlib.Path, required=True)
    boot_command.add_argument("--log", type=pathlib.Path)
    for command in (check_command, boot_command):
        command.add_argument("--address", type=lambda text: int(text, 16), required=True)
        command.add_argument("--head", type=bytes.fromhex, required=True)
        command.add_argument("--tail", type=bytes.fromhex, required=True)
    args = parser.parse_args(argv)

    if args.command == "check":
        return _print_verdicts(check(args.log.read_text(encoding="latin-1"), args.address, args.head, args.tail))
    try:
        vmlinuz, initramfs = prepare(args.cache)
    except LinuxError as error:
        print(f"error: {error}", file=sys.stderr)
        return 2
    if args.command == "prepare":
        print(vmlinuz)
        print(initramfs)
        return 0
    log = args.log or args.cache / "direct-boot.log"
    launched = direct_boot(vmlinuz, initramfs, args.address, log)
    print(f"booted {vmlinuz.name} in {launched.seconds:.1f} s{f' ({launched.error})' if launched.error else ''},"
          f" serial log {log}")
    return _print_verdicts(check(log.read_text(encoding="latin-1") if log.exists() else "",
                                 args.address, args.head, args.tail))


if __name__ == "__main__":
    sys.exit(main())
