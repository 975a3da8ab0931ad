# nvdimm-torn-write's faults: edits of its recording (nvdimm, which creates
# the namespace, the torn write, and after the warm reset
# nvdimm-after-torn-write), each failing the verdicts it names.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm-torn-write scenario's faults."""
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    # A store that writes over the slot holding the labels, not the other one.
    ("the write kept in the slot of the previous labels", 0, "com1",
     "header written 0 0x4E584D50 0x4C424C56 0x00000002 0x00020000 0x000001B7",
     "header written 0 0x4E584D50 0x4C424C56 0x00000002 0x00020000 0x000001B9",
     {"linux.nvdimm-torn-write": "the write made slot 0 generation 441"}),
    ("the labels read back without the write", 0, "com1",
     "labels written md5 e3e89cd45bf04ac21742702da8b5b249 range 7042b000",
     "labels written md5 e3e89cd45bf04ac21742702da8b5b249 range 00000000",
     {"linux.nvdimm-torn-write": "not the written pattern"}),
)
