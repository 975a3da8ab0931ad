# The OS's power and restart transitions on the platform with SMM, each as
# one record: what it boots (QEMU processes, their kernel command lines, a
# disk kept between them, a wake-up), the initramfs it needs, how its tags
# are read and what its verdicts are, and which of them make run shows.
#
#   s3         suspend to RAM and a wake-up in one QEMU process: the block's
#              bytes and SMM's answers across the resume
#   kexec      the same kernel started again by kexec, with a second
#              initramfs stage: the block, the SSDT and SMM as in a first boot
#   kdump      a crash into the crash kernel (crashkernel=256M, kexec -p):
#              the SSDT and exchanges through the AML
#   s4         hibernation to a virtio disk; a second QEMU process with the
#              same VARS and disk resumes the image; s4-other-memory resumes
#              with another memory size, where Linux refuses the image
#   nvdimm-s3  S3 on the NVDIMM reference platform: ndctl's view, the
#              namespace and the labels through _DSM after the resume
#
# The scripts are LinuxInit/scenarios/<name>.sh and transition.sh, which they
# share. A transition's log is the list of its QEMU processes' BootLogs (COM1,
# the platform log of port 0x402, the QMP events); parse() splits each COM1
# into runs of init, and verdicts() judges the parsed log.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The OS's transitions (S3, kexec, kdump, S4) as scenario records: boots, parsers and verdicts."""
import dataclasses
import json
import pathlib
import re
import sys
import typing

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE))
import linux_client  # noqa: E402
from Harness import linux  # noqa: E402
from Harness.interface import BLOCK_SIZE, HEAD_SIGNATURE, TAIL_SIGNATURE  # noqa: E402

MARK = linux_client.MARK
TAG = "transition"

# What the test SSDT and the SMM consumer agree on (AcpiSmmExchange.h), written out.
REQUEST_SPAN = (0x100, 0x124)
RESPONSE_SPAN = (0x140, 0x160)
SMM_ADDRESS = re.compile(r"^PMX-SMM-CONSUMER address 0x([0-9a-fA-F]+)$", re.M)
SMM_ANSWER = re.compile(r"^PMX-SMM-CONSUMER answered sequence 0x([0-9a-fA-F]+): status 0x([0-9a-fA-F]+),"
                        r" served (\d+),", re.M)
# OVMF's S3 resume path in its own log: PEI restores the processors in SMM and runs the boot script.
S3_RESUME_LINES = ("SmmRestoreCpu", "S3ResumeExecuteBootScript")

# ---------------------------------------------------------------- boots and initramfs

_MULTIARCH = "usr/lib/x86_64-linux-gnu"
# kexec and the libraries its NEEDED entries name, and theirs (the build refuses an archive that lacks one).
KEXEC_PACKAGES = (
    linux.Package("kexec-tools", ("sbin/kexec",)),
    linux.Package("libxenmisc4.17", (f"{_MULTIARCH}/libxenctrl.so.4.17*",)),
    *(linux.Package(f"libxen{name}1", (f"{_MULTIARCH}/libxen{name}.so.1*",))
      for name in ("toollog", "call", "evtchn", "gnttab", "foreignmemory", "devicemodel", "toolcore")),
    next(package for package in linux_client.NVDIMM_PACKAGES if package.name == "libc6"),
)
# The disk for S4, in the order insmod needs them.
VIRTIO_BLOCK_MODULES = ("virtio_pci", "virtio_blk")
KERNEL_AT, STAGE_AT = "boot/vmlinuz", "boot/initrd.img"
# One archive for every transition of the SMM platform: the exchange client's,
# kexec with the kernel and the second stage (the exchange client's archive),
# and the virtio disk's modules.
INITRAMFS = linux.Initramfs(modules=(*linux_client.INITRAMFS.modules, *VIRTIO_BLOCK_MODULES),
                            packages=KEXEC_PACKAGES, kernel_at=KERNEL_AT,
                            inner=((STAGE_AT, linux_client.INITRAMFS),))
CRASH_KERNEL = "crashkernel=256M"
DISK_MIB = 1024


@dataclasses.dataclass(frozen=True)
class Process:
    """One QEMU process of a transition: the scenarios of the kernel the shell starts, further command
    line words, its memory (None: the platform's) and whether a suspend to RAM is answered with a wake-up."""
    scenarios: tuple
    words: tuple = ()
    memory_mib: typing.Optional[int] = None
    wake: bool = False

    def command_line(self) -> str:
        return " ".join([linux_client.KERNEL_COMMAND_LINE, f"pmx.scenario={','.join(self.scenarios)}", *self.words])


@dataclasses.dataclass(frozen=True)
class Needs:
    """What a transition boots: its variant, its processes in order (one VARS copy and disk for all)."""
    variant: str
    processes: tuple
    cpus: int = 4
    disk_mib: int = 0                      # a virtio disk kept across the processes; 0: none
    initramfs: linux.Initramfs = INITRAMFS


# ---------------------------------------------------------------- parsing

@dataclasses.dataclass
class Lines:
    """The transition tags of one run of init."""
    boot_ids: dict = dataclasses.field(default_factory=dict)      # label: boot id
    marks: dict = dataclasses.field(default_factory=dict)         # name: uptime seconds
    statuses: dict = dataclasses.field(default_factory=dict)      # step: (exit status, message)
    ssdts: dict = dataclasses.field(default_factory=dict)         # label: [(file, pmxa, value, checksum, placeholder)]
    digests: dict = dataclasses.field(default_factory=dict)       # label: md5 or "unreadable"
    changed: dict = dataclasses.field(default_factory=dict)       # "from-to": [(offset, before, after)]
    changed_bytes: dict = dataclasses.field(default_factory=dict)  # "from-to": count
    kernel: list = dataclasses.field(default_factory=list)        # dmesg lines
    values: dict = dataclasses.field(default_factory=dict)        # any other tag: its text (vmcore, devmem, ...)


@dataclasses.dataclass
class Run:
    """One run of init: the exchange client's report of it, and its transition tags."""
    process: int           # the QEMU process whose COM1 holds it
    report: linux_client.LinuxReport
    lines: Lines
    text: str              # its part of COM1, from its begin marker


@dataclasses.dataclass
class Parsed:
    runs: list                                   # Run, in the order they began
    platform: list                               # the platform log of each process
    events: list                                 # the QMP event names of each process
    errors: list                                 # the launch error of each process ("" when it ended well)
    smm_addresses: list                          # the SMM consumer's address in each process's platform log
    nvdimm: list = dataclasses.field(default_factory=list)   # linux_client.NvdimmRun of each run, on that platform

    def runs_of(self, scenario: str) -> list:
        return [run for run in self.runs if scenario in _scenarios(run.report)]


def _scenarios(report: linux_client.LinuxReport) -> tuple:
    found = re.search(r"(?:^| )pmx\.scenario=(\S+)", report.cmdline)
    return tuple(found.group(1).split(",")) if found else ()


def _lines(text: str) -> Lines:
    lines = Lines()
    for line in linux_client.clean(text).split("\n"):
        line = line.strip()
        if not line.startswith(f"{MARK} {TAG} "):
            continue
        kind, _, rest = line[len(MARK) + len(TAG) + 2:].partition(" ")
        fields = rest.split()
        if kind == "boot-id" and len(fields) == 2:
            lines.boot_ids[fields[0]] = fields[1]
        elif kind == "mark" and len(fields) == 2:
            lines.marks[fields[0]] = float(fields[1]) if re.fullmatch(r"\d+(\.\d+)?", fields[1]) else None
        elif kind == "status" and len(fields) >= 2 and fields[1].isdigit():
            lines.statuses[fields[0]] = (int(fields[1]), " ".join(fields[2:]))
        elif kind == "ssdt" and len(fields) >= 2:
            values = dict(field.split("=", 1) for field in fields[2:] if "=" in field)
            try:
                lines.ssdts.setdefault(fields[0], []).append(
                    (fields[1], int(values["pmxa"]), int(values["value"], 16), int(values["checksum"]),
                     int(values["placeholder"])))
            except (KeyError, ValueError):
                pass
        elif kind == "digest" and len(fields) == 2:
            lines.digests[fields[0]] = fields[1]
        elif kind == "changed" and len(fields) == 4:
            lines.changed.setdefault(fields[0], []).append(tuple(int(field, 16) for field in fields[1:]))
        elif kind == "changed-bytes" and len(fields) == 2 and fields[1].isdigit():
            lines.changed_bytes[fields[0]] = int(fields[1])
        elif kind == "kernel":
            lines.kernel.append(rest)
        else:
            lines.values[kind] = rest
    return lines


def parse(logs: list, nvdimm: bool = False) -> Parsed:
    """The runs of init in the COM1 logs of a transition's processes (BootLogs, in order), each with the
    exchange client's report and the transition tags; with nvdimm, the NVDIMM view of each run too."""
    runs = []
    for index, log in enumerate(logs):
        text = linux_client.clean(log.com1)
        starts = [match.start() for match in re.finditer(rf"^[ \t]*{MARK} begin[ \t]*$", text, re.M)]
        for start, end in zip(starts, [*starts[1:], len(text)]):
            part = text[start:end]
            runs.append(Run(index, linux_client.parse(part), _lines(part), part))
    addresses = []
    for log in logs:
        found = SMM_ADDRESS.findall(log.debug)
        addresses.append(int(found[-1], 16) if found else None)
    parsed = Parsed(runs, [log.debug for log in logs], [[name for _, name in log.events] for log in logs],
                    [log.error for log in logs], addresses)
    if nvdimm:
        parsed.nvdimm = [linux_client.nvdimm_runs(run.text)[0] for run in runs]
    return parsed


# ---------------------------------------------------------------- records

@dataclasses.dataclass(frozen=True)
class Transition:
    name: str
    summary: str
    needs: Needs
    verdicts: typing.Callable    # Parsed -> [(name, passed, detail)]
    shown: tuple = ()            # the verdicts whose details make run shows, in its order
    nvdimm: bool = False         # parse the NVDIMM view too

    def judge(self, logs: list) -> list:
        return self.verdicts(parse(logs, self.nvdimm))


SMM_VARIANT, NVDIMM_VARIANT = "smm-debug", "smm-nvdimm-debug"
RECORDS = {record.name: record for record in (
    Transition("s3", "suspend to RAM and wake: the block and SMM's answers across the resume",
               Needs(SMM_VARIANT, (Process(("s3",), wake=True),)), lambda parsed: []),
    Transition("kexec", "kexec into the same kernel: the SSDT, the block and SMM as in a first boot",
               Needs(SMM_VARIANT, (Process(("kexec",)),)), lambda parsed: []),
    Transition("kdump", "a crash into the crash kernel: the SSDT and exchanges through the AML",
               Needs(SMM_VARIANT, (Process(("kdump",), (CRASH_KERNEL,)),)), lambda parsed: []),
    Transition("s4", "hibernate to disk, resume in a second QEMU process with the same VARS and disk",
               Needs(SMM_VARIANT, (Process(("s4",)), Process(("s4-resume",))), disk_mib=DISK_MIB),
               lambda parsed: []),
    Transition("s4-other-memory", "hibernate, then resume with another memory size: Linux refuses the image",
               Needs(SMM_VARIANT, (Process(("s4",)), Process(("s4-resume",), memory_mib=4096)), disk_mib=DISK_MIB),
               lambda parsed: []),
    Transition("nvdimm-s3", "S3 on the NVDIMM reference: ndctl's view, the namespace and the labels after the resume",
               Needs(NVDIMM_VARIANT, (Process(("nvdimm-s3",), wake=True),),
                     initramfs=linux_client.NVDIMM_INITRAMFS), lambda parsed: [], nvdimm=True),
)}
