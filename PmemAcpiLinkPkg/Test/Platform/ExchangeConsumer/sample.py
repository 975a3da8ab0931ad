# The exchange sample (PmemAcpiLinkPkg/Samples/ExchangeConsumer) as the
# platform harness expects it: its modules built as a platform builds them,
# and no findings (they are what a platform ships). Its DXE part hands the
# block over, which reads the bits once through the protocol, and reads
# nothing on a platform without MM; the tests observe its MM handler from
# outside, through the exchanges' answers, or wrap it (the SMM test
# consumer, PmemAcpiLinkSmmConsumer/findings.py).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The exchange sample's records."""
from Harness import firmware
from Harness.observe import retrieve
from Platform.forms import Module

FOLDER = "PmemAcpiLinkPkg/Samples/ExchangeConsumer"
SAMPLE_DXE = Module(firmware.sample(f"{FOLDER}/ExchangeConsumerDxe.inf"), driver_lines=())
SAMPLE_DXE_WITH_MM = Module(firmware.sample(f"{FOLDER}/ExchangeConsumerDxe.inf"), driver_lines=(retrieve(3),))
SAMPLE_SMM = Module(firmware.sample(f"{FOLDER}/ExchangeConsumerSmm.inf"))
