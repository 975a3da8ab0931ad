# The form of a Linux scenario: one record names everything about it, its
# guest script (LinuxScenarios/<name>/guest.sh), what that script needs in the
# initramfs, the numbers it shares with Python, how its tags are read, its
# verdicts, what make run shows of it, and what it needs of the machine and
# of the boots around it. Scenarios that init runs in one boot of Linux add
# up their needs (see OsPlan); the machine is what those that ask for one
# ask, and two that ask differently cannot share it.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Linux scenario records and what the boots of a set of them take."""
import dataclasses
import pathlib
import typing

from Harness import machine, qmp

# How the kernel is started. The shell starts it from the FAT drive; the
# probe starts it too, and appends the block's address to its command line
# (pmem_acpi_link=0x<hex>), as a firmware would hand it over.
SHELL, PROBE = "shell", "probe"
# How long a scenario may take, unless its record says: its script's run
# under TCG on 2 cores with other guests beside it, far above what one takes
# on free cores (a few seconds), so that a hang is told from a slow host.
SCENARIO_SECONDS = 120
# The fixed part of every command line: the console on COM1, the EFI memory
# map in dmesg, and /dev/mem reaching ACPI NVS despite STRICT_DEVMEM.
KERNEL_COMMAND_LINE = "console=ttyS0 efi=debug iomem=relaxed"


class Program(typing.NamedTuple):
    """A helper program of the initramfs, built from its C source with the host's gcc -static."""
    path: str                 # in the archive, e.g. usr/bin/pmx-attack
    source: pathlib.Path


@dataclasses.dataclass(frozen=True)
class Needs:
    """What a scenario's script needs in the initramfs besides busybox, init and the scripts."""
    packages: tuple = ()   # Harness.linux.Package: Debian packages' files (what their programs load is checked)
    modules: tuple = ()    # kernel modules; init loads them, with the modules they need, before any scenario
    files: tuple = ()      # Harness.linux.File
    programs: tuple = ()   # Program
    # The kernel and a second stage, for a script that starts a kernel itself (kexec): the archive holds
    # the kernel and an initramfs of the same scenarios (table.NEXT_KERNEL, NEXT_INITRD).
    next_kernel: bool = False

    def __add__(self, other: "Needs") -> "Needs":
        return Needs(*(tuple(dict.fromkeys(mine + theirs)) for mine, theirs in
                       ((self.packages, other.packages), (self.modules, other.modules), (self.files, other.files),
                        (self.programs, other.programs))),
                     next_kernel=self.next_kernel or other.next_kernel)


# A virtio disk image of the scenario's directory, kept between its QEMU
# processes; what the harness does on the machine's QMP socket (once the
# event comes, it sends the command). The launcher takes both as they are.
Disk = machine.Disk
QmpAction = qmp.Action


@dataclasses.dataclass(frozen=True)
class NextProcess:
    """A second QEMU process after the first ended, with the same VARS copy and disks."""
    scenarios: tuple = ()     # what init runs in its boot; none where the first's init goes on (a resume)
    memory_mib: int = None    # None: the first process's
    kernel_words: tuple = ()


@dataclasses.dataclass(frozen=True)
class OsBoot:
    """What a scenario needs of the machine and of the boots around it; None where it does not care."""
    cpus: int = None                # None: 1, unless a scenario beside it asks
    memory_mib: int = None          # None: the platform's, unless a scenario beside it asks
    seconds: int = SCENARIO_SECONDS   # how long its script may take; its QEMU process's bound adds them up
    loader: str = SHELL             # SHELL or PROBE
    kernel_words: tuple = ()        # further words of the kernel command line, e.g. crashkernel=256M
    disks: tuple = ()               # Disk
    qmp: tuple = ()                 # QmpAction, in order
    # The harness's memory agent beside QEMU: RAM in a shared file that it rewrites as the guest asks, while
    # the guest runs (a DMA-capable device; Harness/memory_agent.py).
    memory_agent: bool = False
    # Scenarios that init runs after Linux resets the machine (pmx.end=reboot),
    # in the firmware's next boot in the same QEMU process.
    after_reset: tuple = ()
    next_process: NextProcess = None


class Verdict(typing.NamedTuple):
    """One check of a scenario: check(parsed, context) gives (passed, detail)."""
    name: str
    check: typing.Callable


class RunVerdict(typing.NamedTuple):
    """One check of what init printed itself, judged once per boot of Linux over the init runs that its
    scenarios were judged in: check(run, context) gives (passed, detail) of one run."""
    name: str
    check: typing.Callable


@dataclasses.dataclass(frozen=True)
class Family:
    """What every scenario of a family takes (those that print one helper's tags): each record adds its own."""
    parse: typing.Callable = None   # where the record names no parser of its own
    run_verdicts: tuple = ()
    needs: Needs = Needs()
    numbers: tuple = ()


@dataclasses.dataclass(frozen=True)
class LinuxScenario:
    name: str                    # the pmx.scenario= word, its folder's name in LinuxScenarios
    summary: str
    parse: typing.Callable = None   # its Segment -> what its verdicts read; None: its family's
    verdicts: tuple = ()         # Verdict, each name once
    run_verdicts: tuple = ()     # RunVerdict of the init run it ran in
    shown: tuple = ()            # names of verdicts whose details make run shows, in order
    needs: Needs = Needs()
    numbers: tuple = ()          # (NAME, value): shared with the scripts, as shell variables of NUMBERS_FILE
    boot: OsBoot = OsBoot()
    family: Family = Family()

    def __post_init__(self):
        family = self.family
        object.__setattr__(self, "parse", self.parse or family.parse)
        object.__setattr__(self, "run_verdicts", tuple(dict.fromkeys(family.run_verdicts + self.run_verdicts)))
        object.__setattr__(self, "needs", family.needs + self.needs)
        object.__setattr__(self, "numbers", tuple(dict.fromkeys(family.numbers + self.numbers)))


@dataclasses.dataclass(frozen=True)
class OsPlan:
    """One boot of Linux that runs scenarios in order, and the boots they need after it."""
    scenarios: tuple                  # LinuxScenario
    cpus: int = None                  # None: no scenario asks
    memory_mib: int = None
    loader: str = SHELL
    kernel_words: tuple = ()
    disks: tuple = ()
    qmp: tuple = ()
    memory_agent: bool = False
    after_reset: "OsPlan" = None      # the boot after Linux resets the machine, in the same QEMU process
    next_process: "OsPlan" = None     # the boot of the next QEMU process

    @classmethod
    def of(cls, records: tuple, table: dict, memory_mib: int = None, kernel_words: tuple = ()) -> "OsPlan":
        """The boot of records, in order; the scenarios they want after a reset or in a next process are looked
        up in table. Processors and memory are what those that ask for them ask, two different requests
        refused by name; the words, disks and QMP actions those of all of them, the memory agent that of any;
        the loader is the same for all. memory_mib and kernel_words: what a NextProcess declares for the boot."""
        boots = [record.boot for record in records]
        loaders = {boot.loader for boot in boots} or {SHELL}
        if len(loaders) > 1:
            raise ValueError(f"{', '.join(r.name for r in records)}: one boot has one loader, not {sorted(loaders)}")
        following = [boot.next_process for boot in boots if boot.next_process]
        if len(following) > 1:
            raise ValueError(f"{', '.join(r.name for r in records)}: only one of them may ask for a next process")
        after = tuple(table[name] for boot in boots for name in boot.after_reset)
        return cls(tuple(records), cpus=agreed(records, "cpus"),
                   memory_mib=agreed(records, "memory_mib", {"the next process": memory_mib} if memory_mib else {}),
                   loader=loaders.pop(),
                   kernel_words=tuple(dict.fromkeys(kernel_words + tuple(w for b in boots for w in b.kernel_words))),
                   disks=tuple(dict.fromkeys(disk for boot in boots for disk in boot.disks)),
                   qmp=tuple(action for boot in boots for action in boot.qmp),
                   memory_agent=any(boot.memory_agent for boot in boots),
                   after_reset=cls.of(after, table) if after else None,
                   next_process=cls.of(tuple(table[name] for name in following[0].scenarios), table,
                                       following[0].memory_mib, following[0].kernel_words) if following else None)

    def process(self) -> list:
        """This boot and the boots after Linux's resets: one QEMU process."""
        return [self, *(self.after_reset.process() if self.after_reset else [])]

    def boots(self) -> list:
        """Every boot of the plan, process by process."""
        process = self.process()
        return process + [boot for plan in process if plan.next_process for boot in plan.next_process.boots()]

    def records(self) -> list:
        """Every scenario of the plan, in the order init runs them."""
        return [record for boot in self.boots() for record in boot.scenarios]

    def command_line(self) -> str:
        """The kernel command line of this boot (the probe appends the address to it)."""
        words = [KERNEL_COMMAND_LINE]
        if self.scenarios:
            words.append(f"pmx.scenario={','.join(record.name for record in self.scenarios)}")
        if self.after_reset:
            words.append("pmx.end=reboot")
        return " ".join(words + list(self.kernel_words))

    def machine(self) -> tuple:
        """(processors, memory), each None where no scenario asks: processors of every QEMU process of the plan
        (the runner gives them all the same), memory of this boot's process; two requests that differ are
        refused by name."""
        declared = self.memory_mib if agreed(self.scenarios, "memory_mib") is None else None   # a NextProcess's
        memory = agreed([record for boot in self.process() for record in boot.scenarios], "memory_mib",
                        {"the next process": declared} if declared else {})
        return agreed(self.records(), "cpus"), memory

    def seconds(self) -> int:
        """The scenarios' own bounds of this boot's QEMU process, added up."""
        return sum(record.boot.seconds for boot in self.process() for record in boot.scenarios)

    def agent(self) -> bool:
        """Whether this boot's QEMU process runs the memory agent: one of its boots wants it."""
        return any(boot.memory_agent for boot in self.process())


# What a conflict names of each field.
FIELDS = {"cpus": "processor count", "memory_mib": "memory size (MiB)"}


def agreed(records, field: str, others: dict = None):
    """The value of an OsBoot field that the records asking for one ask (others: further requests by name), or
    None; two different requests are an error that names who asked what."""
    asked = {record.name: getattr(record.boot, field) for record in records if getattr(record.boot, field) is not None}
    asked.update(others or {})
    if len(set(asked.values())) > 1:
        raise ValueError(f"{', '.join(f'{name} asks {value}' for name, value in asked.items())}: one machine has one"
                         f" {FIELDS[field]}; a record that does not care says nothing")
    return next(iter(asked.values()), None)
