/** @file
  What the instances of AcpiSmmInterfaceLib share: the record's layout as
  other drivers build against it, and the block's placement.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ACPI_SMM_INTERFACE_LIB_INTERNAL_H_
#define ACPI_SMM_INTERFACE_LIB_INTERNAL_H_

#include <Uefi.h>
#include <Library/AcpiSmmInterfaceLib.h>

//
// The record as the driver publishes it: 32 bytes, Version at 0, bytes 1-7
// zero, the block's address at 8, the accessors at 16 and 24.
//
STATIC_ASSERT (sizeof (ACPI_SMM_INTERFACE_PROTOCOL) == 32, "record size");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_INTERFACE_PROTOCOL, Version) == 0, "Version");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_INTERFACE_PROTOCOL, AcpiSmmInterface) == 8, "AcpiSmmInterface");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_INTERFACE_PROTOCOL, GetNvdimmAcpiDriverType) == 16, "GetNvdimmAcpiDriverType");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_INTERFACE_PROTOCOL, SetNvdimmAcpiDriverType) == 24, "SetNvdimmAcpiDriverType");

#define RECORD_RESERVED_FIRST  1
#define RECORD_RESERVED_END    8

//
// The block's pages, as the driver allocates them, and the highest address
// their last byte may have.
//
#define BLOCK_PAGE_BYTES       EFI_PAGES_TO_SIZE (EFI_SIZE_TO_PAGES (ACPI_SMM_INTERFACE_SIZE))
#define BLOCK_HIGHEST_ADDRESS  0xFFFFFFFFULL

//
// The driver-type bits the driver can have recorded.
//
#define DRIVER_TYPE_BITS  (NVDIMM_ACPI_DRIVER_TYPE_1 | NVDIMM_ACPI_DRIVER_TYPE_2)

/**
  Check a record and the placement of the block it points to.

  @param[in] Record  The record.

  @retval EFI_SUCCESS               The record and the block pass.
  @retval EFI_INCOMPATIBLE_VERSION  Version is not ACPI_SMM_INTERFACE_PROTOCOL_VERSION.
  @retval EFI_PROTOCOL_ERROR        A reserved byte is not zero, or an accessor is NULL.
  @retval EFI_UNSUPPORTED           The block is at 0, unaligned, or not wholly below 4 GiB.
**/
EFI_STATUS
AcpiSmmInterfaceCheckRecord (
  IN CONST ACPI_SMM_INTERFACE_PROTOCOL  *Record
  );

#endif
