# The NVDIMM reference sample (PmemAcpiLinkPkg/Samples/NvdimmReference) as
# the platform harness expects it: its parts built as a platform builds them
# (the consumer kit's block, nothing of the tests), and the lines of its own
# on the platform log that say it set up: the DXE part's NFIT and SSDT
# installed, the SMM part's handler registered. What it serves, Linux's own
# NVDIMM stack shows (the nvdimm scenarios). No scenario pins the driver's
# lines for its calls.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The NVDIMM reference sample's records."""
from Harness import firmware
from Platform.forms import LogLine, Module

FOLDER = "PmemAcpiLinkPkg/Samples/NvdimmReference"
DXE_INF = f"{FOLDER}/NvdimmReferenceDxe.inf"
SMM_INF = f"{FOLDER}/NvdimmReferenceSmm.inf"
STANDALONE_MM_INF = f"{FOLDER}/NvdimmReferenceStandaloneMm.inf"
NVDIMM_DXE = Module(firmware.sample(DXE_INF),
                    lines=(LogLine("nvdimm.nfit-installed", "NFIT installed, "),
                           LogLine("nvdimm.ssdt-installed", "SSDT installed, ")))
SMM_LINES = (LogLine("nvdimm-smm.handler-registered", "root SMI handler registered for APM command 0x6E"),)
NVDIMM_SMM = Module(firmware.sample(SMM_INF), lines=SMM_LINES)
NVDIMM_STANDALONE_MM = Module(firmware.sample(STANDALONE_MM_INF), lines=SMM_LINES)
# On Standalone MM: the PEI part sets the ranges aside before the MM IPL, which waits for it.
NVDIMM_PEI = Module(firmware.Component(
    f"{FOLDER}/NvdimmReferencePei.inf", volume=firmware.PEI_VOLUME,
    waiting=((firmware.MM_IPL, f"{FOLDER}/NvdimmReferencePeiDependencyLib/NvdimmReferencePeiDependencyLib.inf"),)))
