# nvdimm-after-reset's faults: edits of nvdimm's recording, whose boot after the warm
# reset runs it.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm-after-reset scenario's faults."""
RECORDING = "nvdimm"
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    ("namespace gone after the reset", 0, "com1",
     'PMX-LINUX nvdimm json list-N {  "dev":"namespace0.0",  "mode":"raw",  "size":16777216,  '
     '"uuid":"5e1a2b3c-4d5e-4f60-8172-839405162738",  "sector_size":512,  "blockdev":"pmem0"}',
     'PMX-LINUX nvdimm json list-N {  "dev":"namespace0.0",  "mode":"raw",  "size":16777216,  '
     '"uuid":"00000000-0000-0000-0000-000000000000",  "sector_size":512,  "blockdev":"pmem0"}',
     {"linux.nvdimm-namespace-after-reset": "not 5e1a2b3c-4d5e-4f60-8172-839405162738"}),
    ("labels changed over the reset", 0, "com1",
     "read-labels bytes 131072 md5 0c3b5e2a9d7f41e6b8a2c4d6e8f01234",
     "read-labels bytes 131072 md5 fcd6bcb56c1689fcef28b57c22475bad",
     {"linux.nvdimm-namespace-after-reset": "fcd6bcb56c1689fcef28b57c22475bad after it"}),
)
