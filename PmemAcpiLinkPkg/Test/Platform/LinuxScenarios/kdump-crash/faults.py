# kdump-crash's faults: edits of kdump's recording, whose crash kernel runs it.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The kdump-crash scenario's faults."""
RECORDING = "kdump"
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    ("the crash kernel's exchange unanswered", 0, "com1", "transition answer in-crash-2 4294967293",
     "transition answer in-crash-2 error", {"linux.kdump-aml-exchanges": "expected"}),
    ("no /proc/vmcore", 0, "com1", "PMX-LINUX transition vmcore 6188765184", "PMX-LINUX transition vmcore missing",
     {"linux.kdump-crash-kernel": "/proc/vmcore missing"}),
    ("the table names another address in the crash kernel", 0, "com1",
     "PMX-LINUX transition ssdt crash SSDT pmxa=1 value=0x7e7b6000",
     "PMX-LINUX transition ssdt crash SSDT pmxa=1 value=0x7e7b7000",
     {"linux.kdump-same-address": "in the crash kernel 0x7e7b7000"}),
)
