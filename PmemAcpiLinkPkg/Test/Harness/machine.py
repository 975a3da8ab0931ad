# One QEMU machine as data, and the one launcher that runs it with a time
# limit and names why it did not end by itself. A machine with a QMP socket
# has its events recorded while it runs, and a reaction may answer them
# (wake a guest that suspended to RAM, see qmp.py); a machine's virtio disks
# are image files that outlive the process, so that a second QEMU process
# finds what the first wrote. A machine with a memory agent keeps its RAM in
# a shared file that the agent (memory_agent.py) rewrites while the guest
# runs, as a DMA-capable device would.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""QEMU machine descriptions and their launcher."""
import dataclasses
import pathlib
import shutil
import subprocess
import sys
import tempfile
import threading
import time

from . import qmp as qmp_client

QEMU = "qemu-system-x86_64"
# QEMU's ISA debug console at the port where OVMF writes its own log.
DEBUGCON_PORT = 0x402
# The agent's command; launch appends the RAM file and the first UART's log.
MEMORY_AGENT = (sys.executable, str(pathlib.Path(__file__).resolve().with_name("memory_agent.py")))
# Where a shared RAM file lies: memory, not a disk that would write it back.
SHARED_MEMORY_DIR = pathlib.Path("/dev/shm")
# How often a launch with a watch asks it whether to stop the machine.
WATCH_INTERVAL_S = 1.0


@dataclasses.dataclass
class Pflash:
    """The firmware's two flash devices: CODE read-only, and the copy of VARS this machine writes."""
    code: pathlib.Path
    vars: pathlib.Path
    secure: bool = False   # only SMM may write the flash (an SMM build's variable store needs it)


@dataclasses.dataclass
class Nvdimm:
    """QEMU's own NVDIMM over a file: QEMU builds its NFIT and answers its _DSM itself, without the firmware."""
    path: pathlib.Path
    size_mib: int
    label_kib: int = 128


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
    uarts: list = dataclasses.field(default_factory=list)     # (base, file) of further UARTs, at any port
    debugcon: pathlib.Path = None                             # the firmware's own log (port 0x402)
    trace_events: tuple = ()                                  # QEMU trace event names
    log_items: tuple = ()                                     # QEMU -d items, e.g. guest_errors
    trace: pathlib.Path = None                                # where both go
    devices: list = dataclasses.field(default_factory=list)   # further options, as QEMU takes them
    reboot: bool = False                                      # a reset boots again instead of ending QEMU
    disks: list = dataclasses.field(default_factory=list)     # raw image files, each a virtio-blk-pci disk
    events: bool = False                                      # a QMP socket, over which launch records events
    agent: tuple = ()                                         # the memory agent's command, run beside QEMU
    memory_file: pathlib.Path = None                          # the shared RAM file (launch makes one for an agent)
    nvdimm: Nvdimm = None                                     # QEMU's own NVDIMM, in a hot-plug memory slot

    def command(self, qmp_socket: pathlib.Path = None) -> list:
        """QEMU's command line; qmp_socket is where a machine with events opens its QMP socket."""
        options = f"{self.type},accel={self.accel}" + (",smm=on" if self.smm else "")
        command = [QEMU]
        if self.memory_file:
            options += ",memory-backend=ram"
            command += ["-object", f"memory-backend-file,id=ram,size={self.memory_mib}M,mem-path={self.memory_file},"
                                   "share=on"]
        memory = str(self.memory_mib)
        if self.nvdimm:
            options += ",nvdimm=on"
            memory += f",slots=1,maxmem={self.memory_mib + self.nvdimm.size_mib}M"
            command += ["-object", f"memory-backend-file,id=nvdimm0,size={self.nvdimm.size_mib}M,"
                                   f"mem-path={self.nvdimm.path},share=on",
                        "-device", f"nvdimm,memdev=nvdimm0,id=nv0,label-size={self.nvdimm.label_kib}K"]
        command += ["-machine", options, "-m", memory, "-smp", str(self.cpus),
                   "-drive", f"if=pflash,format=raw,readonly=on,file={self.pflash.code}",
                   "-drive", f"if=pflash,format=raw,file={self.pflash.vars}"]
        if self.pflash.secure:
            command += ["-global", "driver=cfi.pflash01,property=secure,value=on"]
        for drive in self.drives:
            command += ["-drive", drive]
        for index, path in enumerate(self.disks):
            command += ["-drive", f"file={path},if=none,id=disk{index},format=raw",
                        "-device", f"virtio-blk-pci,drive=disk{index}"]
        for path in self.serial:
            command += ["-serial", f"file:{path}"]
        for index, (base, path) in enumerate(self.uarts):
            command += ["-chardev", f"file,id=uart{index},path={path}",
                        "-device", f"isa-serial,chardev=uart{index},iobase={base:#x}"]
        command += ["-display", "none", "-nodefaults", "-monitor", "none"]
        if not self.reboot:
            command.append("-no-reboot")
        if self.events and qmp_socket:
            command += ["-qmp", f"unix:{qmp_socket},server=on,wait=off"]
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
    timed_out: bool = False   # the time limit ran out first
    events: list = dataclasses.field(default_factory=list)   # (seconds since the start, QMP event name)


@dataclasses.dataclass(frozen=True)
class Disk:
    """A virtio disk image of a scenario's directory, kept between its QEMU processes."""
    name: str
    size_mib: int


def create_disk(path: pathlib.Path, size_mib: int) -> None:
    """A sparse raw image of size_mib, unless one is there already (a later process reads what it holds)."""
    if not path.exists():
        path.parent.mkdir(parents=True, exist_ok=True)
        with open(path, "wb") as image:
            image.truncate(size_mib << 20)


def _attend(qmp_socket: pathlib.Path, process: subprocess.Popen, deadline: float, started: float, react,
            events: list) -> str:
    """Records QMP events until QEMU closes the socket, handing each to react(client, event); the problem, if any."""
    try:
        client = qmp_client.Qmp.connect(qmp_socket, deadline, alive=lambda: process.poll() is None)
    except qmp_client.QmpError as problem:
        # A machine that asked for events and never gave them cannot be judged on them.
        ended = f" (QEMU ended with {process.poll()} first)" if process.poll() is not None else ""
        return f"QMP: {problem}{ended}"
    try:
        while True:
            event = client.event(deadline)
            if event is None:
                return ""
            events.append((round(time.monotonic() - started, 3), event.get("event", "?")))
            if react:
                react(client, event)
    except qmp_client.QmpError as problem:
        return "" if time.monotonic() >= deadline else f"QMP: {problem}"
    finally:
        client.close()


def _watchdog(process: subprocess.Popen, watch, stopped: list) -> None:
    """Asks watch() every WATCH_INTERVAL_S while QEMU runs; kills QEMU once it gives a reason, kept in stopped."""
    while process.poll() is None:
        reason = watch()
        if reason:
            stopped.append(reason)
            process.kill()
            return
        time.sleep(WATCH_INTERVAL_S)


def launch(machine: Machine, timeout_s: int, output: pathlib.Path, react=None, watch=None) -> Launch:
    """Runs the machine until QEMU ends, at most timeout_s; QEMU's own output goes to output.

    A machine with events gets its QMP socket in a fresh directory (a Unix
    socket's path must be short), and the launch records the events; react,
    if given, is called with the client and each event as it comes. A
    machine with an agent gets its RAM in a fresh file, removed at the end,
    and the agent runs from QEMU's start to its end, its output beside
    output (agent-<output's name>). watch, if given, is asked while QEMU
    runs why to stop it before timeout_s ('' to go on); its reason then is
    the launch's error, a time limit run out.
    """
    started = time.monotonic()
    error, timed_out = "", False
    events = []
    socket_dir = pathlib.Path(tempfile.mkdtemp(prefix="pmx-qmp-")) if machine.events else None
    qmp_socket = socket_dir / "qmp.sock" if socket_dir else None
    made = None
    if machine.agent and not machine.memory_file:
        handle, name = tempfile.mkstemp(prefix="pmx-ram-", dir=SHARED_MEMORY_DIR)
        with open(handle, "wb") as ram:
            ram.truncate(machine.memory_mib << 20)
        made = pathlib.Path(name)
        machine = dataclasses.replace(machine, memory_file=made)
    agent = None
    try:
        with open(output, "wb") as sink:
            process = subprocess.Popen(machine.command(qmp_socket), stdin=subprocess.DEVNULL, stdout=sink,
                                       stderr=subprocess.STDOUT)
            if machine.agent:
                with open(output.with_name(f"agent-{output.name}"), "wb") as agent_sink:
                    agent = subprocess.Popen([*machine.agent, str(machine.memory_file), str(machine.serial[0])],
                                             stdin=subprocess.DEVNULL, stdout=agent_sink, stderr=subprocess.STDOUT)
            stopped = []
            if watch:
                threading.Thread(target=_watchdog, args=(process, watch, stopped), daemon=True).start()
            if qmp_socket:
                error = _attend(qmp_socket, process, started + timeout_s, started, react, events)
            try:
                status = process.wait(timeout=max(0.0, started + timeout_s - time.monotonic()))
                if status != 0:
                    error = f"QEMU exited with {status}: {output.read_text(errors='replace').strip()[-300:]}"
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                error, timed_out = f"no shutdown within {timeout_s} s", True
            if stopped:
                error, timed_out = stopped[0], True
    except OSError as problem:
        error = f"QEMU did not start: {problem}"
    finally:
        if agent:
            agent.kill()
            agent.wait()
        if socket_dir:
            shutil.rmtree(socket_dir, ignore_errors=True)
        if made:
            made.unlink(missing_ok=True)
    return Launch(time.monotonic() - started, error, timed_out, events)
