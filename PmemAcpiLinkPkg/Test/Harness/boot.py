# One boot of QEMU/OVMF into the UEFI shell with a generated startup.nsh, and
# the parsing of what the two serial ports and the trace log recorded.
#
# What Debian's OVMF does here (QEMU 7.2, Debian OVMF 2022.11, q35, TCG): with
# -nodefaults and two -serial files, OVMF sets up both 16550s (0x3F8 and
# 0x2F8) at 115200 8N1 (divisor 1, LCR 0x03, FIFO on, IER and MCR 0) and runs
# a terminal on each, so the console (BDS, shell, the probe's Print) appears
# on both files alike, with ANSI escapes and CRLF. Debian's OVMF prints no
# debug output of its own, on the UARTs or on port 0x402. Text that a driver
# writes straight to a UART joins the console text of that port only. The
# shell waits 5 s before startup.nsh; a boot to shutdown takes about 10 s.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""QEMU/OVMF boots into the shell, and serial-log parsing."""
import dataclasses
import pathlib
import re
import shutil

from . import machine as qemu
from . import qmp
from .firmware import DEBIAN_OVMF, Firmware

BOOT_TIMEOUT_S = 90
# The platform scenarios' machine: RAM above 4 GiB too, so that a block below
# it shows the firmware's choice. A platform boot, Linux included, takes
# under a minute under TCG on free cores; on 2 cores a 4-CPU guest whose
# Linux resets the machine and boots again takes about 3 minutes. A QEMU
# process of the platform is bounded by PLATFORM_BOOT_S for each boot of the
# firmware through its shell steps, and by what Linux runs in it (the
# scenarios' own bounds).
PLATFORM_MEMORY_MIB = 6144
PLATFORM_BOOT_S = 180

# Marks on the FAT drive that the first part of a script has run, so that the
# same startup.nsh goes on with its second part after a warm reset.
RESET_MARK = "after-reset.txt"

DRIVER = "PmemAcpiLink.efi"
PROBE = "PmemAcpiLinkProbe.efi"

STEP_MARK = "PMX-STEP"
STATUS_MARK = "PMX-STATUS"
END_LABEL = "end"

ANSI_ESCAPE = re.compile(r"\x1b\[[0-9;=?]*[A-Za-z]")
# What the driver writes itself: its tagged messages and assertion reports.
DRIVER_LINE = re.compile(r"\[PMX\][^\n]*|ASSERT_EFI_ERROR \(Status = [^)\n]*\)|ASSERT \[PmemAcpiLink\][^\n]*")


@dataclasses.dataclass
class Step:
    """Shell lines run under one label, unique within a boot; a probe step also echoes the exit status."""
    label: str
    commands: list
    probe: bool = False


def cmos(presets: dict) -> Step:
    """Preset RTC CMOS bytes (index: value) through ports 0x70/0x71."""
    commands = []
    for index, value in sorted(presets.items()):
        commands += [f"mm 70 {index:X} -IO -w 1 -n", f"mm 71 {value:X} -IO -w 1 -n"]
    return Step("cmos", commands)


def load(label: str = "load") -> Step:
    """Load and start the driver with the shell's load command."""
    return Step(label, [f"load {DRIVER}"])


def probe(label: str, *args: str) -> Step:
    """Run the probe application with a command of its own."""
    return Step(label, [" ".join([PROBE, *args])], probe=True)


def shell(label: str, *commands: str) -> Step:
    """Any other shell commands (setvar, bcfg, ...)."""
    return Step(label, list(commands))


def step_lines(steps: list) -> list:
    lines = []
    for step in steps:
        lines.append(f"echo {STEP_MARK} {step.label}")
        lines += step.commands
        if step.probe:
            lines.append(f"echo {STATUS_MARK} {step.label} %lasterror%")
    return lines


def startup_script(steps: list, after_reset: list = None) -> bytes:
    """The startup.nsh of one boot: CRLF lines, a marker before each step, shutdown at the end.

    With after_reset, the steps end in a warm reset (the same QEMU process
    boots again, RAM and CMOS as the reset leaves them) and the script's
    second run takes the after_reset steps instead.
    """
    lines = ["fs0:"]
    final = step_lines(after_reset if after_reset is not None else steps) + [f"echo {STEP_MARK} {END_LABEL}", "reset -s"]
    if after_reset is None:
        lines += final
    else:
        lines += [f"if exist fs0:\\{RESET_MARK} then", *final, "endif",
                  f"echo reset > fs0:\\{RESET_MARK}", *step_lines(steps), "reset"]
    return ("\r\n".join(lines) + "\r\n").encode("ascii")


@dataclasses.dataclass
class Boot:
    """One QEMU process of a scenario: its shell steps, and with after_reset the steps of the
    second boot after a warm reset in the same process. A process may differ from the scenario's
    others in its memory size (None: the scenario's); it may have virtio disks (machine.Disk, images of
    the scenario's directory that every process of it shares) and QMP actions (qmp.Action: the process
    then records its QMP events and answers each action's event with its command); and it may run the
    memory agent beside QEMU (machine.py). timeout_s bounds the process (None: the runner's bound)."""
    steps: list
    after_reset: list = None
    timeout_s: int = None
    memory_mib: int = None
    disks: tuple = ()
    qmp: tuple = ()
    memory_agent: bool = False


@dataclasses.dataclass
class BootLog:
    """What one boot left behind."""
    com1: str = ""
    com2: str = ""
    com1_raw: bytes = b""    # the bytes as the UART sent them, escapes and CRs included
    com2_raw: bytes = b""
    uarts: dict = dataclasses.field(default_factory=dict)   # the further UARTs' text, by base
    trace: str = ""          # QEMU's trace events and -d log items, in the order QEMU wrote them
    debug: str = ""          # the firmware's own log (port 0x402), when it writes one
    seconds: float = 0.0
    error: str = ""          # QEMU could not run, timed out or failed
    timed_out: bool = False  # the bound ran out before QEMU ended
    events: list = dataclasses.field(default_factory=list)   # (seconds, QMP event name), when recorded

    @property
    def ended(self) -> bool:
        """QEMU shut down by itself after the script's last step."""
        return not self.error and END_LABEL in self.segments()

    def segments(self, text: str = None) -> dict:
        """Console text between step markers, by step label."""
        text = self.com1 if text is None else text
        found, label, start = {}, None, 0
        for match in re.finditer(rf"^{STEP_MARK} (\S+)$", text, re.M):
            if label is not None:
                found[label] = text[start:match.start()]
            label, start = match.group(1), match.end()
        if label is not None:
            found[label] = text[start:]
        return found


def clean(raw: bytes) -> str:
    """Serial bytes as plain text lines: no escape sequences, no CR."""
    return ANSI_ESCAPE.sub("", raw.decode("latin-1")).replace("\r", "")


def driver_lines(text: str) -> list:
    return [line.rstrip() for line in DRIVER_LINE.findall(text)]


def boot(workdir: pathlib.Path, index: int, images: dict, steps: list, vars_file: pathlib.Path,
         trace_events: tuple = (), log_items: tuple = (), firmware: Firmware = DEBIAN_OVMF,
         after_reset: list = None, timeout_s: int = BOOT_TIMEOUT_S, memory_mib: int = 256,
         cpus: int = 1, disks: tuple = (), events: bool = False, actions: tuple = (),
         reboot: bool = False, memory_agent: bool = False, watch=None, uarts: tuple = (),
         nvdimm: qemu.Nvdimm = None) -> BootLog:
    """Boot once into the shell and run the steps; returns the logs.

    images maps file names on the FAT drive (subdirectories allowed) to their
    sources. The vars file is kept between boots of one scenario.
    trace_events are QEMU trace event names, log_items QEMU -d items (e.g.
    guest_errors); both go to the trace. after_reset: see startup_script; the
    boot then lets the firmware reset the machine instead of ending QEMU, as
    reboot does without a second part (the firmware's own reset of a fresh
    variable store, a kernel's). disks (machine.Disk) are raw images in
    workdir that the machine gets as virtio disks, created empty when
    missing and kept as the boot leaves them. events records QEMU's QMP
    events; actions (qmp.Action), which imply it, answer each action's event.
    memory_agent runs the harness's memory agent beside QEMU (machine.py).
    watch(com1 text so far) may stop the boot early with a reason, as a
    time limit run out (machine.launch). uarts are the bases of further
    UARTs, each logged on its own. nvdimm is QEMU's own NVDIMM (machine.Nvdimm).
    """
    log = BootLog()
    fat = workdir / "fat"
    shutil.rmtree(fat, ignore_errors=True)
    fat.mkdir(parents=True)
    for source in (firmware.code, firmware.vars, *images.values()):
        if not pathlib.Path(source).is_file():
            log.error = f"missing {source}"
            return log
    for name, source in images.items():
        (fat / name).parent.mkdir(parents=True, exist_ok=True)
        shutil.copyfile(source, fat / name)
    (fat / "startup.nsh").write_bytes(startup_script(steps, after_reset))
    if not vars_file.exists():
        shutil.copyfile(firmware.vars, vars_file)
    disk_files = [workdir / f"{disk.name}.img" for disk in disks]
    for disk, path in zip(disks, disk_files):
        qemu.create_disk(path, disk.size_mib)

    com1, com2 = workdir / f"com1-{index}.log", workdir / f"com2-{index}.log"
    trace, debug = workdir / f"trace-{index}.log", workdir / f"debug-{index}.log"
    further = {base: workdir / f"uart-{base:x}-{index}.log" for base in uarts}
    for path in (com1, com2, trace, debug, *further.values()):
        path.unlink(missing_ok=True)
    machine = qemu.Machine(
        qemu.Pflash(firmware.code, vars_file, secure=firmware.smm), smm=firmware.smm,
        memory_mib=memory_mib, cpus=cpus, drives=[f"file=fat:rw:{fat},format=raw,media=disk"],
        serial=[com1, com2], uarts=list(further.items()), debugcon=debug if firmware.debug_log else None,
        trace_events=tuple(trace_events), log_items=tuple(log_items), trace=trace,
        reboot=reboot or after_reset is not None, disks=disk_files, events=events or bool(actions),
        agent=qemu.MEMORY_AGENT if memory_agent else (), devices=list(firmware.qemu_options), nvdimm=nvdimm)
    launched = qemu.launch(machine, timeout_s, workdir / f"qemu-{index}.log",
                           react=qmp.reacting(actions) if actions else None,
                           watch=(lambda: watch(clean(com1.read_bytes()) if com1.exists() else "")) if watch else None)
    log.seconds, log.error, log.events, log.timed_out = (launched.seconds, launched.error, launched.events,
                                                         launched.timed_out)
    if log.events:
        (workdir / f"events-{index}.txt").write_text("".join(f"{seconds} {name}\n" for seconds, name in log.events))
    log.com1_raw = com1.read_bytes() if com1.exists() else b""
    log.com2_raw = com2.read_bytes() if com2.exists() else b""
    log.com1, log.com2 = clean(log.com1_raw), clean(log.com2_raw)
    log.uarts = {base: clean(path.read_bytes()) if path.exists() else "" for base, path in further.items()}
    log.trace = trace.read_text(errors="replace") if trace.exists() else ""
    log.debug = debug.read_text(errors="replace") if debug.exists() else ""
    return log
