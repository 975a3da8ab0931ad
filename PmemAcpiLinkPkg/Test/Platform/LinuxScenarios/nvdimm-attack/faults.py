# nvdimm-attack's faults: edits of its recording (its part of the NVDIMM
# reference's labels chain), each failing the verdicts it names.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm-attack scenario's faults."""
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    ("raced reads left calls pending", 0, "com1", "nvdimm-attack get answers 2 4000 stuck 0",
     "nvdimm-attack get answers 2 4000 stuck 3", {"linux.nvdimm-attack-get": "3 SMI(s) left the pending mark"}),
    ("a raced write beyond the response", 0, "com1", "nvdimm-attack set changed-runs 4",
     "nvdimm-attack set changed 0x200 4\nPMX-LINUX nvdimm-attack set changed-runs 5",
     {"linux.nvdimm-attack-set": "5 run(s) of bytes changed"}),
    ("a raced write outside its range of the labels", 0, "com1", "label-changes before after-set 126978 127039 47",
     "label-changes before after-set 126000 127039 48", {"linux.nvdimm-attack-labels": "beyond"}),
    ("the DIMM's pmem device gone after the attack", 0, "com1", "PMX-LINUX nvdimm block-devices /dev/pmem0",
     "PMX-LINUX nvdimm block-devices none", {"linux.nvdimm-view-after-attack": "linux.nvdimm-devices: "}),
)
