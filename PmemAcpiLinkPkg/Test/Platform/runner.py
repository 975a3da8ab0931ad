# The platform runner: a variant's firmware with what its scenarios boot
# besides it (the shell, the probe of the package build, Linux), the boot of
# one platform scenario, and what the checks read of a boot (the platform
# log, the address the consumers found).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Platforms and the boots of their scenarios."""
import dataclasses
import pathlib

from Harness import boot as harness_boot, firmware, linux
from Harness.boot import PLATFORM_BOOT_S, PROBE
from Harness.firmware import test_images
from Harness.machine import Nvdimm
from Harness.observe import last_boot
from Harness.scenario import run as harness_run
from Platform.LinuxClient import runs as linux_runs, table as linux_table
from Platform.forms import Variant
from Platform.scenarios import INITRD, KERNEL

# QEMU's trace of every UART's speed and format: the checks of the speed read it.
TRACE_EVENTS = ("serial_update_parameters",)


@dataclasses.dataclass
class Platform:
    """One variant's firmware with what its scenarios boot besides it."""
    variant: Variant
    firmware: firmware.Firmware
    build: pathlib.Path          # the package build, for the probe
    linux: "linux.Prepared" = None   # the kernel and the initramfs, when a scenario needs Linux
    nvdimm: Nvdimm = None            # QEMU's own NVDIMM besides the variant's machine (the benchmarks' peer)

    @classmethod
    def of(cls, variant: Variant, build: pathlib.Path) -> "Platform":
        return cls(variant, variant.build.firmware(firmware.workspace()), build)

    def log(self, run) -> str:
        """The platform log of the boot the checks look at: the boot of the last DXE phase of the last QEMU
        process, from its SEC on (Standalone MM dispatches its drivers in PEI). A RELEASE platform logs
        nothing of its own, only the consumers print: there it is the whole log of the last process, which
        boots once."""
        debug = run.boots[-1].debug
        return last_boot(debug) or debug

    def address(self, run):
        """The block's address that a consumer printed, or None."""
        text = self.log(run)
        for module in self.variant.consumers:
            value = module.findings.value(text, "address")
            if value:
                return int(value, 16)
        return None

    def prepare_linux(self, cache: pathlib.Path, names: list) -> str:
        """Gets the kernel and the initramfs of the named Linux scenarios; returns why not, or ''."""
        try:
            self.linux = linux_table.prepare(cache, [linux_table.SCENARIOS[name] for name in names])
        except linux.LinuxError as error:
            return str(error)
        return ""

    def files(self, with_linux: bool) -> dict:
        files = {PROBE: test_images(self.build, "DEBUG") / PROBE}
        if self.firmware.shell:
            files["EFI/BOOT/BOOTX64.EFI"] = self.firmware.shell
        if with_linux:
            files[KERNEL], files[INITRD] = self.linux.kernel.vmlinuz, self.linux.initramfs
        return files

    def boot(self, platform_scenario, workdir: pathlib.Path) -> tuple:
        """(Run, Results) of one platform scenario; the logs stay in workdir."""
        workdir.mkdir(parents=True, exist_ok=True)
        vars_file = workdir / "OVMF_VARS.fd"
        vars_file.unlink(missing_ok=True)
        for disk in workdir.glob("*.img"):   # a scenario's disks start empty, as its VARS copy starts fresh
            disk.unlink()
        scenario = platform_scenario.scenario(self)
        cpus, memory = platform_scenario.machine()
        files = self.files(scenario.linux)

        # A Linux scenario's processes record their QMP events: a hibernation's end shows there. A Linux
        # scenario that runs past its own bound stops its process; a process whose bound ran out while Linux
        # ran says which of its scenarios was running.
        bounds = {record.name: record.boot.seconds for record in platform_scenario.plan().records()} \
            if scenario.linux else {}

        def boot_one(index, spec):
            watch = linux_runs.Watch(bounds) if bounds else None
            log = harness_boot.boot(workdir, index, files, spec.steps, vars_file, TRACE_EVENTS + scenario.trace,
                                    firmware=self.firmware, after_reset=spec.after_reset,
                                    timeout_s=spec.timeout_s or PLATFORM_BOOT_S, memory_mib=spec.memory_mib or memory,
                                    cpus=cpus, disks=spec.disks, events=scenario.linux, actions=spec.qmp,
                                    memory_agent=spec.memory_agent, watch=watch, uarts=self.variant.uarts,
                                    nvdimm=self.nvdimm)
            if log.timed_out and watch and not watch.fired:
                log.error += f": {linux_runs.running(log.com1)}"
            return log
        return harness_run(scenario, boot_one)
