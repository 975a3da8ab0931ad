# make run's display of a platform scenario: the firmware's side as the
# scenario's view gives it (the chain's boots, or the modules' findings),
# then each boot of Linux with the details of the verdicts its scenarios'
# records show, then the verdicts' count and the failures.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""What make run shows of a platform scenario."""
import pathlib
import re

from Harness import results as suite_results
from Harness.boot import driver_lines
from Harness.observe import probe_value, second_boot, unknown


def _consumer_lines(platform, run) -> list:
    """The consumers' findings, and the lines of their own that the modules without findings are expected to
    print."""
    text = platform.log(run)
    lines = []
    for module in platform.variant.consumers:
        lines += [f"   {module.findings.name}: {line[len(module.findings.tag) + 1:]}" for line in text.splitlines()
                  if line.startswith(f"{module.findings.tag} ")]
    for module in platform.variant.modules:
        lines += [f"   {found}" for line in module.lines for found in line.found(text, module.image)]
    return lines


def chain_view(presets: dict, platform, run) -> list:
    """The chain's boots: the CMOS presets and the reset, the dispatch and the driver's lines on both UARTs,
    the consumers' lines, the probe's look at the record."""
    log = run.boots[0]
    images = [*(module.image for module in platform.variant.modules), "BdsDxe", platform.firmware.variable_driver]
    set_bytes = ", ".join(f"0x{index:X} = 0x{value:02X}" for index, value in sorted(presets.items()))
    lines = [f"== Boot 1 (power-on): the shell sets CMOS {set_bytes} and resets",
             "== Boot 2: the DXE dispatcher starts PmemAcpiLink from the firmware volume"]
    lines += [f"   platform log: {line}" for line in platform.log(run).splitlines()
              if re.search(rf"Loading (?:SMM )?driver at .* ({'|'.join(images)})\.efi$", line)
              or line.startswith("[Bds] Entry")]
    for port, text in (("COM1 (0x3F8)", log.com1), ("COM2 (0x2F8)", log.com2)):
        lines += [f"   {port}: {line}" + ("  (on purpose: the DXE consumer tries 3, which must be refused)"
                                          if re.fullmatch(unknown(3).pattern, line) else "")
                  for line in driver_lines(second_boot(text, "cmos"))]
    lines += _consumer_lines(platform, run)
    lines.append(f"== Shell: the probe finds the record: {probe_value(log.com1, 'record') or 'nothing'}"
                 "  (version, gap, block address, get, set)")
    return lines


def consumers_view(platform, run) -> list:
    """The modules' findings, or their own lines, on the platform log."""
    names = ", ".join(module.image for module in platform.variant.modules if module.findings or module.lines)
    return [f"== The platform's modules ({names}) on the platform log", *_consumer_lines(platform, run)]


def _named_boots(plan, first: str = "Linux") -> list:
    """(what the boot is, boot) of every boot of the plan, in the order of plan.boots()."""
    process = plan.process()
    named = [(first if index == 0 else "After Linux reset the machine, the firmware's next boot, Linux", boot)
             for index, boot in enumerate(process)]
    for boot in process:
        if boot.next_process:
            named += _named_boots(boot.next_process,
                                  "In the next QEMU process, from the same VARS copy and disks, Linux")
    return named


def assets(prepared) -> list:
    """What Linux boots from (Harness.linux.Prepared, or None without Linux): the Debian packages' versions."""
    if not prepared:
        return []
    kernel, *packages = prepared.versions()
    return [f"   Linux: {kernel} ({prepared.kernel.vmlinuz.name})",
            f"   initramfs: {', '.join(packages) if packages else 'busybox and the scripts, no Debian package'}"]


def linux_view(plan, cpus: int, results: list, scenario_name: str) -> list:
    """Each boot of Linux, and the details of the verdicts that its scenarios show."""
    by_name = {result.name: result for result in results}
    lines = []
    for what, boot in _named_boots(plan):
        how = "started by the probe, which appends the block's address" if boot.loader == "probe" \
            else "started from the shell"
        lines.append(f"== {what} ({boot.command_line()}, {cpus} CPU{'s' if cpus > 1 else ''}), {how}")
        for record in boot.scenarios:
            lines.append(f"   {record.name}: {record.summary}")
            lines += [f"     {by_name[f'{scenario_name}.{name}'].detail}" for name in record.shown
                      if f"{scenario_name}.{name}" in by_name]
    return lines


def verdicts(results: list, workdir: pathlib.Path) -> list:
    failures = [result for result in results if result.verdict == "FAIL"]
    lines = [f"== Verdicts: {len(results) - len(failures)} passed, {len(failures)} failed"
             f"{'' if not failures else ': ' + ', '.join(result.name for result in failures)}"]
    lines += [f"   {suite_results.line('platform', result)}" for result in failures]
    return lines + [f"   logs in {workdir}"]
