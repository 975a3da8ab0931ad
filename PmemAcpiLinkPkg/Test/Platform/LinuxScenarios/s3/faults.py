# s3's faults: edits of its recording (the chain s3, kexec, kexec-after on
# the platform with SMM), each failing the verdicts it names.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The s3 scenario's faults."""
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    ("a request served during the resume", 0, "com1", "PMX-LINUX transition changed-bytes before-resumed 0",
     "PMX-LINUX transition changed before-resumed 0x150 f3 f4\nPMX-LINUX transition changed-bytes before-resumed 1",
     {"linux.s3-no-request-during-resume": "APM port", "linux.s3-block-kept": "0x150 f3->f4"}),
    ("no wake-up", 0, "events", "1.0 WAKEUP\n", "", {"linux.s3-suspended": "expected SUSPEND then WAKEUP"}),
    ("OVMF's resume path missing", 0, "debug", "S3ResumeExecuteBootScript", "S3Resume",
     {"linux.s3-suspended": "S3ResumeExecuteBootScript"}),
    ("the table names another address after the resume", 0, "com1",
     "PMX-LINUX transition ssdt after SSDT pmxa=1 value=0x7e79e000", "PMX-LINUX transition ssdt after SSDT pmxa=1"
     " value=0x7e7a0000", {"linux.s3-same-address": "after the resume 0x7e7a0000",
                                  "linux.kexec-same-address": "in the second kernel 0x7e7a0000"}),
    ("SMM counted an exchange twice", 0, "com1", "fffffc0f 00000000 000003f6", "fffffc0f 00000000 000003f7",
     {"linux.s3-served-count": "expected one more per exchange"}),
)
