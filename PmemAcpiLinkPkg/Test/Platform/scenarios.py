# The platform's scenarios: what the firmware boots, with which shell steps,
# and what is checked of the firmware's side (the platform log, both UARTs,
# the consumers' findings, the probe); a scenario with Linux names the Linux
# scenarios init runs, and their records (LinuxClient) give the kernel's
# command line, the machine, the boots after Linux's resets and the Linux
# verdicts. The variants pick their scenarios from here (variants.py).
#
# What the platform build does here (q35, TCG, 6 GiB so that RAM lies above
# 4 GiB too): DEBUG OVMF writes its own log to port 0x402 and leaves the two
# UARTs at their reset state until its serial driver runs in BDS, so the
# driver, dispatched before BDS, programs both. A dispatched driver runs
# before any shell can set CMOS; QEMU keeps the CMOS bytes across a warm
# reset (the shell's reset, the same QEMU process), so a first boot sets
# them and resets, and the second boot's driver reads them. "EFIDebug"
# stored in one boot is read by the driver of the next (same VARS copy).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Platform scenarios and their checks of the firmware's side."""
import dataclasses
import functools
import re
import typing

from Harness import firmware
from Harness.boot import DRIVER, PLATFORM_BOOT_S, PLATFORM_MEMORY_MIB, PROBE, Boot, cmos, driver_lines, probe, shell
from Harness.interface import (CONSOLE_SPEED_INDEX, DEBUG_LEVEL_CMOS, DRIVER_FILE_GUID, EFIDEBUG_UINT64,
                               NVDIMM_HEALTH_ONLY, SILENT_LEVEL_CMOS, SPEED_19200)
from Harness.machine import DEBUGCON_PORT
from Harness.observe import (ADDRESS, accesses, dispatch, first_boot, last_dxe_phase, lines_match, logged_spans,
                             printed_addresses, probe_address, probe_value, second_boot)
from Harness.results import verdict
from Harness.scenario import Run, Scenario, completed, mirrored_lines, no_driver_text, probe_verdicts, uart_speed
from Platform import show
from Platform.LinuxClient import record as linux_record, runs as linux_runs, table as linux_table
from Platform.forms import Board, cf8_address, pci_lib_address

KERNEL, INITRD = "vmlinuz", "initrd.img"
# Which shell step starts Linux: its label in each boot of the QEMU process.
OS_LABELS = ("os", "os-after-reset")


@dataclasses.dataclass(frozen=True)
class PlatformScenario:
    name: str
    summary: str
    checks: tuple = ()          # functions of the Platform (runner.py) giving an expectation: Run -> Results
    processes: tuple = ()       # without Linux: each QEMU process, which share a VARS copy: its shell steps, or a
    #                             Boot whose steps end in a warm reset
    trace: tuple = ()           # QEMU trace events besides the runner's
    setup: tuple = ()           # with Linux: the power-on boot's shell steps, after which the shell resets
    before_linux: tuple = ()    # with Linux: shell steps before Linux starts
    linux: tuple = ()           # the Linux scenarios init runs, in order, in one boot of Linux
    show: typing.Callable = None   # make run's view of the firmware's side: (platform, run) -> lines

    def __post_init__(self):
        # Records that ask for different machines are refused where the scenario is declared.
        if self.linux:
            try:
                self.machine()
            except ValueError as conflict:
                raise ValueError(f"platform scenario {self.name}: {conflict}") from None

    def plan(self) -> linux_record.OsPlan:
        return linux_table.plan(self.linux)

    def linux_scenarios(self) -> list:
        """Every Linux scenario that the scenario boots, those after Linux's resets included."""
        return [record.name for record in self.plan().records()] if self.linux else []

    @property
    def weight(self) -> int:
        """Its QEMU processes and boots of Linux: the scheduler starts the heavier first."""
        return len(self.processes) or 1 + len(self.plan().boots())

    def machine(self) -> tuple:
        """(processors, memory) of its QEMU processes: what its Linux scenarios ask, or one and the platform's."""
        if not self.linux:
            return 1, PLATFORM_MEMORY_MIB
        cpus, memory = self.plan().machine()
        return cpus or 1, memory or PLATFORM_MEMORY_MIB

    def scenario(self, platform) -> Scenario:
        """The scenario as the harness runs it on the platform."""
        expect = [check(platform) for check in self.checks]
        if not self.linux:
            return Scenario(self.name, self.summary,
                            [steps if isinstance(steps, Boot) else list(steps) for steps in self.processes],
                            [completed(), *expect], trace=self.trace)
        plan = self.plan()
        process = plan.process()
        if len(process) > len(OS_LABELS) or (self.setup and len(process) > 1):
            raise NotImplementedError(f"{self.name}: a QEMU process boots at most twice (one reset)")
        following = [boot.next_process for boot in process if boot.next_process]
        if following and (len(following) > 1 or len(following[0].process()) > 1 or following[0].next_process):
            raise NotImplementedError(f"{self.name}: one next QEMU process, which Linux does not reset")
        starts = [os_step(label, boot) for label, boot in zip(OS_LABELS, process)]
        parts = [list(self.setup)] if self.setup else []
        parts += [[*self.before_linux, starts[0]], *([step] for step in starts[1:])]
        cpus, _ = self.machine()
        disks = tuple(dict.fromkeys(disk for boot in plan.boots() for disk in boot.disks))
        boots = [Boot(parts[0], parts[1] if len(parts) > 1 else None, timeout_s=len(parts) * PLATFORM_BOOT_S
                      + plan.seconds(), disks=disks,
                      qmp=tuple(dict.fromkeys(action for boot in process for action in boot.qmp)),
                      memory_agent=plan.agent())]
        last = starts[-1].label
        if following:
            # The next process boots the firmware afresh from the same VARS copy and disks; the shell starts
            # Linux at once.
            after = following[0]
            boots.append(Boot([os_step(OS_LABELS[0], after)], timeout_s=PLATFORM_BOOT_S + after.seconds(),
                              memory_mib=after.memory_mib, disks=disks,
                              qmp=after.qmp, memory_agent=after.agent()))
            last = OS_LABELS[0]
        return Scenario(self.name, self.summary, boots,
                        [completed(last), *expect, linux_verdicts(platform, plan)], linux=True, cpus=cpus)


def os_step(label: str, boot: linux_record.OsPlan):
    """The shell starts the kernel from the FAT drive with the initramfs, or has the probe start it."""
    start = f"\\{KERNEL} {boot.command_line()} initrd=\\{INITRD}"
    return shell(label, f"{PROBE} boot-os {start}" if boot.loader == linux_record.PROBE else start)


def linux_verdicts(platform, plan: linux_record.OsPlan):
    """The Linux scenarios' verdicts, on COM1 of every boot, at the address the consumers found."""
    def check(run: Run) -> list:
        return linux_runs.judge("".join(log.com1 for log in run.boots), plan, platform.address(run), run.boots)
    return check


# --- Checks of the firmware's side: each a function of the Platform -------------

def fixed(expectation):
    """A check that is the same on every platform."""
    return lambda platform: expectation


def power_on_silent(platform):
    """The power-on boot's driver finds CMOS zero and no "EFIDebug": it prints nothing."""
    def check(run: Run) -> list:
        log = run.boots[0]
        lines = driver_lines(first_boot(log.com1)) + driver_lines(first_boot(log.com2))
        return [verdict("power-on-silent", not lines and bool(log.com1),
                        "no driver line before the shell on either UART" if not lines else f"got {lines}")]
    return check


def dispatched_lines(reset_label: str, name: str):
    """The dispatched driver's lines in the boot after reset_label (None: the first boot of the last process),
    the same on both UARTs: its address, then those of the consumers' calls."""
    def expectation(platform):
        expected = [ADDRESS, *platform.variant.driver_lines()]

        def check(run: Run) -> list:
            log = run.boots[-1]
            if reset_label:
                com1, com2 = (driver_lines(second_boot(text, reset_label)) for text in (log.com1, log.com2))
            else:
                com1, com2 = driver_lines(first_boot(log.com1)), driver_lines(first_boot(log.com2))
            return mirrored_lines(name, com1, com2, expected)
        return check
    return expectation


def dispatch_order(platform):
    """The DXE dispatcher loads the driver from the volume after the platform's variable driver and before BDS."""
    variable_driver = platform.firmware.variable_driver

    def check(run: Run) -> list:
        found = dispatch(last_dxe_phase(run.boots[-1].debug), variable_driver)
        detail = (f"volume file {DRIVER_FILE_GUID} loaded as DXE image {found.position('PmemAcpiLink') or '?'}"
                  f" of {len(found.images)}, after {variable_driver}, before [Bds] Entry" if found.in_order
                  else f"offsets in the last DXE phase's log: volume file {found.volume_file}, PmemAcpiLink "
                       f"{found.driver}, {variable_driver} {found.variable}, BDS {found.bds}")
        return [verdict("dispatch-order", found.in_order, detail)]
    return check


def consumer_findings(platform):
    """Every finding of each consumer in the boot the checks look at, and that it reported each one once."""
    def check(run: Run) -> list:
        text = platform.log(run)
        results = []
        for module in platform.variant.consumers:
            consumer = module.findings
            found = consumer.found(text)
            results += [verdict(f"{consumer.name}.{name}", outcome == "PASS", detail) for outcome, name, detail in found]
            names = [name for _, name, _ in found]
            complete = sorted(names) == sorted(consumer.findings) and (not consumer.complete or consumer.complete in text)
            missing = sorted(set(consumer.findings) - set(names))
            results.append(verdict(f"{consumer.name}.complete", complete,
                                   f"{len(found)} finding(s), {len(consumer.findings)} expected"
                                   + (", then the signatures" if consumer.complete else "")
                                   + (f"; missing {missing}" if missing else "")))
        return results
    return check


def module_lines(platform):
    """Each line of its own that a module is expected to print (forms.LogLine), once in the boot the checks look
    at."""
    def check(run: Run) -> list:
        text = platform.log(run)
        results = []
        for module in platform.variant.modules:
            for line in module.lines:
                found = line.found(text, module.image)
                results.append(verdict(line.name, len(found) == 1, found[0] if len(found) == 1 else
                                       f"{len(found)} line(s) \"{module.image}: {line.text}...\", one expected"))
        return results
    return check


def same_record(reset_label: str, probe_label: str):
    """The driver's message, the consumer and the probe in the shell see one address, and the probe the bits
    the consumer set."""
    def expectation(platform):
        def check(run: Run) -> list:
            log = run.boots[-1]
            printed = printed_addresses(driver_lines(second_boot(log.com1, reset_label)))
            recorded = probe_address(run.segment(probe_label))
            consumer = platform.address(run)
            bits = probe_value(run.segment(probe_label), "driver-type")
            return [verdict("same-address", len(printed) == 1 and printed[0] == consumer == recorded,
                            f"message {[hex(a) for a in printed]}, consumer {consumer and hex(consumer)}, "
                            f"probe {recorded and hex(recorded)}"),
                    verdict("probe-driver-type", bits == "3",
                            f"the probe reads {bits or 'nothing'}: the consumer set both bits")]
        return check
    return expectation


# --- The catalogue ----------------------------------------------------------------

CMOS_PRESETS = {**DEBUG_LEVEL_CMOS, CONSOLE_SPEED_INDEX: SPEED_19200}


def chain(*linux: str) -> PlatformScenario:
    """Power-on boot sets the CMOS level and speed and resets; the driver of the second boot uses them; the
    probe checks the record in the shell; then Linux runs the scenarios. The power-on boot may reset once more
    on its own (OVMF settles its memory-type statistics in a fresh variable store): the machine reboots on
    resets anyway."""
    summaries = "; ".join(linux_table.SCENARIOS[name].summary for name in linux)
    return PlatformScenario(
        "dispatch-cmos-linux", f"CMOS level and speed set at power-on; the dispatched driver uses them; then Linux:"
                               f" {summaries}",
        setup=(cmos(CMOS_PRESETS),), before_linux=(probe("probe", "check-used"),), linux=linux,
        checks=(power_on_silent, dispatch_order, dispatched_lines("cmos", "cmos-level-lines"),
                fixed(uart_speed(19200, reprogrammed_later=True)), consumer_findings, fixed(probe_verdicts("probe")),
                same_record("cmos", "probe")),
        show=functools.partial(show.chain_view, CMOS_PRESETS))


# "EFIDebug" stored in one boot, read by the dispatched driver of the next
# (a new QEMU process, CMOS zero again, the same VARS copy).
DISPATCH_EFIDEBUG = PlatformScenario(
    "dispatch-efidebug", "\"EFIDebug\" stored in one boot, read by the dispatched driver of the next",
    processes=((cmos(SILENT_LEVEL_CMOS), shell("setvar", EFIDEBUG_UINT64)), (shell("idle"),)),
    checks=(power_on_silent, dispatched_lines(None, "efidebug-level-lines"),
            fixed(uart_speed(115200, reprogrammed_later=True)), consumer_findings))

# The platform as it ships: the consumers' findings as in DEBUG, and no driver
# text at a level that would print.
RELEASE_EFIDEBUG = PlatformScenario(
    "release-efidebug", "RELEASE: \"EFIDebug\" 0x80000040 stored, the next boot's driver prints nothing",
    processes=((shell("setvar", EFIDEBUG_UINT64),), (probe("probe", "check-used"),)),
    checks=(fixed(no_driver_text()), consumer_findings, fixed(probe_verdicts("probe"))))

# The package as it ships, with Linux: the sample's SSDT and MM handler
# answer the OS's exchanges. RELEASE OVMF logs no dispatch to check.
RELEASE_EXCHANGE = PlatformScenario(
    "release-exchange", "RELEASE: Linux exchanges requests with the sample consumer's MM handler through its SSDT",
    linux=("exchange",), checks=(consumer_findings,))


def linux_boot(name: str, summary: str, *linux: str, setup: tuple = ()) -> PlatformScenario:
    """The shell starts Linux straight away (after setup's steps and a reset): the dispatch, the consumers'
    findings and the modules' own lines, then the Linux scenarios."""
    return PlatformScenario(name, summary, setup=setup, linux=linux,
                            checks=(dispatch_order, consumer_findings, module_lines), show=show.consumers_view)


# Linux's own NVDIMM stack on the reference: labels and a namespace that
# survive a warm reset (Linux resets the machine itself), bad input, every
# answer's length and the label area's end, the installed tables; and a
# platform whose DXE part installs the health functions only.
NVDIMM_LABELS = linux_boot("nvdimm-labels", "ndctl writes labels and a namespace through _DSM and SMM; a warm reset"
                                            " keeps them", "nvdimm", "nvdimm-bad-input",
                          "nvdimm-answers", "nvdimm-tables", "nvdimm-attack", "nvdimm-torn-write")
NVDIMM_HEALTH_ONLY_SCENARIO = linux_boot("nvdimm-health-only", "with only the health bit, the DIMM offers no label"
                                                               " commands", "nvdimm-health-only",
                                         setup=(shell("interfaces", NVDIMM_HEALTH_ONLY),))

# The OS's transitions that need a boot of their own: a crash into the crash
# kernel (crashkernel= on the first kernel's command line), a hibernation
# resumed by a second QEMU process, S3 on the NVDIMM reference.
# A writer of the block that is no processor (the harness's memory agent, as
# a DMA-capable device): SMI broadcast parks every processor while a handler
# runs, but not it.
ATTACK_DMA = linux_boot("attack-dma", "a request's range rewritten from outside the processors while Linux raises"
                                      " its SMI", "attack-dma")
KDUMP = linux_boot("kdump", "a crash into the crash kernel, which finds the block through the AML", "kdump",
                   "kdump-crash")
S4 = linux_boot("s4", "hibernation, resumed by a second QEMU process with the same VARS copy and disk", "s4")
NVDIMM_S3 = linux_boot("nvdimm-s3", "S3 on the NVDIMM reference: the namespace and the labels after the resume",
                       "nvdimm-s3")


# A board with every location moved from the driver's defaults and with
# EDK II's hook that does nothing, as a board whose earlier stage decodes
# and sets up its UARTs builds the driver (OVMF sets up its own UARTs). Its
# UARTs are QEMU's third and fourth, at COM4 and COM3; its CMOS bytes are
# ones OVMF leaves alone; its PCI locations are device numbers q35 leaves
# empty, so the strict-FIFO byte reads 0xFF. With this hook the Super I/O
# pair, the decode register, the window BAR and the pair switch are dead
# settings: the driver must touch none of them, moved or default.
NULL_PLATFORM_HOOK = "MdeModulePkg/Library/BasePlatformHookLibNull/BasePlatformHookLibNull.inf"
MOVED_BOARD = Board(primary_uart=0x2E8, secondary_uart=0x3E8, super_io_index=0x2E, super_io_data=0x2F,
                    console_speed_index=0x48, debug_level_index=0x50, lpc_decode=pci_lib_address(0, 29, 0, 0x84),
                    window_bar=pci_lib_address(0, 29, 1, 0x14), strict_fifo=pci_lib_address(0, 30, 0, 0xF8),
                    decode_both_pairs=False, platform_hook=NULL_PLATFORM_HOOK)
# Its level and speed bytes: DEBUG_ERROR | DEBUG_INFO and 19200 bit/s; the default bytes stay zero (a silent
# level, 115200 bit/s), so text at 19200 comes from the moved bytes only.
MOVED_CMOS = {**{MOVED_BOARD.debug_level_index + index - min(DEBUG_LEVEL_CMOS): value
                 for index, value in DEBUG_LEVEL_CMOS.items()}, MOVED_BOARD.console_speed_index: SPEED_19200}


def moved_console(board: Board):
    """The dispatched driver's lines on the board's two UARTs, the same on both, and none on COM1 or COM2."""
    def expectation(platform):
        expected = [ADDRESS, *platform.variant.driver_lines()]

        def check(run: Run) -> list:
            log = run.boots[-1]
            primary, secondary = (driver_lines(log.uarts.get(base, "")) for base in board.uarts)
            stray = [f"{port}: {line}" for port, text in (("COM1", log.com1), ("COM2", log.com2))
                     for line in driver_lines(text)]
            matched = lines_match(primary, expected)
            return [verdict("moved-primary-lines", matched,
                            f"{len(primary)} line(s) at 0x{board.primary_uart:X} as expected" if matched
                            else f"got {primary}, expected {[e.pattern for e in expected]}"),
                    verdict("moved-mirrored", bool(primary) and primary == secondary,
                            f"0x{board.secondary_uart:X}: {'the same' if primary == secondary else secondary}"),
                    verdict("default-uarts-silent", not stray,
                            "no driver line on COM1 or COM2" if not stray else f"{stray}")]
        return check
    return expectation


# The DXE core's line for the driver's image, and the next image's: between
# them the driver runs its start-up.
DRIVER_LOADED, NEXT_IMAGE = rf"^Loading driver at .* {re.escape(DRIVER)}\r?\n$", r"^Loading driver at "


def moved_accesses(board: Board):
    """From QEMU's write trace of the process: the driver programs the board's UARTs to the moved speed byte's
    19200 bit/s (divisor 6) and no other, reads the moved strict-FIFO byte and not the default one, and the
    moved CMOS bytes and not the default ones (in its start-ups: OVMF's PEI dumps all of CMOS); with a hook that
    does nothing, no decode register, window BAR or Super I/O pair, moved or default, is written."""
    default = Board.of(firmware.block_macros())

    def cmos(found: Board) -> set:
        return {found.console_speed_index, *range(found.debug_level_index, found.debug_level_index + 4)}

    def check(run: Run) -> list:
        writes = {(a.address, a.value) for a in accesses(run.boots[-1].trace) if not a.rejected}
        divisor = [base for base in (*board.uarts, *default.uarts) if (base, 6) in writes and (base + 1, 0) in writes]
        indexes = {a.value for span in logged_spans(run.boots[-1].trace, DRIVER_LOADED, NEXT_IMAGE, DEBUGCON_PORT)
                   for a in span if a.address == 0x70}
        config = {value for port, value in writes if port == 0xCF8}
        hook = [f"0x{port:X}" for port, _ in writes
                if port in (board.super_io_index, board.super_io_data, default.super_io_index, default.super_io_data)]
        hook += [f"0xCF8<-0x{cf8_address(address):08X}" for address in
                 (board.lpc_decode, board.window_bar, default.lpc_decode, default.window_bar)
                 if cf8_address(address) in config]
        return [verdict("moved-uarts-programmed", divisor == list(board.uarts),
                        f"divisor 6 written at {[hex(base) for base in divisor]}"),
                verdict("moved-cmos-bytes", cmos(board) <= indexes and not cmos(default) & indexes,
                        f"CMOS indexes written to 0x70: moved {sorted(cmos(board) & indexes)}, "
                        f"default {sorted(cmos(default) & indexes)}"),
                verdict("moved-strict-fifo", cf8_address(board.strict_fifo) in config
                        and cf8_address(default.strict_fifo) not in config,
                        f"0xCF8<-0x{cf8_address(board.strict_fifo):08X} "
                        f"{'written' if cf8_address(board.strict_fifo) in config else 'missing'}, the default's "
                        f"{'written' if cf8_address(default.strict_fifo) in config else 'not'}"),
                verdict("no-hook-access", not hook, "no Super I/O port, decode register or window BAR written"
                        if not hook else f"written: {sorted(set(hook))}")]
    return check


# The power-on boot sets the moved bytes and resets; the dispatched driver of
# the second boot uses them.
MOVED_BOARD_SCENARIO = PlatformScenario(
    "moved-board", "every location moved and EDK II's hook that does nothing: the console on the moved UARTs at the"
                   " moved CMOS bytes' level and speed, no decode or Super I/O access",
    processes=(Boot([cmos(MOVED_CMOS)], after_reset=[shell("idle")]),), trace=("memory_region_ops_write",),
    checks=(dispatch_order, moved_console(MOVED_BOARD), fixed(uart_speed(19200, reprogrammed_later=True)),
            fixed(moved_accesses(MOVED_BOARD))))
