# nvdimm's faults: edits of its recording (the NVDIMM reference's boot that ran
# nvdimm and nvdimm-bad-input and ended with a warm reset, then the boot
# after it that ran nvdimm-after-reset, trimmed), each failing the verdicts it
# names.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The nvdimm scenario's faults."""
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    ("a module that fails", 0, "com1",
     "module nfit loaded",
     "module nfit failed insmod: Invalid module format",
     {"linux.nvdimm-modules": "failed: ['nfit failed insmod: Invalid module format']"}),
    ("nfit not bound", 0, "com1",
     "nfit-bound ACPI0012:00",
     "nfit-bound none",
     {"linux.nvdimm-nfit-bound": "nfit bound to none"}),
    ("no region", 0, "com1",
     "nmem0 pfn0.0 region0",
     "nmem0 pfn0.0",
     {"linux.nvdimm-devices": "btt0.0 ndbus0 nmem0"}),
    ("no label commands with both interfaces", 0, "com1",
     "smart get_size get_data set_data",
     "smart",
     {"linux.nvdimm-commands": "expected get_data get_size set_data smart"}),
    ("health not what SMM serves", 0, "com1",
     '"spares_percentage":95',
     '"spares_percentage":0',
     {"linux.nvdimm-health": "spares_percentage 0, expected 95"}),
    ("a label area of another size", 0, "com1",
     "read-labels bytes 131072",
     "read-labels bytes 4096",
     {"linux.nvdimm-labels-read": "read 4096 bytes, the label area is 131072"}),
    ("labels not initialised", 0, "com1",
     "initialized 1 nmem",
     "initialized 0 nmem",
     {"linux.nvdimm-init-labels": "expected 'initialized 1 nmem'"}),
    ("namespace not created", 0, "com1",
     "create-namespace status 0 stderr\n",
     "create-namespace status 237 stderr failed to create namespace\n",
     {"linux.nvdimm-namespace": "create-namespace: exit 237 (failed to create namespace)",
      "linux.nvdimm-labels-json": "expected the created namespace",
      "linux.nvdimm-namespace-after-reset": "no boot before the reset created a namespace"}),
    ("no namespace label", 0, "com1",
     '"uuid":"5e1a2b3c-4d5e-4f60-8172-839405162738", "name"',
     '"name"',
     {"linux.nvdimm-labels-json": "label(s) none (served by SMM through the block); expected "
                                   "5e1a2b3c-4d5e-4f60-8172-839405162738"}),
    ("concurrent readers disagree", 0, "com1",
     "concurrent-2 bytes 131072 md5 0c3b5e2a9d7f41e6b8a2c4d6e8f01234",
     "concurrent-2 bytes 131072 md5 00000000000000000000000000000000",
     {"linux.nvdimm-concurrent-labels": "md5 differ"}),
    ("a concurrent reader fails", 0, "com1",
     "concurrent-1 status 0 stderr read 1 nmem",
     "concurrent-1 status 1 stderr read 0 nmem",
     {"linux.nvdimm-concurrent-labels": "concurrent-1: exit 1 (read 0 nmem)"}),
    # The count line above the end marker says 0 while a message came: init's own output is trusted.
    ("an nfit error", 0, "com1",
     "PMX-LINUX nvdimm labels read-labels bytes 131072 md5 0c3b5e2a9d7f41e6b8a2c4d6e8f01234\nPMX-LINUX "
     "acpi-messages 0\nPMX-LINUX nvdimm-messages 0\nPMX-LINUX end",
     "PMX-LINUX nvdimm labels read-labels bytes 131072 md5 0c3b5e2a9d7f41e6b8a2c4d6e8f01234\nPMX-LINUX "
     "nvdimm-message <3>nfit ACPI0012:00: SPA 1 missing DCR 1\nPMX-LINUX acpi-messages 0\nPMX-LINUX "
     "nvdimm-messages 1",
     {"linux.nvdimm-messages": "SPA 1 missing DCR 1", "linux.output-complete": "last line"}),
)
