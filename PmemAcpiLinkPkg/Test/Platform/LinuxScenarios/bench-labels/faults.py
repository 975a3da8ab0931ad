# bench-labels' faults: edits of bench-exchange's recording, the boot that
# ran it on QEMU's NVDIMM, each failing the verdicts it names.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The bench-labels scenario's faults."""
RECORDING = "bench-exchange"
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    ("a read that fails", 0, "com1", "time read-labels-3 64662470 status 0", "time read-labels-3 64662470 status 1",
     {"linux.bench-labels-measured": "read-labels-3"}),
    ("a write without _DSM calls", 0, "com1", "dsm write-labels-2 total 69", "dsm write-labels-2 total 0",
     {"linux.bench-labels-measured": "without _DSM calls: write-labels-2"}),
    ("a command not timed", 0, "com1", "bench time create-namespace", "bench timed create-namespace",
     {"linux.bench-labels-measured": "create-namespace"}),
)
