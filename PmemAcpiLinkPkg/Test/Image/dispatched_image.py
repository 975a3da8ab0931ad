# Checks of the driver image that a platform build dispatches from its DXE
# volume: it is the driver as the package builds it (start-up lists,
# dispatch condition, PE header, library instances), and the integration
# block gives it every fixed setting its debug stack relies on, whatever the
# platform's own; the platform's settings that differ are listed. A platform
# that sets the block's macros for its board gets the driver with the
# macros' values in place of the defaults, and with its own platform hook in
# place of the package's, whose settings the image then no longer carries.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The dispatched image against the package build's."""
import pathlib
import re

from Harness import firmware
from Harness.firmware import INTEGRATION_BLOCK, package_images
from Harness.results import verdict
from Image import image_checks

ROOT = pathlib.Path(__file__).resolve().parents[3]
HOOK_MACRO = "PMEM_ACPI_LINK_PLATFORM_HOOK_LIB"
PACKAGE_HOOK = "PmemAcpiLinkPkg/Library/LegacySioPlatformHookLib/LegacySioPlatformHookLib.inf"
POLICY = "PmemAcpiLinkPkg/Library/DebugLevelPolicyLib/DebugLevelPolicyLib.inf"
CONSOLE = "PmemAcpiLinkPkg/Library/Mirrored16550SerialPortLib/Mirrored16550SerialPortLib.inf"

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
    "PcdSuperIoDecodeBothPairs",
}


def fixed_settings(autogen: str) -> list:
    """The fixed settings a module's AutoGen.c or AutoGen.h gives it and its libraries: each value, and each
    array's bytes."""
    values = re.findall(r"^#define _PCD_VALUE_(\w+)\s+(.*?)\s*$", autogen, re.M)
    arrays = re.findall(r"^GLOBAL_REMOVE_IF_UNREFERENCED const \w+ _gPcd_FixedAtBuild_(\w+)\[\d+\] = (.*);$", autogen, re.M)
    return sorted(values + arrays)


def block_settings(block: str) -> set:
    """The names of the fixed settings that the integration block gives the driver."""
    return set(re.findall(r"^\s*\w+\.(Pcd\w+)\|", block, re.M))


def macro_settings(block: str) -> dict:
    """The setting that each of the integration block's macros gives, by macro."""
    return {macro: pcd for pcd, macro in re.findall(r"^\s*\w+\.(Pcd\w+)\|\$\((PMEM_ACPI_LINK_\w+)\)\s*$", block, re.M)}


def setting_value(text: str) -> int:
    """A scalar setting's value as AutoGen.c or a DSC writes it: 0x3E8ULL, ((BOOLEAN)0U), TRUE."""
    text = re.sub(r"^\(\(BOOLEAN\)(.*)\)$", r"\1", text.strip())
    if text in ("TRUE", "FALSE"):
        return int(text == "TRUE")
    return int(text.rstrip("UL"), 0)


def library_file(inf: str) -> str:
    """Where a library instance's archive lands in a module's list: A/B/Name.inf gives A/B/Name/OUTPUT/Name.lib."""
    path = pathlib.PurePosixPath(inf)
    return str(path.with_suffix("") / "OUTPUT" / f"{path.stem}.lib")


def hook_only_settings() -> set:
    """The settings that only the package's platform hook takes, of those the block gives the driver (the
    driver's own INF lists the others that it checks at build time)."""
    def taken(inf: str) -> set:
        return set(re.findall(r"^\s*\w+\.(Pcd\w+)\s", (ROOT / inf).read_text(), re.M))
    return taken(PACKAGE_HOOK) - taken(POLICY) - taken(CONSOLE) - taken(firmware.DRIVER_INF)


def results(platform: firmware.PlatformBuild, build: pathlib.Path) -> list:
    """image.* Results of the platform's dispatched driver against the package build's (Build/PmemAcpiLinkPkg)."""
    target_dir = platform.images(firmware.workspace())
    package_dir = package_images(build, platform.target)
    block = (ROOT / INTEGRATION_BLOCK).read_text()
    in_block = block_settings(block)
    macros = dict(macro for c in platform.components if c.inf == firmware.DRIVER_INF for macro in c.macros)
    hook = macros.pop(HOOK_MACRO, PACKAGE_HOOK)
    # The settings the board's macros give, by name, and those that the board's own hook leaves out.
    moved = {macro_settings(block)[macro]: setting_value(value) for macro, value in macros.items()}
    dropped = hook_only_settings() if hook != PACKAGE_HOOK else set()

    def settings(directory: pathlib.Path) -> list:
        # The module's own settings are in AutoGen.h, its libraries' in AutoGen.c.
        generated = directory / image_checks.MODULE / "DEBUG"
        return sorted(set(fixed_settings((generated / "AutoGen.h").read_text())
                          + fixed_settings((generated / "AutoGen.c").read_text())))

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
        kept = DRIVER_SETTINGS - set(moved) - dropped
        same([v for v in platform_values if v[0] in kept], [v for v in package_values if v[0] in kept])
        given = {n: setting_value(v) for n, v in platform_values if n in moved.keys() | dropped}
        expected = {n: v for n, v in moved.items() if n not in dropped}
        assert given == expected, f"the board's settings {given}, its macros give {expected}"
        own = sorted(set(platform_values) - set(package_values) - {v for v in platform_values if v[0] in moved})
        return (f"the driver's {len(kept)} other settings as the package builds them"
                + (f"; {len(expected)} as the board's macros give them" if moved else "")
                + (f"; none of the package hook's {len(dropped)}" if dropped else "")
                + f"; the platform's own that differ: {', '.join(f'{n} {v}' for n, v in own) or 'none'}")

    def library_instances() -> str:
        expected = sorted(library_file(hook) if p == library_file(PACKAGE_HOOK) else p for p in libraries(package_dir))
        same(libraries(target_dir), expected)
        return "as the package builds it" + ("" if hook == PACKAGE_HOOK else f", with the board's hook {hook}")

    checks = [
        ("startup-lists", lambda: image_checks.check_autogen(target_dir)),
        ("dispatch-condition", lambda: image_checks.check_depex(target_dir)),
        ("pe32plus-runtime-driver", lambda: image_checks.check_pe(target_dir / "PmemAcpiLink.efi")),
        ("block-settings", block_values),
        ("libraries-as-package", library_instances),
    ]
    found = []
    for name, check in checks:
        try:
            found.append(verdict(f"image.{name}", True, check() or "as the package builds it"))
        except (AssertionError, OSError, ValueError) as error:
            found.append(verdict(f"image.{name}", False, str(error)[:300]))
    return found
