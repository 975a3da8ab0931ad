# The sample consumer (Samples/ExchangeConsumer) and the SMM test consumer
# that wraps its MM part, as the platform harness expects them. The sample's
# modules report no findings (they are what a platform ships): its DXE part
# hands the block over, which reads the bits once through the protocol, and
# reads nothing on a platform without MM; the tests observe its MM handler
# from outside, through the exchanges' answers. The SMM test consumer, the
# sample's MM part with the test's buffer check beside it, reports the set-up
# of both, in both MM models; no line of the driver's: the bits come with the
# hand-over.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The records of the sample consumer's modules and of the SMM test consumer."""
from Harness import firmware
from Harness.observe import Consumer, retrieve
from Platform.forms import Module

SAMPLE = "PmemAcpiLinkPkg/Samples/ExchangeConsumer"
INF = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkSmmConsumer/PmemAcpiLinkSmmConsumer.inf"
STANDALONE_MM_INF = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkSmmConsumer/PmemAcpiLinkStandaloneMmConsumer.inf"


def sample(inf: str) -> firmware.Component:
    """A module of the sample, built as a platform builds it: the consumer kit and the platform's libraries."""
    return firmware.Component(f"{SAMPLE}/{inf}", includes=(firmware.CONSUMER_KIT,))


SAMPLE_DXE = Module(sample("ExchangeConsumerDxe.inf"), driver_lines=())
SAMPLE_DXE_WITH_MM = Module(sample("ExchangeConsumerDxe.inf"), driver_lines=(retrieve(3),))
SAMPLE_SMM = Module(sample("ExchangeConsumerSmm.inf"))
FINDINGS = Consumer("smm-consumer", "PMX-SMM-CONSUMER", ("handler-registered",))
SMM_CONSUMER = Module(firmware.consumer(INF), FINDINGS, ())
STANDALONE_MM_CONSUMER = Module(firmware.consumer(STANDALONE_MM_INF), FINDINGS, ())
