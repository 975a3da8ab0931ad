#!/usr/bin/env python3
# Tests of the platform's declarations and of what the runner makes of them:
# the variants' builds and suites, the modules each carries, and the boots,
# shell steps and kernel command lines of their scenarios. No QEMU.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Run (in PmemAcpiLinkPkg/Test): python3 -m unittest Platform.test_platform"""
import dataclasses
import pathlib
import tempfile
import unittest
from unittest import mock

from Harness import firmware, machine, scenario as harness_scenario
from Harness.boot import END_LABEL, PLATFORM_BOOT_S, STEP_MARK, Boot, BootLog
from Harness.firmware import Firmware
from Harness.kernel import Kernel
from Harness.linux import Prepared
from Harness.results import FAIL
from Harness.scenario import Run
from Platform import forms, scenarios, show, variants
from Platform.LinuxClient import record, runs, table
from Platform.runner import Platform
from Platform.scenarios import DISPATCH_EFIDEBUG, PlatformScenario, linux_boot

CONSUMER = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkConsumer/PmemAcpiLinkConsumer.inf"
SMM_CONSUMER = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkSmmConsumer/PmemAcpiLinkSmmConsumer.inf"
SAMPLE_DXE = "PmemAcpiLinkPkg/Samples/ExchangeConsumer/ExchangeConsumerDxe.inf"
SAMPLE_SMM = "PmemAcpiLinkPkg/Samples/ExchangeConsumer/ExchangeConsumerSmm.inf"
NVDIMM_DXE = "PmemAcpiLinkPkg/Samples/NvdimmReference/NvdimmReferenceDxe.inf"
NVDIMM_SMM = "PmemAcpiLinkPkg/Samples/NvdimmReference/NvdimmReferenceSmm.inf"
DRIVER = "PmemAcpiLinkPkg/Dxe/PmemAcpiLink/PmemAcpiLink.inf"
PEIM = "PmemAcpiLinkPkg/Pei/AcpiSmmInterfacePei/AcpiSmmInterfacePei.inf"
DXE_ALLOCATED_BLOCK = "PmemAcpiLinkPkg/Test/Platform/DxeAllocatedBlock/DxeAllocatedBlock.inf"
MM_NOTIFY = "StandaloneMmPkg/Drivers/MmCommunicationNotifyDxe/MmCommunicationNotifyDxe.inf"
STANDALONE_MM_CONSUMER = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkSmmConsumer/PmemAcpiLinkStandaloneMmConsumer.inf"
NVDIMM_STANDALONE_MM = "PmemAcpiLinkPkg/Samples/NvdimmReference/NvdimmReferenceStandaloneMm.inf"
NVDIMM_PEI = "PmemAcpiLinkPkg/Samples/NvdimmReference/NvdimmReferencePei.inf"


def infs(variant) -> list:
    return [module.component.inf for module in variant.modules]


def scenario(variant_name: str, name: str):
    variant = variants.named(variant_name)
    return next(s for s in variant.scenarios if s.name == name).scenario(Platform.of(variant, pathlib.Path("/b")))


def failed_on_nothing(built) -> list:
    """The names of a scenario's verdicts that fail on boots that ended and left no output, the boots' own aside."""
    _, found = harness_scenario.run(built, lambda index, spec: BootLog(com1=f"{STEP_MARK} {END_LABEL}\n"))
    return [r.name for r in found if r.verdict == FAIL and not harness_scenario.BOOT_RESULT.fullmatch(r.name.split(".")[-1])]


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
            # The test consumer is dispatched just before the sample's DXE part, which every variant with it carries.
            ("debug", "platform", "Build/PmemAcpiLinkOvmf", False, [DRIVER, CONSUMER, SAMPLE_DXE], ""),
            ("smm-debug", "platform-smm-debug", "Build/PmemAcpiLinkOvmfSmm", True,
             [DRIVER, CONSUMER, SAMPLE_DXE, SMM_CONSUMER], "dispatch-cmos-linux"),
            # As it ships: the sample's own MM part, without the test's buffer check.
            ("smm-release", "platform-smm-release", "Build/PmemAcpiLinkOvmfSmm", True,
             [DRIVER, CONSUMER, SAMPLE_DXE, SAMPLE_SMM], ""),
            # Both parts of the reference set the driver-type bits: the test consumers are not there.
            ("smm-nvdimm-debug", "platform-smm-nvdimm-debug", "Build/PmemAcpiLinkOvmfSmmNvdimm", True,
             [DRIVER, NVDIMM_DXE, NVDIMM_SMM], "nvdimm-labels"),
            ("moved-board-debug", "platform-moved-board-debug", "Build/PmemAcpiLinkOvmfMovedBoard", False, [DRIVER], ""),
            # Standalone MM: the block set aside in PEI, and one allocated in DXE that MM refuses; make run
            # leaves them out.
            ("standalone-mm-debug", "platform-standalone-mm-debug", "Build/PmemAcpiLinkOvmfStandaloneMm", True,
             [DRIVER, PEIM, MM_NOTIFY, DXE_ALLOCATED_BLOCK, CONSUMER, SAMPLE_DXE, STANDALONE_MM_CONSUMER], ""),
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
        self.assertEqual([v.name for v in variants.tested()],
                         ["debug", "smm-debug", "smm-release", "smm-nvdimm-debug", "moved-board-debug",
                          "standalone-mm-debug", "standalone-mm-nvdimm-debug"])
        self.assertEqual([v.name for v in variants.shown()], ["smm-debug", "smm-nvdimm-debug"])
        # The benchmarks' measuring build, which make test does not boot.
        perf = variants.named("perf-debug")
        self.assertEqual((perf.suite, perf.build.measure, perf.build.output_directory), ("", True,
                                                                                          "Build/PmemAcpiLinkOvmfPerf"))

    def test_builds_that_share_a_directory_differ_in_target_and_generated_files(self):
        by_directory = {}
        for variant in variants.VARIANTS:
            by_directory.setdefault(variant.build.output_directory, []).append(variant)
        for directory, sharing in by_directory.items():
            with self.subTest(directory):
                self.assertEqual(len({(v.smm, v.standalone_mm, v.measure) for v in sharing}), 1,
                                 [v.name for v in sharing])
                self.assertEqual(len({v.target for v in sharing}), len(sharing))
                self.assertEqual(len({v.build.generated for v in sharing}), len(sharing))
        # The SMM flavour as it is developed and as it ships: the RELEASE build without the test's wrapper.
        self.assertEqual(variants.named("smm-release").build.generated, "Build/PmemAcpiLinkOvmfSmm/Platform/RELEASE")
        self.assertNotIn(SMM_CONSUMER, infs(variants.named("smm-release")))

    def test_driver_lines_of_the_consumers_calls(self):
        lines = [line.pattern for line in variants.named("smm-debug").driver_lines()]
        self.assertEqual(lines, [r"\[PMX\] Retrieve current NVDIMM ACPI Driver type \(0x0\)",
                                 r"\[PMX\] ERROR: Unknown NVDIMM ACPI Driver type \(0x3\)",
                                 r"\[PMX\] Retrieve current NVDIMM ACPI Driver type \(0x3\)",
                                 r"\[PMX\] Retrieve current NVDIMM ACPI Driver type \(0x3\)"])
        self.assertEqual(len(variants.named("debug").driver_lines()), 3)
        with self.assertRaisesRegex(ValueError, "NvdimmReferenceDxe"):
            variants.named("smm-nvdimm-debug").driver_lines()


class ModuleLines(unittest.TestCase):
    """A module without findings is judged by the lines of its own it prints, once each in the last boot."""

    def test_each_line_once_in_the_last_boot(self):
        platform = Platform.of(variants.named("standalone-mm-nvdimm-debug"), pathlib.Path("/b"))
        earlier = "SecCoreStartupWithStack(0xFFFCC000)\nLoading DXE CORE at 0x7F000000\n"
        nfit = "NvdimmReferenceDxe: NFIT installed, 224 bytes: SPA range 1\n"
        ssdt = "NvdimmReferenceDxe: SSDT installed, 569 bytes\n"
        # Standalone MM's part prints under its own image's name, in PEI, before the DXE core.
        handler = "NvdimmReferenceStandaloneMm: root SMI handler registered for APM command 0x6E; the hand-over\n"
        last = f"SecCoreStartupWithStack(0xFFFCC000)\n{handler}Loading DXE CORE at 0x7F000000\n"
        names = ["nvdimm.nfit-installed", "nvdimm.ssdt-installed", "nvdimm-smm.handler-registered"]
        # (case, platform log, the verdicts that fail)
        cases = [
            ("every line once", f"{earlier}{last}{nfit}{ssdt}", []),
            ("a line of an earlier boot only", f"{earlier}{nfit}{last}{ssdt}", ["nvdimm.nfit-installed"]),
            ("a line twice", f"{earlier}{last}{nfit}{ssdt}{ssdt}", ["nvdimm.ssdt-installed"]),
            ("the traditional part's name", f"{earlier}{last.replace('StandaloneMm:', 'Smm:')}{nfit}{ssdt}",
             ["nvdimm-smm.handler-registered"]),
        ]
        for case, log, failing in cases:
            with self.subTest(case):
                found = scenarios.module_lines(platform)(Run([BootLog(debug=log)]))
                self.assertEqual([result.name for result in found], names)
                self.assertEqual([result.name for result in found if result.verdict == FAIL], failing)


class MovedBoard(unittest.TestCase):
    """The board variant moves every location the integration block offers, and builds with EDK II's null hook."""

    def test_every_board_macro_moved_from_the_blocks_default(self):
        defaults = firmware.block_macros()
        # Each macro of the block is a board's location or hook, one of the UARTs' line settings, or where the
        # block comes from (not a board's location: the Standalone MM platforms set it).
        self.assertEqual(sorted(set(defaults) - set(forms.BOARD_MACROS.values())),
                         sorted(name for name in defaults if name.startswith("PMEM_ACPI_LINK_UART_")
                                or name == "PMEM_ACPI_LINK_BLOCK_FROM_PEI_HOB"))
        self.assertEqual(dict(forms.Board.of(defaults).macros()),
                         {name: defaults[name] if name == "PMEM_ACPI_LINK_PLATFORM_HOOK_LIB" or defaults[name] in
                          ("TRUE", "FALSE") else f"0x{int(defaults[name], 0):X}" for name in forms.BOARD_MACROS.values()})
        moved = dict(scenarios.MOVED_BOARD.macros())
        self.assertEqual([name for name, value in forms.Board.of(defaults).macros() if moved[name] == value], [])
        self.assertEqual(moved["PMEM_ACPI_LINK_PLATFORM_HOOK_LIB"],
                         "MdeModulePkg/Library/BasePlatformHookLibNull/BasePlatformHookLibNull.inf")
        variant = variants.named("moved-board-debug")
        self.assertEqual(variant.modules[0].component.macros, scenarios.MOVED_BOARD.macros())
        self.assertEqual(variant.uarts, (0x2E8, 0x3E8))

    def test_accesses_judged_in_the_trace(self):
        board = scenarios.MOVED_BOARD

        def writes(*pairs) -> list:
            return [f"memory_region_ops_write cpu 0 mr 0x1 addr 0x{port:x} value 0x{value:x} size 1 name 'x'"
                    for port, value in pairs]

        def logged(text: str) -> list:
            return writes(*((0x402, ord(c)) for c in text))

        # OVMF's PEI dumps all of CMOS before any driver runs; the driver reads the moved bytes, sets up the
        # moved UARTs at divisor 6 and reads the moved strict-FIFO byte; then the next image loads.
        before = writes((0x70, 0x6F), (0x70, 0x7A)) + logged("Loading driver at 0x1 EntryPoint=0x2 PmemAcpiLink.efi\n")
        driver = writes(*((0x70, index) for index in (0x50, 0x51, 0x52, 0x53, 0x48)),
                        (0x2E8, 6), (0x2E9, 0), (0x3E8, 6), (0x3E9, 0),
                        (0xCF8, forms.cf8_address(board.strict_fifo)))
        after = logged("Loading driver at 0x3 EntryPoint=0x4 Next.efi\n") + writes((0x70, 0x7B))
        faults = [
            ("sound", [], []),
            ("super-io-written", writes((0x2E, 0x07)), ["no-hook-access"]),
            ("default-super-io-written", writes((0x4F, 0x03)), ["no-hook-access"]),
            ("decode-register-addressed", writes((0xCF8, 0x8000F880)), ["no-hook-access"]),
            ("moved-window-bar-addressed", writes((0xCF8, forms.cf8_address(board.window_bar))), ["no-hook-access"]),
            ("default-level-byte-read", writes((0x70, 0x7A)), ["moved-cmos-bytes"]),
            ("default-strict-fifo-read", writes((0xCF8, 0x800000FC)), ["moved-strict-fifo"]),
            ("default-uart-programmed", writes((0x3F8, 6), (0x3F9, 0)), ["moved-uarts-programmed"]),
        ]
        for name, extra, failing in faults:
            with self.subTest(name):
                trace = "\n".join(before + driver + extra + after) + "\n"
                run = Run([BootLog(trace=trace)])
                found = {r.name: r.verdict for r in scenarios.moved_accesses(board)(run)}
                self.assertEqual(sorted(n for n, v in found.items() if v == "FAIL"), failing)
                self.assertEqual(len(found), 4)

    def test_pci_encodings(self):
        # The driver's PCI_LIB_ADDRESS and mechanism 1's address for it, as the hook's own static_asserts pin them.
        self.assertEqual(forms.pci_lib_address(0, 31, 1, 0x10), 0x000F9010)
        self.assertEqual(forms.cf8_address(0x000F9010), 0x8000F910)
        self.assertEqual(forms.cf8_address(forms.pci_lib_address(0x80, 20, 4, 0x1B)), 0x8080A418)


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
            # The package as it ships: the shell starts Linux at once.
            ("smm-release", "release-exchange", 1, [(["os"], [])]),
            ("smm-nvdimm-debug", "nvdimm-labels", 4, [(["os"], ["os-after-reset"])]),
            ("smm-nvdimm-debug", "nvdimm-health-only", 1, [(["interfaces"], ["os"])]),
            ("smm-nvdimm-debug", "nvdimm-s3", 1, [(["os"], [])]),
            ("moved-board-debug", "moved-board", 1, [(["cmos"], ["idle"])]),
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
                    booted = [step for boot in built.boots if isinstance(boot, Boot)
                              for step in boot.steps + (boot.after_reset or [])]
                    self.assertEqual([step.commands[0] for step in booted if step.label.startswith("os")],
                                     [start(boot) for boot in declared.plan().boots()])
        # Every scenario of every tested variant builds, and checks what its boots showed: on boots that ended
        # and left nothing, a check besides the boots' own fails, and none breaks.
        for variant in variants.tested():
            for declared in variant.scenarios:
                with self.subTest(f"{variant.name} {declared.name}"):
                    failed = failed_on_nothing(declared.scenario(Platform.of(variant, pathlib.Path("/b"))))
                    self.assertTrue(failed)
                    self.assertNotIn(f"{declared.name}.harness", failed)
        # A scenario whose only check is that QEMU ended shows nothing failing there.
        bare = dataclasses.replace(DISPATCH_EFIDEBUG, checks=())
        self.assertEqual(failed_on_nothing(bare.scenario(Platform.of(variants.named("smm-debug"), pathlib.Path("/b")))),
                         [])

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


class MachineRequests(unittest.TestCase):
    """A QEMU process's machine and bound, from what the records of its scenarios ask."""

    def test_a_machine_is_what_its_records_ask_or_refused(self):
        def asking(name, **boot):
            return record.LinuxScenario(name, "", None, (), boot=record.OsBoot(**boot))
        quiet, one_cpu, four_cpus, small = asking("quiet"), asking("dma", cpus=1), asking("load", cpus=4), \
            asking("small", memory_mib=1024)
        resumed = asking("resumed", memory_mib=2048)
        hibernate = asking("hibernate", next_process=record.NextProcess(("resumed",), memory_mib=4096))
        resets = asking("resets", after_reset=("small",))
        table_of = {"small": small, "resumed": resumed, "quiet": quiet}
        # (records, what they share, or the conflict the error names): one that does not care takes the other's.
        cases = [
            ((quiet,), (None, None)), ((quiet, four_cpus), (4, None)), ((one_cpu, small, quiet), (1, 1024)),
            ((one_cpu, four_cpus), "dma asks 1, load asks 4: one machine has one processor count"),
            ((small, asking("big", memory_mib=6144)), "small asks 1024, big asks 6144: .* memory size"),
            # The boot after a reset is the same machine; a next process gets the processors of the first.
            ((resets, asking("large", memory_mib=2048)), "large asks 2048, small asks 1024"),
            ((asking("first", cpus=2), asking("next", next_process=record.NextProcess(("dma",)))),
             "first asks 2, dma asks 1"),
        ]
        for records, expected in cases:
            with self.subTest([r.name for r in records]):
                if isinstance(expected, str):
                    with self.assertRaisesRegex(ValueError, expected):
                        record.OsPlan.of(records, {**table_of, "dma": one_cpu}).machine()
                else:
                    self.assertEqual(record.OsPlan.of(records, table_of).machine(), expected)
        # A next process whose records ask another memory size than it declares is refused too.
        with self.assertRaisesRegex(ValueError, "resumed asks 2048, the next process asks 4096"):
            record.OsPlan.of((hibernate,), table_of)
        # Where a platform scenario is declared: today's one vCPU of attack-dma does not become load's four.
        with self.assertRaisesRegex(ValueError, "attack-dma asks 1, load asks 4"):
            linux_boot("both", "", "attack-dma", "load")

    def test_a_process_is_bound_by_its_scenarios_and_a_hang_names_the_one_running(self):
        # The bound: each boot of the firmware, and each scenario Linux runs in the process, by its own.
        self.assertEqual([boot.timeout_s for boot in scenario("smm-debug", "kdump").boots],
                         [PLATFORM_BOOT_S + 2 * record.SCENARIO_SECONDS])
        slow = record.LinuxScenario("slow", "", None, (), boot=record.OsBoot(seconds=1))
        hangs = record.LinuxScenario("hangs", "", None, (), boot=record.OsBoot(seconds=1))
        plan = record.OsPlan.of((slow, hangs), {})
        with mock.patch.object(PlatformScenario, "plan", lambda self: plan):
            chained = PlatformScenario("chained", "", linux=("slow", "hangs"))
            self.assertEqual([boot.timeout_s for boot in chained.scenario(
                Platform.of(variants.named("smm-debug"), pathlib.Path("/b"))).boots], [PLATFORM_BOOT_S + 2])
        # A QEMU that hangs: in the second scenario, which its own bound stops before the process's; before Linux,
        # which the process's bound stops.
        cases = [("PMX-LINUX begin\\nPMX-LINUX scenario slow\\n", "sleep 0.3",
                  "PMX-LINUX scenario hangs\\n", "scenario hangs ran past its bound of 1 s"),
                 ("", "", "", "no shutdown within 2 s: no Linux output in the serial log: the kernel never started")]
        for first, pause, then, error in cases:
            with self.subTest(error), tempfile.TemporaryDirectory() as scratch:
                root = pathlib.Path(scratch)
                for name in ("CODE.fd", "VARS.fd", "vmlinuz", "initrd.img", "Test/DEBUG_GCC/X64/PmemAcpiLinkProbe.efi"):
                    (root / name).parent.mkdir(parents=True, exist_ok=True)
                    (root / name).write_bytes(b"")
                fake = root / "qemu"
                fake.write_text("#!/bin/sh\nwhile [ $# -gt 0 ]; do [ \"$1\" = -serial ] && [ -z \"$com1\" ] && "
                                f"com1=${{2#file:}}; shift; done\nprintf '{first}' > \"$com1\"\n{pause}\n"
                                f"printf '{then}' >> \"$com1\"\nexec sleep 60\n")
                fake.chmod(0o755)
                platform = Platform(variants.named("smm-debug"), Firmware(root / "CODE.fd", root / "VARS.fd"), root,
                                    linux=Prepared(Kernel(root / "vmlinuz", "6.1", root), root / "initrd.img", ()))
                with mock.patch.object(PlatformScenario, "plan", lambda self: plan), \
                        mock.patch.object(machine, "QEMU", str(fake)), mock.patch.object(machine, "WATCH_INTERVAL_S", 0.1), \
                        mock.patch.object(scenarios, "PLATFORM_BOOT_S", 0):
                    run, found = platform.boot(chained, root / "work")
                self.assertEqual(run.boots[0].error, error)
                self.assertIn("chained.boot-0", [r.name for r in found if r.verdict == FAIL])

    def test_the_running_scenario_as_the_serial_log_shows_it(self):
        begun = "PMX-LINUX begin\nPMX-LINUX scenario exchange\nPMX-LINUX scenario load\n"
        cases = [(begun, "scenario load was running"),
                 (begun + "PMX-LINUX end\n", "init had reached its end"),
                 ("PMX-LINUX begin\nPMX-LINUX kernel 6.1\n", "no scenario had begun; init stopped early, last line: "
                                                            "PMX-LINUX kernel 6.1"),
                 # After a reset, the second run's scenario is the one that was running.
                 (begun + "PMX-LINUX end\nPMX-LINUX begin\nPMX-LINUX scenario nvdimm-after-reset\n",
                  "scenario nvdimm-after-reset was running"),
                 ("Linux version 6.1\n", "the kernel started but its init printed no 'PMX-LINUX begin'")]
        for log, expected in cases:
            with self.subTest(expected):
                self.assertEqual(runs.running(log), expected)

    def test_a_scenario_past_its_bound_as_the_serial_log_grows(self):
        now = [0.0]
        watch = runs.Watch({"exchange": 10, "kexec": 5, "kexec-after": 5}, clock=lambda: now[0])
        # (seconds, the log so far, what the watch says): a scenario's time runs from its line to init's next
        # scenario, end, hand-over or begin; a line still being written is not read yet.
        steps = [(0, "PMX-LINUX begin\nPMX-LINUX scenario exchange\n", ""),
                 (10, "PMX-LINUX scenario kexec\nPMX-LINUX handover kexec\n", ""),
                 (60, "", ""),                                  # the next kernel boots: no scenario's time
                 (61, "PMX-LINUX begin\nPMX-LINUX scenario kexec-after\nPMX-LINUX scen", ""),
                 (66, "", ""),
                 (66.5, "", "scenario kexec-after ran past its bound of 5 s"),
                 (67, "ario other\n", "scenario kexec-after ran past its bound of 5 s")]
        log = ""
        for seconds, more, expected in steps:
            now[0], log = seconds, log + more
            with self.subTest(seconds=seconds):
                self.assertEqual(watch(log), expected)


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
