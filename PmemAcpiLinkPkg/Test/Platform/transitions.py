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
from Harness.boot import BootLog, clean  # noqa: E402
from Harness.interface import HEAD_SIGNATURE, TAIL_SIGNATURE  # noqa: E402

MARK = linux_client.MARK
TAG = "transition"

# What the test SSDT and the SMM consumer agree on (AcpiSmmExchange.h), written out.
REQUEST_SPAN = (0x100, 0x124)
RESPONSE_SPAN = (0x140, 0x160)
SMM_ADDRESS = re.compile(r"^PMX-SMM-CONSUMER address 0x([0-9a-fA-F]+)$", re.M)
SMM_ANSWER = re.compile(r"^PMX-SMM-CONSUMER answered sequence 0x([0-9a-fA-F]+): status 0x([0-9a-fA-F]+),"
                        r" served (\d+),", re.M)
# What Linux says when it does not restore an image.
REFUSAL = re.compile(r"mismatch|inconsistent|[Ff]ailed|resume failed|[Nn]o image")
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
    answers: dict = dataclasses.field(default_factory=dict)       # label: _SUN's value, None for a failed read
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
        elif kind == "answer" and len(fields) == 2:
            lines.answers[fields[0]] = int(fields[1]) if fields[1].isdigit() else None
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


def logs_in(directory: pathlib.Path) -> list:
    """The BootLogs of a transition's processes as saved in directory: com1-<n>.log, debug-<n>.log and
    events-<n>.txt (one "<seconds> <event>" a line) of each process n."""
    logs = []
    for index in range(len(list(pathlib.Path(directory).glob("com1-*.log")))):
        def read(name: str) -> str:
            path = pathlib.Path(directory) / name
            return path.read_text(encoding="latin-1") if path.exists() else ""
        events = [line.split() for line in read(f"events-{index}.txt").splitlines()]
        logs.append(BootLog(com1=clean(read(f"com1-{index}.log").encode("latin-1")), debug=read(f"debug-{index}.log"),
                            events=[(float(seconds), name) for seconds, name in (e for e in events if len(e) == 2)]))
    return logs


# ---------------------------------------------------------------- verdicts

EXCHANGE_NAMES = {"before-1", "before-2", "after-1", "after-2"}


def _exchange(report: linux_client.LinuxReport, label: str):
    found = [exchange for exchange in report.exchanges if exchange.label == label]
    return found[-1] if found else None


def _hex(value) -> str:
    return "none" if value is None else f"0x{value:x}"


def _ssdt_values(lines: Lines, label: str) -> list:
    return [value for _, pmxa, value, _, _ in lines.ssdts.get(label, []) if pmxa == 1]


def _agreement(name: str, seen: list) -> tuple:
    """seen: (what, address or None); the verdict that all name one address."""
    values = {value for _, value in seen}
    return name, len(values) == 1 and None not in values, "; ".join(f"{what} {_hex(value)}" for what, value in seen)


def _outside(changes: list, spans: tuple) -> list:
    return [f"0x{offset:x} {before:02x}->{after:02x}" for offset, before, after in changes
            if not any(start <= offset < end for start, end in spans)]


def _listed_all(lines: Lines, pair: str) -> bool:
    """init printed every changed byte of the pair (it prints the first 32) and their count."""
    return pair in lines.changed_bytes and lines.changed_bytes[pair] == len(lines.changed.get(pair, []))


def _client_verdicts(prefix: str, text: str, address, scenarios: tuple = ()) -> list:
    """The exchange client's verdicts on a run of init (its last one in text), renamed linux.<prefix>-<check>."""
    if address is None:
        return [(f"linux.{prefix}-ssdt-address", False, "the SMM consumer printed no address")]
    return [(f"linux.{prefix}-{result.name[len('linux.'):]}", result.verdict == "PASS", result.detail)
            for result in linux_client.check_exchange(text, address, HEAD_SIGNATURE, TAIL_SIGNATURE, scenarios)]


def _missing(name: str, what: str, parsed: Parsed) -> tuple:
    problems = [f"process {index}: {error}" for index, error in enumerate(parsed.errors) if error]
    return name, False, f"no {what} in the log" + (f" ({'; '.join(problems)})" if problems else "")


def _suspended(run: Run, parsed: Parsed) -> tuple:
    """A suspend to RAM that the harness woke, as QEMU, the firmware and Linux each saw it."""
    name, lines = "linux.s3-suspended", run.lines
    events = parsed.events[run.process]
    platform = parsed.platform[run.process]
    kernel = " ".join(lines.kernel)
    resume_path = [line for line in S3_RESUME_LINES if line in platform]
    faults = []
    if not ("SUSPEND" in events and "WAKEUP" in events[events.index("SUSPEND"):]):
        faults.append(f"QMP events {events}, expected SUSPEND then WAKEUP")
    if lines.statuses.get("suspend", (None,))[0] != 0:
        faults.append(f"echo mem > /sys/power/state: {lines.statuses.get('suspend', 'not run')}")
    if "PM: suspend entry (deep)" not in kernel or "Waking up from system sleep state S3" not in kernel:
        faults.append(f"Linux's lines: {lines.kernel or 'none'}, expected a deep suspend and a wake from S3")
    if len(resume_path) != len(S3_RESUME_LINES):
        faults.append(f"the platform log lacks {sorted(set(S3_RESUME_LINES) - set(resume_path))}")
    if lines.boot_ids.get("before") is None or lines.boot_ids.get("before") != lines.boot_ids.get("after"):
        faults.append(f"boot ids {lines.boot_ids}: not the same kernel after the resume")
    marks = lines.marks
    return name, not faults, "; ".join(faults) or (
        f"QMP SUSPEND, answered with system_wakeup, then WAKEUP; OVMF's S3 resume ran {', '.join(resume_path)};"
        f" Linux: deep suspend at {marks.get('suspend')} s, resumed at {marks.get('resumed')} s of its uptime,"
        " the same boot")


def s3_verdicts(parsed: Parsed) -> list:
    runs = parsed.runs_of("s3")
    if not runs:
        return [_missing("linux.s3-suspended", "run of init with the s3 scenario", parsed)]
    run = runs[-1]
    report, lines = run.report, run.lines
    exchanges = {label: _exchange(report, label) for label in sorted(EXCHANGE_NAMES)}
    faults = {label: linux_client._exchange_fault(exchange) if exchange else "not made"
              for label, exchange in exchanges.items()}
    smm = parsed.smm_addresses[run.process]
    address = _agreement("linux.s3-same-address", [
        ("the SSDT before the suspend", (_ssdt_values(lines, "before") or [None])[0]),
        ("after the resume", (_ssdt_values(lines, "after") or [None])[0]),
        ("the SMM consumer's", smm)])
    answered = [label for label in ("after-1", "after-2") if not faults[label]]
    address = (address[0], address[1] and len(answered) == 2,
               address[2] + ("; the exchanges after the resume answered in the block there" if len(answered) == 2
                             else f"; after the resume: {faults['after-1'] or faults['after-2']}"))

    across, later = lines.changed.get("before-resumed", []), lines.changed.get("resumed-after", [])
    listed = _listed_all(lines, "before-resumed") and _listed_all(lines, "resumed-after")
    stray = _outside(across, (RESPONSE_SPAN,)) + _outside(later, (REQUEST_SPAN, RESPONSE_SPAN))
    kept = ("linux.s3-block-kept", listed and not stray, (
        f"{lines.changed_bytes.get('before-resumed', '?')} byte(s) of the 65 pages changed across the suspend and"
        f" the resume, {lines.changed_bytes.get('resumed-after', '?')} by the exchanges after it"
        + (f"; outside the request and response: {stray[:8]}" if stray else
           ", all inside the request and response" if listed else "; init did not list every changed byte")))

    served = {label: exchange.response.served for label, exchange in exchanges.items()
              if exchange and exchange.response}
    replayed = [f"0x{offset:x} {old:02x}->{new:02x}" for offset, old, new in across]
    quiet = ("linux.s3-no-request-during-resume", "before-resumed" in lines.changed_bytes and not across, (
        "the request and response bytes are the same before the suspend and after the resume: SMM served nothing"
        " during the resume" if not across and "before-resumed" in lines.changed_bytes else
        f"SMM served a request during the resume: the block changed at {replayed[:8]} with no exchange made"
        f" (served {served.get('before-2', '?')} before the suspend, {served.get('after-1', '?')} at the first"
        " exchange after it): the handler took the APM port's value, which the resume's own SMI finds unchanged,"
        " as a new request"))
    count = ("linux.s3-served-count", len(served) == 4 and served["after-2"] - served["before-2"] == 2
             and served["after-1"] == served["before-2"] + 1 and served["before-2"] == served["before-1"] + 1,
             f"SMM's served count {', '.join(f'{label} {served.get(label)}' for label in sorted(EXCHANGE_NAMES))};"
             " expected one more per exchange, two exchanges after the resume")
    return [_suspended(run, parsed), address, kept, quiet, count,
            *_client_verdicts("s3", run.text, smm)]


def kexec_verdicts(parsed: Parsed) -> list:
    first, second = parsed.runs_of("kexec"), parsed.runs_of("kexec-after")
    if not first or not second:
        return [_missing("linux.kexec-second-kernel", "run of init before and after kexec", parsed)]
    first, second = first[-1], second[-1]
    loaded = first.lines.statuses.get("kexec-load", (None, ""))
    ids = (first.lines.boot_ids.get("before"), second.lines.boot_ids.get("after"))
    faults = []
    if loaded[0] != 0:
        faults.append(f"kexec -l: status {loaded[0]} {loaded[1]}")
    if "kexec-exec" in first.lines.statuses:
        faults.append(f"kexec -e returned: {first.lines.statuses['kexec-exec']}")
    if first.report.ended:
        faults.append("the first kernel's init ran to its end instead")
    if second.process != first.process or None in ids or ids[0] == ids[1]:
        faults.append(f"boot ids {ids} in processes {first.process} and {second.process}")
    smm = parsed.smm_addresses[first.process]
    entered = ("linux.kexec-second-kernel", not faults, "; ".join(faults) or (
        f"kexec -l /{KERNEL_AT} --initrd=/{STAGE_AT}, kexec -e at {first.lines.marks.get('kexec')} s: a second kernel"
        f" (boot id {ids[1]}) ran init's second stage ({','.join(_scenarios(second.report))}) in the same QEMU process"))
    address = _agreement("linux.kexec-same-address", [
        ("the SSDT before kexec", (_ssdt_values(first.lines, "before") or [None])[0]),
        ("in the second kernel", (_ssdt_values(second.lines, "after") or [None])[0]),
        ("the SMM consumer's", smm)])
    last, boot = _exchange(first.report, "before-kexec"), second.report.responses.get("boot")
    on_demand = _exchange(second.report, "on-demand-1")
    carried = bool(last and last.response and boot and on_demand and on_demand.request) \
        and boot.served == last.response.served + 1 and on_demand.request.sequence == linux_client.SUN_SEQUENCE_TAG | 1
    counters = ("linux.kexec-smm-carries-on", carried,
                f"SMM's served count {last.response.served if last and last.response else '?'} at the last exchange"
                f" before kexec, {boot.served if boot else '?'} at the second kernel's _INI; its first _SUN request"
                f" 0x{on_demand.request.sequence if on_demand and on_demand.request else 0:x}: the AML's counter starts"
                " over, SMM's carries on")
    # The second kernel's EFI memory map is the runtime regions kexec passes on: no ACPI NVS descriptor
    # there, the block is ACPI NVS in the e820 map (/proc/iomem) alone.
    client = [found for found in _client_verdicts("kexec", second.text, smm, ("exchange", "load"))
              if found[0] != "linux.kexec-efi-map-nvs"]
    return [entered, address, counters, *client]


def kdump_verdicts(parsed: Parsed) -> list:
    first, crash = parsed.runs_of("kdump"), parsed.runs_of("kdump-crash")
    if not first or not crash:
        return [_missing("linux.kdump-crash-kernel", "run of init before the crash and in the crash kernel", parsed)]
    first, crash = first[-1], crash[-1]
    lines = crash.lines
    vmcore = lines.values.get("vmcore", "missing")
    faults = []
    if first.lines.statuses.get("kdump-load", (None,))[0] != 0 or first.lines.values.get("crash-loaded") != "1":
        faults.append(f"kexec -p: {first.lines.statuses.get('kdump-load')}, kexec_crash_loaded"
                      f" {first.lines.values.get('crash-loaded')}")
    if "crash" in first.lines.statuses:
        faults.append("sysrq c returned")
    if "elfcorehdr=" not in crash.report.cmdline or not vmcore.isdigit():
        faults.append(f"the crash kernel's command line {crash.report.cmdline!r}, /proc/vmcore {vmcore}")
    smm = parsed.smm_addresses[first.process]
    entered = ("linux.kdump-crash-kernel", not faults, "; ".join(faults) or (
        f"sysrq c at {first.lines.marks.get('crash')} s: the crash kernel (boot id {lines.boot_ids.get('crash')},"
        f" {CRASH_KERNEL}) has /proc/vmcore of {int(vmcore) >> 20} MiB; /dev/mem there reads the block as"
        f" {lines.values.get('devmem', '?')!r}: only the AML reaches it"))
    address = _agreement("linux.kdump-same-address", [
        ("the SSDT before the crash", (_ssdt_values(first.lines, "before") or [None])[0]),
        ("in the crash kernel", (_ssdt_values(lines, "crash") or [None])[0]),
        ("the SMM consumer's", smm)])
    answers = [lines.answers.get(f"in-crash-{n}") for n in (1, 2)]
    right = answers == [1 ^ 0xFFFFFFFF, 2 ^ 0xFFFFFFFF]
    exchanged = ("linux.kdump-aml-exchanges", right,
                 f"sun read {answers} in the crash kernel"
                 + (", ~1 and ~2: _SUN's requests answered by SMM through the block" if right
                    else f", expected {[1 ^ 0xFFFFFFFF, 2 ^ 0xFFFFFFFF]}"))
    return [entered, address, exchanged, *_client_verdicts("kdump", crash.text, smm)]


def s4_verdicts(parsed: Parsed) -> list:
    hibernating = [run for run in parsed.runs_of("s4") if run.process == 0]
    resuming = [run for run in parsed.runs if run.process == 1]
    if not hibernating or not resuming:
        return [_missing("linux.s4-hibernated", "run of init in each of the two QEMU processes", parsed)]
    first, second = hibernating[-1], resuming[-1]
    old, new = first.lines, second.lines
    events = parsed.events[0]
    faults = []
    if "SUSPEND_DISK" not in events or parsed.errors[0]:
        faults.append(f"QMP events {events}{f', {parsed.errors[0]}' if parsed.errors[0] else ''}")
    if old.statuses.get("swapon", (None,))[0] != 0:
        faults.append(f"swapon /dev/vda: {old.statuses.get('swapon')}")
    if "hibernate" not in old.marks or first.report.ended:
        faults.append("init did not stop at the hibernation")
    hibernated = ("linux.s4-hibernated", not faults, "; ".join(faults) or (
        f"swap on the virtio disk, echo disk at {old.marks['hibernate']} s; QMP {', '.join(events[-2:])}"))

    ids = (old.boot_ids.get("before"), new.boot_ids.get("after"), new.boot_ids.get("fresh"))
    resumed = "resumed" in new.marks and "booted-fresh" not in new.marks and ids[0] is not None \
        and ids[0] == ids[1] != ids[2]
    why = "; ".join(line.split("] ", 1)[-1] for line in new.kernel if REFUSAL.search(line)) \
        or "the kernel said nothing of the image"
    image = ("linux.s4-image-resumed", resumed, (
        f"the second process's kernel (boot id {ids[2]}) restored the image: the hibernated boot {ids[0]} went on"
        f" at {new.marks.get('resumed')} s of its uptime" if resumed else
        f"Linux booted fresh (boot id {ids[2]}, not the hibernated {ids[0]}): {why}"))

    smm = parsed.smm_addresses[1]
    address = _agreement("linux.s4-same-address", [
        ("the SSDT before hibernation", (_ssdt_values(old, "before") or [None])[0]),
        ("the old boot's SMM consumer's", parsed.smm_addresses[0]),
        ("the SSDT after the resume", (_ssdt_values(new, "after") or [None])[0]),
        ("the new boot's SMM consumer's", smm)])

    logged = {int(sequence, 16): int(served) for sequence, status, served in SMM_ANSWER.findall(parsed.platform[1])}
    exchanges = [_exchange(second.report, label) for label in ("after-1", "after-2")]
    faults = [f"{label}: {linux_client._exchange_fault(exchange) if exchange else 'not made'}"
              for label, exchange in zip(("after-1", "after-2"), exchanges)
              if not exchange or linux_client._exchange_fault(exchange)]
    if not faults:
        for exchange in exchanges:
            sequence, served = exchange.request.sequence, exchange.response.served
            if logged.get(sequence) != served:
                faults.append(f"the new boot's SMM consumer logged {logged.get(sequence, 'no answer')} for sequence"
                              f" 0x{sequence:x}, the response holds served {served}")
    answered = ("linux.s4-answered-by-new-smm", not faults, "; ".join(faults) or (
        "the exchanges after the resume were answered by the new boot's SMM consumer: its log shows sequences "
        + ", ".join(f"0x{exchange.request.sequence:x} served {exchange.response.served}" for exchange in exchanges)))

    digests = (old.digests.get("before"), new.digests.get("fresh"), new.digests.get("resumed"))
    restored = None not in digests and "unreadable" not in digests and digests[2] == digests[0] != digests[1]
    block = ("linux.s4-block-restored", restored, (
        f"after the resume the block's 65 pages are the hibernated boot's (md5 {digests[0]}), not what the new boot"
        f" left there before the resume (md5 {digests[1]}): Linux wrote its copy of ACPI NVS back over the block"
        if restored else f"the block's md5 before hibernation {digests[0]}, in the new boot before the resume"
                         f" {digests[1]}, after the resume {digests[2]}"))
    return [hibernated, image, address, answered, block, *_client_verdicts("s4", second.text, smm)]


def _json_of(run, label: str):
    return run.json.get(label) if run else None


def nvdimm_s3_verdicts(parsed: Parsed) -> list:
    found = [(run, nvdimm) for run, nvdimm in zip(parsed.runs, parsed.nvdimm) if "nvdimm-s3" in _scenarios(run.report)]
    if not found:
        return [_missing("linux.s3-suspended", "run of init with the nvdimm-s3 scenario", parsed)]
    run, nvdimm = found[-1]
    before, after = _json_of(nvdimm, "list-DH"), _json_of(nvdimm, "list-DH-after")
    dimms = linux_client._dimms(before)
    view = ("linux.nvdimm-s3-dimm", bool(dimms) and before == after,
            f"ndctl list -DH before the suspend {json.dumps(before)[:300]}"
            + (": the same after the resume (health served by SMM)" if before == after and dimms
               else f"; after the resume {json.dumps(after)[:300]}"))
    created = linux_client._created(nvdimm).get("uuid")
    listed = [[item.get("uuid") for item in linux_client._namespaces(_json_of(nvdimm, label))]
              for label in ("list-N", "list-N-after")]
    namespace = ("linux.nvdimm-s3-namespace", bool(created) and listed[0] == listed[1] and created in listed[1],
                 f"created {created or 'none'}; ndctl list -N before the suspend {listed[0]}, after the resume"
                 f" {listed[1]}")
    fault = linux_client._labels_fault(nvdimm, "read-labels-after")
    sums = [nvdimm.labels.get(label, (None, None))[1] for label in ("read-labels", "read-labels-after")]
    served = ("linux.nvdimm-s3-dsm-served", not fault and sums[0] is not None and sums[0] == sums[1],
              fault or f"ndctl read-labels after the resume read the label area through _DSM (SMM), md5 {sums[1]},"
                       f" {'as' if sums[0] == sums[1] else 'not as'} before the suspend ({sums[0]})")
    messages = ("linux.nvdimm-messages", nvdimm.message_count == 0 and not nvdimm.messages,
                f"{len(nvdimm.messages)} warning/error line(s) of the NVDIMM stack: {nvdimm.messages[:3]}"
                if nvdimm.messages or nvdimm.message_count is None else "no warning or error of the NVDIMM stack")
    acpi = linux_client._acpi_messages_verdict(run.report)
    complete = linux_client._complete_verdict(run.report)
    return [_suspended(run, parsed), view, namespace, served, messages, acpi, complete]


# ---------------------------------------------------------------- records

@dataclasses.dataclass(frozen=True)
class Transition:
    name: str
    summary: str
    needs: Needs
    verdicts: typing.Callable    # Parsed -> [(name, passed, detail)]
    shown: tuple = ()            # the verdicts whose details make run shows, in its order
    nvdimm: bool = False         # parse the NVDIMM view too
    fails: tuple = ()            # a negative case: the verdicts that must fail, and do when the check works

    def judge(self, logs: list) -> list:
        return self.verdicts(parse(logs, self.nvdimm))


SMM_VARIANT, NVDIMM_VARIANT = "smm-debug", "smm-nvdimm-debug"
OTHER_MEMORY_MIB = 4096   # the negative S4 case's second process; the platform's is 6 GiB
S3_SHOWN = ("linux.s3-suspended", "linux.s3-same-address", "linux.s3-block-kept", "linux.s3-no-request-during-resume")
KEXEC_SHOWN = ("linux.kexec-second-kernel", "linux.kexec-same-address", "linux.kexec-smm-carries-on",
               "linux.kexec-iomem-nvs", "linux.kexec-efivar-after-load")
KDUMP_SHOWN = ("linux.kdump-crash-kernel", "linux.kdump-same-address", "linux.kdump-aml-exchanges")
S4_SHOWN = ("linux.s4-image-resumed", "linux.s4-same-address", "linux.s4-answered-by-new-smm",
            "linux.s4-block-restored")
NVDIMM_S3_SHOWN = ("linux.s3-suspended", "linux.nvdimm-s3-dimm", "linux.nvdimm-s3-namespace",
                   "linux.nvdimm-s3-dsm-served")
RECORDS = {record.name: record for record in (
    Transition("s3", "suspend to RAM and wake: the block and SMM's answers across the resume",
               Needs(SMM_VARIANT, (Process(("s3",), wake=True),)), s3_verdicts, S3_SHOWN),
    Transition("kexec", "kexec into the same kernel: the SSDT, the block and SMM as in a first boot",
               Needs(SMM_VARIANT, (Process(("kexec",)),)), kexec_verdicts, KEXEC_SHOWN),
    Transition("kdump", "a crash into the crash kernel: the SSDT and exchanges through the AML",
               Needs(SMM_VARIANT, (Process(("kdump",), (CRASH_KERNEL,)),)), kdump_verdicts, KDUMP_SHOWN),
    Transition("s4", "hibernate to disk, resume in a second QEMU process with the same VARS and disk",
               Needs(SMM_VARIANT, (Process(("s4",)), Process(("s4-resume",))), disk_mib=DISK_MIB),
               s4_verdicts, S4_SHOWN),
    Transition("s4-other-memory", "hibernate, then resume with another memory size: Linux refuses the image",
               Needs(SMM_VARIANT, (Process(("s4",)), Process(("s4-resume",), memory_mib=OTHER_MEMORY_MIB)),
                     disk_mib=DISK_MIB), s4_verdicts, fails=("linux.s4-image-resumed",)),
    Transition("nvdimm-s3", "S3 on the NVDIMM reference: ndctl's view, the namespace and the labels after the resume",
               Needs(NVDIMM_VARIANT, (Process(("nvdimm-s3",), wake=True),),
                     initramfs=linux_client.NVDIMM_INITRAMFS), nvdimm_s3_verdicts, NVDIMM_S3_SHOWN, nvdimm=True),
)}
