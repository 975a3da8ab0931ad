# The negative case of a Standalone MM platform with restricted memory access,
# as the platform harness expects it: the block allocated in DXE as the driver
# does by default, refused by MM's buffer check at the hand-over, and the
# driver's line for the driver-type get of the hand-over.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent
"""The record of the block allocated in DXE and handed to Standalone MM."""
from Harness import firmware
from Harness.observe import Consumer, retrieve
from Platform.forms import Module

INF = "PmemAcpiLinkPkg/Test/Platform/DxeAllocatedBlock/DxeAllocatedBlock.inf"
DXE_ALLOCATED_BLOCK = Module(firmware.consumer(INF), Consumer("dxe-allocated-block", "PMX-DXE-BLOCK", (
    "protocol-located", "allocated-as-the-driver-does", "refused-by-mm")), (retrieve(0),))
