# nvdimm-bad-input's faults: edits of nvdimm's recording, whose boot runs it.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm-bad-input scenario's faults."""
RECORDING = "nvdimm"
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    ("Linux reads past the label area", 0, "com1",
     "os-read-past-area status 1 stderr nmem0: error: Numerical result out of range read 0 nmem",
     "os-read-past-area status 0 stderr read 1 nmem",
     {"linux.nvdimm-os-read-past-area": "expected a refusal"}),
    ("ndctl refuses the command line, not the range", 0, "com1",
     "os-read-offset-past-area status 1 stderr nmem0: error: Numerical result out of range read 0 nmem",
     "os-read-offset-past-area status 129 stderr Error: switch `O' expects a numerical value",
     {"linux.nvdimm-os-read-offset-past-area": "expected a refusal"}),
    ("bad handle served", 0, "com1",
     "bad-handle state 00000001 status 00000002",
     "bad-handle state 00000001 status 00000000",
     {"linux.nvdimm-bad-bad-handle": "answered State 0x1, DSM status 0, expected State 0x1, DSM status 2"}),
    ("other version answered", 0, "com1",
     "bad-version state 80000001",
     "bad-version state 00000001",
     {"linux.nvdimm-bad-bad-version": "answered State 0x1, expected State 0x80000001"}),
    ("bad write reaches the block beyond the response", 0, "com1",
     "write-past-area changed-bytes 2",
     "write-past-area changed 0x2000 00 41\nPMX-LINUX nvdimm bad write-past-area changed-bytes 3",
     {"linux.nvdimm-bad-write-past-area": "3 byte(s) of the block changed, beyond the response: ['0x2000 00->41']"}),
    ("refusal writes past the response's status", 0, "com1",
     "unknown-function changed-bytes 2",
     "unknown-function changed 0x3024 00 01\nPMX-LINUX nvdimm bad unknown-function changed-bytes 3",
     {"linux.nvdimm-bad-unknown-function": "['0x3024 00->01']"}),
    ("bad write reaches the labels", 0, "com1",
     "after-bad-input bytes 131072 md5 0c3b5e2a9d7f41e6b8a2c4d6e8f01234",
     "after-bad-input bytes 131072 md5 41414141414141414141414141414141",
     {"linux.nvdimm-labels-unchanged": "41414141414141414141414141414141 after it"}),
    ("a second SMI with no mark served again", 0, "com1",
     "once second-smi changed-bytes 0",
     "once second-smi changed 0x3010 01 02\nPMX-LINUX nvdimm once second-smi changed-bytes 1",
     {"linux.nvdimm-served-once": "the second SMI, with no mark: 1 byte(s) of the block changed"}),
)
