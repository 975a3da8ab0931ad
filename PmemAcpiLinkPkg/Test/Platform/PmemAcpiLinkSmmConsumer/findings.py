# The SMM test consumer as the platform harness expects it: its findings on
# the platform log, and the driver's line that its get at its entry prints
# (the bits the DXE consumer set).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The SMM test consumer's record."""
from Harness import firmware
from Harness.observe import Consumer, retrieve
from records import Module

INF = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkSmmConsumer/PmemAcpiLinkSmmConsumer.inf"
SMM_CONSUMER = Module(firmware.consumer(INF), Consumer("smm-consumer", "PMX-SMM-CONSUMER", (
    "block-accepted", "driver-type-captured", "handler-registered", "block-accepted-after-lock")), (retrieve(3),))
