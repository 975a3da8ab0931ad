/** @file
  What both MM instances of the consumer kit do alike: accept the hand-over
  once and before the lock, check the block again at each MMI, copy requests
  from it into MMRAM and start a root MMI handler in the order that keeps it
  safe. Each instance's own file says how the hand-over reaches MM and which
  buffer check AcpiSmmInterfaceIsBufferValid runs.

  Everything the handlers work from is kept in the module's MMRAM at the
  capture; nothing here reads outside MMRAM afterwards but the block.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiMm.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MmServicesTableLib.h>
#include "AcpiSmmInterfaceMmInternal.h"

STATIC ACPI_SMM_INTERFACE_CAPTURED  mCaptured;
STATIC EFI_PHYSICAL_ADDRESS         mBlock;
STATIC BOOLEAN                      mHasBlock;
STATIC BOOLEAN                      mHandedOver;
STATIC BOOLEAN                      mLocked;

/**
  Note the module's notification, for AcpiSmmInterfaceAcceptHandOver; the
  MM instances' AcpiSmmInterfaceMmRegister starts with it.

  @param[in] Captured  The module's notification.

  @retval EFI_SUCCESS            Noted.
  @retval EFI_INVALID_PARAMETER  Captured is NULL.
  @retval EFI_ALREADY_STARTED    A notification is noted already.
**/
EFI_STATUS
AcpiSmmInterfaceNoteCaptured (
  IN ACPI_SMM_INTERFACE_CAPTURED  Captured
  )
{
  if (Captured == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  if (mCaptured != NULL) {
    return EFI_ALREADY_STARTED;
  }

  mCaptured = Captured;
  return EFI_SUCCESS;
}

/**
  Forget the notification, when AcpiSmmInterfaceMmRegister fails.
**/
VOID
AcpiSmmInterfaceForgetCaptured (
  VOID
  )
{
  mCaptured = NULL;
}

/**
  Tell whether the lock has passed: the MM EndOfDxe or ReadyToLock protocol
  is installed. Once TRUE it stays so.

  @retval TRUE   The lock has passed.
  @retval FALSE  It has not.
**/
BOOLEAN
EFIAPI
AcpiSmmInterfaceIsLocked (
  VOID
  )
{
  VOID  *Interface;

  //
  // Asked of the MM protocol database rather than noted by notifications,
  // so that a module dispatched after the lock knows it too.
  //
  if (!mLocked) {
    mLocked = !EFI_ERROR (gMmst->MmLocateProtocol (&gEfiMmEndOfDxeProtocolGuid, NULL, &Interface)) ||
              !EFI_ERROR (gMmst->MmLocateProtocol (&gEfiMmReadyToLockProtocolGuid, NULL, &Interface));
  }

  return mLocked;
}

/**
  Accept a hand-over in the MM instances: once, before the lock, from an
  MMRAM copy that the caller made and that only this checks and uses.

  @param[in] Copy  The MMRAM copy of the message.

  @return The hand-over's answer, as AcpiSmmInterfaceHandOver lists it.
**/
EFI_STATUS
AcpiSmmInterfaceAcceptHandOver (
  IN CONST ACPI_SMM_INTERFACE_HAND_OVER  *Copy
  )
{
  EFI_STATUS  Status;
  UINTN       Index;

  //
  // After the lock, DXE may run code that is not the platform's; a second
  // hand-over could move the block anywhere the check accepts.
  //
  if (AcpiSmmInterfaceIsLocked ()) {
    return EFI_ACCESS_DENIED;
  }

  if (mHandedOver) {
    return EFI_ALREADY_STARTED;
  }

  if ((mCaptured == NULL) || (Copy->Version != ACPI_SMM_INTERFACE_HAND_OVER_VERSION) ||
      (Copy->ContextSize > ACPI_SMM_INTERFACE_HAND_OVER_CONTEXT_SIZE) || ((Copy->DriverType & ~DRIVER_TYPE_BITS) != 0))
  {
    return EFI_PROTOCOL_ERROR;
  }

  for (Index = 0; Index < sizeof (Copy->Reserved); Index++) {
    if (Copy->Reserved[Index] != 0) {
      return EFI_PROTOCOL_ERROR;
    }
  }

  Status = AcpiSmmInterfaceCheckBlock (Copy->Block);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  if (!AcpiSmmInterfaceIsBufferValid (Copy->Block, ACPI_SMM_INTERFACE_SIZE)) {
    return EFI_SECURITY_VIOLATION;
  }

  //
  // The module's refusal of its context leaves nothing captured, and the
  // next hand-over may try again.
  //
  Status = mCaptured (Copy->Block, Copy->DriverType, Copy->Context, Copy->ContextSize);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  mBlock      = Copy->Block;
  mHasBlock   = TRUE;
  mHandedOver = TRUE;
  return EFI_SUCCESS;
}

/**
  Check the captured block again, as each MMI must before it touches it.
  Necessary, not sufficient: the check accepts other ranges of the OS's
  reserved memory too, so a handler writes only at fixed offsets of the
  block, never where a request points.

  @retval TRUE   The block is captured and accepted now.
  @retval FALSE  Nothing is captured, or the block is refused now.
**/
BOOLEAN
EFIAPI
AcpiSmmInterfaceIsBlockValid (
  VOID
  )
{
  return mHasBlock && AcpiSmmInterfaceIsBufferValid (mBlock, ACPI_SMM_INTERFACE_SIZE);
}

/**
  Copy Length bytes from Offset of the captured block into MMRAM, once; the
  handler then checks and uses only the copy, since other processors may
  change the block while it runs.

  The range is checked against the block without a sum that could wrap, and
  the buffer check must accept it now. Destination must be in MMRAM (the
  handler's own variables); this is not checked.

  @param[out] Destination  Where the copy goes, Length bytes.
  @param[in]  Offset       Where the bytes start in the block.
  @param[in]  Length       How many bytes; 0 copies nothing.

  @retval EFI_SUCCESS             Copied.
  @retval EFI_NOT_READY           Nothing is captured; nothing copied.
  @retval EFI_INVALID_PARAMETER   Destination is NULL, or the range does not
                                  lie inside the block; nothing copied.
  @retval EFI_SECURITY_VIOLATION  The buffer check refuses the range now;
                                  nothing copied.
**/
EFI_STATUS
EFIAPI
AcpiSmmInterfaceCopyToMmram (
  OUT VOID   *Destination,
  IN  UINTN  Offset,
  IN  UINTN  Length
  )
{
  if (!mHasBlock) {
    return EFI_NOT_READY;
  }

  //
  // Each bound on its own, so that no sum can wrap.
  //
  if ((Destination == NULL) || (Length > ACPI_SMM_INTERFACE_SIZE) || (Offset > ACPI_SMM_INTERFACE_SIZE - Length)) {
    return EFI_INVALID_PARAMETER;
  }

  if (!AcpiSmmInterfaceIsBufferValid (mBlock + Offset, Length)) {
    return EFI_SECURITY_VIOLATION;
  }

  CopyMem (Destination, (CONST VOID *)(UINTN)(mBlock + Offset), Length);
  return EFI_SUCCESS;
}

/**
  The start of a root MMI handler for a mailbox in the block, in the order
  that keeps it safe: is the APM command value the module's, is the block
  accepted now, is a request marked pending (read once), and then the
  request copied into MMRAM once. A request that cannot be copied gets the
  NotServed mark, so that no later SMI with the same command value (the
  chipset keeps the port's value; S3 resume raises one) serves a request its
  requester was told had failed.

  @param[in]  Mailbox  The module's mailbox.
  @param[out] Request  Mailbox->RequestLength bytes in MMRAM.

  @retval EFI_SUCCESS             The request is in Request: serve it, and
                                  write its answer's mark last.
  @retval EFI_NOT_FOUND           The command value is another's, or the
                                  port could not be read: not this module's
                                  SMI.
  @retval EFI_NOT_READY           Nothing is captured yet.
  @retval EFI_SECURITY_VIOLATION  The block is refused now; nothing read or
                                  written.
  @retval EFI_NO_RESPONSE         No request is marked pending; nothing
                                  written.
  @retval EFI_ABORTED             A request was pending but could not be
                                  copied; its mark is NotServed.
  @retval EFI_INVALID_PARAMETER   A pointer is NULL, or the mark or the
                                  request lies outside the block.
**/
EFI_STATUS
EFIAPI
AcpiSmmInterfaceTakeRequest (
  IN  CONST ACPI_SMM_INTERFACE_MAILBOX  *Mailbox,
  OUT VOID                              *Request
  )
{
  EFI_STATUS       Status;
  UINT8            ApmCommand;
  volatile UINT32  *Mark;

  if ((Mailbox == NULL) || (Request == NULL) || (Mailbox->MarkOffset > ACPI_SMM_INTERFACE_SIZE - sizeof (UINT32)) ||
      (Mailbox->RequestLength > ACPI_SMM_INTERFACE_SIZE) ||
      (Mailbox->RequestOffset > ACPI_SMM_INTERFACE_SIZE - Mailbox->RequestLength))
  {
    return EFI_INVALID_PARAMETER;
  }

  Status = gMmst->MmIo.Io.Read (&gMmst->MmIo, MM_IO_UINT8, Mailbox->ApmPort, 1, &ApmCommand);
  if (EFI_ERROR (Status) || (ApmCommand != Mailbox->ApmCommand)) {
    return EFI_NOT_FOUND;
  }

  if (!mHasBlock) {
    return EFI_NOT_READY;
  }

  //
  // Checked again on every SMI: after the lock a model's check may accept
  // less than before it.
  //
  if (!AcpiSmmInterfaceIsBlockValid ()) {
    return EFI_SECURITY_VIOLATION;
  }

  //
  // The command value alone does not make the SMI a request: the chipset
  // keeps it in the port, and its periodic and resume SMIs run the handler
  // too. The mark is read once, before the request it covers, which the
  // requester wrote before it.
  //
  Mark = (volatile UINT32 *)(UINTN)(mBlock + Mailbox->MarkOffset);
  if (*Mark != Mailbox->Pending) {
    return EFI_NO_RESPONSE;
  }

  Status = AcpiSmmInterfaceCopyToMmram (Request, Mailbox->RequestOffset, Mailbox->RequestLength);
  if (EFI_ERROR (Status)) {
    //
    // Nothing is left pending that a later SMI could serve: the requester
    // has given up on this one, or will.
    //
    *Mark = Mailbox->NotServed;
    return EFI_ABORTED;
  }

  return EFI_SUCCESS;
}
