# What every Linux scenario may use: the numbers init itself shares with
# Python, the views of the block that init's helpers print (memory_views:
# /proc/iomem and the EFI memory map; block_samples: the block's 8-byte
# samples, each scenario reading them in its own way) and their verdicts,
# the verdicts on the address init found, and those on init's own end and
# dmesg, judged once per boot (run verdicts). Also how a scenario reads the
# bytes of the block that a request changed, for "nothing else changed".
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Init's own numbers, tags and verdicts, shared by the Linux scenarios."""
import dataclasses
import functools
import re
import typing

from Harness.interface import BLOCK_PAGES, BLOCK_SIZE, FOUR_GIB, INTERFACE_SIZE, SIGNATURE_SIZE, TAIL_OFFSET

from .record import RunVerdict, Verdict
from .runs import progress

# What the probe appends to the kernel command line, and init reads there.
ADDRESS_PARAMETER = "pmem_acpi_link"
# The block's samples that init's block_samples hands to a scenario's reader
# (label, offset): the signatures at its first and last 8 of the zeroed
# bytes, and bytes nobody writes, next to each signature, at page edges and
# mid-block.
UNWRITTEN_OFFSETS = (0x8, 0xFF8, 0x1000, 0x20000, 0x40000, 0x400DC)
SAMPLES = (("head", 0), ("tail", TAIL_OFFSET), *(("unwritten", offset) for offset in UNWRITTEN_OFFSETS))
APM_PORT = 0xB2
NUMBERS = (
    ("ADDRESS_PARAMETER", ADDRESS_PARAMETER),
    ("BLOCK_PAGES", BLOCK_PAGES),
    ("BLOCK_INTERFACE_SIZE", INTERFACE_SIZE),
    ("BLOCK_SAMPLES", " ".join(f"{label}:0x{offset:x}" for label, offset in SAMPLES)),
    ("APM_PORT", APM_PORT),
)

FILL_PATTERN = 0xAF                            # what EDK II DEBUG builds clear memory with (PcdDebugClearMemoryValue)
ACPI_NVS = "ACPI Non-volatile Storage"
SYSTEM_RAM = "System RAM"
IOMEM_LINE = re.compile(r"^\s*([0-9a-fA-F]+)-([0-9a-fA-F]+) : (.*?)\s*$")
# Linux's efi=debug line of one descriptor: "efi: mem04: [ACPI Mem NVS|...] range=[0x...-0x...] (0MB)"
EFI_MAP_LINE = re.compile(r"efi: mem\d+: \[([^|\]]*?)\s*\|.*\] range=\[0x([0-9a-fA-F]+)-0x([0-9a-fA-F]+)\]")
EFI_ACPI_NVS = "ACPI Mem NVS"
BYTES_LINE = re.compile(r"^(\S+)\s+offset=(0x[0-9a-fA-F]+)\s+at=(0x[0-9a-fA-F]+)(.*)$")
NO_ADDRESS = "the consumer printed no address"


def block(address: int) -> str:
    return f"[0x{address:x}, 0x{address + BLOCK_SIZE:x})"


def words(text: str) -> list:
    """The 8-digit hex words of a line, as numbers."""
    return [int(word, 16) for word in text.split() if re.fullmatch(r"[0-9a-fA-F]{8}", word)]


def with_address(check):
    """A check of the block at the published address: it fails plainly when the firmware named none."""
    @functools.wraps(check)
    def checked(parsed, context):
        return (False, NO_ADDRESS) if context.address is None else check(parsed, context)
    return checked


# ---------------------------------------------------------------- the block's views

@dataclasses.dataclass
class ByteRead:
    label: str
    offset: int
    at: int
    values: list   # int per byte, None where the read failed or printed no number
    line: str


@dataclasses.dataclass
class BlockView:
    """What memory_views and a scenario's reader of block_samples printed."""
    iomem: list = dataclasses.field(default_factory=list)
    efimap: list = dataclasses.field(default_factory=list)
    reads: list = dataclasses.field(default_factory=list)           # ByteRead
    devmem_errors: list = dataclasses.field(default_factory=list)   # "0x<phys> <message>" of busybox devmem

    def ranges(self) -> list:
        """(start, end inclusive, name, line) of every /proc/iomem line, nested ones included."""
        found = []
        for line in self.iomem:
            match = IOMEM_LINE.match(line)
            if match:
                found.append((int(match.group(1), 16), int(match.group(2), 16), match.group(3), line.strip()))
        return found

    def read_at(self, label: str, offset: int) -> list:
        return [read for read in self.reads if read.label == label and read.offset == offset]


def block_view(segment) -> BlockView:
    """The iomem, efimap, bytes and devmem-error lines of a segment."""
    view = BlockView(segment.tagged("iomem"), segment.tagged("efimap"), devmem_errors=segment.tagged("devmem-error"))
    for rest in segment.tagged("bytes"):
        match = BYTES_LINE.match(rest)
        if match:
            values = [int(token, 16) if re.fullmatch(r"0x[0-9a-fA-F]{1,2}", token) else None
                      for token in match.group(4).split()]
            view.reads.append(ByteRead(match.group(1), int(match.group(2), 16), int(match.group(3), 16), values, rest))
    return view


def _hex(values) -> str:
    return " ".join("??" if value is None else f"{value:02x}" for value in values)


def _ascii(data) -> str:
    return "'" + "".join(chr(byte) if byte is not None and 0x20 <= byte < 0x7F else "." for byte in data) + "'"


def _meaning(values: list) -> str:
    """What a read that is not the expected one suggests."""
    if values and all(value == FILL_PATTERN for value in values):
        return " (the DEBUG fill pattern 0xAF: the block was never zeroed)"
    if values and all(value == 0 for value in values):
        return " (zero: nothing was written there)"
    return ""


def _errors_for(view: BlockView, read: ByteRead, cmdline: str) -> str:
    """devmem's own message for the first byte of a read that failed, with what it means here."""
    addresses = {f"0x{read.at + index:x}" for index, value in enumerate(read.values) if value is None}
    messages = [error for error in view.devmem_errors if error.split(" ", 1)[0] in addresses]
    if not messages:
        return ""
    hint = ""
    if "Operation not permitted" in messages[0]:
        # STRICT_DEVMEM: System RAM is always refused above 1 MiB; busy ranges
        # such as ACPI NVS only without iomem=relaxed.
        hint = (" (STRICT_DEVMEM: Linux holds this address as System RAM or an exclusive range)"
                if "iomem=relaxed" in cmdline.split()
                else " (no iomem=relaxed on the kernel command line: STRICT_DEVMEM refuses ACPI NVS)")
    return f"; devmem: {messages[0]}{hint}"


def _no_read(context) -> str:
    """Why init printed no read of the block."""
    run = context.run
    if run.begun and run.address and not run.address.startswith("0x"):
        return f"init had no address to read (address {run.address})"
    return progress(run)


@with_address
def iomem_nvs(parsed, context) -> tuple:
    address, ranges = context.address, parsed.view.ranges()
    if not ranges:
        return False, f"init printed no /proc/iomem; {progress(context.run)}"
    for start, end, kind, line in ranges:
        if kind == ACPI_NVS and start <= address and address + BLOCK_SIZE - 1 <= end:
            return True, f"block {block(address)} inside '{line}'"
    around = [line for start, end, _, line in ranges if start <= address <= end]
    nvs = [line for _, _, kind, line in ranges if kind == ACPI_NVS]
    return False, (f"block {block(address)} inside no single '{ACPI_NVS}' range;"
                   f" /proc/iomem at 0x{address:x}: {around or 'nothing'}; {ACPI_NVS}: {nvs or 'none'}")


@with_address
def efi_map_nvs(parsed, context) -> tuple:
    address = context.address
    descriptors = [match for match in map(EFI_MAP_LINE.search, parsed.view.efimap) if match]
    if not descriptors:
        return False, f"init printed no EFI memory map (efi=debug lines); {progress(context.run)}"
    for match in descriptors:
        if match.group(1) == EFI_ACPI_NVS and int(match.group(2), 16) <= address \
                and address + BLOCK_SIZE - 1 <= int(match.group(3), 16):
            return True, f"block {block(address)} inside '{match.group(0)}'"
    around = [match.group(0) for match in descriptors
              if int(match.group(2), 16) <= address <= int(match.group(3), 16)]
    return False, (f"block {block(address)} inside no '{EFI_ACPI_NVS}' descriptor;"
                   f" at 0x{address:x}: {around or 'no descriptor'}")


def signature(label: str, offset: int, expected: bytes):
    """The 8 bytes that the consumer wrote at offset, read back at the same physical address."""
    @with_address
    def check(parsed, context) -> tuple:
        address, view = context.address, parsed.view
        reads = view.read_at(label, offset)
        if not reads:
            return False, f"init printed no {label} read (offset 0x{offset:x}); {_no_read(context)}"
        read = reads[-1]
        where = f"at 0x{read.at:x} (offset 0x{offset:x})"
        if read.at != address + offset:
            return False, f"init read {where}, not at 0x{address + offset:x}: {read.line}"
        seen = f"read {_hex(read.values)} {_ascii(read.values)} {where}"
        if read.values == list(expected):
            return True, f"{seen}, as written"
        return False, (f"{seen}, expected {_hex(expected)} {_ascii(expected)}"
                       f"{_meaning(read.values)}{_errors_for(view, read, context.run.cmdline)}")
    return check


@with_address
def below_4_gib(parsed, context) -> tuple:
    address, ranges = context.address, parsed.view.ranges()
    if not ranges:
        return False, f"init printed no /proc/iomem; {progress(context.run)}"
    if address + BLOCK_SIZE > FOUR_GIB:
        return False, f"block {block(address)} reaches above 4 GiB"
    # Below 4 GiB proves something only where the firmware had RAM above it to choose.
    high_ram = [line for _, end, kind, line in ranges if kind == SYSTEM_RAM and end >= FOUR_GIB]
    if not high_ram:
        return False, (f"block {block(address)} is below 4 GiB, but /proc/iomem shows no {SYSTEM_RAM}"
                       " above 0x100000000, so this proves nothing (boot with more RAM, e.g. -m 6G)")
    return True, f"block {block(address)} below 4 GiB, with '{high_ram[0]}' above it"


@with_address
def unwritten_zero(parsed, context) -> tuple:
    address, view = context.address, parsed.view
    missing, misplaced, wrong = [], [], {}
    for offset in UNWRITTEN_OFFSETS:
        reads = view.read_at("unwritten", offset)
        if not reads:
            missing.append(f"0x{offset:x}")
        elif reads[-1].at != address + offset:
            misplaced.append(f"offset 0x{offset:x} read at 0x{reads[-1].at:x}, not 0x{address + offset:x}")
        elif reads[-1].values != [0] * SIGNATURE_SIZE:
            # Grouped by what was read: a block that was never zeroed reads alike everywhere.
            wrong.setdefault(_hex(reads[-1].values), []).append(reads[-1])
    faults = [f"no read at offsets {', '.join(missing)}; {_no_read(context)}"] if missing else []
    faults += misplaced
    for seen, reads in wrong.items():
        faults.append(f"offsets {', '.join(f'0x{read.offset:x}' for read in reads)} read {seen}"
                      f"{_meaning(reads[0].values)}{_errors_for(view, reads[0], context.run.cmdline)}")
    if faults:
        return False, "; ".join(faults)
    offsets = ", ".join(f"0x{offset:x}" for offset in UNWRITTEN_OFFSETS)
    return True, f"8 bytes read 00 at each of the offsets {offsets} of 0x{address:x}"


def block_view_verdicts(head: bytes, tail: bytes) -> tuple:
    """What a scenario that prints the block's views shows of it: its place in both memory maps, below 4 GiB
    with RAM above, the consumer's signatures (head and tail) read back where they were written, zero
    elsewhere. The scenario's parsed output has the BlockView as .view."""
    return (Verdict("linux.iomem-nvs", iomem_nvs), Verdict("linux.efi-map-nvs", efi_map_nvs),
            Verdict("linux.below-4-GiB", below_4_gib), Verdict("linux.head-signature", signature("head", 0, head)),
            Verdict("linux.tail-signature", signature("tail", TAIL_OFFSET, tail)),
            Verdict("linux.unwritten-bytes-zero", unwritten_zero))


# ---------------------------------------------------------------- what a request changed

@dataclasses.dataclass
class Changes:
    """The bytes of the block that differ between two reads of it around a request: init prints the
    first 16, (block offset, byte before, byte after), and their count."""
    changed: list = dataclasses.field(default_factory=list)
    count: typing.Optional[int] = None

    def read(self, fields: list) -> bool:
        """Takes a "changed 0x<offset> <before> <after>" or "changed-bytes <count>" line's fields."""
        if fields[:1] == ["changed"] and len(fields) == 4:
            self.changed.append((int(fields[1], 16), int(fields[2], 16), int(fields[3], 16)))
        elif fields[:1] == ["changed-bytes"] and fields[1:2] and fields[1].isdigit():
            self.count = int(fields[1])
        else:
            return False
        return True

    def beyond(self, start: int, end: int, what: str) -> str:
        """What changed outside [start, end); empty when nothing did."""
        others = [f"0x{offset:x} {before:02x}->{after:02x}" for offset, before, after in self.changed
                  if not start <= offset < end]
        if others or self.count is None or self.count > len(self.changed):
            return f"{self.count} byte(s) of the block changed, beyond {what}: {others}"
        return ""


def second_smi_fault(changes: Changes) -> str:
    """What a second SMI, raised with no request marked pending after the first served one, changed of the
    block: a fault, or empty where it changed nothing (Served included). A handler that served on the APM value
    alone would serve the request again."""
    beyond = changes.beyond(0, 0, "nothing")
    return f"the second SMI, with no mark: {beyond}" if beyond else ""


# ---------------------------------------------------------------- run verdicts

def _address(run, context) -> tuple:
    if context.address is None:
        return False, NO_ADDRESS
    expected = f"0x{context.address:x}"
    if run.address == expected:
        return True, f"init read {ADDRESS_PARAMETER}={expected} from its command line"
    if run.address == "missing":
        return False, f"no {ADDRESS_PARAMETER}= on the kernel command line: {run.cmdline!r}"
    if run.address.startswith("invalid "):
        return False, (f"init rejected {ADDRESS_PARAMETER}={run.address[len('invalid '):]}"
                       f" (not 0x<hex>): {run.cmdline!r}")
    if run.address:
        return False, f"init used {run.address}, the firmware published {expected}"
    return False, f"init printed no address line; {progress(run)}"


def _ssdt_address(run, context) -> tuple:
    if context.address is None:
        return False, NO_ADDRESS
    expected = f"0x{context.address:x}"
    if not run.ssdts:
        found = f"none of the {run.ssdt_none} SSDTs" if run.ssdt_none else "no table"
        return False, f"{found} in /sys/firmware/acpi/tables holds Name (PMXA, <DWord>) or _HID PMXL0001"
    if len(run.ssdts) > 1:
        return False, f"{len(run.ssdts)} tables hold PMXA or the _HID: {[s.file for s in run.ssdts]}"
    ssdt = run.ssdts[0]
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
    if ssdt.value != context.address:
        faults.append(f"the firmware published {expected}")
    if not run.address_from.startswith("ssdt"):
        faults.append(f"init took the address from {run.address_from or 'nowhere'}")
    if f"{ADDRESS_PARAMETER}=" in run.cmdline:
        faults.append(f"the kernel command line names the address too: {run.cmdline!r}")
    if faults:
        return False, f"{seen}; " + "; ".join(faults)
    return True, f"{seen}, no placeholder left, checksum right; the firmware published {expected}"


def _acpi_messages(run, context) -> tuple:
    if run.acpi_count is None:
        return False, f"init printed no count of ACPI messages; {progress(run)}"
    if run.acpi_count or run.acpi_messages:
        return False, f"{run.acpi_count} ACPI error/warning line(s) in dmesg: {run.acpi_messages[:3]}"
    return True, "no ACPI error, warning or exception in dmesg after every scenario"


def _nvdimm_messages(run, context) -> tuple:
    if run.nvdimm_count is None:
        return False, f"init printed no count of nfit or libnvdimm messages; {progress(run)}"
    if run.nvdimm_count or run.nvdimm_messages:
        return False, (f"{len(run.nvdimm_messages)} warning/error line(s) of nfit or libnvdimm in dmesg:"
                       f" {run.nvdimm_messages[:3]}")
    return True, "no nfit or libnvdimm warning or error in dmesg"


def _output_complete(run, context) -> tuple:
    if run.scenario_errors:
        return False, progress(run)
    if run.ended:
        return True, f"init ran to its end marker ({run.lines} lines, kernel {run.kernel or '?'})"
    if run.handover and context.index + 1 < len(context.runs):
        return True, f"init handed the machine over ({run.handover}) to the kernel of the next run"
    if run.handover:
        return False, f"{progress(run)}, but no run of init follows in the log"
    return False, progress(run)


# Init took the block's address from the probe's pmem_acpi_link= on its command line.
ADDRESS = RunVerdict("linux.address", _address)
# Init found the block's address in the sample's SSDT (PMXA, patched once), and nowhere else.
SSDT_ADDRESS = RunVerdict("linux.ssdt-address", _ssdt_address)
ACPI_MESSAGES = RunVerdict("linux.acpi-messages", _acpi_messages)
NVDIMM_MESSAGES = RunVerdict("linux.nvdimm-messages", _nvdimm_messages)
# Init ran every scenario and reached its end marker, or handed the machine
# to a kernel whose run follows.
OUTPUT_COMPLETE = RunVerdict("linux.output-complete", _output_complete)
