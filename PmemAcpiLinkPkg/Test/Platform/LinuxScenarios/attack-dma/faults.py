# attack-dma's faults: edits of its recording (the memory agent rewriting the
# request's range while Linux raises the SMI), each failing the verdicts it
# names.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The attack-dma scenario's faults."""
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    # A handler that checks the request in place, then computes on a range the device changed since.
    ("a raced answer of neither kind", 0, "com1", "attack-dma answer 1020 00000001 a77a0001 eca8db97 8d0bfc0c",
     "attack-dma answer 1 00000001 a77a0001 eca8db97 12345678 00000001 00000003 00000001 00000000\n"
     "PMX-LINUX attack-dma answer 1019 00000001 a77a0001 eca8db97 8d0bfc0c",
     {"linux.attack-dma-answers": "1 answer(s) are neither the clean answer nor a refusal"}),
    ("a write outside the response and the device's words", 0, "com1", "attack-dma changed-runs 9",
     "attack-dma changed 0x200 4\nPMX-LINUX attack-dma changed-runs 10",
     {"linux.attack-dma-block": "10 run(s) of bytes changed"}),
    ("the exchange after it unanswered", 0, "com1", "PMX-LINUX exchange after-attack 4294967294",
     "PMX-LINUX exchange after-attack error", {"linux.exchange-after-attack-dma": "the read of sun failed"}),
)
