# The DXE test consumer as the platform harness expects it: its findings on
# the platform log (then the signatures at both ends of the block, and the
# line that says so), and the driver's lines that its accessor calls print:
# its get, its refused 3, and its get after both bits were set. With MM it
# exchanges requests with the sample consumer's MM handler: before the lock,
# and after it the block accepted, malformed and foreign requests changing
# nothing; and asks the SMM test consumer's buffer check about a
# boot-services buffer, accepted before the lock in traditional SMM, refused
# after it and in Standalone MM. On the package as it ships (the sample's MM
# part alone) nothing answers the buffer check, which it reports instead.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The DXE test consumer's record."""
import dataclasses

from Harness import firmware
from Harness.observe import Consumer, retrieve, unknown
from Platform.forms import Module

INF = "PmemAcpiLinkPkg/Test/Platform/PmemAcpiLinkConsumer/PmemAcpiLinkConsumer.inf"
FINDINGS = Consumer("consumer", "PMX-CONSUMER", (
    "protocol-located", "memory-map", "block-zero", "driver-type-initial",
    "driver-type-set", "driver-type-bits"), complete="PMX-CONSUMER signed")
EXCHANGE_FINDINGS = (
    "smm-exchange-before-lock", "smm-exchange-after-lock", "smm-malformed-signature", "smm-malformed-command",
    "smm-malformed-data-outside-block", "smm-malformed-data-past-block", "smm-malformed-data-below-block",
    "smm-malformed-length-past-block", "smm-malformed-length-wraps", "smm-other-command-ignored",
    "smm-exchange-to-block-end")
BUFFER_CHECK_FINDINGS = ("smm-buffer-check-before-lock", "smm-buffer-check-after-lock")
NO_BUFFER_CHECK_FINDINGS = ("smm-no-buffer-check-before-lock", "smm-no-buffer-check-after-lock")
DRIVER_LINES = (retrieve(0), unknown(3), retrieve(3))


def _with(findings: tuple) -> Module:
    return Module(firmware.consumer(INF), dataclasses.replace(FINDINGS, findings=FINDINGS.findings + findings),
                  DRIVER_LINES)


CONSUMER = Module(firmware.consumer(INF), FINDINGS, DRIVER_LINES)
# With MM and the SMM test consumer's buffer check, in either model.
CONSUMER_WITH_SMM = _with(EXCHANGE_FINDINGS + BUFFER_CHECK_FINDINGS)
# With the sample's own MM part, unwrapped: no buffer check answers.
CONSUMER_WITH_SAMPLE_ALONE = _with(EXCHANGE_FINDINGS + NO_BUFFER_CHECK_FINDINGS)
