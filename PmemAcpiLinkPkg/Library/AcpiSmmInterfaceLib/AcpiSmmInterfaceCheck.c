/** @file
  Check the ACPI<->SMM interface record and the block's placement: the part
  of the consumer kit that every instance shares, in DXE and in MM alike.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include "AcpiSmmInterfaceLibInternal.h"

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
  )
{
  CONST UINT8  *Bytes;
  UINTN        Index;

  if (Record->Version != ACPI_SMM_INTERFACE_PROTOCOL_VERSION) {
    return EFI_INCOMPATIBLE_VERSION;
  }

  //
  // A later version may give the gap a meaning; this one has none.
  //
  Bytes = (CONST UINT8 *)Record;
  for (Index = RECORD_RESERVED_FIRST; Index < RECORD_RESERVED_END; Index++) {
    if (Bytes[Index] != 0) {
      return EFI_PROTOCOL_ERROR;
    }
  }

  if ((Record->GetNvdimmAcpiDriverType == NULL) || (Record->SetNvdimmAcpiDriverType == NULL)) {
    return EFI_PROTOCOL_ERROR;
  }

  return AcpiSmmInterfaceCheckBlock (Record->AcpiSmmInterface);
}

/**
  Check the block's placement.

  @param[in] Block  The block's address.

  @retval EFI_SUCCESS      Not at 0, 4 KiB aligned and its pages wholly below 4 GiB.
  @retval EFI_UNSUPPORTED  Otherwise.
**/
EFI_STATUS
AcpiSmmInterfaceCheckBlock (
  IN EFI_PHYSICAL_ADDRESS  Block
  )
{
  //
  // The last page's end against the limit, never Block plus a size: an
  // address near 2^64 would wrap below it.
  //
  if ((Block == 0) || ((Block & EFI_PAGE_MASK) != 0) || (Block > BLOCK_HIGHEST_ADDRESS - (BLOCK_PAGE_BYTES - 1))) {
    return EFI_UNSUPPORTED;
  }

  return EFI_SUCCESS;
}
