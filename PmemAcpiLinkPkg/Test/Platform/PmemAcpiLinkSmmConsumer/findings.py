# The SMM test consumer, which wraps the exchange sample's MM part
# (ExchangeConsumer/sample.py), as the platform harness expects it: the
# sample's MM part with the test's buffer check beside it, reporting the
# set-up of both, in both MM models; no line of the driver's: the bits come
# with the hand-over.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The SMM test consumer's record."""
from Harness import firmware
from Harness.observe import Consumer
from Platform.forms import Module

INF = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkSmmConsumer/PmemAcpiLinkSmmConsumer.inf"
STANDALONE_MM_INF = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkSmmConsumer/PmemAcpiLinkStandaloneMmConsumer.inf"
FINDINGS = Consumer("smm-consumer", "PMX-SMM-CONSUMER", ("handler-registered",))
SMM_CONSUMER = Module(firmware.consumer(INF), FINDINGS, ())
STANDALONE_MM_CONSUMER = Module(firmware.consumer(STANDALONE_MM_INF), FINDINGS, ())
