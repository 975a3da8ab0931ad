/** @file
  The DXE_SMM_DRIVER instance of the consumer kit's MM class: the hand-over
  is read at the module's entry through the boot services, from the UEFI
  protocol database where AcpiSmmInterfaceHandOver published it, and
  buffers are checked by SmmMemLib. AcpiSmmInterfaceMm.c does the rest.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiSmm.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/SmmMemLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include "AcpiSmmInterfaceMmInternal.h"

/**
  Check a buffer outside MMRAM with the model's own check, for the module's
  other ranges (a label store, say): SmmIsBufferOutsideSmmValid or
  MmIsBufferOutsideMmValid. What each accepts before and after the lock is
  in Docs/consumer-kit.md.

  @param[in] Address  The buffer's address.
  @param[in] Length   Its length in bytes.

  @retval TRUE   The model's check accepts the buffer now.
  @retval FALSE  It refuses it.
**/
BOOLEAN
EFIAPI
AcpiSmmInterfaceIsBufferValid (
  IN EFI_PHYSICAL_ADDRESS  Address,
  IN UINT64                Length
  )
{
  return SmmIsBufferOutsideSmmValid (Address, Length);
}

/**
  Locate the one published hand-over and copy it into SMRAM.

  @param[out] Copy  The SMRAM copy.

  @retval EFI_SUCCESS          Copied.
  @retval EFI_NOT_FOUND        None is published.
  @retval EFI_ALREADY_STARTED  Several are: which block the OS uses cannot
                               be told.
  @retval Other                The boot services' error.
**/
STATIC
EFI_STATUS
CopyPublished (
  OUT ACPI_SMM_INTERFACE_HAND_OVER  *Copy
  )
{
  EFI_HANDLE  *Handles;
  UINTN       Count;
  VOID        *Message;
  EFI_STATUS  Status;

  Handles = NULL;
  Count   = 0;
  Status  = gBS->LocateHandleBuffer (ByProtocol, &gAcpiSmmInterfaceHandOverGuid, NULL, &Count, &Handles);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Message = NULL;
  if (Count == 1) {
    Status = gBS->HandleProtocol (Handles[0], &gAcpiSmmInterfaceHandOverGuid, &Message);
  } else {
    Status = (Count == 0) ? EFI_NOT_FOUND : EFI_ALREADY_STARTED;
  }

  gBS->FreePool (Handles);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  if (Message == NULL) {
    return EFI_PROTOCOL_ERROR;
  }

  //
  // Into SMRAM before any check: the message lies in memory that other
  // processors and DMA can change.
  //
  CopyMem (Copy, Message, sizeof (*Copy));
  return EFI_SUCCESS;
}

/**
  Set up the capture of the block; call it once, from the module's entry.

  DXE_SMM_DRIVER: locates the one published hand-over through the boot
  services and accepts it now, Captured running before this returns.
  MM_STANDALONE: registers the MMI handler of gAcpiSmmInterfaceHandOverGuid;
  Captured runs when the DXE part's hand-over is accepted.

  @param[in] Captured  The module's notification.

  @retval EFI_SUCCESS            Captured (DXE_SMM_DRIVER) or ready to take
                                 the hand-over (MM_STANDALONE).
  @retval EFI_INVALID_PARAMETER  Captured is NULL.
  @retval EFI_ALREADY_STARTED    Called before, or several hand-overs are
                                 published.
  @retval EFI_NOT_FOUND          No hand-over is published (DXE_SMM_DRIVER).
  @retval EFI_ACCESS_DENIED      The lock has passed (DXE_SMM_DRIVER).
  @retval Other                  The hand-over's refusal, as
                                 AcpiSmmInterfaceHandOver lists, or the MM
                                 core's error; nothing is captured or left
                                 registered.
**/
EFI_STATUS
EFIAPI
AcpiSmmInterfaceMmRegister (
  IN ACPI_SMM_INTERFACE_CAPTURED  Captured
  )
{
  ACPI_SMM_INTERFACE_HAND_OVER  Copy;
  EFI_STATUS                    Status;

  Status = AcpiSmmInterfaceNoteCaptured (Captured);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = CopyPublished (&Copy);
  if (!EFI_ERROR (Status)) {
    Status = AcpiSmmInterfaceAcceptHandOver (&Copy);
  }

  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_WARN, "AcpiSmmInterfaceMmLib: hand-over refused (%r)\n", Status));
    AcpiSmmInterfaceForgetCaptured ();
  }

  return Status;
}
