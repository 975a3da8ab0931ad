# The SMM test consumer as the platform harness expects it, in both MM
# models: its findings on the platform log, and no line of the driver's:
# the bits come with the DXE test consumer's hand-over.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The SMM test consumer's record."""
from Harness import firmware
from Harness.observe import Consumer
from Platform.forms import Module

INF = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkSmmConsumer/PmemAcpiLinkSmmConsumer.inf"
STANDALONE_MM_INF = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkSmmConsumer/PmemAcpiLinkStandaloneMmConsumer.inf"
FINDINGS = Consumer("smm-consumer", "PMX-SMM-CONSUMER", (
    "block-accepted", "driver-type-captured", "handler-registered", "block-accepted-after-lock"))
SMM_CONSUMER = Module(firmware.consumer(INF), FINDINGS, ())
STANDALONE_MM_CONSUMER = Module(firmware.consumer(STANDALONE_MM_INF), FINDINGS, ())
