# s4's faults: edits of its recording (the hibernation, then the resume in a
# second QEMU process).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The s4 scenario's faults."""
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    ("no hibernation", 0, "events", "0.0 RTC_CHANGE\n1.0 SUSPEND_DISK\n", "", {"linux.s4-hibernated": "QMP events"}),
)
