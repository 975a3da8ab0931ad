# bench-exchange's faults: edits of its recording (the peer's boot of the
# benchmarks: bench-exchange, then bench-labels on QEMU's NVDIMM), each failing
# the verdicts it names.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The bench-exchange scenario's faults."""
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    ("a round missing", 0, "com1", "PMX-LINUX bench round 6 null 59271 aml 386845 raw 57755\n", "",
     {"linux.bench-exchange-measured": "6 of 7 rounds"}),
    ("a round timed at zero", 0, "com1", "round 3 null 58291", "round 3 null 0",
     {"linux.bench-exchange-measured": "7 of 7 rounds"}),
    ("raw exchanges left pending", 0, "com1", "raw 0x1 stuck 0", "raw 0x444e4550 stuck 40",
     {"linux.bench-exchange-answered": "the raw exchange's PENDING, 40 never served"}),
    ("_SUN unanswered", 0, "com1", "answers aml 4294967015", "answers aml error",
     {"linux.bench-exchange-answered": "_SUN's last answer error"}),
)
