#!/usr/bin/env python3
# The driver's build refuses board settings out of their range: the
# integration block's macros set to bad values make the EDK II build of the
# driver fail with each setting's message, and set to the last good values
# of each range let it build. BaseTools does not check a FixedAtBuild
# setting against the DEC's @ValidRange or @Expression (it uses them only
# for dynamic HII settings); the driver's DebugStackSettings.cpp does.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Usage: refused_settings.py <scratch workspace> [results dir] [--jobs N]

Builds the driver (DEBUG, GCC) twice in the scratch workspace, whose Build/
and Conf/ it may fill: once with every setting out of range, once with
every setting at the edge of its range."""
import argparse
import os
import pathlib
import subprocess
import sys

sys.path.insert(0, str(pathlib.Path(__file__).resolve().parents[1]))
from Harness import results as suite_results  # noqa: E402
from Harness.firmware import DRIVER_INF, ROOT, TOOLCHAIN  # noqa: E402
from Harness.results import verdict  # noqa: E402

PACKAGE_DSC = "PmemAcpiLinkPkg/PmemAcpiLinkPkg.dsc"

# (name, macro, a value just out of range, the last value in it, the setting the refusal names)
CASES = (
    ("level-bytes-below-0x80", "PMEM_ACPI_LINK_CMOS_DEBUG_LEVEL_INDEX", "0x7D", "0x7C", "PcdCmosDebugLevelIndex"),
    ("speed-byte-below-0x80", "PMEM_ACPI_LINK_CMOS_CONSOLE_SPEED_INDEX", "0x80", "0x7F", "PcdCmosConsoleSpeedIndex"),
    ("strict-fifo-register-below-0x100", "PMEM_ACPI_LINK_STRICT_FIFO_PCI_ADDRESS", "0x00000100", "0x0FFFF0FF",
     "PcdStrictFifoPciAddress"),
    ("decode-register-aligned", "PMEM_ACPI_LINK_LPC_IO_DECODE_PCI_ADDRESS", "0x000F8082", "0x0FFFF0FC",
     "PcdLpcIoDecodePciAddress"),
    ("window-bar-a-pci-address", "PMEM_ACPI_LINK_CHIPSET_WINDOW_BAR_PCI_ADDRESS", "0x100F9010", "0x0FFFF0FC",
     "PcdChipsetWindowBarPciAddress"),
    ("super-io-two-ports", "PMEM_ACPI_LINK_SUPER_IO_DATA_PORT", "0x004E", "0x004D", "PcdSuperIoDataPort"),
    ("uart-in-io-space", "PMEM_ACPI_LINK_SECONDARY_UART_BASE", "0xFFF9", "0xFFF8", "PcdSecondarySerialRegisterBase"),
)


def build(workspace: pathlib.Path, values: dict, jobs: int) -> tuple:
    """(succeeded, the build's error lines) of the driver built with the macros set to the values."""
    command = [str(ROOT / "tools/edk2-build.sh"), "-p", PACKAGE_DSC, "-a", "X64", "-t", TOOLCHAIN, "-b", "DEBUG",
               "-n", str(jobs), "-m", DRIVER_INF]
    for macro, value in values.items():
        command += ["-D", f"{macro}={value}"]
    done = subprocess.run(command, env={**os.environ, "WORKSPACE": str(workspace)}, capture_output=True, text=True)
    return done.returncode == 0, done.stderr


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("workspace", type=pathlib.Path)
    parser.add_argument("results", type=pathlib.Path, nargs="?")
    parser.add_argument("--jobs", type=int, default=os.cpu_count())
    args = parser.parse_args()
    args.workspace.mkdir(parents=True, exist_ok=True)
    args.workspace = args.workspace.resolve()   # BaseTools takes WORKSPACE as an absolute path only

    refused, errors = build(args.workspace, {macro: bad for _, macro, bad, _, _ in CASES}, args.jobs)
    accepted, edge_errors = build(args.workspace, {macro: edge for _, macro, _, edge, _ in CASES}, args.jobs)
    found = [verdict(f"refused.{name}", not refused and f"{setting}:" in errors,
                     f"{macro}={bad}: " + (f"the build stops on {setting}" if f"{setting}:" in errors
                                           else "the build succeeded" if refused
                                           else f"the build failed otherwise: {errors.strip()[:200]}"))
             for name, macro, bad, _, setting in CASES]
    found.append(verdict("accepted.range-edges", accepted,
                         "the driver builds with every setting at the edge of its range" if accepted
                         else edge_errors.strip()[:300]))
    if not args.results:
        for result in found:
            print(suite_results.line("settings", result))
        return 1 if any(r.verdict == "FAIL" for r in found) else 0
    return suite_results.write(args.results, "settings", found)


if __name__ == "__main__":
    sys.exit(main())
