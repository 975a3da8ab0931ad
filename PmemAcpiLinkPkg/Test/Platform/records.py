# The forms of the platform's declarations: a module that a variant carries
# (its build component, what it reports on the platform log and what the
# driver prints for its calls), and a variant of the OVMF platform (its
# build, its modules, the scenarios make test boots, its suite, and what
# make run shows of it). The declarations themselves are in variants.py, each
# module's beside its INF (findings.py).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Module and variant records of the OVMF platform."""
import dataclasses
import pathlib

from Harness import firmware
from Harness.observe import Consumer


@dataclasses.dataclass(frozen=True)
class Module:
    component: firmware.Component
    findings: Consumer = None    # its "<tag> PASS|FAIL <check>: <detail>" lines on the platform log, if any
    # The driver's lines that its accessor calls print during the boot, in
    # order; None where no scenario pins them.
    driver_lines: tuple = None

    @property
    def image(self) -> str:
        """Its image's name in the platform log: the INF's base name."""
        return pathlib.PurePosixPath(self.component.inf).stem


DRIVER = Module(firmware.DRIVER)
# The PEIM that sets the block aside for Standalone MM, in the PEI volume,
# with the MM IPL waiting for it and the driver publishing its block.
BLOCK_PEIM = Module(firmware.Component(
    "PmemAcpiLinkPkg/Pei/AcpiSmmInterfacePei/AcpiSmmInterfacePei.inf", volume=firmware.PEI_VOLUME,
    waiting=((firmware.MM_IPL,
              "PmemAcpiLinkPkg/Library/AcpiSmmInterfaceBlockDependencyLib/AcpiSmmInterfaceBlockDependencyLib.inf"),),
    defines=(("PMEM_ACPI_LINK_BLOCK_FROM_PEI_HOB", "TRUE"),)))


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
    standalone_mm: bool = False   # with smm: Standalone MM in place of traditional SMM
    held: str = ""            # why make test and make platform leave a variant with a suite out, for now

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
        unpinned = [module.image for module in self.modules if module.driver_lines is None and module.findings]
        if unpinned:
            raise ValueError(f"{self.name}: no driver lines pinned for {', '.join(unpinned)}")
        return [line for module in self.modules for line in module.driver_lines or ()]
