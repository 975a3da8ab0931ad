/** @file
  Installed, with no interface, once AcpiSmmInterfacePei has set the
  ACPI<->SMM interface block aside and unblocked it for MM. The MM IPL must
  not build MM's HOB list before it: AcpiSmmInterfaceBlockDependencyLib,
  linked into the IPL, makes the IPL's dispatch wait for this PPI.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ACPI_SMM_INTERFACE_BLOCK_READY_H_
#define ACPI_SMM_INTERFACE_BLOCK_READY_H_

#define ACPI_SMM_INTERFACE_BLOCK_READY_PPI_GUID \
  { 0xa22c691c, 0x8f49, 0x402c, { 0x86, 0x41, 0xe7, 0x39, 0x3c, 0x50, 0x66, 0x46 } }

extern EFI_GUID  gAcpiSmmInterfaceBlockReadyPpiGuid;

#endif
