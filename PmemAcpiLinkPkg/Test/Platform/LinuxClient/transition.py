# What the OS's transitions share (S3, kexec, kdump, S4, and S3 on the NVDIMM
# reference): the lines of transition.sh, which each of their scripts
# sources; kexec-tools with the libraries its NEEDED entries name; the
# wake-up after a suspend to RAM; what the firmware's side shows of a
# transition (QEMU's QMP events, OVMF's S3 resume path, the SMM consumer's
# address and answers on each process's platform log, written out); and the
# checks that several of them make.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The transition family's lines, initramfs needs and shared checks."""
import dataclasses
import re

from Harness import linux, qmp

from . import common, exchange_layout, nvdimm_view
from .record import Needs

_MULTIARCH = "usr/lib/x86_64-linux-gnu"
# kexec and the libraries its NEEDED entries name, and theirs (the build refuses an archive that lacks one);
# the kernel and the second stage it starts.
KEXEC_NEEDS = Needs(packages=(
    linux.Package("kexec-tools", ("sbin/kexec",)),
    linux.Package("libxenmisc4.17", (f"{_MULTIARCH}/libxenctrl.so.4.17*",)),
    *(linux.Package(f"libxen{name}1", (f"{_MULTIARCH}/libxen{name}.so.1*",))
      for name in ("toollog", "call", "evtchn", "gnttab", "foreignmemory", "devicemodel", "toolcore")),
    next(package for package in nvdimm_view.NEEDS.packages if package.name == "libc6"),
), next_kernel=True)
WAKE = (qmp.WAKE_ON_SUSPEND,)
# OVMF's S3 resume path in its own log: PEI restores the processors in SMM and runs the boot script.
S3_RESUME_LINES = ("SmmRestoreCpu", "S3ResumeExecuteBootScript")
# What Linux prints around a suspend to RAM (kernel_lines' pattern in s3.sh and nvdimm-s3.sh).
S3_ENTRY, S3_WAKE = "PM: suspend entry (deep)", "Waking up from system sleep state S3"
# The sample consumer's MM lines on the platform log: its capture of the block and its first answers.
SMM_ADDRESS = re.compile(r"^ExchangeConsumerMm: block at 0x([0-9a-fA-F]+),", re.M)
SMM_ANSWER = re.compile(r"^ExchangeConsumerMm: answered sequence 0x([0-9a-fA-F]+): status 0x[0-9a-fA-F]+,"
                        r" served (\d+),", re.M)


@dataclasses.dataclass
class Lines:
    """A segment's transition lines."""
    boot_ids: dict = dataclasses.field(default_factory=dict)      # label: boot id
    marks: dict = dataclasses.field(default_factory=dict)         # name: uptime seconds, None when unreadable
    statuses: dict = dataclasses.field(default_factory=dict)      # step: (exit status, message)
    ssdts: dict = dataclasses.field(default_factory=dict)         # label: [(file, pmxa, value, checksum, placeholder)]
    digests: dict = dataclasses.field(default_factory=dict)       # label: md5 or "unreadable"
    changes: dict = dataclasses.field(default_factory=dict)       # "from-to": common.Changes of two dumps
    kernel: list = dataclasses.field(default_factory=list)        # dmesg lines
    answers: dict = dataclasses.field(default_factory=dict)       # label: _SUN's value, None for a failed read
    served: dict = dataclasses.field(default_factory=dict)        # label: a response's Served count, as SMM left it
    values: dict = dataclasses.field(default_factory=dict)        # any other kind: its text (vmcore, devmem, ...)

    def ssdt(self, label: str):
        """The address of the one table that declared PMXA once at label, or None."""
        values = [value for _, pmxa, value, _, _ in self.ssdts.get(label, []) if pmxa == 1]
        return values[0] if len(values) == 1 else None

    def compared(self, pair: str):
        """The Changes between the dumps of pair ("from-to") where init printed their count, else None."""
        changes = self.changes.get(pair)
        return changes if changes and changes.count is not None else None

    def status(self, step: str):
        return self.statuses.get(step, (None, "not run"))


def lines(segment) -> Lines:
    found = Lines()
    for rest in segment.tagged("transition"):
        kind, _, rest = rest.partition(" ")
        fields = rest.split()
        if kind == "boot-id" and len(fields) == 2:
            found.boot_ids[fields[0]] = fields[1]
        elif kind == "mark" and len(fields) == 2:
            found.marks[fields[0]] = float(fields[1]) if re.fullmatch(r"\d+(\.\d+)?", fields[1]) else None
        elif kind == "status" and len(fields) >= 2 and fields[1].isdigit():
            found.statuses[fields[0]] = (int(fields[1]), " ".join(fields[2:]))
        elif kind == "ssdt" and len(fields) >= 2:
            values = dict(field.split("=", 1) for field in fields[2:] if "=" in field)
            try:
                found.ssdts.setdefault(fields[0], []).append(
                    (fields[1], int(values["pmxa"]), int(values["value"], 16), int(values["checksum"]),
                     int(values["placeholder"])))
            except (KeyError, ValueError):
                pass
        elif kind == "digest" and len(fields) == 2:
            found.digests[fields[0]] = fields[1]
        elif kind in ("changed", "changed-bytes") and fields:
            found.changes.setdefault(fields[0], common.Changes()).read([kind, *fields[1:]])
        elif kind == "kernel":
            found.kernel.append(rest)
        elif kind == "answer" and len(fields) == 2:
            found.answers[fields[0]] = int(fields[1]) if fields[1].isdigit() else None
        elif kind == "served" and len(fields) == 2 and fields[1].isdigit():
            found.served[fields[0]] = int(fields[1])
        else:
            found.values[kind] = rest
    return found


@dataclasses.dataclass
class Exchanged:
    """A transition's lines and the exchanges its script made through the AML, by label: what the record of
    the kernel after it compares with its own."""
    lines: Lines
    exchanges: dict      # label: exchange_layout.Exchange

    def served(self) -> dict:
        """label: SMM's served count in the response of each exchange that has one."""
        return {label: exchange.response.served for label, exchange in self.exchanges.items() if exchange.response}


def exchanged(segment) -> Exchanged:
    return Exchanged(lines(segment), {exchange.label: exchange for exchange in exchange_layout.exchanges(segment)})


def hexed(value) -> str:
    return "none" if value is None else f"0x{value:x}"


def agreement(seen: list) -> tuple:
    """seen: (what, address or None); (passed, detail) of all naming one address."""
    values = {value for _, value in seen}
    return len(values) == 1 and None not in values, "; ".join(f"{what} {hexed(value)}" for what, value in seen)


def smm_address(process):
    """The SMM consumer's address on a process's platform log, or None."""
    found = SMM_ADDRESS.findall(process.debug) if process else []
    return int(found[-1], 16) if found else None


def smm_answers(process) -> dict:
    """sequence: served count of every answer the SMM consumer logged in a process."""
    return {int(sequence, 16): int(served) for sequence, served in SMM_ANSWER.findall(process.debug)} \
        if process else {}


def events(process) -> list:
    return [name for _, name in process.events] if process else []


def handed_over(context, handover: str, to: str) -> list:
    """The fault, if any, of a run that was to end by handing the machine over (init's "handover" line:
    kexec, crash, hibernate) and did not; to names what it hands over to."""
    if context.run.handover == handover:
        return []
    return [f"init did not hand over to {to} ({context.run.handover or 'no handover'})"]


def suspended(found: Lines, context) -> tuple:
    """A suspend to RAM that the harness woke, as QEMU, the firmware and Linux each saw it."""
    woken = [process for process in context.processes
             if "SUSPEND" in events(process) and "WAKEUP" in events(process)[events(process).index("SUSPEND"):]]
    faults = []
    if not woken:
        faults.append(f"QMP events {[events(process) for process in context.processes]}, expected SUSPEND then WAKEUP")
    resume_path = [line for line in S3_RESUME_LINES if woken and line in woken[0].debug]
    if woken and len(resume_path) != len(S3_RESUME_LINES):
        faults.append(f"the platform log lacks {sorted(set(S3_RESUME_LINES) - set(resume_path))}")
    if found.status("suspend")[0] != 0:
        faults.append(f"echo mem > /sys/power/state: {found.status('suspend')}")
    kernel = " ".join(found.kernel)
    if S3_ENTRY not in kernel or S3_WAKE not in kernel:
        faults.append(f"Linux's lines: {found.kernel or 'none'}, expected a deep suspend and a wake from S3")
    if found.boot_ids.get("before") is None or found.boot_ids.get("before") != found.boot_ids.get("after"):
        faults.append(f"boot ids {found.boot_ids}: not the same kernel after the resume")
    return not faults, "; ".join(faults) or (
        f"QMP SUSPEND answered with system_wakeup, then WAKEUP; OVMF's S3 resume ran {', '.join(resume_path)};"
        f" Linux slept deep at {found.marks.get('suspend')} s and resumed at {found.marks.get('resumed')} s"
        " of its uptime, the same boot")
