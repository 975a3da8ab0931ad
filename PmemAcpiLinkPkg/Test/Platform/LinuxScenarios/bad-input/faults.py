# bad-input's faults: edits of exchange's recording, whose chain runs it.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The bad-input scenario's faults."""
RECORDING = "exchange"
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    ("malformed request served", 0, "com1",
     "bad-signature status 80000001",
     "bad-signature status 00000001",
     {"linux.malformed-bad-signature": "answered 0x1 (SUCCESS), expected 0x80000001 (BAD_SIGNATURE)"}),
    ("malformed request wrote more", 0, "com1",
     "bad-command changed-bytes 2",
     "bad-command changed 0x148 14 00\nPMX-LINUX malformed bad-command changed-bytes 3",
     {"linux.malformed-bad-command": "3 byte(s) of the block changed, beyond the Status word: ['0x148 14->00']"}),
    ("malformed request counted", 0, "com1",
     "000003f2 00000003",
     "000003f3 00000003",
     {"linux.after-malformed": "from 1009 to 1011", "linux.served-once": "served 1012"}),
    ("a second SMI with no mark served again", 0, "com1",
     "twice second-smi changed-bytes 0",
     "twice second-smi changed 0x150 f3 f4\nPMX-LINUX twice second-smi changed-bytes 1",
     {"linux.served-once": "the second SMI, with no mark: 1 byte(s) of the block changed"}),
    # A requester that keeps its mark when it gives up, or a handler that serves past it.
    ("a request given up on left pending", 0, "com1",
     "given-up status 80000005",
     "given-up status 444e4550",
     {"linux.given-up-not-served": "the Status word was 0x444e4550 (PENDING)"}),
    ("a request given up on served later", 0, "com1",
     "given-up later-smi changed-bytes 0",
     "given-up later-smi changed 0x140 05 01\nPMX-LINUX given-up later-smi changed-bytes 1",
     {"linux.given-up-not-served": "the later SMI served the request given up on: 1 byte(s)"}),
)
