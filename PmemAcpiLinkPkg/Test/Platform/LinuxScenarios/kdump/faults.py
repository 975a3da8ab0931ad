# kdump's faults: edits of its recording (kdump, then kdump-crash in the
# crash kernel).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The kdump scenario's faults."""
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    ("no crash kernel loaded", 0, "com1", "PMX-LINUX transition crash-loaded 1", "PMX-LINUX transition crash-loaded 0",
     {"linux.kdump-loaded": "kexec_crash_loaded 0"}),
)
