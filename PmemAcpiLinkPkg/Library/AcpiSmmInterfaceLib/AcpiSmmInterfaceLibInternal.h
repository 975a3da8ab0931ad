/** @file
  What the instances of the consumer kit share: the record's layout as
  other drivers build against it, the block's placement, the hand-over's
  layout, and what the MM instances leave to each model.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ACPI_SMM_INTERFACE_LIB_INTERNAL_H_
#define ACPI_SMM_INTERFACE_LIB_INTERNAL_H_

#include <Uefi.h>
#include <Protocol/AcpiSmmInterface.h>
#include <Guid/AcpiSmmInterfaceHandOver.h>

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

//
// The hand-over as both sides build against it: 96 bytes.
//
STATIC_ASSERT (sizeof (ACPI_SMM_INTERFACE_HAND_OVER) == 96, "hand-over size");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_INTERFACE_HAND_OVER, ContextSize) == 4, "ContextSize");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_INTERFACE_HAND_OVER, Block) == 8, "Block");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_INTERFACE_HAND_OVER, DriverType) == 16, "DriverType");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_INTERFACE_HAND_OVER, Status) == 24, "Status");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_INTERFACE_HAND_OVER, Context) == 32, "Context");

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

/**
  Check the block's placement.

  @param[in] Block  The block's address.

  @retval EFI_SUCCESS      Not at 0, 4 KiB aligned and its pages wholly below 4 GiB.
  @retval EFI_UNSUPPORTED  Otherwise.
**/
EFI_STATUS
AcpiSmmInterfaceCheckBlock (
  IN EFI_PHYSICAL_ADDRESS  Block
  );

#endif
