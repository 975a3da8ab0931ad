/** @file
  The Name of the memory allocation HOB that describes the ACPI<->SMM
  interface block set aside in PEI (AcpiSmmInterfacePei): 65 pages of
  EfiACPIMemoryNVS below 4 GiB, unblocked for MM. With
  PcdBlockFromPeiHob the driver publishes that block instead of allocating
  one in DXE.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ACPI_SMM_INTERFACE_BLOCK_HOB_H_
#define ACPI_SMM_INTERFACE_BLOCK_HOB_H_

#define ACPI_SMM_INTERFACE_BLOCK_HOB_GUID \
  { 0x11697ad7, 0x3e39, 0x4e64, { 0x8a, 0xdc, 0xde, 0xf9, 0x70, 0x2f, 0xa6, 0x1c } }

extern EFI_GUID  gAcpiSmmInterfaceBlockHobGuid;

#endif
