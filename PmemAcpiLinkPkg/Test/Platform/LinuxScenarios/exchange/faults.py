# exchange's faults: edits of its recording (the chain exchange, load, bad-input and attack on
# the platform with SMM, trimmed), each failing the verdicts it names.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The exchange scenario's faults."""
# (case, process, log: com1, debug or events, old text, new text, {verdict: a word of its detail})
FAULTS = (
    ("placeholder left in the table", 0, "com1",
     "value=0x7e79e000 placeholder=0",
     "value=0xc0defa11 placeholder=1",
     {"linux.ssdt-address": "the table was not patched; the firmware published 0x7e79e000"}),
    ("PMXA twice", 0, "com1",
     "pmxa=1",
     "pmxa=2",
     {"linux.ssdt-address": "PMXA must occur once"}),
    ("checksum not recomputed", 0, "com1",
     "checksum=0",
     "checksum=17",
     {"linux.ssdt-address": "sum to 17"}),
    ("two tables", 0, "com1",
     "PMX-LINUX address 0x",
     "PMX-LINUX ssdt SSDT1 oem-id=PMXLNK table-id=PMXEXCH length=368 checksum=0 pmxa=1 at=0x24 "
     "value=0x7e79e000 placeholder=0 hid=1\nPMX-LINUX address 0x",
     {"linux.ssdt-address": "2 tables hold PMXA"}),
    ("no table", 0, "com1",
     "ssdt SSDT oem-id=PMXLNK table-id=PMXEXCH length=368 checksum=0 pmxa=1 at=0x24 value=0x7e79e000 "
     "placeholder=0 hid=1",
     "ssdt none 9",
     {"linux.ssdt-address": "none of the 9 SSDTs"}),
    ("address on the command line", 0, "com1",
     "iomem=relaxed pmx",
     "iomem=relaxed pmem_acpi_link=0x7e79e000 pmx",
     {"linux.ssdt-address": "the kernel command line names the address too"}),
    ("device absent", 0, "com1",
     "device /sys/bus/acpi/devices/PMXL0001:00 status 15",
     "device missing /sys/bus/acpi/devices/PMXL0001:00",
     {"linux.device": "no ACPI device: missing"}),
    ("_INI unanswered", 0, "com1",
     "response boot 00000001",
     "response boot 444e4550",
     {"linux.ini-exchange": "status 0x444e4550 (PENDING)", "linux.driver-type": "not _INI's"}),
    ("driver type captured before the bits were set", 0, "com1",
     "00000006 00000003",
     "00000006 00000000",
     {"linux.driver-type": "carries driver-type bits 0, the DXE test consumer set 3"}),
    ("on-demand answer for another request", 0, "com1",
     "00000001 50000002 fffffffd",
     "00000001 50000001 fffffffd",
     {"linux.on-demand-exchanges": "on-demand-2: the response is status 0x1 (SUCCESS), sequence 0x50000001"}),
    ("ACPI error", 0, "com1",
     "acpi-messages 0",
     "acpi-message [    1.2] ACPI Error: AE_NOT_FOUND\nPMX-LINUX acpi-messages 1",
     {"linux.acpi-messages": "ACPI Error: AE_NOT_FOUND"}),
)
