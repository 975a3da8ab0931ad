# The driver's interface as the harness checks it: the block, the driver's
# file GUID, the debug-level sources and the signatures the test consumer
# leaves.
# The tests that pin the contract keep their own literals; everything else in
# the harness takes these.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""Constants of PmemAcpiLink's interface for the harness."""

PAGE_SIZE = 4096
BLOCK_PAGES = 65
BLOCK_SIZE = BLOCK_PAGES * PAGE_SIZE     # what the allocation spans
INTERFACE_SIZE = 0x400EC                 # the zeroed part of the block
FOUR_GIB = 1 << 32
DRIVER_FILE_GUID = "B3C62A18-6777-4B46-9E4B-C52292BA1F04"

# What the DXE test consumer writes at both ends of the block.
SIGNATURE_SIZE = 8
HEAD_SIGNATURE, TAIL_SIGNATURE = b"PMX-HEAD", b"PMX-TAIL"
TAIL_OFFSET = INTERFACE_SIZE - SIGNATURE_SIZE

# DEBUG_ERROR | DEBUG_INFO, and as CMOS 0x7A-0x7D hold it, low byte first.
DEBUG_ERROR_INFO = 0x80000040
DEBUG_LEVEL_CMOS = {0x7A: 0x40, 0x7B: 0x00, 0x7C: 0x00, 0x7D: 0x80}
SILENT_LEVEL_CMOS = {0x7A: 0x00, 0x7B: 0x00, 0x7C: 0x00, 0x7D: 0x00}
CONSOLE_SPEED_INDEX = 0x6F
# CMOS 0x6F values and the speeds they select.
SPEED_115200, SPEED_19200, SPEED_9600 = 0x00, 0x04, 0x06

# The "EFIDebug" variable as the shell's setvar writes it: "=0x<digits>" is a
# little-endian number of as many bytes as digit pairs, so 16 digits give the
# UINT64 the policy reads and 8 digits a 4-byte variable.
EFIDEBUG_GUID = "59D1C24F-50F1-401A-B101-F33E0DAED443"
EFIDEBUG = f"setvar EFIDebug -guid {EFIDEBUG_GUID} -nv -bs -rt"
EFIDEBUG_UINT64 = f"{EFIDEBUG} =0x{DEBUG_ERROR_INFO:016X}"
EFIDEBUG_UINT32 = f"{EFIDEBUG} =0x{DEBUG_ERROR_INFO:08X}"
EFIDEBUG_SHOW = EFIDEBUG.split(" -nv")[0]

# The NVDIMM reference's test setting: which interfaces its DXE part installs
# (1 health, 2 labels, 3 both, the default), read at the next boot; without
# runtime access, as the reference honours it (one the OS made has it).
NVDIMM_INTERFACES_GUID = "4BAC7A3B-1553-4C2C-AD83-E6E35DF09C84"
NVDIMM_HEALTH_ONLY = f"setvar PmxNvdimmInterfaces -guid {NVDIMM_INTERFACES_GUID} -bs -nv =0x01"
