#!/usr/bin/env python3
# Boots the OVMF platform build, in which the DXE dispatcher starts
# PmemAcpiLink from the firmware volume, and then Linux, and checks what the
# platform, the test consumers, the probe application and the OS saw.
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
"""Usage:
  platform_harness.py run  [--variant NAME] --build <Build/PmemAcpiLinkPkg dir> --cache <dir>
  platform_harness.py test [--variant NAME] --build <dir> --cache <dir> --results <dir> [--scenario NAME]...

The platform variant (debug, smm-debug, smm-release; see Harness/firmware.py;
WORKSPACE as for the build) names its firmware; the probe comes from the
package build. --cache holds the Linux kernel and initramfs. run boots the
chain once and shows it; test runs every scenario of the variant, prints
one line per check and writes <results>/<suite>.json, the suite being
platform for the debug platform and platform-<variant> else. The logs stay
in <results>/<suite>/<scenario>/ (run: <build>/platform-run/).
"""
import argparse
import dataclasses
import pathlib
import re
import sys

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))
sys.path.insert(0, str(HERE.parent / "Image"))
sys.path.insert(0, str(HERE))
import image_checks  # noqa: E402
import linux_client  # noqa: E402
from Harness import boot as harness_boot, firmware, results as suite_results, scheduler  # noqa: E402
from Harness.boot import PLATFORM_MEMORY_MIB, PLATFORM_TIMEOUT_S, PROBE, Boot, cmos, driver_lines, probe, shell  # noqa: E402
from Harness.firmware import Variant, package_images  # noqa: E402
from Harness.interface import (CONSOLE_SPEED_INDEX, DEBUG_LEVEL_CMOS, DRIVER_FILE_GUID, EFIDEBUG_UINT64,  # noqa: E402
                               HEAD_SIGNATURE, NVDIMM_HEALTH_ONLY, SILENT_LEVEL_CMOS, SPEED_19200,
                               TAIL_SIGNATURE)
from Harness.observe import (ADDRESS, Consumer, dispatch, first_boot, last_dxe_phase,  # noqa: E402
                             printed_addresses, retrieve, second_boot, unknown)
from Harness.results import verdict  # noqa: E402
from Harness.scenario import (Run, Scenario, completed, mirrored_lines, no_driver_text, probe_verdicts,  # noqa: E402
                              uart_speed)
from Harness.scenario import run as harness_run  # noqa: E402

KERNEL, INITRD = "vmlinuz", "initrd.img"
OS_OPTIONS = f"{linux_client.KERNEL_COMMAND_LINE} initrd=\\{INITRD}"
# With SMM, Linux finds the block through the test SSDT, as an OS does: the
# shell starts the kernel itself, with no address on its command line, and
# four processors drive the exchanges at once.
EXCHANGE_OS_OPTIONS = f"{linux_client.EXCHANGE_COMMAND_LINE} initrd=\\{INITRD}"
EXCHANGE_CPUS = 4
# The DXE test consumer: its findings, then the signatures at both ends of the block.
DXE_CONSUMER = Consumer("consumer", "PMX-CONSUMER", (
    "protocol-located", "memory-map", "block-zero", "driver-type-initial",
    "driver-type-set", "driver-type-bits"), complete="PMX-CONSUMER signed")
# With SMM, the DXE consumer also installs the test SSDT and exchanges
# requests with the SMM consumer: before SmmReadyToLock, and after it the
# block accepted, a boot-services buffer refused, malformed and foreign
# requests changing nothing.
DXE_CONSUMER_SMM = dataclasses.replace(DXE_CONSUMER, findings=DXE_CONSUMER.findings + (
    "ssdt-installed", "smm-exchange-before-lock", "smm-buffer-check-before-lock", "smm-exchange-after-lock",
    "smm-buffer-check-after-lock", "smm-malformed-signature", "smm-malformed-command",
    "smm-malformed-data-outside-block", "smm-malformed-data-past-block", "smm-malformed-data-below-block",
    "smm-malformed-length-past-block", "smm-malformed-length-wraps", "smm-other-command-ignored",
    "smm-exchange-to-block-end"))
SMM_CONSUMER = Consumer("smm-consumer", "PMX-SMM-CONSUMER", (
    "block-accepted", "driver-type-captured", "handler-registered", "block-accepted-after-lock"))
# The NVDIMM reference in its own platform: the DXE part's findings and the
# SMM part's.
NVDIMM_DXE = Consumer("nvdimm", "PMX-NVDIMM", (
    "protocols-located", "interfaces", "pmem-reserved", "label-store-reserved", "nfit-installed", "ssdt-installed",
    "driver-type-set", "smm-part-released"))
NVDIMM_SMM = Consumer("nvdimm-smm", "PMX-NVDIMM-SMM", (
    "dispatched", "block-accepted", "ranges-accepted", "driver-type-captured", "label-store", "handler-registered",
    "block-accepted-after-lock"))
# The consumers' accessor calls, as the driver prints them: the DXE
# consumer's get, its refused 3 and its get after both bits were set; with
# SMM, then the SMM consumer's get at its entry.
CONSUMER_LINES = [retrieve(0), unknown(3), retrieve(3)]
SMM_CONSUMER_LINES = [*CONSUMER_LINES, retrieve(3)]
PLATFORM_MODULE = "PmemAcpiLinkPkg/Dxe/PmemAcpiLink/PmemAcpiLink"
ROOT = HERE.parents[2]
INTEGRATION_BLOCK = firmware.INTEGRATION_BLOCK


@dataclasses.dataclass
class Platform:
    """One variant's firmware with what its scenarios boot besides it."""
    variant: Variant
    firmware: firmware.Firmware
    build: pathlib.Path          # the package build, for the probe
    linux: tuple = None          # (vmlinuz, initramfs) when a scenario needs Linux
    consumers: tuple = (DXE_CONSUMER,)
    consumer_lines: tuple = tuple(CONSUMER_LINES)   # the driver's lines for the consumers' calls

    @classmethod
    def of(cls, variant: Variant, build: pathlib.Path) -> "Platform":
        if variant.nvdimm:
            kind = dict(consumers=(NVDIMM_DXE, NVDIMM_SMM), consumer_lines=())
        elif variant.smm:
            kind = dict(consumers=(DXE_CONSUMER_SMM, SMM_CONSUMER), consumer_lines=tuple(SMM_CONSUMER_LINES))
        else:
            kind = {}
        return cls(variant, variant.firmware(firmware.workspace()), build, **kind)

    @property
    def initramfs(self):
        return linux_client.NVDIMM_INITRAMFS if self.variant.nvdimm else linux_client.INITRAMFS


# --- Expectations --------------------------------------------------------------

def silent_at_power_on():
    """The power-on boot's driver finds CMOS zero and no "EFIDebug": it prints nothing."""
    def check(run: Run) -> list:
        log = run.boots[0]
        lines = driver_lines(first_boot(log.com1)) + driver_lines(first_boot(log.com2))
        return [verdict("power-on-silent", not lines and bool(log.com1),
                        "no driver line before the shell on either UART" if not lines else f"got {lines}")]
    return check


def dispatched_lines(reset_label: str, expected: list, name: str):
    """The dispatched driver's lines in the boot after reset_label, the same on both UARTs."""
    def check(run: Run) -> list:
        log = run.boots[-1]
        if reset_label:
            com1, com2 = driver_lines(second_boot(log.com1, reset_label)), driver_lines(second_boot(log.com2, reset_label))
        else:
            com1, com2 = driver_lines(first_boot(log.com1)), driver_lines(first_boot(log.com2))
        return mirrored_lines(name, com1, com2, expected)
    return check


def dispatch_order(variable_driver: str):
    """The DXE dispatcher loads the driver from the volume after the platform's variable driver and before BDS."""
    def check(run: Run) -> list:
        found = dispatch(last_dxe_phase(run.boots[-1].debug), variable_driver)
        detail = (f"volume file {DRIVER_FILE_GUID} loaded as DXE image {found.position('PmemAcpiLink') or '?'}"
                  f" of {len(found.images)}, after {variable_driver}, before [Bds] Entry" if found.in_order
                  else f"offsets in the last DXE phase's log: volume file {found.volume_file}, PmemAcpiLink "
                       f"{found.driver}, {variable_driver} {found.variable}, BDS {found.bds}")
        return [verdict("dispatch-order", found.in_order, detail)]
    return check


def platform_log(run: Run) -> str:
    """The platform log of the boot the checks look at: the last DXE phase of the last QEMU process. A
    RELEASE platform logs nothing of its own, only the consumers print: there it is the whole log of the
    last process, which boots once."""
    debug = run.boots[-1].debug
    return last_dxe_phase(debug) or debug


def consumer_verdicts(consumer: Consumer):
    """Every finding of a test consumer in the boot the checks look at, and that it reported each one once."""
    def check(run: Run) -> list:
        text = platform_log(run)
        found = consumer.found(text)
        results = [verdict(f"{consumer.name}.{name}", outcome == "PASS", detail) for outcome, name, detail in found]
        names = [name for _, name, _ in found]
        complete = sorted(names) == sorted(consumer.findings) and (not consumer.complete or consumer.complete in text)
        missing = sorted(set(consumer.findings) - set(names))
        results.append(verdict(f"{consumer.name}.complete", complete,
                               f"{len(found)} finding(s), {len(consumer.findings)} expected"
                               + (", then the signatures" if consumer.complete else "")
                               + (f"; missing {missing}" if missing else "")))
        return results
    return check


def consumer_address(run: Run):
    value = DXE_CONSUMER.value(platform_log(run), "address")
    return int(value, 16) if value else None


def same_record(reset_label: str, probe_label: str):
    """The driver's message, the consumer and the probe in the shell see one address, and the probe the bits the consumer set."""
    def check(run: Run) -> list:
        log = run.boots[-1]
        printed = printed_addresses(driver_lines(second_boot(log.com1, reset_label)))
        recorded = re.search(r"^PROBE VALUE address 0x([0-9A-F]+)$", run.segment(probe_label), re.M)
        recorded = int(recorded.group(1), 16) if recorded else None
        consumer = consumer_address(run)
        bits = re.search(r"^PROBE VALUE driver-type (\d+)$", run.segment(probe_label), re.M)
        return [verdict("same-address", len(printed) == 1 and printed[0] == consumer == recorded,
                        f"message {[hex(a) for a in printed]}, consumer {consumer and hex(consumer)}, "
                        f"probe {recorded and hex(recorded)}"),
                verdict("probe-driver-type", bool(bits) and bits.group(1) == "3",
                        f"the probe reads {bits.group(1) if bits else 'nothing'}: the consumer set both bits")]
    return check


def linux_view(os_label: str, exchange: bool = False):
    """What Linux, booted after the firmware, reads at the published address; with exchange, how it found
    the block through the test SSDT and exchanged requests with SMM through it."""
    def check(run: Run) -> list:
        address = consumer_address(run)
        if address is None:
            return [verdict("linux.ssdt-address" if exchange else "linux.address", False,
                            "the consumer printed no address")]
        judge = linux_client.check_exchange if exchange else linux_client.check
        return judge(run.segment(os_label), address, HEAD_SIGNATURE, TAIL_SIGNATURE)
    return check


# --- Scenarios -------------------------------------------------------------------

def chain_scenario(name: str, platform: Platform) -> Scenario:
    """Power-on boot sets the CMOS level and speed and resets; the driver of the second boot uses them; then Linux."""
    presets = {**DEBUG_LEVEL_CMOS, CONSOLE_SPEED_INDEX: SPEED_19200}
    exchange = platform.variant.smm
    os_step = shell("os", f"\\{KERNEL} {EXCHANGE_OS_OPTIONS}") if exchange \
        else shell("os", f"{PROBE} boot-os \\{KERNEL} {OS_OPTIONS}")
    second = [probe("probe", "check-used"), os_step]
    # The power-on boot may reset once more on its own (OVMF settles its
    # memory-type statistics in a fresh variable store): the machine reboots
    # on resets anyway.
    return Scenario(name, "CMOS level and speed set at power-on; the dispatched driver uses them; then Linux"
                    + (", which exchanges requests with SMM through the test SSDT" if exchange else ""),
                    [Boot([cmos(presets)], second)], [
                        completed("os"), silent_at_power_on(), dispatch_order(platform.firmware.variable_driver),
                        dispatched_lines("cmos", [ADDRESS, *platform.consumer_lines], "cmos-level-lines"),
                        uart_speed(19200, reprogrammed_later=True),
                        *[consumer_verdicts(c) for c in platform.consumers],
                        probe_verdicts("probe"), same_record("cmos", "probe"), linux_view("os", exchange)],
                    linux=True, cpus=EXCHANGE_CPUS if exchange else 1)


def release_scenario(platform: Platform) -> Scenario:
    """The platform as it ships: the consumers' findings as in DEBUG, and no driver text at a level that would print."""
    return Scenario("release-efidebug", "RELEASE: \"EFIDebug\" 0x80000040 stored, the next boot's driver prints nothing", [
        [shell("setvar", EFIDEBUG_UINT64)],
        [probe("probe", "check-used")]], [
        completed(), no_driver_text(), *[consumer_verdicts(c) for c in platform.consumers], probe_verdicts("probe")])


def linux_step(label: str, command_line: str):
    """The shell starts the kernel from the FAT drive with the initramfs."""
    return shell(label, f"\\{KERNEL} {command_line} initrd=\\{INITRD}")


def nvdimm_view(os_label: str, scenarios: tuple):
    """What Linux's NVDIMM stack made of the reference, over every Linux boot of the process."""
    def check(run: Run) -> list:
        return linux_client.check_nvdimm(run.boots[-1].com1, scenarios)
    return check


def nvdimm_scenarios(platform: Platform) -> list:
    """Linux's own NVDIMM stack on the reference: labels and a namespace that survive a warm reset (Linux
    resets the machine itself), bad input; and a platform whose DXE part installs the health functions only."""
    common = [dispatch_order(platform.firmware.variable_driver), *[consumer_verdicts(c) for c in platform.consumers]]
    labels = linux_client.NVDIMM_SCENARIOS + linux_client.NVDIMM_AFTER_RESET_SCENARIOS
    return [
        Scenario("nvdimm-labels", "ndctl writes labels and a namespace through _DSM and SMM; a warm reset keeps them", [
            Boot([linux_step("os", linux_client.NVDIMM_COMMAND_LINE)],
                 [linux_step("os-after-reset", linux_client.NVDIMM_AFTER_RESET_COMMAND_LINE)])], [
            completed("os-after-reset"), *common, nvdimm_view("os", labels)],
            linux=True, cpus=EXCHANGE_CPUS),
        Scenario("nvdimm-health-only", "with only the health bit, the DIMM offers no label commands", [
            Boot([shell("interfaces", NVDIMM_HEALTH_ONLY)],
                 [linux_step("os", linux_client.NVDIMM_HEALTH_ONLY_COMMAND_LINE)])], [
            completed("os"), *common, nvdimm_view("os", linux_client.NVDIMM_HEALTH_ONLY_SCENARIOS)],
            linux=True, cpus=EXCHANGE_CPUS),
    ]


def scenarios(platform: Platform) -> list:
    if platform.variant.nvdimm:
        return nvdimm_scenarios(platform)
    if platform.variant.target == "RELEASE":
        return [release_scenario(platform)]
    return [
        chain_scenario("dispatch-cmos-linux", platform),
        # "EFIDebug" stored in one boot, read by the dispatched driver of the next
        # (a new QEMU process, CMOS zero again, the same VARS copy).
        Scenario("dispatch-efidebug", "\"EFIDebug\" stored in one boot, read by the dispatched driver of the next", [
            [cmos(SILENT_LEVEL_CMOS), shell("setvar", EFIDEBUG_UINT64)],
            [shell("idle")]], [
            completed(), silent_at_power_on(),
            dispatched_lines(None, [ADDRESS, *platform.consumer_lines], "efidebug-level-lines"),
            uart_speed(115200, reprogrammed_later=True), *[consumer_verdicts(c) for c in platform.consumers]]),
    ]


# --- Running ---------------------------------------------------------------------

def images(platform: Platform, linux: bool) -> dict:
    files = {"EFI/BOOT/BOOTX64.EFI": platform.firmware.shell, PROBE: package_images(platform.build, "DEBUG") / PROBE}
    if linux:
        files[KERNEL], files[INITRD] = platform.linux
    return files


def boot_scenario(scenario: Scenario, platform: Platform, workdir: pathlib.Path) -> tuple:
    """(Run, Results) of one scenario."""
    workdir.mkdir(parents=True, exist_ok=True)
    vars_file = workdir / "OVMF_VARS.fd"
    vars_file.unlink(missing_ok=True)
    files = images(platform, scenario.linux)

    def boot_one(index, spec):
        return harness_boot.boot(workdir, index, files, spec.steps, vars_file, ("serial_update_parameters",),
                                 firmware=platform.firmware, after_reset=spec.after_reset, timeout_s=PLATFORM_TIMEOUT_S,
                                 memory_mib=PLATFORM_MEMORY_MIB, cpus=scenario.cpus)
    return harness_run(scenario, boot_one)


def fixed_settings(autogen: str) -> list:
    """The fixed settings a module's AutoGen.c gives it and its libraries: each value, and each array's bytes."""
    values = re.findall(r"^#define _PCD_VALUE_(\w+)\s+(.*?)\s*$", autogen, re.M)
    arrays = re.findall(r"^GLOBAL_REMOVE_IF_UNREFERENCED const \w+ _gPcd_FixedAtBuild_(\w+)\[\d+\] = (.*);$", autogen, re.M)
    return sorted(values + arrays)


# The fixed settings the driver's debug stack relies on: the integration
# block must give every one of them to the driver, whatever the platform's.
DRIVER_SETTINGS = {
    "PcdDebugPropertyMask", "PcdFixedDebugPrintErrorLevel", "PcdDebugPrintErrorLevel", "PcdDebugLevelPreset",
    "PcdMaximumAsciiStringLength", "PcdMaximumUnicodeStringLength", "PcdSerialRegisterBase",
    "PcdSerialRegisterStride", "PcdSerialUseMmio", "PcdSerialLineControl", "PcdSerialFifoControl",
    "PcdSerialExtendedTxFifoSize", "PcdSerialUseHardwareFlowControl", "PcdSerialDetectCable",
    "PcdSerialPciDeviceInfo", "PcdSerialBaudRate", "PcdSerialClockRate", "PcdSecondarySerialRegisterBase",
    "PcdSuperIoIndexPort", "PcdSuperIoDataPort", "PcdCmosConsoleSpeedIndex", "PcdCmosDebugLevelIndex",
    "PcdLpcIoDecodePciAddress", "PcdChipsetWindowBarPciAddress", "PcdStrictFifoPciAddress",
}


def block_settings(block: str) -> set:
    """The names of the fixed settings that the integration block gives the driver."""
    return set(re.findall(r"^\s*\w+\.(Pcd\w+)\|", block, re.M))


def image_results(variant: Variant, build: pathlib.Path) -> list:
    """The dispatched image is the driver as the package builds it: start-up lists, dispatch condition,
    library instances, and the integration block's settings; the platform's own settings are listed."""
    target_dir = variant.images(firmware.workspace())
    package_dir = package_images(build, variant.target)
    in_block = block_settings((ROOT / INTEGRATION_BLOCK).read_text())

    def settings(directory: pathlib.Path) -> list:
        return fixed_settings((directory / PLATFORM_MODULE / "DEBUG" / "AutoGen.c").read_text())

    def libraries(directory: pathlib.Path) -> list:
        listed = (directory / PLATFORM_MODULE / "OUTPUT" / "static_library_files.lst").read_text().split()
        return sorted(str(pathlib.Path(p).relative_to(directory.resolve())) for p in listed)

    def same(left: list, right: list) -> str:
        assert left == right, f"platform {sorted(set(left) - set(right))}, package {sorted(set(right) - set(left))}"
        return "as the package builds it"

    def block_values() -> str:
        assert DRIVER_SETTINGS <= in_block, f"the integration block lacks {sorted(DRIVER_SETTINGS - in_block)}"
        platform_values, package_values = settings(target_dir), settings(package_dir)
        assert DRIVER_SETTINGS <= {n for n, _ in package_values}, \
            f"not in the image: {sorted(DRIVER_SETTINGS - {n for n, _ in package_values})}"
        same([v for v in platform_values if v[0] in DRIVER_SETTINGS],
             [v for v in package_values if v[0] in DRIVER_SETTINGS])
        own = sorted(set(platform_values) - set(package_values))
        return (f"the driver's {len(DRIVER_SETTINGS)} settings as the package builds them; the platform's "
                f"own that differ: {', '.join(f'{n} {v}' for n, v in own) or 'none'}")

    checks = [
        ("startup-lists", lambda: image_checks.check_autogen(target_dir)),
        ("dispatch-condition", lambda: image_checks.check_depex(target_dir)),
        ("pe32plus-runtime-driver", lambda: image_checks.check_pe(target_dir / "PmemAcpiLink.efi")),
        ("block-settings", block_values),
        ("libraries-as-package", lambda: same(libraries(target_dir), libraries(package_dir))),
    ]
    results = []
    for name, check in checks:
        try:
            results.append(verdict(f"image.{name}", True, check() or "as the package builds it"))
        except (AssertionError, OSError, ValueError) as error:
            results.append(verdict(f"image.{name}", False, str(error)[:300]))
    return results


def prepare_linux(cache: pathlib.Path, platform: Platform):
    try:
        return linux_client.prepare(cache, platform.initramfs), None
    except linux_client.LinuxError as error:
        return None, str(error)


def platform_of(args) -> Platform:
    return Platform.of(Variant.named(args.variant), args.build)


def test(args) -> int:
    platform = platform_of(args)
    suite = platform.variant.suite
    results = image_results(platform.variant, args.build)
    chosen = [s for s in scenarios(platform) if not args.scenario or s.name in args.scenario]
    if any(s.linux for s in chosen):
        platform.linux, problem = prepare_linux(args.cache, platform)
    jobs = []
    for scenario in chosen:
        if scenario.linux and platform.linux is None:
            results.append(verdict(f"{scenario.name}.linux-client", False, problem))
            continue
        jobs.append((scenario.name, len(scenario.boots),
                     lambda s=scenario: boot_scenario(s, platform, args.results / suite / s.name)[1]))
    guest_cpus = max((s.cpus for s in chosen), default=1)
    for scenario_results in scheduler.run_all(jobs, PLATFORM_MEMORY_MIB, guest_cpus).values():
        results += scenario_results
    return suite_results.write(args.results, suite, results)


def show(args) -> int:
    """make run: the chain once, and what each part of it saw."""
    platform = platform_of(args)
    platform.linux, problem = prepare_linux(args.cache, platform)
    if platform.linux is None:
        print(f"platform: {problem}", file=sys.stderr)
        return 1
    if platform.variant.nvdimm:
        return show_nvdimm(platform, args.build / "platform-run-nvdimm")
    scenario = chain_scenario("run", platform)
    workdir = args.build / "platform-run"
    run, results = boot_scenario(scenario, platform, workdir)
    log, com2, debug = run.boots[0].com1, run.boots[0].com2, run.boots[0].debug
    exchange = platform.variant.smm
    shown_images = ("PmemAcpiLink", "PmemAcpiLinkConsumer", "PmemAcpiLinkSmmConsumer", "BdsDxe",
                    platform.firmware.variable_driver)

    print("== Boot 1 (power-on): CMOS 0x7A-0x7D = 40 00 00 80 (DEBUG_ERROR|DEBUG_INFO), 0x6F = 0x04 (19200), warm reset")
    print("== Boot 2: the DXE dispatcher starts PmemAcpiLink from the firmware volume")
    for line in last_dxe_phase(debug).splitlines():
        if re.search(rf"Loading (?:SMM )?driver at .* ({'|'.join(shown_images)})\.efi$", line) \
                or line.startswith("[Bds] Entry"):
            print(f"   platform log: {line}")
    for port, text in (("COM1 (0x3F8)", log), ("COM2 (0x2F8)", com2)):
        for line in driver_lines(second_boot(text, "cmos")):
            refused = re.fullmatch(unknown(3).pattern, line)
            print(f"   {port}: {line}" + ("  (on purpose: the DXE consumer tries 3, which must be refused)" if refused else ""))
    for consumer in platform.consumers:
        for line in last_dxe_phase(debug).splitlines():
            if line.startswith(f"{consumer.tag} "):
                print(f"   {consumer.name}: {line[len(consumer.tag) + 1:]}")
    record = re.search(r"^PROBE VALUE record (.*)$", log, re.M)
    print(f"== Shell: the probe finds the record: {record.group(1) if record else 'nothing'}"
          "  (version, gap, block address, get, set)")
    if exchange:
        print(f"== Linux ({linux_client.EXCHANGE_COMMAND_LINE}, {EXCHANGE_CPUS} CPUs), started from the shell:"
              " it finds the block through the test SSDT and exchanges requests with SMM through it")
    else:
        print(f"== Linux ({linux_client.KERNEL_COMMAND_LINE}), started by the probe from the shell")
    show_details(results, scenario.name, linux_client.EXCHANGE_SHOWN if exchange else linux_client.SHOWN)
    return show_verdicts(results, workdir)


def show_nvdimm(platform: Platform, workdir: pathlib.Path) -> int:
    """make run's end: Linux's own NVDIMM stack on the reference, its view served by SMM through the block."""
    scenario = nvdimm_scenarios(platform)[0]
    run, results = boot_scenario(scenario, platform, workdir)
    print("== The NVDIMM reference platform: the DXE part installs the NFIT and the SSDT, the SMM part serves"
          " their _DSM through the block")
    for consumer in platform.consumers:
        for outcome, name, detail in consumer.found(platform_log(run)):
            print(f"   {consumer.name}: {outcome} {name}: {detail}")
    print(f"== Linux's NVDIMM stack (Debian's nfit and ndctl, {EXCHANGE_CPUS} CPUs), then a warm reset and a"
          " second look")
    show_details(results, scenario.name, linux_client.NVDIMM_SHOWN)
    return show_verdicts(results, workdir)


def show_details(results: list, scenario_name: str, names: tuple) -> None:
    """The details of a scenario's verdicts of these names, in the names' order."""
    by_name = {r.name: r for r in results}
    for name in names:
        if f"{scenario_name}.{name}" in by_name:
            print(f"   {by_name[f'{scenario_name}.{name}'].detail}")


def show_verdicts(results: list, workdir: pathlib.Path) -> int:
    failures = [r for r in results if r.verdict == "FAIL"]
    print(f"== Verdicts: {len(results) - len(failures)} passed, {len(failures)} failed"
          f"{'' if not failures else ': ' + ', '.join(r.name for r in failures)}")
    for r in failures:
        print(f"   {suite_results.line('platform', r)}")
    print(f"   logs in {workdir}")
    return 1 if failures else 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["run", "test"])
    parser.add_argument("--variant", default=Variant().name)
    parser.add_argument("--build", type=pathlib.Path, required=True)
    parser.add_argument("--cache", type=pathlib.Path, required=True)
    parser.add_argument("--results", type=pathlib.Path)
    parser.add_argument("--scenario", action="append")
    args = parser.parse_args()
    if args.command == "test" and not args.results:
        parser.error("test needs --results")
    try:
        Variant.named(args.variant)
    except firmware.PlatformError as error:
        parser.error(str(error))
    return test(args) if args.command == "test" else show(args)


if __name__ == "__main__":
    sys.exit(main())
