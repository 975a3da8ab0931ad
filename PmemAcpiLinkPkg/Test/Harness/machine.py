# One QEMU machine as data, and the one launcher that runs it with a time
# limit and names why it did not end by itself.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""QEMU machine descriptions and their launcher."""
import dataclasses
import pathlib
import subprocess
import time

QEMU = "qemu-system-x86_64"
# QEMU's ISA debug console at the port where OVMF writes its own log.
DEBUGCON_PORT = 0x402


@dataclasses.dataclass
class Pflash:
    """The firmware's two flash devices: CODE read-only, and the copy of VARS this machine writes."""
    code: pathlib.Path
    vars: pathlib.Path
    secure: bool = False   # only SMM may write the flash (an SMM build's variable store needs it)


@dataclasses.dataclass
class Machine:
    pflash: Pflash
    type: str = "q35"
    accel: str = "tcg"
    smm: bool = False
    memory_mib: int = 256
    cpus: int = 1
    drives: list = dataclasses.field(default_factory=list)    # -drive values
    serial: list = dataclasses.field(default_factory=list)    # files of the UARTs, COM1 first
    debugcon: pathlib.Path = None                             # the firmware's own log (port 0x402)
    trace_events: tuple = ()                                  # QEMU trace event names
    log_items: tuple = ()                                     # QEMU -d items, e.g. guest_errors
    trace: pathlib.Path = None                                # where both go
    devices: list = dataclasses.field(default_factory=list)   # further options, as QEMU takes them
    reboot: bool = False                                      # a reset boots again instead of ending QEMU

    def command(self) -> list:
        options = f"{self.type},accel={self.accel}" + (",smm=on" if self.smm else "")
        command = [QEMU, "-machine", options, "-m", str(self.memory_mib), "-smp", str(self.cpus),
                   "-drive", f"if=pflash,format=raw,readonly=on,file={self.pflash.code}",
                   "-drive", f"if=pflash,format=raw,file={self.pflash.vars}"]
        if self.pflash.secure:
            command += ["-global", "driver=cfi.pflash01,property=secure,value=on"]
        for drive in self.drives:
            command += ["-drive", drive]
        for path in self.serial:
            command += ["-serial", f"file:{path}"]
        command += ["-display", "none", "-nodefaults", "-monitor", "none"]
        if not self.reboot:
            command.append("-no-reboot")
        if self.debugcon:
            command += ["-debugcon", f"file:{self.debugcon}", "-global", f"isa-debugcon.iobase={DEBUGCON_PORT:#x}"]
        for event in self.trace_events:
            command += ["-trace", event]
        if self.log_items:
            command += ["-d", ",".join(self.log_items)]
        if (self.trace_events or self.log_items) and self.trace:
            command += ["-D", str(self.trace)]
        return command + [str(option) for option in self.devices]


@dataclasses.dataclass
class Launch:
    seconds: float
    error: str = ""   # why QEMU did not end by itself with status 0; empty when it did


def launch(machine: Machine, timeout_s: int, output: pathlib.Path) -> Launch:
    """Runs the machine until QEMU ends, at most timeout_s; QEMU's own output goes to output."""
    started = time.monotonic()
    error = ""
    try:
        with open(output, "wb") as sink:
            process = subprocess.Popen(machine.command(), stdin=subprocess.DEVNULL, stdout=sink,
                                       stderr=subprocess.STDOUT)
            try:
                status = process.wait(timeout=timeout_s)
                if status != 0:
                    error = f"QEMU exited with {status}: {output.read_text(errors='replace').strip()[-300:]}"
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                error = f"no shutdown within {timeout_s} s"
    except OSError as problem:
        error = f"QEMU did not start: {problem}"
    return Launch(time.monotonic() - started, error)
