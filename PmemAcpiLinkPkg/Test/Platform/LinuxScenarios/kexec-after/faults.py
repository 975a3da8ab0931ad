# kexec-after's faults: edits of s3's recording, in whose chain it runs in
# the second kernel.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The kexec-after scenario's faults."""
RECORDING = "s3"
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    ("another SSDT after kexec", 0, "com1", "PMX-LINUX transition mark second-kernel",
     "PMX-LINUX transition ssdt after SSDT2 pmxa=1 value=0x1000 checksum=0 placeholder=0\n"
     "PMX-LINUX transition mark second-kernel", {"linux.kexec-same-address": "in the second kernel none"}),
    ("SMM's count started over", 0, "com1", "response boot 00000001 5f494e49 a0b6b1b6 00000000 000003f8",
     "response boot 00000001 5f494e49 a0b6b1b6 00000000 00000001", {"linux.kexec-ini-exchange": "expected one more"}),
    ("the block is not ACPI NVS in the second kernel", 0, "com1", "7e75c000-7e7fefff : ACPI Non-volatile Storage",
     "7e75c000-7e7fefff : Reserved", {"linux.kexec-iomem-nvs": "inside no single"}),
    ("an on-demand exchange answered wrong", 0, "com1", "response 00000001 50000001 fffffffe",
     "response 00000001 50000001 fffffffd", {"linux.kexec-on-demand-exchanges": "on-demand-1"}),
    ("the variable reads back otherwise", 0, "com1",
     "efivar read PmxLoadCheck-cfc8fc79-be2e-4ddc-97f0-9f98bfe298a0 07 00 00 00 50 4d 58 2d 4c 4f 41 44",
     "efivar read PmxLoadCheck-cfc8fc79-be2e-4ddc-97f0-9f98bfe298a0 07 00 00 00 50 4d 58 2d 4c 4f 41 45",
     {"linux.kexec-efivar": "PmxLoadCheck"}),
)
