# kexec's faults: edits of s3's recording, in whose chain it runs.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The kexec scenario's faults."""
RECORDING = "s3"
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    ("kexec -e returned", 0, "com1", "PMX-LINUX handover kexec",
     "PMX-LINUX transition status kexec-exec 1 kexec: no kernel loaded",
     {"linux.kexec-loaded": "kexec -e returned", "linux.kexec-second-kernel": "not a second kernel started by kexec",
      "linux.output-complete": "init stopped early"}),
)
