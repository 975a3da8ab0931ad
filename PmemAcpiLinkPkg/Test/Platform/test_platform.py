#!/usr/bin/env python3
# Tests of the platform's declarations and of what the runner makes of them:
# the variants' builds and suites, the modules each carries, and the boots,
# shell steps and kernel command lines of their scenarios. No QEMU.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""python3 -m unittest test_platform"""
import pathlib
import sys
import unittest
from unittest import mock

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
sys.path.insert(0, str(pathlib.Path(__file__).resolve().parent))
import show  # noqa: E402
import variants  # noqa: E402
from Harness.boot import Boot  # noqa: E402
from LinuxClient import record, table  # noqa: E402
from runner import Platform  # noqa: E402
from scenarios import PlatformScenario  # noqa: E402

CONSUMER = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkConsumer/PmemAcpiLinkConsumer.inf"
SMM_CONSUMER = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkSmmConsumer/PmemAcpiLinkSmmConsumer.inf"
NVDIMM_DXE = "PmemAcpiLinkPkg/Test/Platform/NvdimmReference/NvdimmReferenceDxe.inf"
NVDIMM_SMM = "PmemAcpiLinkPkg/Test/Platform/NvdimmReference/NvdimmReferenceSmm.inf"
DRIVER = "PmemAcpiLinkPkg/Dxe/PmemAcpiLink/PmemAcpiLink.inf"
PEIM = "PmemAcpiLinkPkg/Pei/AcpiSmmInterfacePei/AcpiSmmInterfacePei.inf"
DXE_ALLOCATED_BLOCK = "PmemAcpiLinkPkg/Test/Platform/DxeAllocatedBlock/DxeAllocatedBlock.inf"
MM_NOTIFY = "StandaloneMmPkg/Drivers/MmCommunicationNotifyDxe/MmCommunicationNotifyDxe.inf"
STANDALONE_MM_CONSUMER = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkSmmConsumer/PmemAcpiLinkStandaloneMmConsumer.inf"
NVDIMM_STANDALONE_MM = "PmemAcpiLinkPkg/Test/Platform/NvdimmReference/NvdimmReferenceStandaloneMm.inf"
NVDIMM_PEI = "PmemAcpiLinkPkg/Test/Platform/NvdimmReference/NvdimmReferencePei.inf"


def infs(variant) -> list:
    return [module.component.inf for module in variant.modules]


def scenario(variant_name: str, name: str):
    variant = variants.named(variant_name)
    return next(s for s in variant.scenarios if s.name == name).scenario(Platform.of(variant, pathlib.Path("/b")))


def start(boot) -> str:
    """How the shell starts the kernel of a boot of Linux: the words every boot has, then its own."""
    line = " ".join(["\\vmlinuz console=ttyS0 efi=debug iomem=relaxed",
                     f"pmx.scenario={','.join(record.name for record in boot.scenarios)}",
                     *(["pmx.end=reboot"] if boot.after_reset else []), *boot.kernel_words, "initrd=\\initrd.img"])
    return f"PmemAcpiLinkProbe.efi boot-os {line}" if boot.loader == record.PROBE else line


def steps(boot) -> tuple:
    """(labels before a reset, labels after it) of a boot of a QEMU process."""
    if isinstance(boot, Boot):
        return [step.label for step in boot.steps], [step.label for step in boot.after_reset or ()]
    return [step.label for step in boot], []


class Declarations(unittest.TestCase):
    def test_variants(self):
        # (name, suite, the build's directory, SMM, modules, make run's scenario)
        cases = [
            ("debug", "platform", "Build/PmemAcpiLinkOvmf", False, [DRIVER, CONSUMER], ""),
            ("smm-debug", "platform-smm-debug", "Build/PmemAcpiLinkOvmfSmm", True, [DRIVER, CONSUMER, SMM_CONSUMER],
             "dispatch-cmos-linux"),
            ("smm-release", "platform-smm-release", "Build/PmemAcpiLinkOvmfSmm", True,
             [DRIVER, CONSUMER, SMM_CONSUMER], ""),
            # Both parts of the reference set the driver-type bits: the test consumers are not there.
            ("smm-nvdimm-debug", "platform-smm-nvdimm-debug", "Build/PmemAcpiLinkOvmfSmmNvdimm", True,
             [DRIVER, NVDIMM_DXE, NVDIMM_SMM], "nvdimm-labels"),
            # Standalone MM: the block set aside in PEI, and one allocated in DXE that MM refuses; make run
            # leaves them out.
            ("standalone-mm-debug", "platform-standalone-mm-debug", "Build/PmemAcpiLinkOvmfStandaloneMm", True,
             [DRIVER, PEIM, MM_NOTIFY, DXE_ALLOCATED_BLOCK, CONSUMER, STANDALONE_MM_CONSUMER], ""),
            ("standalone-mm-nvdimm-debug", "platform-standalone-mm-nvdimm-debug",
             "Build/PmemAcpiLinkOvmfStandaloneMmNvdimm", True,
             [DRIVER, PEIM, NVDIMM_PEI, MM_NOTIFY, NVDIMM_DXE, NVDIMM_STANDALONE_MM], ""),
        ]
        for name, suite, output, smm, modules, shown in cases:
            with self.subTest(name):
                variant = variants.named(name)
                self.assertEqual((variant.suite, variant.build.output_directory, variant.build.smm, infs(variant),
                                  variant.run), (suite, output, smm, modules, shown))
                self.assertEqual(variant.build.defines.get("SMM_REQUIRE"), "TRUE" if smm else None)
                if shown:
                    self.assertIn(shown, [s.name for s in variant.scenarios if s.show])
        self.assertEqual([v.name for v in variants.tested()], ["debug", "smm-debug", "smm-release", "smm-nvdimm-debug"])
        self.assertEqual([v.name for v in variants.VARIANTS if v.held],
                         ["standalone-mm-debug", "standalone-mm-nvdimm-debug"])
        self.assertEqual([v.name for v in variants.shown()], ["smm-debug", "smm-nvdimm-debug"])
        # The benchmarks' measuring build, which make test does not boot.
        perf = variants.named("perf-debug")
        self.assertEqual((perf.suite, perf.build.measure, perf.build.output_directory), ("", True,
                                                                                          "Build/PmemAcpiLinkOvmfPerf"))

    def test_builds_that_share_a_directory_share_what_is_generated(self):
        by_directory = {}
        for variant in variants.VARIANTS:
            by_directory.setdefault(variant.build.output_directory, []).append(variant)
        for directory, sharing in by_directory.items():
            with self.subTest(directory):
                self.assertEqual(len({(v.smm, v.standalone_mm, tuple(infs(v)), v.measure) for v in sharing}), 1,
                                 [v.name for v in sharing])
                self.assertEqual(len({v.target for v in sharing}), len(sharing))

    def test_driver_lines_of_the_consumers_calls(self):
        lines = [line.pattern for line in variants.named("smm-debug").driver_lines()]
        self.assertEqual(lines, [r"\[PMX\] Retrieve current NVDIMM ACPI Driver type \(0x0\)",
                                 r"\[PMX\] ERROR: Unknown NVDIMM ACPI Driver type \(0x3\)",
                                 r"\[PMX\] Retrieve current NVDIMM ACPI Driver type \(0x3\)",
                                 r"\[PMX\] Retrieve current NVDIMM ACPI Driver type \(0x3\)"])
        self.assertEqual(len(variants.named("debug").driver_lines()), 3)
        with self.assertRaisesRegex(ValueError, "NvdimmReferenceDxe"):
            variants.named("smm-nvdimm-debug").driver_lines()


class ScenarioBoots(unittest.TestCase):
    """What the runner boots of each declared scenario."""

    def test_boots_and_kernel_command_lines(self):
        # (variant, scenario, processors, [(labels before a reset, after it)] per QEMU process)
        cases = [
            ("debug", "dispatch-cmos-linux", 1, [(["cmos"], ["probe", "os"])]),
            ("smm-debug", "dispatch-cmos-linux", 4, [(["cmos"], ["probe", "os"])]),
            ("smm-debug", "kdump", 1, [(["os"], [])]),
            # The resume: a second QEMU process whose shell starts Linux at once.
            ("smm-debug", "s4", 1, [(["os"], []), (["os"], [])]),
            ("smm-debug", "dispatch-efidebug", 1, [(["cmos", "setvar"], []), (["idle"], [])]),
            ("smm-release", "release-efidebug", 1, [(["setvar"], []), (["probe"], [])]),
            ("smm-nvdimm-debug", "nvdimm-labels", 4, [(["os"], ["os-after-reset"])]),
            ("smm-nvdimm-debug", "nvdimm-health-only", 1, [(["interfaces"], ["os"])]),
            ("smm-nvdimm-debug", "nvdimm-s3", 1, [(["os"], [])]),
        ]
        for variant, name, cpus, processes in cases:
            with self.subTest(f"{variant} {name}"):
                built = scenario(variant, name)
                self.assertEqual(built.cpus, cpus)
                self.assertEqual([steps(boot) for boot in built.boots], [tuple(p) for p in processes])
        # Each boot of Linux that a chain declares starts with the Linux scenarios of that boot on the kernel
        # command line, in order: the chain's own, those after Linux's reset, those of the next process.
        for variant in variants.tested():
            for declared in variant.scenarios:
                if not declared.linux:
                    continue
                with self.subTest(f"{variant.name} {declared.name} command lines"):
                    built = declared.scenario(Platform.of(variant, pathlib.Path("/b")))
                    booted = [step for boot in built.boots for step in boot.steps + (boot.after_reset or [])]
                    self.assertEqual([step.commands[0] for step in booted if step.label.startswith("os")],
                                     [start(boot) for boot in declared.plan().boots()])
        # Every scenario of every tested variant builds, and names its checks.
        for variant in variants.tested():
            for declared in variant.scenarios:
                with self.subTest(f"{variant.name} {declared.name}"):
                    self.assertTrue(declared.scenario(Platform.of(variant, pathlib.Path("/b"))).expect)

    def test_disks_wake_ups_and_a_next_process_reach_the_launcher(self):
        platform = Platform.of(variants.named("smm-debug"), pathlib.Path("/b"))
        disk, wake = record.Disk("swap", 512), record.QmpAction("SUSPEND", "system_wakeup")
        resume = record.LinuxScenario("resume", "", None, (), boot=record.OsBoot(qmp=(wake,)))
        hibernate = record.LinuxScenario("hibernate", "", None, (), boot=record.OsBoot(
            disks=(disk,), qmp=(wake,), next_process=record.NextProcess(("resume",), memory_mib=4096)))
        plan = record.OsPlan.of((hibernate,), {"resume": resume})
        with mock.patch.object(PlatformScenario, "plan", lambda self: plan):
            first, second = PlatformScenario("s4", "", linux=("hibernate",)).scenario(platform).boots
        # Both processes get the disk; each its own QMP actions and memory.
        self.assertEqual([(boot.disks, boot.qmp, boot.memory_mib) for boot in (first, second)],
                         [((disk,), (wake,), None), ((disk,), (wake,), 4096)])
        self.assertIn("pmx.scenario=resume", second.steps[0].commands[0])
        # A next process that Linux resets is refused by name.
        again = record.LinuxScenario("again", "", None, (), boot=record.OsBoot(after_reset=("plain",)))
        plan = record.OsPlan.of((hibernate,), {"resume": again, "plain": resume})
        with mock.patch.object(PlatformScenario, "plan", lambda self: plan), \
                self.assertRaisesRegex(NotImplementedError, "s4: one next QEMU process"):
            PlatformScenario("s4", "", linux=("hibernate",)).scenario(platform)


class RunView(unittest.TestCase):
    def test_each_boot_of_linux_says_what_it_is(self):
        # (Linux scenarios, make run's heading of each boot of Linux up to its command line)
        cases = [
            (("nvdimm",), ["Linux", "After Linux reset the machine, the firmware's next boot, Linux"]),
            (("s4",), ["Linux", "In the next QEMU process, from the same VARS copy and disks, Linux"]),
        ]
        for names, headings in cases:
            with self.subTest(names):
                lines = show.linux_view(table.plan(names), 1, [], "scenario")
                self.assertEqual([line[3:].split(" (")[0] for line in lines if line.startswith("== ")], headings)


if __name__ == "__main__":
    unittest.main()
