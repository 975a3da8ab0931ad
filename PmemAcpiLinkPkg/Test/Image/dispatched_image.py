# Checks of the driver image that a platform build dispatches from its DXE
# volume: it is the driver as the package builds it (start-up lists,
# dispatch condition, PE header, library instances), and the integration
# block gives it every fixed setting its debug stack relies on, whatever the
# platform's own; the platform's settings that differ are listed.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The dispatched image against the package build's."""
import pathlib
import re

import image_checks
from Harness import firmware
from Harness.firmware import INTEGRATION_BLOCK, package_images
from Harness.results import verdict

ROOT = pathlib.Path(__file__).resolve().parents[3]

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


def fixed_settings(autogen: str) -> list:
    """The fixed settings a module's AutoGen.c gives it and its libraries: each value, and each array's bytes."""
    values = re.findall(r"^#define _PCD_VALUE_(\w+)\s+(.*?)\s*$", autogen, re.M)
    arrays = re.findall(r"^GLOBAL_REMOVE_IF_UNREFERENCED const \w+ _gPcd_FixedAtBuild_(\w+)\[\d+\] = (.*);$", autogen, re.M)
    return sorted(values + arrays)


def block_settings(block: str) -> set:
    """The names of the fixed settings that the integration block gives the driver."""
    return set(re.findall(r"^\s*\w+\.(Pcd\w+)\|", block, re.M))


def results(platform: firmware.PlatformBuild, build: pathlib.Path) -> list:
    """image.* Results of the platform's dispatched driver against the package build's (Build/PmemAcpiLinkPkg)."""
    target_dir = platform.images(firmware.workspace())
    package_dir = package_images(build, platform.target)
    in_block = block_settings((ROOT / INTEGRATION_BLOCK).read_text())

    def settings(directory: pathlib.Path) -> list:
        return fixed_settings((directory / image_checks.MODULE / "DEBUG" / "AutoGen.c").read_text())

    def libraries(directory: pathlib.Path) -> list:
        listed = (directory / image_checks.MODULE / "OUTPUT" / "static_library_files.lst").read_text().split()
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
    found = []
    for name, check in checks:
        try:
            found.append(verdict(f"image.{name}", True, check() or "as the package builds it"))
        except (AssertionError, OSError, ValueError) as error:
            found.append(verdict(f"image.{name}", False, str(error)[:300]))
    return found
