/** @file
  The MM_STANDALONE instance of the consumer kit's MM class: the hand-over
  arrives through MM communication at the MMI handler registered here under
  gAcpiSmmInterfaceHandOverGuid, and buffers are checked by StandaloneMmPkg's
  MemLib. AcpiSmmInterfaceMm.c does the rest.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiMm.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MmServicesTableLib.h>
#include <Library/StandaloneMmMemLib.h>
#include "AcpiSmmInterfaceMmInternal.h"

STATIC EFI_HANDLE  mHandOverHandle;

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
  return MmIsBufferOutsideMmValid (Address, Length);
}

/**
  The MMI handler of gAcpiSmmInterfaceHandOverGuid: copy the message, accept
  it or not, and answer in its Status.

  @param[in]     DispatchHandle  Not used.
  @param[in]     Context         Not used.
  @param[in,out] CommBuffer      The message, in the MM core's copy of the
                                 communication buffer.
  @param[in,out] CommBufferSize  The message's size; the answer's on return.

  @retval EFI_SUCCESS  The message is answered, or too short to answer in.
**/
STATIC
EFI_STATUS
EFIAPI
HandOverHandler (
  IN     EFI_HANDLE  DispatchHandle,
  IN     CONST VOID  *Context        OPTIONAL,
  IN OUT VOID        *CommBuffer     OPTIONAL,
  IN OUT UINTN       *CommBufferSize OPTIONAL
  )
{
  ACPI_SMM_INTERFACE_HAND_OVER  Copy;
  EFI_STATUS                    Status;

  if ((CommBuffer == NULL) || (CommBufferSize == NULL) || (*CommBufferSize != sizeof (Copy))) {
    return EFI_SUCCESS;
  }

  //
  // Once, before any check: only the copy is checked and used.
  //
  CopyMem (&Copy, CommBuffer, sizeof (Copy));
  Status = AcpiSmmInterfaceAcceptHandOver (&Copy);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_WARN, "AcpiSmmInterfaceMmLib: hand-over of 0x%lx refused (%r)\n", Copy.Block, Status));
  }

  CopyMem ((UINT8 *)CommBuffer + OFFSET_OF (ACPI_SMM_INTERFACE_HAND_OVER, Status), &Status, sizeof (Copy.Status));
  //
  // The answer is the whole message, which the MM core copies back.
  //
  *CommBufferSize = sizeof (Copy);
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
  EFI_STATUS  Status;

  Status = AcpiSmmInterfaceNoteCaptured (Captured);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = gMmst->MmiHandlerRegister (HandOverHandler, &gAcpiSmmInterfaceHandOverGuid, &mHandOverHandle);
  if (EFI_ERROR (Status)) {
    AcpiSmmInterfaceForgetCaptured ();
  }

  return Status;
}
