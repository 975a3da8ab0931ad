# nvdimm-health-only's faults: edits of its recording (the NVDIMM reference with the health
# interface alone), each failing the verdicts it names.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm-health-only scenario's faults."""
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    ("label commands offered", 0, "com1",
     "commands smart cmd_call",
     "commands smart get_data cmd_call",
     {"linux.nvdimm-commands": "and no label command"}),
    ("labels read", 0, "com1",
     "read-labels status 0 stderr read 0 nmem",
     "read-labels status 0 stderr read 1 nmem",
     {"linux.nvdimm-health-only-labels": "expected neither to reach nmem0's labels"}),
)
