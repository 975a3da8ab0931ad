# s4-resume's faults: edits of s4's recording, whose second QEMU process
# runs it. Its recorded-other-memory/ is a resume with another memory size,
# whose image Linux refused (test_recorded_scenarios.py).
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The s4-resume scenario's faults."""
RECORDING = "s4"
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    ("the old boot's SMM answered after the resume", 1, "debug", "0x50000004: status 0x1, served 8",
     "0x50000004: status 0x1, served 9", {"linux.s4-answered-by-new-smm": "logged 9"}),
    ("the block as the new boot left it", 1, "com1", "transition digest resumed 17d7dd010c01784e6f96db762027a9b4",
     "transition digest resumed 7448c1a24e1a5743ad024693b05d3a3d",
     {"linux.s4-block-restored": "after the resume 7448c1a2"}),
)
