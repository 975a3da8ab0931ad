#!/usr/bin/env python3
# Linux as the operating system after the firmware: prepares the kernel and
# initramfs that boot after PmemAcpiLink's platform, and checks, from the
# serial log, what Linux found at the block address the firmware appended to
# the kernel command line (pmem_acpi_link=0x<hex>).
#
# The kernel is Debian's (the linux-image-*-amd64 package that
# linux-image-amd64 depends on, fetched with apt-get download and cached);
# the initramfs (cpio newc, gzip) holds busybox-static's /bin/busybox and
# LinuxInit/init, which prints /proc/iomem, the EFI memory map (efi=debug)
# and bytes of the block read through /dev/mem, every line prefixed
# "PMX-LINUX", then powers off. Debian's kernel has STRICT_DEVMEM:
# iomem=relaxed lets /dev/mem read ACPI NVS, and busybox devmem reads it
# reliably one byte at a time.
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
import gzip
import hashlib
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time

KERNEL_META_PACKAGE = "linux-image-amd64"
BUSYBOX_PACKAGE = "busybox-static"
BUSYBOX = pathlib.Path("/bin/busybox")
INIT = pathlib.Path(__file__).resolve().parent / "LinuxInit" / "init"

# The fixed part of the command line; the firmware appends the address.
KERNEL_COMMAND_LINE = "console=ttyS0 efi=debug iomem=relaxed"
ADDRESS_PARAMETER = "pmem_acpi_link"

PAGE_SIZE = 4096
BLOCK_PAGES = 65
BLOCK_SIZE = BLOCK_PAGES * PAGE_SIZE
INTERFACE_SIZE = 0x400EC                       # the zeroed part of the block
SIGNATURE_SIZE = 8
TAIL_OFFSET = INTERFACE_SIZE - SIGNATURE_SIZE  # 0x400E4
FOUR_GIB = 1 << 32
# The bytes that init reads besides the signatures (its read8 unwritten lines).
UNWRITTEN_OFFSETS = (0x8, 0xFF8, 0x1000, 0x20000, 0x40000, 0x400DC)
FILL_PATTERN = 0xAF                            # what EDK II DEBUG builds clear memory with (PcdDebugClearMemoryValue)
ACPI_NVS = "ACPI Non-volatile Storage"
SYSTEM_RAM = "System RAM"

MARK = "PMX-LINUX"
# Bumped when the archive layout changes, so that cached initramfs files are rebuilt.
INITRAMFS_LAYOUT = b"initramfs-layout-1"

ANSI_ESCAPE = re.compile(r"\x1b\[[0-9;=?]*[A-Za-z]")
IOMEM_LINE = re.compile(r"^\s*([0-9a-fA-F]+)-([0-9a-fA-F]+) : (.*?)\s*$")
# Linux's efi=debug line of one descriptor: "efi: mem04: [ACPI Mem NVS|...] range=[0x...-0x...] (0MB)"
EFI_MAP_LINE = re.compile(r"efi: mem\d+: \[([^|\]]*?)\s*\|.*\] range=\[0x([0-9a-fA-F]+)-0x([0-9a-fA-F]+)\]")
EFI_ACPI_NVS = "ACPI Mem NVS"
BYTES_LINE = re.compile(r"^(\S+)\s+offset=(0x[0-9a-fA-F]+)\s+at=(0x[0-9a-fA-F]+)(.*)$")


class LinuxClientError(Exception):
    """The kernel or initramfs could not be prepared; the message says which and why."""


def command_line(address: int) -> str:
    """The whole kernel command line for a block at address."""
    return f"{KERNEL_COMMAND_LINE} {ADDRESS_PARAMETER}=0x{address:x}"


# ---------------------------------------------------------------- prepare

def prepare(cache_dir: pathlib.Path) -> tuple:
    """Returns (vmlinuz, initramfs), downloading and building what cache_dir lacks."""
    cache_dir = pathlib.Path(cache_dir)
    cache_dir.mkdir(parents=True, exist_ok=True)
    vmlinuz = fetch_kernel(cache_dir)
    initramfs = build_initramfs(cache_dir, BUSYBOX, INIT)
    return vmlinuz, initramfs


def _run(command: list, cwd: pathlib.Path = None) -> subprocess.CompletedProcess:
    try:
        return subprocess.run([str(part) for part in command], cwd=cwd, stdin=subprocess.DEVNULL,
                              capture_output=True, text=True, errors="replace")
    except OSError as error:
        raise LinuxClientError(f"cannot run {command[0]}: {error}") from error


def _why(result: subprocess.CompletedProcess) -> str:
    """apt's own reason: its E: lines, else the last lines it printed."""
    lines = [line.strip() for line in (result.stderr + result.stdout).splitlines() if line.strip()]
    errors = [line for line in lines if line.startswith("E:")]
    return "; ".join(errors or lines[-3:]) or f"exit status {result.returncode}"


def _kernel_package() -> tuple:
    """(package, version) that the meta package depends on, or (None, reason)."""
    result = _run(["apt-cache", "show", "--no-all-versions", KERNEL_META_PACKAGE])
    if result.returncode != 0:
        return None, f"apt-cache show {KERNEL_META_PACKAGE}: {_why(result)}"
    depends = re.search(r"^Depends:(.*)$", result.stdout, re.M)
    match = re.search(r"(linux-image-\d[^\s,|()]*-amd64)\s*(?:\(\s*=\s*([^\s)]+)\s*\))?",
                      depends.group(1) if depends else "")
    if not match:
        return None, f"{KERNEL_META_PACKAGE} depends on no linux-image-*-amd64 package"
    package, version = match.groups()
    if version is None:
        shown = _run(["apt-cache", "show", "--no-all-versions", package])
        found = re.search(r"^Version:\s*(\S+)", shown.stdout, re.M)
        if not found:
            return None, f"apt-cache show {package}: {_why(shown)}"
        version = found.group(1)
    return package, version


def fetch_kernel(cache_dir: pathlib.Path) -> pathlib.Path:
    """The vmlinuz of the current kernel package, downloaded into cache_dir/linux and unpacked if missing.

    A failed resolution or download runs apt-get update once, then tries
    again: stale package lists name versions the archive no longer has.
    """
    linux_dir = pathlib.Path(cache_dir) / "linux"
    linux_dir.mkdir(parents=True, exist_ok=True)
    failure = ""
    for attempt in range(2):
        if attempt:
            update = _run(["apt-get", "update"])
            if update.returncode != 0:
                failure += f" (apt-get update failed too: {_why(update)})"
                break
        package, version = _kernel_package()
        if package is None:
            failure = version
            continue
        # apt-get download names the file so, with the epoch's colon escaped.
        deb = linux_dir / f"{package}_{version.replace(':', '%3a')}_amd64.deb"
        if not deb.is_file():
            failure = _download(package, version, deb)
            if failure:
                continue
        return _unpack(deb)
    if package is None:
        raise LinuxClientError(f"cannot tell which linux-image-*-amd64 package {KERNEL_META_PACKAGE}"
                               f" depends on: {failure}")
    raise LinuxClientError(f"cannot download the kernel package {package} {version}"
                           f" ({KERNEL_META_PACKAGE}'s dependency): {failure}")


def _download(package: str, version: str, deb: pathlib.Path) -> str:
    """Fetches package=version as deb; returns '' or apt's reason for failing."""
    # A download that dies halfway must not be mistaken for a cached file.
    with tempfile.TemporaryDirectory(dir=deb.parent, prefix=".download-") as scratch:
        result = _run(["apt-get", "download", f"{package}={version}"], cwd=scratch)
        fetched = sorted(pathlib.Path(scratch).glob("*.deb"))
        if result.returncode != 0 or len(fetched) != 1:
            return f"apt-get download {package}={version}: {_why(result)}"
        os.replace(fetched[0], deb)
    return ""


def _unpack(deb: pathlib.Path) -> pathlib.Path:
    """The package's /boot/vmlinuz-*, kept beside the .deb (its modules are not needed)."""
    target = deb.with_suffix("")
    cached = sorted(target.glob("vmlinuz-*"))
    if cached:
        return cached[0]
    with tempfile.TemporaryDirectory(dir=deb.parent, prefix=".unpack-") as scratch:
        result = _run(["dpkg-deb", "-x", deb, scratch])
        kernels = sorted(pathlib.Path(scratch, "boot").glob("vmlinuz-*"))
        if result.returncode != 0 or len(kernels) != 1:
            deb.unlink(missing_ok=True)  # a damaged file is fetched afresh next time
            raise LinuxClientError(f"dpkg-deb -x {deb.name} gave no single /boot/vmlinuz-*:"
                                   f" {_why(result)}; the file was removed from the cache")
        target.mkdir(exist_ok=True)
        os.replace(kernels[0], target / kernels[0].name)
    return target / kernels[0].name


def _is_static_elf(data: bytes) -> bool:
    """An x86-64 ELF executable without a PT_INTERP program header (no dynamic loader needed)."""
    if data[:5] != b"\x7fELF\x02" or len(data) < 64 or struct.unpack_from("<H", data, 0x12)[0] != 62:
        return False
    phoff, = struct.unpack_from("<Q", data, 0x20)
    phentsize, phnum = struct.unpack_from("<HH", data, 0x36)
    for index in range(phnum):
        offset = phoff + index * phentsize
        if offset + 4 > len(data) or struct.unpack_from("<I", data, offset)[0] == 3:  # PT_INTERP
            return False
    return True


def _newc(entries: list) -> bytes:
    """A cpio newc archive of (name, mode, data, (rdev major, minor)) entries, owned by root."""
    archive = bytearray()

    def pad():
        archive.extend(b"\0" * (-len(archive) % 4))

    for inode, (name, mode, data, rdev) in enumerate([*entries, ("TRAILER!!!", 0, b"", (0, 0))], 1):
        encoded = name.encode() + b"\0"
        is_dir = (mode & 0o170000) == 0o040000
        fields = (0 if name == "TRAILER!!!" else inode, mode, 0, 0, 2 if is_dir else 1, 0,
                  len(data), 0, 0, rdev[0], rdev[1], len(encoded), 0)
        archive += b"070701" + "".join(f"{field:08X}" for field in fields).encode()
        archive += encoded
        pad()
        archive += data
        pad()
    return bytes(archive)


def build_initramfs(cache_dir: pathlib.Path, busybox: pathlib.Path, init: pathlib.Path) -> pathlib.Path:
    """The gzip'd newc initramfs of busybox and init, cached under a hash of both."""
    if not busybox.is_file():
        raise LinuxClientError(f"{busybox} not found: install the {BUSYBOX_PACKAGE} package")
    busybox_data = busybox.read_bytes()
    if not _is_static_elf(busybox_data):
        raise LinuxClientError(f"{busybox} is not a static x86-64 executable: the initramfs has no"
                               f" libraries, install the {BUSYBOX_PACKAGE} package")
    init_data = init.read_bytes()
    key = hashlib.sha256()
    for part in (INITRAMFS_LAYOUT, hashlib.sha256(busybox_data).digest(), hashlib.sha256(init_data).digest()):
        key.update(part)
    path = pathlib.Path(cache_dir) / f"initramfs-{key.hexdigest()[:16]}.cpio.gz"
    if path.is_file():
        return path
    directory, executable, link, char = 0o040755, 0o100755, 0o120777, 0o020600
    archive = _newc([
        ("bin", directory, b"", (0, 0)),
        ("bin/busybox", executable, busybox_data, (0, 0)),
        ("bin/sh", link, b"busybox", (0, 0)),
        ("dev", directory, b"", (0, 0)),
        ("dev/console", char, b"", (5, 1)),  # the kernel opens it for init's stdio before devtmpfs is up
        ("proc", directory, b"", (0, 0)),
        ("sys", directory, b"", (0, 0)),
        ("init", executable, init_data, (0, 0)),
    ])
    path.parent.mkdir(parents=True, exist_ok=True)
    scratch = path.with_name(f".{path.name}.{os.getpid()}")
    scratch.write_bytes(gzip.compress(archive, mtime=0))
    os.replace(scratch, path)
    return path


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
    return "init reached its end"


def _address_verdict(report: LinuxReport, address: int) -> tuple:
    name, expected = "linux address", f"0x{address:x}"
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
    name, block_end = "linux iomem nvs", address + BLOCK_SIZE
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
    name, block_end = "linux efi map nvs", address + BLOCK_SIZE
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
    name = f"linux {label} signature"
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
    name = "linux below 4 GiB"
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
    name = "linux unwritten bytes zero"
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
    name = "linux output complete"
    if report.ended:
        return name, True, f"init ran to its end marker ({report.lines} lines, kernel {report.kernel or '?'})"
    return name, False, _progress(report)


def _block(address: int) -> str:
    return f"[0x{address:x}, 0x{address + BLOCK_SIZE:x})"


def check(serial_text: str, address: int, head: bytes, tail: bytes) -> list:
    """Verdicts (name, passed, detail) on what Linux saw of the block at address.

    head and tail are the 8 bytes the consumer wrote at the block's offsets 0
    and 0x400E4. A log without init's output gives failing verdicts, each
    saying how far the boot got.
    """
    report = parse(serial_text)
    ranges = _iomem_ranges(report)
    return [
        _address_verdict(report, address),
        _iomem_verdict(report, ranges, address),
        _efi_map_verdict(report, address),
        _signature_verdict(report, "head", 0, address, head),
        _signature_verdict(report, "tail", TAIL_OFFSET, address, tail),
        _below_4g_verdict(report, ranges, address),
        _unwritten_verdict(report, address),
        _complete_verdict(report),
    ]


# ---------------------------------------------------------------- development boot

OVMF_CODE = pathlib.Path("/usr/share/OVMF/OVMF_CODE_4M.fd")
OVMF_VARS = pathlib.Path("/usr/share/OVMF/OVMF_VARS_4M.fd")
BOOT_TIMEOUT_S = 300


def direct_boot(vmlinuz: pathlib.Path, initramfs: pathlib.Path, address: int, log: pathlib.Path) -> float:
    """Boots the kernel from Debian's OVMF (-kernel, q35, TCG, 6 GiB); returns the seconds QEMU ran."""
    log.parent.mkdir(parents=True, exist_ok=True)
    vars_copy = log.with_suffix(".vars.fd")
    shutil.copyfile(OVMF_VARS, vars_copy)
    log.unlink(missing_ok=True)
    command = [
        "qemu-system-x86_64", "-machine", "q35,accel=tcg", "-m", "6G",
        "-drive", f"if=pflash,format=raw,readonly=on,file={OVMF_CODE}",
        "-drive", f"if=pflash,format=raw,file={vars_copy}",
        "-kernel", str(vmlinuz), "-initrd", str(initramfs), "-append", command_line(address),
        "-serial", f"file:{log}", "-display", "none", "-no-reboot", "-nodefaults", "-monitor", "none",
    ]
    started = time.monotonic()
    try:
        subprocess.run(command, stdin=subprocess.DEVNULL, timeout=BOOT_TIMEOUT_S, check=False)
    except subprocess.TimeoutExpired:
        print(f"QEMU did not power off within {BOOT_TIMEOUT_S} s", file=sys.stderr)
    return time.monotonic() - started


def _print_verdicts(verdicts: list) -> int:
    for name, passed, detail in verdicts:
        print(f"{'PASS' if passed else 'FAIL'} {name}: {detail}")
    return 0 if all(passed for _, passed, _ in verdicts) else 1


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
    except LinuxClientError as error:
        print(f"error: {error}", file=sys.stderr)
        return 2
    if args.command == "prepare":
        print(vmlinuz)
        print(initramfs)
        return 0
    log = args.log or args.cache / "direct-boot.log"
    seconds = direct_boot(vmlinuz, initramfs, args.address, log)
    print(f"booted {vmlinuz.name} in {seconds:.1f} s, serial log {log}")
    return _print_verdicts(check(log.read_text(encoding="latin-1") if log.exists() else "",
                                 args.address, args.head, args.tail))


if __name__ == "__main__":
    sys.exit(main())
