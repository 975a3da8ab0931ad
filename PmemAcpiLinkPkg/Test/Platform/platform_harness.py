#!/usr/bin/env python3
# Boots the OVMF platform build, in which the DXE dispatcher starts
# PmemAcpiLink from the firmware volume, and then Linux, and checks what the
# platform, the test consumer, the probe application and the OS saw.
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
  platform_harness.py run  --platform <FV dir> --build <Build/PmemAcpiLinkPkg dir> --cache <dir>
  platform_harness.py test --platform <FV dir> --build <dir> --cache <dir> --results <dir>

<FV dir> holds the platform build's OVMF_CODE.fd and OVMF_VARS.fd (its
X64 directory beside it the Shell.efi that boots from the FAT drive); the
probe comes from the package build. --cache holds the Linux kernel and
initramfs. run boots the chain once and shows it; test runs every scenario
in parallel, prints one line per check and writes <results>/platform.json.
The logs stay in <results>/platform/<scenario>/ (run: <build>/platform-run/).
"""
import argparse
import concurrent.futures
import dataclasses
import json
import pathlib
import re
import sys
import traceback

HERE = pathlib.Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent / "Integration"))
sys.path.insert(0, str(HERE.parent / "Image"))
sys.path.insert(0, str(HERE))
import image_checks  # noqa: E402
import linux_client  # noqa: E402
import ovmf_boot  # noqa: E402
import ovmf_harness  # noqa: E402
from ovmf_boot import PROBE, cmos, driver_lines, probe, shell  # noqa: E402
from ovmf_harness import (ADDRESS, DEBUG_LEVEL_CMOS, EFIDEBUG_UINT64, Result, SILENT_LEVEL_CMOS,  # noqa: E402
                          lines_match, retrieve, unknown, verdict)

MEMORY_MIB = 6144
# A boot of the platform takes about 15 s under TCG, Linux about as long
# again; a machine with two cores runs the scenarios side by side.
TIMEOUT_S = 300
SPEED_INDEX, SPEED_19200 = 0x6F, 0x04
KERNEL, INITRD = "vmlinuz", "initrd.img"
OS_OPTIONS = f"console=ttyS0 efi=debug iomem=relaxed initrd=\\{INITRD}"
# What the test consumer writes at both ends of the block.
HEAD, TAIL = b"PMX-HEAD", b"PMX-TAIL"
CONSUMER = re.compile(r"^PMX-CONSUMER (PASS|FAIL) (\S+): (.*)$", re.M)
CONSUMER_CHECKS = 13
# The consumer's accessor calls, as the driver prints them: a get, the
# refused 3, and a get after both bits were set.
CONSUMER_LINES = [retrieve(0), unknown(3), retrieve(3)]
PLATFORM_MODULE = "PmemAcpiLinkPkg/Dxe/PmemAcpiLink/PmemAcpiLink"
DRIVER_FILE_GUID = "B3C62A18-6777-4B46-9E4B-C52292BA1F04"
ROOT = HERE.parents[2]
INTEGRATION_BLOCK = "PmemAcpiLinkPkg/PmemAcpiLink.dsc.inc"


@dataclasses.dataclass
class Boot:
    steps: list
    after_reset: list = None   # steps of the second boot after a warm reset in the same QEMU process


@dataclasses.dataclass
class Scenario:
    name: str
    boots: list
    expectations: list
    linux: bool = False


def first_boot(text: str) -> str:
    """A log's text up to the shell's first step: what the power-on boot printed before the shell."""
    match = re.search(rf"^{ovmf_boot.STEP_MARK} ", text, re.M)
    return text[:match.start()] if match else text


def second_boot(text: str, label: str) -> str:
    """A log's text from the end of step label (the one that reset) to the next step marker."""
    segment_start = re.search(rf"^{ovmf_boot.STEP_MARK} {re.escape(label)}$", text, re.M)
    if not segment_start:
        return ""
    rest = text[segment_start.end():]
    # The second boot's own text starts where the firmware starts over; its
    # shell prints the next marker.
    following = re.search(rf"^{ovmf_boot.STEP_MARK} ", rest, re.M)
    return rest[:following.start()] if following else rest


# --- Expectations --------------------------------------------------------------

def completed(last_label: str):
    """Every QEMU process ended by itself; with a chain, in Linux's power-off."""
    def check(run: ovmf_harness.Run) -> list:
        results = []
        for index, log in enumerate(run.boots):
            ended = not log.error and (log.ended or (last_label and last_label in log.segments()))
            results.append(verdict(f"boot-{index}", bool(ended), f"{log.error or 'ended'}, {log.seconds:.1f} s"))
        return results
    return check


def silent_at_power_on():
    """The power-on boot's driver finds CMOS zero and no "EFIDebug": it prints nothing."""
    def check(run: ovmf_harness.Run) -> list:
        log = run.boots[0]
        lines = driver_lines(first_boot(log.com1)) + driver_lines(first_boot(log.com2))
        return [verdict("power-on-silent", not lines and bool(log.com1),
                        "no driver line before the shell on either UART" if not lines else f"got {lines}")]
    return check


def dispatched_lines(reset_label: str, expected: list, name: str):
    """The dispatched driver's lines in the boot after reset_label, the same on both UARTs."""
    def check(run: ovmf_harness.Run) -> list:
        log = run.boots[-1]
        if reset_label:
            com1, com2 = driver_lines(second_boot(log.com1, reset_label)), driver_lines(second_boot(log.com2, reset_label))
        else:
            com1, com2 = driver_lines(first_boot(log.com1)), driver_lines(first_boot(log.com2))
        matched = lines_match(com1, expected)
        return [verdict(f"{name}-com1", matched,
                        f"{len(com1)} line(s) as expected" if matched
                        else f"got {com1}, expected {[e.pattern for e in expected]}"),
                verdict(f"{name}-mirrored", bool(com1) and com1 == com2,
                        f"COM1 {len(com1)} line(s), COM2 {'the same' if com1 == com2 else com2}")]
    return check


def speed_programmed(bits_per_second: int):
    """Each UART programmed once to the CMOS speed: a divisor write under DLAB, then 8N1 at that speed.

    QEMU's serial_update_parameters trace names no port. OVMF's own serial
    driver programs 115200 later in BDS; only the driver takes its speed
    from CMOS 0x6F.
    """
    def check(run: ovmf_harness.Run) -> list:
        updates = re.findall(r"serial_update_parameters baudrate=(\d+) parity='N' data=(\d) stop=1", run.boots[-1].trace)
        speed = str(bits_per_second)
        programmed = sum(1 for a, b in zip(updates, updates[1:]) if a == (speed, "5") and b == (speed, "8"))
        return [verdict(f"uart-speed-{bits_per_second}", programmed == 2,
                        f"{programmed} UART(s) programmed to {speed} 8N1 (2 expected)")]
    return check


def last_dxe_phase(debug: str) -> str:
    """The platform log of the last boot's DXE phase: from its DXE core's load on."""
    start = debug.rfind("Loading DXE CORE at ")
    return debug[start:] if start >= 0 else ""


def dispatch_order():
    """The DXE dispatcher loads the driver from the volume after the variable driver and before BDS."""
    def check(run: ovmf_harness.Run) -> list:
        text = last_dxe_phase(run.boots[-1].debug)
        # The dispatcher names the volume file by its FILE_GUID, the loader the image.
        positions = {
            "volume file": text.find(f"Loading driver {DRIVER_FILE_GUID}\n"),
            "PmemAcpiLink": text.find(" PmemAcpiLink.efi\n"),
            "VariableRuntimeDxe": text.find(" VariableRuntimeDxe.efi\n"),
            "BDS": text.find("[Bds] Entry"),
        }
        passed = (0 <= positions["VariableRuntimeDxe"] < positions["volume file"] < positions["PmemAcpiLink"]
                  < positions["BDS"])
        images = re.findall(r"^Loading driver at 0x[0-9A-F]+ EntryPoint=0x[0-9A-F]+ (\S+)\.efi$", text, re.M)
        where = images.index("PmemAcpiLink") + 1 if "PmemAcpiLink" in images else "?"
        detail = (f"volume file {DRIVER_FILE_GUID} loaded as DXE image {where} of {len(images)}, "
                  "after VariableRuntimeDxe, before [Bds] Entry" if passed
                  else f"offsets in the last DXE phase's log: {positions}")
        return [verdict("dispatch-order", passed, detail)]
    return check


def consumer_verdicts():
    """Every finding of the test consumer, in the boot the checks look at."""
    def check(run: ovmf_harness.Run) -> list:
        text = last_dxe_phase(run.boots[-1].debug)
        found = CONSUMER.findall(text)
        results = [verdict(f"consumer.{name}", outcome == "PASS", detail) for outcome, name, detail in found]
        results.append(verdict("consumer.complete", len(found) == CONSUMER_CHECKS and "PMX-CONSUMER signed" in text,
                               f"{len(found)} finding(s), {CONSUMER_CHECKS} expected, then the signatures"))
        return results
    return check


def consumer_address(run: ovmf_harness.Run):
    found = re.search(r"^PMX-CONSUMER address 0x([0-9A-F]+)$", last_dxe_phase(run.boots[-1].debug), re.M | re.I)
    return int(found.group(1), 16) if found else None


def same_record(reset_label: str, probe_label: str):
    """The driver's message, the consumer and the probe in the shell see one address, and the probe the bits the consumer set."""
    def check(run: ovmf_harness.Run) -> list:
        log = run.boots[-1]
        printed = [int(m.group(1), 16) for m in (re.fullmatch(ADDRESS.pattern, line)
                   for line in driver_lines(second_boot(log.com1, reset_label))) if m]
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


def linux_view(os_label: str):
    """What Linux, booted after the firmware, reads at the published address."""
    def check(run: ovmf_harness.Run) -> list:
        address = consumer_address(run)
        if address is None:
            return [verdict("linux.address", False, "the consumer printed no address")]
        segment = run.segment(os_label)
        return [verdict(name.replace("linux ", "linux.", 1).replace(" ", "-"), passed, detail)
                for name, passed, detail in linux_client.check(segment, address, HEAD, TAIL)]
    return check


def chain_scenario(name: str) -> Scenario:
    """Power-on boot sets the CMOS level and speed and resets; the driver of the second boot uses them; then Linux."""
    presets = {**DEBUG_LEVEL_CMOS, SPEED_INDEX: SPEED_19200}
    steps = [cmos(presets)]
    second = [probe("probe", "check-used"),
              shell("os", f"{PROBE} boot-os \\{KERNEL} {OS_OPTIONS}")]
    return Scenario(name, [Boot(steps, second)], [
        completed("os"), silent_at_power_on(), dispatch_order(),
        dispatched_lines("cmos", [ADDRESS, *CONSUMER_LINES], "cmos-level-lines"),
        speed_programmed(19200), consumer_verdicts(), ovmf_harness.probe_verdicts("probe"),
        same_record("cmos", "probe"), linux_view("os")], linux=True)


SCENARIOS = [
    chain_scenario("dispatch-cmos-linux"),
    # "EFIDebug" stored in one boot, read by the dispatched driver of the next
    # (a new QEMU process, CMOS zero again, the same VARS copy).
    Scenario("dispatch-efidebug", [
        Boot([cmos(SILENT_LEVEL_CMOS), shell("setvar", EFIDEBUG_UINT64)]),
        Boot([shell("idle")])], [
        completed(None), silent_at_power_on(),
        dispatched_lines(None, [ADDRESS, *CONSUMER_LINES], "efidebug-level-lines"),
        speed_programmed(115200), consumer_verdicts()]),
]


def images(platform: pathlib.Path, build: pathlib.Path, linux: tuple) -> dict:
    files = {"EFI/BOOT/BOOTX64.EFI": platform.parent / "X64" / "Shell.efi",
             PROBE: build / "DEBUG_GCC" / "X64" / PROBE}
    if linux:
        files[KERNEL], files[INITRD] = linux
    return files


def boot_scenario(scenario: Scenario, platform: pathlib.Path, build: pathlib.Path, linux: tuple,
                  workdir: pathlib.Path) -> ovmf_harness.Run:
    firmware = ovmf_boot.Firmware(platform / "OVMF_CODE.fd", platform / "OVMF_VARS.fd", MEMORY_MIB, debug_log=True)
    workdir.mkdir(parents=True, exist_ok=True)
    vars_file = workdir / "OVMF_VARS.fd"
    vars_file.unlink(missing_ok=True)
    files = images(platform, build, linux if scenario.linux else None)
    logs = [ovmf_boot.boot(workdir, index, files, boot.steps, vars_file, ("serial_update_parameters",),
                           firmware=firmware, after_reset=boot.after_reset, timeout_s=TIMEOUT_S)
            for index, boot in enumerate(scenario.boots)]
    return ovmf_harness.Run(logs, ovmf_harness.DebugStack(policy=True, mirror=True))


def check_scenario(scenario: Scenario, run: ovmf_harness.Run) -> list:
    results = []
    for expectation in scenario.expectations:
        try:
            results += expectation(run)
        except Exception:  # a broken expectation is a failed check, not a stopped run
            results.append(Result("harness-error", "FAIL", traceback.format_exc(limit=2).strip().splitlines()[-1]))
    return [dataclasses.replace(r, name=f"{scenario.name}.{r.name}") for r in results]


def run_scenario(scenario: Scenario, platform: pathlib.Path, build: pathlib.Path, linux: tuple,
                 workdir: pathlib.Path) -> list:
    return check_scenario(scenario, boot_scenario(scenario, platform, build, linux, workdir))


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
    "PcdSerialPciDeviceInfo", "PcdSerialBaudRate", "PcdSerialClockRate",
}


def block_settings(block: str) -> set:
    """The names of the fixed settings that the integration block gives the driver."""
    return set(re.findall(r"^\s*\w+\.(Pcd\w+)\|", block, re.M))


def image_results(platform: pathlib.Path, build: pathlib.Path) -> list:
    """The dispatched image is the driver as the package builds it: start-up lists, dispatch condition,
    library instances, and the integration block's settings; the platform's own settings are listed."""
    target_dir = platform.parent / "X64"
    package_dir = build / "DEBUG_GCC" / "X64"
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
            results.append(Result(f"image.{name}", "PASS", check() or "as the package builds it"))
        except (AssertionError, OSError, ValueError) as error:
            results.append(Result(f"image.{name}", "FAIL", str(error)[:300]))
    return results


def prepare_linux(cache: pathlib.Path):
    try:
        return linux_client.prepare(cache), None
    except linux_client.LinuxClientError as error:
        return None, str(error)


def test(args) -> int:
    results_dir = args.results / "platform"
    results = image_results(args.platform, args.build)
    scenarios = [s for s in SCENARIOS if not args.scenario or s.name in args.scenario]
    linux, problem = prepare_linux(args.cache) if any(s.linux for s in scenarios) else (None, None)
    with concurrent.futures.ThreadPoolExecutor(max_workers=len(scenarios) or 1) as pool:
        futures = []
        for scenario in scenarios:
            if scenario.linux and linux is None:
                results.append(Result(f"{scenario.name}.linux-client", "FAIL", problem))
                continue
            futures.append(pool.submit(run_scenario, scenario, args.platform, args.build, linux,
                                       results_dir / scenario.name))
        for future in futures:
            results += future.result()
    failures = [r.name for r in results if r.verdict == "FAIL"]
    for r in results:
        print(f"platform {r.name}: {r.verdict} {r.detail}")
    args.results.mkdir(parents=True, exist_ok=True)
    (args.results / "platform.json").write_text(json.dumps({
        "suite": "platform", "passed": sum(r.verdict == "PASS" for r in results),
        "failed": len(failures), "failures": failures}))
    return 1 if failures else 0


def show(args) -> int:
    """make run: the chain once, and what each part of it saw."""
    linux, problem = prepare_linux(args.cache)
    if linux is None:
        print(f"platform: {problem}", file=sys.stderr)
        return 1
    scenario = chain_scenario("run")
    workdir = args.build / "platform-run"
    run = boot_scenario(scenario, args.platform, args.build, linux, workdir)
    results = check_scenario(scenario, run)
    log, com2, debug = run.boots[0].com1, run.boots[0].com2, run.boots[0].debug

    print("== Boot 1 (power-on): CMOS 0x7A-0x7D = 40 00 00 80 (DEBUG_ERROR|DEBUG_INFO), 0x6F = 0x04 (19200), warm reset")
    print("== Boot 2: the DXE dispatcher starts PmemAcpiLink from the firmware volume")
    for line in last_dxe_phase(debug).splitlines():
        if re.search(r"Loading driver at .* (VariableRuntimeDxe|PmemAcpiLink|PmemAcpiLinkConsumer|BdsDxe)\.efi$", line) \
                or line.startswith("[Bds] Entry"):
            print(f"   platform log: {line}")
    for port, text in (("COM1 (0x3F8)", log), ("COM2 (0x2F8)", com2)):
        for line in driver_lines(second_boot(text, "cmos")):
            print(f"   {port}: {line}")
    for line in last_dxe_phase(debug).splitlines():
        if line.startswith("PMX-CONSUMER"):
            print(f"   consumer: {line[len('PMX-CONSUMER '):]}")
    record = re.search(r"^PROBE VALUE record (.*)$", log, re.M)
    print(f"== Shell: the probe finds the record: {record.group(1) if record else 'nothing'}"
          "  (version, gap, block address, get, set)")
    print("== Linux (console=ttyS0 efi=debug iomem=relaxed), started by the probe from the shell")
    shown = ("address", "iomem-nvs", "below-4-GiB", "head-signature", "tail-signature", "unwritten-bytes-zero")
    for r in results:
        if r.name.partition(".linux.")[2] in shown:
            print(f"   {r.detail}")
    failures = [r for r in results if r.verdict == "FAIL"]
    print(f"== Verdicts: {len(results) - len(failures)} passed, {len(failures)} failed"
          f"{'' if not failures else ': ' + ', '.join(r.name for r in failures)}")
    for r in failures:
        print(f"   {r.name}: {r.detail}")
    print(f"   logs in {workdir}")
    return 1 if failures else 0


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("command", choices=["run", "test"])
    parser.add_argument("--platform", type=pathlib.Path, required=True)
    parser.add_argument("--build", type=pathlib.Path, required=True)
    parser.add_argument("--cache", type=pathlib.Path, required=True)
    parser.add_argument("--results", type=pathlib.Path)
    parser.add_argument("--scenario", action="append")
    args = parser.parse_args()
    if args.command == "test" and not args.results:
        parser.error("test needs --results")
    return test(args) if args.command == "test" else show(args)


if __name__ == "__main__":
    sys.exit(main())
