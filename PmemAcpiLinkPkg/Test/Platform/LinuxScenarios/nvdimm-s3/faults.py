# nvdimm-s3's faults: edits of its recording on the NVDIMM reference.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm-s3 scenario's faults."""
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    ("the namespace lost in S3", 0, "com1", "PMX-LINUX nvdimm json list-N-after", "PMX-LINUX nvdimm json list-N-before",
     {"linux.nvdimm-s3-namespace": "after the resume []"}),
    # OVMF's resume raises an SMI with the APM port as the last call left it: a handler that serves without the
    # pending mark takes it for a call, answers it again and counts it.
    ("a call served without its pending mark during the resume", 0, "com1",
     "PMX-LINUX transition served resumed 88\nPMX-LINUX transition changed-bytes before-resumed 0",
     "PMX-LINUX transition served resumed 89\nPMX-LINUX transition changed before-resumed 0x3010 58 59\n"
     "PMX-LINUX transition changed-bytes before-resumed 1",
     {"linux.nvdimm-s3-no-call-during-resume": "Served 88 before the suspend, 89 after the resume",
      "linux.nvdimm-s3-block-kept": "0x3010 58->59"}),
    ("SMM's count started over", 0, "com1", "PMX-LINUX transition served after 122",
     "PMX-LINUX transition served after 34", {"linux.nvdimm-s3-served-count": "expected calls before"}),
    ("no wake-up", 0, "events", "1.0 WAKEUP\n", "", {"linux.nvdimm-s3-suspended": "expected SUSPEND then WAKEUP"}),
    ("the health changed across the resume", 0, "com1",
     'list-DH-after [  {    "dev":"nmem0",    "id":"504d-50584e31",    "handle":1,    "phys_id":0,    "health":{'
     '      "health_state":"ok"',
     'list-DH-after [  {    "dev":"nmem0",    "id":"504d-50584e31",    "handle":1,    "phys_id":0,    "health":{'
     '      "health_state":"fatal"',
     {"linux.nvdimm-s3-dimm": "after the resume"}),
    ("the label area reads otherwise after the resume", 0, "com1",
     "labels read-labels-after bytes 131072 md5 11ae22c62963d1f9a449ed8a9aceaf05",
     "labels read-labels-after bytes 131072 md5 0123456789abcdef0123456789abcdef",
     {"linux.nvdimm-s3-dsm-served": "not as before the suspend"}),
)
