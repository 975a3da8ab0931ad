/** @file
  The sample consumer's MM part, for both MM models: a root MMI handler that
  answers the exchange of ExchangeConsumer.h through the ACPI<->SMM
  interface block.

  The consumer kit (AcpiSmmInterfaceMmLib) takes the block's address and the
  driver-type bits into MMRAM from the DXE part's hand-over, once and before
  the lock, after checking its copy and the model's buffer check of the
  block. From then on the handler never calls out of MMRAM, not even into
  the protocol's accessors: the kit's start of a handler reads the APM
  command value through gMmst->MmIo, checks the block, reads the pending
  mark and copies the request into MMRAM once; the handler checks that copy
  alone, since the OS may change the block while the handler runs, and
  writes only the response, at its fixed offset, never where a request
  points.

  Each of the first LOGGED_ANSWERS answers is one line of the debug log:

    ExchangeConsumerMm: answered sequence 0x<n>: status 0x<n>, served <n>, before|after lock

  and no more after them, so that an OS making thousands of exchanges does
  not fill the log.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Library/AcpiSmmInterfaceMmLib.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/MmServicesTableLib.h>
#include "ExchangeConsumer.h"
#include "ExchangeConsumerMm.h"

//
// The answers the log shows: those of a boot's firmware and first OS
// requests.
//
#define LOGGED_ANSWERS  16

//
// All the handler works from, in MMRAM.
//
STATIC EFI_PHYSICAL_ADDRESS  mBlock;
STATIC UINT8                 mDriverType;
STATIC UINT32                mServed;
STATIC UINT32                mLogged;
STATIC EFI_HANDLE            mDispatchHandle;

//
// The exchange's mailbox in the block, for the kit's start of the handler.
//
STATIC CONST ACPI_SMM_INTERFACE_MAILBOX  mMailbox = {
  EXCHANGE_APM_PORT,
  EXCHANGE_APM_COMMAND,
  0,
  EXCHANGE_RESPONSE_OFFSET + EXCHANGE_RESPONSE_STATUS_OFFSET,
  EXCHANGE_STATUS_PENDING,
  EXCHANGE_STATUS_NOT_SERVED,
  EXCHANGE_REQUEST_OFFSET,
  sizeof (EXCHANGE_REQUEST)
};

/**
  Check the MMRAM copy of a request against the layout.

  @param[in] Request  The copy.

  @return EXCHANGE_STATUS_SUCCESS for a well-formed request, else the error
          status of the first check it fails.
**/
STATIC
UINT32
CheckRequest (
  IN CONST EXCHANGE_REQUEST  *Request
  )
{
  UINT64  End;

  End = mBlock + ACPI_SMM_INTERFACE_SIZE;
  if (Request->Signature != EXCHANGE_REQUEST_SIGNATURE) {
    return EXCHANGE_STATUS_BAD_SIGNATURE;
  }

  if (Request->Command != EXCHANGE_COMMAND_ECHO) {
    return EXCHANGE_STATUS_BAD_COMMAND;
  }

  if ((Request->DataAddress < mBlock) || (Request->DataAddress >= End)) {
    return EXCHANGE_STATUS_BAD_BUFFER;
  }

  //
  // In 64 bits: the address plus the length may not fit in 32.
  //
  if (Request->DataLength > End - Request->DataAddress) {
    return EXCHANGE_STATUS_BAD_LENGTH;
  }

  return EXCHANGE_STATUS_SUCCESS;
}

/**
  Root MMI handler: answer the exchange for EXCHANGE_APM_COMMAND when a
  request is pending.

  @param[in]     DispatchHandle  The handle of this handler's registration.
  @param[in]     Context         NULL for a root handler.
  @param[in,out] CommBuffer      Not used by a root handler.
  @param[in,out] CommBufferSize  Not used by a root handler.

  @retval EFI_SUCCESS                         The SMI was the exchange's and
                                              is dealt with.
  @retval EFI_WARN_INTERRUPT_SOURCE_QUIESCED  The SMI is not the exchange's,
                                              or nothing is pending; the
                                              other handlers still run.
**/
STATIC
EFI_STATUS
EFIAPI
ExchangeMmiHandler (
  IN EFI_HANDLE  DispatchHandle,
  IN CONST VOID  *Context        OPTIONAL,
  IN OUT VOID    *CommBuffer     OPTIONAL,
  IN OUT UINTN   *CommBufferSize OPTIONAL
  )
{
  EFI_STATUS         Status;
  BOOLEAN            Locked;
  EXCHANGE_REQUEST   Request;
  EXCHANGE_RESPONSE  *Response;
  UINT32             Answer;

  //
  // The command value, the block's check, the pending mark and the copy of
  // the request into MMRAM, in that order.
  //
  Status = AcpiSmmInterfaceTakeRequest (&mMailbox, &Request);
  if ((Status == EFI_NOT_FOUND) || (Status == EFI_NOT_READY) || (Status == EFI_NO_RESPONSE)) {
    //
    // Another handler's SMI, nothing handed over yet, or nothing pending.
    //
    return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
  }

  if (EFI_ERROR (Status)) {
    //
    // The block refused now (nothing touched), or a request that could not
    // be copied (the kit marked it not served).
    //
    return EFI_SUCCESS;
  }

  Locked   = AcpiSmmInterfaceIsLocked ();
  Response = (EXCHANGE_RESPONSE *)(UINTN)(mBlock + EXCHANGE_RESPONSE_OFFSET);
  Answer   = CheckRequest (&Request);
  if (Answer == EXCHANGE_STATUS_SUCCESS) {
    mServed++;
    Response->Sequence   = Request.Sequence;
    Response->Result     = ~Request.Value;
    Response->DataCrc32  = CalculateCrc32 ((VOID *)(UINTN)Request.DataAddress, Request.DataLength);
    Response->Served     = mServed;
    Response->DriverType = mDriverType;
    Response->Locked     = Locked ? EXCHANGE_LOCKED : EXCHANGE_UNLOCKED;
    //
    // Status last: a requester that sees it finds the rest in place.
    //
    MemoryFence ();
  }

  //
  // The answer's status replaces the pending mark: the request is done.
  //
  Response->Status = Answer;
  if (mLogged < LOGGED_ANSWERS) {
    mLogged++;
    DEBUG ((
      DEBUG_INFO,
      "ExchangeConsumerMm: answered sequence 0x%x: status 0x%x, served %u, %a lock\n",
      Request.Sequence,
      Answer,
      mServed,
      Locked ? "after" : "before"
      ));
  }

  return EFI_SUCCESS;
}

/**
  Keep the block and the bits that the DXE part handed over.

  @param[in] Block        The block's address.
  @param[in] DriverType   The driver-type bits, as the platform's NVDIMM
                          drivers set them before the hand-over.
  @param[in] Context      Not used: the DXE part sends none.
  @param[in] ContextSize  Not used.

  @retval EFI_SUCCESS  Always: every answer reports the bits as they came.
**/
STATIC
EFI_STATUS
EFIAPI
BlockCaptured (
  IN EFI_PHYSICAL_ADDRESS  Block,
  IN UINT8                 DriverType,
  IN CONST VOID            *Context,
  IN UINT32                ContextSize
  )
{
  mBlock      = Block;
  mDriverType = DriverType;
  DEBUG ((DEBUG_INFO, "ExchangeConsumerMm: block at 0x%lx, driver type 0x%x\n", mBlock, mDriverType));
  return EFI_SUCCESS;
}

/**
  Register the exchange's root MMI handler, then have the consumer kit take
  the block: at once in traditional SMM, when the DXE part hands it over in
  Standalone MM.

  @retval EFI_SUCCESS  The handler is registered and the kit set up.
  @retval Other        The MM core's error or the kit's refusal; nothing is
                       left registered, so the image may be unloaded.
**/
EFI_STATUS
ExchangeConsumerMmInitialize (
  VOID
  )
{
  EFI_STATUS  Status;

  Status = gMmst->MmiHandlerRegister (ExchangeMmiHandler, NULL, &mDispatchHandle);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "ExchangeConsumerMm: root MMI handler refused (%r)\n", Status));
    return Status;
  }

  Status = AcpiSmmInterfaceMmRegister (BlockCaptured);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "ExchangeConsumerMm: the consumer kit cannot take the block (%r)\n", Status));
    //
    // The image is unloaded on an error: no handler may point into it.
    //
    gMmst->MmiHandlerUnRegister (mDispatchHandle);
  }

  return Status;
}

/**
  The block the kit captured, for the module's other mailboxes in it.

  @return The block's address, or 0 while nothing is captured.
**/
EFI_PHYSICAL_ADDRESS
ExchangeConsumerMmBlock (
  VOID
  )
{
  return mBlock;
}
