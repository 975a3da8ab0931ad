/** @file
  Locate the one ACPI<->SMM interface record and check it: the part of
  AcpiSmmInterfaceLib that its DXE and SMM instances share.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/UefiBootServicesTableLib.h>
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
  CONST UINT8           *Bytes;
  EFI_PHYSICAL_ADDRESS  Block;
  UINTN                 Index;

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

  //
  // The last page's end against the limit, never Block plus a size: an
  // address near 2^64 would wrap below it.
  //
  Block = Record->AcpiSmmInterface;
  if ((Block == 0) || ((Block & EFI_PAGE_MASK) != 0) || (Block > BLOCK_HIGHEST_ADDRESS - (BLOCK_PAGE_BYTES - 1))) {
    return EFI_UNSUPPORTED;
  }

  return EFI_SUCCESS;
}

/**
  Locate the one ACPI<->SMM interface record and check it and the block's
  placement.

  Every instance. In SMM, call it from the entry point only, while the boot
  services are there; the record lies outside SMRAM, so an SMI handler must
  never use the pointer: AcpiSmmInterfaceCapture keeps what a handler needs.

  @param[out] Interface  The installed record; NULL on an error.

  @retval EFI_SUCCESS               One handle carries the protocol, and the
                                    record and the block pass the checks.
  @retval EFI_INVALID_PARAMETER     Interface is NULL.
  @retval EFI_NOT_FOUND             No handle carries the protocol.
  @retval EFI_ALREADY_STARTED       Several handles carry it: which block the
                                    OS uses cannot be told.
  @retval EFI_INCOMPATIBLE_VERSION  The record's Version is not
                                    ACPI_SMM_INTERFACE_PROTOCOL_VERSION.
  @retval EFI_PROTOCOL_ERROR        The interface is NULL, a reserved byte is
                                    not zero, or an accessor is NULL.
  @retval EFI_UNSUPPORTED           The block is at 0, not 4 KiB aligned, or
                                    not wholly below 4 GiB.
  @retval Other                     The boot services' error.
**/
EFI_STATUS
EFIAPI
AcpiSmmInterfaceLocate (
  OUT ACPI_SMM_INTERFACE_PROTOCOL  **Interface
  )
{
  EFI_HANDLE                   *Handles;
  UINTN                        Count;
  ACPI_SMM_INTERFACE_PROTOCOL  *Record;
  EFI_STATUS                   Status;

  if (Interface == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  *Interface = NULL;
  Handles    = NULL;
  Count      = 0;
  Status     = gBS->LocateHandleBuffer (ByProtocol, &gAcpiSmmInterfaceProtocolGuid, NULL, &Count, &Handles);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Record = NULL;
  if (Count == 1) {
    Status = gBS->HandleProtocol (Handles[0], &gAcpiSmmInterfaceProtocolGuid, (VOID **)&Record);
  } else {
    Status = (Count == 0) ? EFI_NOT_FOUND : EFI_ALREADY_STARTED;
  }

  gBS->FreePool (Handles);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  if (Record == NULL) {
    return EFI_PROTOCOL_ERROR;
  }

  Status = AcpiSmmInterfaceCheckRecord (Record);
  if (!EFI_ERROR (Status)) {
    *Interface = Record;
  }

  return Status;
}
