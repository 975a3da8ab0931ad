# The variants of the OVMF platform, one declaration each: its build (target,
# SMM, the modules it carries), the platform scenarios make test boots (and
# through them the Linux scenarios), its results suite, and the scenario make
# run shows. make platform and make test take every variant with a suite,
# make run every variant with a scenario to show; the generator, the runner
# and the display read nothing else of a variant.
#
# OVMF's default configuration; the server configuration with SMM as it is
# developed (DEBUG: the sample consumer's DXE part and its MM part wrapped in
# the SMM test consumer, with the test's buffer check) and as it ships
# (RELEASE: the sample's own modules, unwrapped, no buffer check anywhere;
# the DXE test consumer, gone by the OS, observes them); the server with the NVDIMM
# reference (its DXE and SMM parts) in place of the test consumers: both set
# the driver-type bits, so they cannot share a platform; the driver alone,
# built for a board with every location moved and its own platform hook,
# with the board's UARTs; and the benchmarks' measuring build, with their
# reference driver and the shell's dp command.
# The server configuration and the NVDIMM reference on Standalone MM: the
# block set aside in PEI, where MM can reach it under restricted memory
# access; no S3 there (this OVMF does not resume from it on Standalone MM).
# The first also hands MM a block allocated in DXE as the driver does by
# default, which MM's buffer check refuses: why the block is set aside in PEI.
# Adding a variant: one declaration here.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The platform variants."""
from Harness import firmware
from Platform.DxeAllocatedBlock.findings import DXE_ALLOCATED_BLOCK
from Platform.ExchangeConsumer.sample import SAMPLE_DXE, SAMPLE_DXE_WITH_MM, SAMPLE_SMM
from Platform.NvdimmReference.sample import NVDIMM_DXE, NVDIMM_PEI, NVDIMM_SMM, NVDIMM_STANDALONE_MM
from Platform.PmemAcpiLinkConsumer.findings import CONSUMER, CONSUMER_WITH_SAMPLE_ALONE, CONSUMER_WITH_SMM
from Platform.PmemAcpiLinkSmmConsumer.findings import SMM_CONSUMER, STANDALONE_MM_CONSUMER
from Platform.forms import BLOCK_PEIM, DRIVER, Module, Variant
from Platform.scenarios import (ATTACK_DMA, DISPATCH_EFIDEBUG, KDUMP, MOVED_BOARD, MOVED_BOARD_SCENARIO,
                                NVDIMM_HEALTH_ONLY_SCENARIO, NVDIMM_LABELS, NVDIMM_S3, RELEASE_EFIDEBUG,
                                RELEASE_EXCHANGE, S4, chain)

# The start-up benchmark's reference driver, which prints nothing, and the shell's dp command.
REFERENCE_DRIVER = Module(firmware.Component("PmemAcpiLinkPkg/Test/Benchmark/ReferenceDriver/ReferenceDriver.inf", """\
    <LibraryClasses>
      DebugLib|MdePkg/Library/BaseDebugLibNull/BaseDebugLibNull.inf"""))
DP_COMMAND = Module(firmware.Component("ShellPkg/DynamicCommand/DpDynamicCommand/DpDynamicCommand.inf", """\
    <PcdsFixedAtBuild>
      gEfiShellPkgTokenSpaceGuid.PcdShellLibAutoInitialize|FALSE"""))
# What a Standalone MM platform adds for the MM lock: the DXE driver that
# tells MM of DXE's ready-to-lock (and EndOfDxe, ReadyToBoot, ExitBootServices),
# which OVMF's FDF leaves out.
MM_NOTIFY = Module(firmware.Component("StandaloneMmPkg/Drivers/MmCommunicationNotifyDxe/MmCommunicationNotifyDxe.inf"))

VARIANTS = (
    Variant("debug", "DEBUG", smm=False, modules=(DRIVER, CONSUMER, SAMPLE_DXE),
            scenarios=(chain("read-block"), DISPATCH_EFIDEBUG), suite="platform"),
    Variant("smm-debug", "DEBUG", smm=True, modules=(DRIVER, CONSUMER_WITH_SMM, SAMPLE_DXE_WITH_MM, SMM_CONSUMER),
            scenarios=(chain("exchange", "load", "bad-input", "attack", "s3", "kexec", "kexec-after"), ATTACK_DMA, KDUMP,
                       S4, DISPATCH_EFIDEBUG), suite="platform-smm-debug",
            run="dispatch-cmos-linux"),
    Variant("smm-release", "RELEASE", smm=True, modules=(DRIVER, CONSUMER_WITH_SAMPLE_ALONE, SAMPLE_DXE_WITH_MM,
                                                          SAMPLE_SMM),
            scenarios=(RELEASE_EFIDEBUG, RELEASE_EXCHANGE), suite="platform-smm-release"),
    Variant("smm-nvdimm-debug", "DEBUG", smm=True, modules=(DRIVER, NVDIMM_DXE, NVDIMM_SMM),
            scenarios=(NVDIMM_LABELS, NVDIMM_HEALTH_ONLY_SCENARIO, NVDIMM_S3), suite="platform-smm-nvdimm-debug",
            run="nvdimm-labels"),
    Variant("moved-board-debug", "DEBUG", smm=False, modules=(MOVED_BOARD.driver(),),
            scenarios=(MOVED_BOARD_SCENARIO,), suite="platform-moved-board-debug", uarts=MOVED_BOARD.uarts),
    Variant("standalone-mm-debug", "DEBUG", smm=True, standalone_mm=True,
            modules=(DRIVER, BLOCK_PEIM, MM_NOTIFY, DXE_ALLOCATED_BLOCK, CONSUMER_WITH_SMM, SAMPLE_DXE_WITH_MM,
                     STANDALONE_MM_CONSUMER),
            scenarios=(chain("exchange", "load", "bad-input", "attack", "kexec", "kexec-after"), ATTACK_DMA, S4,
                       DISPATCH_EFIDEBUG), suite="platform-standalone-mm-debug"),
    Variant("standalone-mm-nvdimm-debug", "DEBUG", smm=True, standalone_mm=True,
            modules=(DRIVER, BLOCK_PEIM, NVDIMM_PEI, MM_NOTIFY, NVDIMM_DXE, NVDIMM_STANDALONE_MM),
            scenarios=(NVDIMM_LABELS,), suite="platform-standalone-mm-nvdimm-debug"),
    Variant("perf-debug", "DEBUG", smm=False, modules=(DRIVER, CONSUMER, SAMPLE_DXE, REFERENCE_DRIVER, DP_COMMAND),
            measure=True),
)
BY_NAME = {variant.name: variant for variant in VARIANTS}


def named(name: str) -> Variant:
    if name not in BY_NAME:
        raise firmware.PlatformError(f"no platform variant {name!r}; the variants: {', '.join(BY_NAME)}")
    return BY_NAME[name]


def tested() -> list:
    """The variants make platform builds and make test boots, in order."""
    return [variant for variant in VARIANTS if variant.suite]


def shown() -> list:
    """The variants make run boots and shows, in order."""
    return [variant for variant in VARIANTS if variant.run]
