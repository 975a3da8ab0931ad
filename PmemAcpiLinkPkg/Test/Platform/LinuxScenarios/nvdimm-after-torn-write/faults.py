# nvdimm-after-torn-write's faults: edits of nvdimm-torn-write's recording,
# whose boot after the warm reset runs it.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm-after-torn-write scenario's faults."""
RECORDING = "nvdimm-torn-write"
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    # The entry took the torn slot, the newer generation, whose area fails its CRC-32.
    ("the torn labels taken after the reset", 0, "com1",
     "labels after-reset md5 72d22058f28af901f00a2bfbe1ce7345",
     "labels after-reset md5 2c8486b3dd77f4e28bdcad1544483dec",
     {"linux.nvdimm-labels-after-torn-write":
      "after the reset, 72d22058f28af901f00a2bfbe1ce7345 before the torn write"}),
    ("the refused slot rewritten at the entry", 0, "com1",
     "header after-reset 1 0x4E584D50 0x4C424C56 0x00000002 0x00020000 0x0000018E",
     "header after-reset 1 0x4E584D50 0x4C424C56 0x00000002 0x00020000 0x0000018C",
     {"linux.nvdimm-labels-after-torn-write": "slot 1, refused, was rewritten at the entry"}),
)
