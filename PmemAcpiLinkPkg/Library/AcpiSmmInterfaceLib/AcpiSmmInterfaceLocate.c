/** @file
  Locate the one ACPI<->SMM interface record and check it, in DXE.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/AcpiSmmInterfaceDxeLib.h>
#include "AcpiSmmInterfaceLibInternal.h"

/**
  Locate the one ACPI<->SMM interface record and check it and the block's
  placement.

  MM code never uses the record: AcpiSmmInterfaceHandOver gives its MM part
  what it needs.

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
