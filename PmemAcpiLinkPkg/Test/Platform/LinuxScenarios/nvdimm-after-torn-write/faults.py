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
     "labels after-reset md5 fe9785e21b24129f379fd93fc762236e",
     "labels after-reset md5 e3e89cd45bf04ac21742702da8b5b249",
     {"linux.nvdimm-labels-after-torn-write":
      "after the reset, fe9785e21b24129f379fd93fc762236e before the torn write"}),
    ("the refused slot rewritten at the entry", 0, "com1",
     "header after-reset 1 0x4E584D50 0x4C424C56 0x00000002 0x00020000 0x000001B8",
     "header after-reset 1 0x4E584D50 0x4C424C56 0x00000002 0x00020000 0x000001B6",
     {"linux.nvdimm-labels-after-torn-write": "slot 1, refused, was rewritten at the entry"}),
    # The SMM part's entry as the platform log shows it: the torn slot not refused, or another one refused.
    ("no slot refused on the platform log", 0, "debug",
     "NvdimmReferenceSmm: label store slot 1 at 0x1FEFDF000 refused", "NvdimmReferenceSmm: label store slot 1 at",
     {"linux.nvdimm-labels-after-torn-write": "the platform log shows the slots refused [], not slot 1 alone"}),
    ("the other slot refused on the platform log", 0, "debug", "label store slot 1 at", "label store slot 0 at",
     {"linux.nvdimm-labels-after-torn-write": "the slots refused [(0, 440"}),
)
