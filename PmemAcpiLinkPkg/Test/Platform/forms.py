# The forms of the platform's declarations: a module that a variant carries
# (its build component, what it reports on the platform log, or the lines of
# its own there that a check expects, and what the driver prints for its
# calls), and a variant of the OVMF platform (its
# build, its modules, the scenarios make test boots, its suite, and what
# make run shows of it), and a board whose locations differ from the
# driver's defaults (the integration block's macros that build the driver
# for it, and the UARTs QEMU gives it). The declarations themselves are in
# variants.py and scenarios.py, each test module's beside its INF
# (findings.py), the NVDIMM reference sample's in NvdimmReference/sample.py.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The forms of the OVMF platform's declarations: modules, boards and variants."""
import dataclasses
import pathlib
import re
import typing

from Harness import firmware
from Harness.observe import Consumer


class LogLine(typing.NamedTuple):
    """One of a module's own lines on the platform log, "<image>: <text>...", which a check expects once."""
    name: str    # its verdict's name
    text: str    # how the line starts after "<image>: "

    def found(self, log: str, image: str) -> list:
        """Every such line of the image in log."""
        return re.findall(rf"^{re.escape(image)}: {re.escape(self.text)}.*$", log, re.M)


@dataclasses.dataclass(frozen=True)
class Module:
    component: firmware.Component
    findings: Consumer = None    # its "<tag> PASS|FAIL <check>: <detail>" lines on the platform log, if any
    # The driver's lines that its accessor calls print during the boot, in
    # order; None where no scenario pins them.
    driver_lines: tuple = None
    lines: tuple = ()            # LogLine: a module that reports no findings, by the lines of its own it prints

    @property
    def image(self) -> str:
        """Its image's name in the platform log: the INF's base name, which starts its own lines."""
        return pathlib.PurePosixPath(self.component.inf).stem


DRIVER = Module(firmware.DRIVER)
# The PEIM that sets the block aside for Standalone MM, in the PEI volume,
# with the MM IPL waiting for it and the driver publishing its block.
BLOCK_PEIM = Module(firmware.Component(
    "PmemAcpiLinkPkg/Pei/AcpiSmmInterfacePei/AcpiSmmInterfacePei.inf", volume=firmware.PEI_VOLUME,
    waiting=((firmware.MM_IPL,
              "PmemAcpiLinkPkg/Library/AcpiSmmInterfaceBlockDependencyLib/AcpiSmmInterfaceBlockDependencyLib.inf"),),
    macros=(("PMEM_ACPI_LINK_BLOCK_FROM_PEI_HOB", "TRUE"),)))


def pci_lib_address(bus: int, device: int, function: int, register: int) -> int:
    """PCI_LIB_ADDRESS's encoding, as the driver's PCI settings take it."""
    return bus << 20 | device << 15 | function << 12 | register


def cf8_address(pci_lib: int) -> int:
    """What configuration mechanism 1 writes to port 0xCF8 for a PCI_LIB_ADDRESS's dword."""
    return 0x80000000 | (pci_lib & 0x0FFFF000) >> 4 | (pci_lib & 0xFC)


# The integration block's macros of a board's locations and its platform hook, by the Board field each sets;
# the block's other macros (PMEM_ACPI_LINK_UART_*) set the UARTs' line, not where the devices are.
BOARD_MACROS = {
    "primary_uart": "PMEM_ACPI_LINK_PRIMARY_UART_BASE",
    "secondary_uart": "PMEM_ACPI_LINK_SECONDARY_UART_BASE",
    "super_io_index": "PMEM_ACPI_LINK_SUPER_IO_INDEX_PORT",
    "super_io_data": "PMEM_ACPI_LINK_SUPER_IO_DATA_PORT",
    "console_speed_index": "PMEM_ACPI_LINK_CMOS_CONSOLE_SPEED_INDEX",
    "debug_level_index": "PMEM_ACPI_LINK_CMOS_DEBUG_LEVEL_INDEX",
    "lpc_decode": "PMEM_ACPI_LINK_LPC_IO_DECODE_PCI_ADDRESS",
    "window_bar": "PMEM_ACPI_LINK_CHIPSET_WINDOW_BAR_PCI_ADDRESS",
    "strict_fifo": "PMEM_ACPI_LINK_STRICT_FIFO_PCI_ADDRESS",
    "decode_both_pairs": "PMEM_ACPI_LINK_SUPER_IO_DECODE_BOTH_PAIRS",
    "platform_hook": "PMEM_ACPI_LINK_PLATFORM_HOOK_LIB",
}


@dataclasses.dataclass(frozen=True)
class Board:
    """Where a board has the devices the driver's debug stack uses; each field is one of the integration
    block's PMEM_ACPI_LINK_* macros (PmemAcpiLinkPkg/PmemAcpiLink.dsc.inc)."""
    primary_uart: int
    secondary_uart: int
    super_io_index: int
    super_io_data: int
    console_speed_index: int
    debug_level_index: int
    lpc_decode: int          # PCI_LIB_ADDRESS values
    window_bar: int
    strict_fifo: int
    decode_both_pairs: bool
    platform_hook: str       # the PlatformHookLib instance's INF

    @classmethod
    def of(cls, macros: dict) -> "Board":
        """The board that the macros describe, e.g. the block's defaults (Harness.firmware.block_macros)."""
        values = {field: macros[name] for field, name in BOARD_MACROS.items()}
        return cls(**{field: value if field == "platform_hook" else value == "TRUE" if field == "decode_both_pairs"
                      else int(value, 0) for field, value in values.items()})

    def macros(self) -> tuple:
        """(name, value) of each macro, as a platform DSC defines them."""
        def text(field, value):
            return value if field == "platform_hook" else ("TRUE" if value else "FALSE") if isinstance(value, bool) \
                else f"0x{value:X}"
        return tuple((name, text(field, getattr(self, field))) for field, name in BOARD_MACROS.items())

    def driver(self) -> Module:
        """The driver built for the board, as a platform sets the macros."""
        return Module(dataclasses.replace(firmware.DRIVER, macros=self.macros()))

    @property
    def uarts(self) -> tuple:
        return (self.primary_uart, self.secondary_uart)


@dataclasses.dataclass(frozen=True)
class Variant:
    name: str                 # "<flavour>-<target>"; see Harness.firmware.PlatformBuild
    target: str
    smm: bool
    modules: tuple            # Module, in dispatch order: the driver, the consumers, the reference
    scenarios: tuple = ()     # scenarios.PlatformScenario that make test boots
    suite: str = ""           # their results suite; empty: make test neither builds nor boots the variant
    run: str = ""             # the scenario make run shows; empty: make run leaves the variant out
    measure: bool = False     # the DXE core records every image's start (Harness.firmware)
    uarts: tuple = ()         # bases of the machine's UARTs besides COM1 and COM2 (a board's moved console)
    standalone_mm: bool = False   # with smm: Standalone MM in place of traditional SMM

    @property
    def build(self) -> firmware.PlatformBuild:
        return firmware.PlatformBuild(self.name, self.target, self.smm,
                                      tuple(module.component for module in self.modules), self.measure,
                                      self.standalone_mm)

    @property
    def consumers(self) -> tuple:
        """The modules that report findings."""
        return tuple(module for module in self.modules if module.findings)

    def driver_lines(self) -> list:
        """The driver's lines for the modules' calls, in dispatch order."""
        unpinned = [module.image for module in self.modules
                    if module.driver_lines is None and (module.findings or module.lines)]
        if unpinned:
            raise ValueError(f"{self.name}: no driver lines pinned for {', '.join(unpinned)}")
        return [line for module in self.modules for line in module.driver_lines or ()]
