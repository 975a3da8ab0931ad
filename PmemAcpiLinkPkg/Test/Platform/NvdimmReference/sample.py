# The NVDIMM reference's two parts as the platform harness expects them:
# the findings of its DXE part and of its SMM part on the platform log.
# No scenario pins the driver's lines for their calls.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The NVDIMM reference's records."""
from Harness import firmware
from Harness.observe import Consumer
from Platform.forms import Module

DXE_INF = "PmemAcpiLinkPkg/Samples/NvdimmReference/NvdimmReferenceDxe.inf"
SMM_INF = "PmemAcpiLinkPkg/Samples/NvdimmReference/NvdimmReferenceSmm.inf"
STANDALONE_MM_INF = "PmemAcpiLinkPkg/Samples/NvdimmReference/NvdimmReferenceStandaloneMm.inf"
NVDIMM_DXE = Module(firmware.consumer(DXE_INF), Consumer("nvdimm", "PMX-NVDIMM", (
    "protocols-located", "interfaces", "pmem-reserved", "label-store-reserved", "nfit-installed", "ssdt-installed",
    "driver-type-set", "smm-part-released")))
SMM_FINDINGS = Consumer("nvdimm-smm", "PMX-NVDIMM-SMM", (
    "dispatched", "block-accepted", "ranges-accepted", "driver-type-captured", "label-store", "handler-registered",
    "block-accepted-after-lock"))
NVDIMM_SMM = Module(firmware.consumer(SMM_INF), SMM_FINDINGS)
NVDIMM_STANDALONE_MM = Module(firmware.consumer(STANDALONE_MM_INF), SMM_FINDINGS)
# On Standalone MM: the PEI part sets the ranges aside before the MM IPL, which waits for it.
NVDIMM_PEI = Module(firmware.Component(
    "PmemAcpiLinkPkg/Samples/NvdimmReference/NvdimmReferencePei.inf", volume=firmware.PEI_VOLUME,
    waiting=((firmware.MM_IPL, "PmemAcpiLinkPkg/Samples/NvdimmReference/NvdimmReferencePeiDependencyLib/"
                               "NvdimmReferencePeiDependencyLib.inf"),)))
