#!/usr/bin/env python3
# Linux as the operating system after the firmware: the kernel and initramfs
# that boot after PmemAcpiLink's platform, and the checks, on the serial log,
# of what Linux found at the block address the firmware appended to the
# kernel command line (pmem_acpi_link=0x<hex>).
#
# Harness.linux prepares Debian's kernel and the initramfs: busybox, init and
# its read-block scenario (LinuxInit/), which prints /proc/iomem, the EFI
# memory map (efi=debug) and bytes of the block read through /dev/mem, every
# line prefixed "PMX-LINUX", then powers off. Debian's kernel has
# STRICT_DEVMEM: iomem=relaxed lets /dev/mem read ACPI NVS.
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
import pathlib
import re
import shutil
import sys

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

IOMEM_LINE = re.compile(r"^\s*([0-9a-fA-F]+)-([0-9a-fA-F]+) : (.*?)\s*$")
# Linux's efi=debug line of one descriptor: "efi: mem04: [ACPI Mem NVS|...] range=[0x...-0x...] (0MB)"
EFI_MAP_LINE = re.compile(r"efi: mem\d+: \[([^|\]]*?)\s*\|.*\] range=\[0x([0-9a-fA-F]+)-0x([0-9a-fA-F]+)\]")
EFI_ACPI_NVS = "ACPI Mem NVS"
BYTES_LINE = re.compile(r"^(\S+)\s+offset=(0x[0-9a-fA-F]+)\s+at=(0x[0-9a-fA-F]+)(.*)$")


def command_line(address: int) -> str:
    """The whole kernel command line for a block at address."""
    return f"{KERNEL_COMMAND_LINE} {ADDRESS_PARAMETER}=0x{address:x}"


# ---------------------------------------------------------------- prepare

def prepare(cache_dir: pathlib.Path) -> tuple:
    """Returns (vmlinuz, initramfs) of the read-block client, downloading and building what cache_dir lacks."""
    kernel, initramfs = linux.prepare(cache_dir, linux.Initramfs())
    return kernel.vmlinuz, initramfs


# ---------------------------------------------------------------- check

@dataclasses.dataclass
class ByteRead:
    label: str
    offset: int
    at: int
    values: list   # int per byte, None where devmem failed or printed no number
    line: str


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
    return report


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
