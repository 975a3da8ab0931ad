# load's faults: edits of exchange's recording, whose chain runs it.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The load scenario's faults."""
RECORDING = "exchange"
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    ("a load answer is a failure", 0, "com1",
     "4294966296 4294966292\n",
     "4294966296 0\n",
     {"linux.load-answers": "1 answers are no ~n of _SUN: [0]"}),
    ("a counter answered twice", 0, "com1",
     "4294966296 4294966292\n",
     "4294966296 4294966795\n",
     {"linux.load-answers": "counters answered more than once: [500]"}),
    ("one exchange counted twice", 0, "com1",
     "000003f1 00000003",
     "000003f2 00000003",
     {"linux.load-served": "from 9 to 1010 (1001)"}),
    ("variable read back otherwise", 0, "com1",
     "read PmxLoadCheck-cfc8fc79-be2e-4ddc-97f0-9f98bfe298a0 07 00 00 00 50",
     "read PmxLoadCheck-cfc8fc79-be2e-4ddc-97f0-9f98bfe298a0 07 00 00 00 51",
     {"linux.efivar-after-load": "read back 07 00 00 00 51"}),
)
