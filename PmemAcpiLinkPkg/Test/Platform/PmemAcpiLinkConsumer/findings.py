# The DXE test consumer as the platform harness expects it: its findings on
# the platform log (then the signatures at both ends of the block, and the
# line that says so), and the driver's lines that its accessor calls print:
# its get, its refused 3, and its get after both bits were set. With SMM it
# also hands the block over (the kit's get of the bits to send), installs the
# test SSDT and exchanges requests with the SMM consumer: before the lock,
# and after it the block accepted, a boot-services buffer refused, malformed
# and foreign requests changing nothing.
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
SMM_FINDINGS = (
    "ssdt-installed", "smm-exchange-before-lock", "smm-buffer-check-before-lock", "smm-exchange-after-lock",
    "smm-buffer-check-after-lock", "smm-malformed-signature", "smm-malformed-command",
    "smm-malformed-data-outside-block", "smm-malformed-data-past-block", "smm-malformed-data-below-block",
    "smm-malformed-length-past-block", "smm-malformed-length-wraps", "smm-other-command-ignored",
    "smm-exchange-to-block-end")
DRIVER_LINES = (retrieve(0), unknown(3), retrieve(3))
# With MM, the kit's hand-over reads the bits once more, to send them.
HAND_OVER_LINES = (retrieve(3),)

CONSUMER = Module(firmware.consumer(INF), FINDINGS, DRIVER_LINES)
# On a platform with traditional SMM.
CONSUMER_WITH_SMM = Module(firmware.consumer(INF), dataclasses.replace(FINDINGS, findings=FINDINGS.findings
                                                                        + SMM_FINDINGS), DRIVER_LINES + HAND_OVER_LINES)
# On a platform with Standalone MM, where the kit's answer to the hand-over is a finding of its own.
CONSUMER_WITH_STANDALONE_MM = Module(firmware.consumer(INF), dataclasses.replace(
    FINDINGS, findings=FINDINGS.findings + ("mm-hand-over",) + SMM_FINDINGS), DRIVER_LINES + HAND_OVER_LINES)
