# attack's faults: edits of exchange's recording, whose chain runs it.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The attack scenario's faults."""
RECORDING = "exchange"
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    # A handler that checks the block in place and computes on a length changed since.
    ("a raced answer of neither kind", 0, "com1",
     "answer 988 00000001 a77a0001 eca8db97 8d0bfc0c",
     "answer 1 00000001 a77a0001 eca8db97 12345678 00000001 00000003 00000001 00000000\nPMX-LINUX attack "
     "answer 987 00000001 a77a0001 eca8db97 8d0bfc0c",
     {"linux.attack-answers": "1 answer(s) are neither the clean answer nor a refusal, e.g. 1 x DataCrc32 "
                               "12345678 (clean 8d0bfc0c)"}),
    ("an SMI left pending", 0, "com1",
     "stuck 0",
     "stuck 2",
     {"linux.attack-answers": "2 SMI(s) left the pending mark in place"}),
    ("a raced write beyond the response", 0, "com1",
     "attack changed-runs 3",
     "attack changed 0x200 4\nPMX-LINUX attack changed-runs 4",
     {"linux.attack-block": "4 run(s) of bytes changed, outside the response"}),
)
