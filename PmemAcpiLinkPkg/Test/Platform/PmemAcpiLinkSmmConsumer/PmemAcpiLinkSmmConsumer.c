/** @file
  Test SMM consumer of the ACPI<->SMM interface in a platform build, for
  both MM models: what they share. PmemAcpiLinkSmmConsumerTraditional.c and
  PmemAcpiLinkSmmConsumerStandaloneMm.c hold the two entry points.

  Written as a platform's NVDIMM SMM code should be. The consumer kit
  (AcpiSmmInterfaceMmLib) takes the DXE test consumer's hand-over of the
  block's address and the driver-type bits into MMRAM, once it has checked
  the copy and the model's buffer check has accepted the block: at the
  entry in traditional SMM, when the DXE test consumer sends it in
  Standalone MM. It never calls out of MMRAM, not even into the protocol's
  accessors: a root SMI handler answers the test exchange of
  AcpiSmmExchange.h for ACPI_SMM_EXCHANGE_APM_COMMAND when a request is
  marked pending, through the kit's start of a handler (the command value,
  the block's check, the mark, the copy of the request into MMRAM), and
  passes every other SMI through untouched.

  Its CHECK_BUFFER command is for the tests alone: it answers for any range
  whether the model's buffer check accepts it, which tells the OS where
  MMRAM lies, so code that ships offers nothing like it. It judges until the
  boot's ACPI_SMM_EXCHANGE_CHECK_REFUSAL_LIMIT-th refusal, since in a DEBUG
  build each refusal also prints SmmMemLib's lines, and then no more.

  Every finding is one line on the platform's debug log:

    PMX-SMM-CONSUMER PASS|FAIL <check>: <detail>

  and each of the first REPORTED_ANSWERS SMIs it answers one more:

    PMX-SMM-CONSUMER answered sequence 0x<n>: status 0x<n>, served <n>, verdict <n>, before|after lock

  After those, only a refused block is reported, so that an operating system
  making thousands of exchanges does not fill the log; the buffer checks add
  one line when their refusals are used up and a count of the requests left
  unjudged at each power of two of them:

    PMX-SMM-CONSUMER buffer checks: <n> refused, the boot's limit; later ones are not judged
    PMX-SMM-CONSUMER buffer checks: <n> refused, then <m> not judged

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "PmemAcpiLinkSmmConsumer.h"

//
// What other drivers build against, written out here rather than taken from
// the protocol's header, so that a change of the header cannot hide a change
// of layout.
//
#define BLOCK_SIZE        0x400EC
#define DRIVER_TYPE_BITS  0x03

//
// Enough for every exchange of the boot's own test consumer.
//
#define REPORTED_ANSWERS  16

//
// All the handler works from, kept in SMRAM at the entry.
//
STATIC EFI_PHYSICAL_ADDRESS  mBlock;
STATIC UINT8                 mDriverType;
STATIC UINT32                mServed;
STATIC UINT32                mAnswered;
STATIC UINT32                mCheckRefusals;
STATIC UINT32                mChecksNotJudged;
STATIC BOOLEAN               mAcceptedAfterLock;
STATIC BOOLEAN               mRefusedAtSmi;
STATIC EFI_HANDLE            mDispatchHandle;

//
// The exchange's mailbox in the block, for the kit's start of the handler.
//
STATIC CONST ACPI_SMM_INTERFACE_MAILBOX  mMailbox = {
  ACPI_SMM_EXCHANGE_APM_PORT,
  ACPI_SMM_EXCHANGE_APM_COMMAND,
  0,
  ACPI_SMM_EXCHANGE_RESPONSE_OFFSET + ACPI_SMM_EXCHANGE_RESPONSE_STATUS_OFFSET,
  ACPI_SMM_EXCHANGE_STATUS_PENDING,
  ACPI_SMM_EXCHANGE_STATUS_NOT_SERVED,
  ACPI_SMM_EXCHANGE_REQUEST_OFFSET,
  sizeof (ACPI_SMM_EXCHANGE_REQUEST)
};

//
// The tag that starts every finding of this driver.
//
CONST CHAR8  gFindingReportTag[] = "PMX-SMM-CONSUMER";

/**
  Check a request, read from the block into SMRAM, against the layout.

  @param[in] Request  The SMRAM copy of the request.

  @return ACPI_SMM_EXCHANGE_STATUS_SUCCESS for a well-formed request, else the
          error status of the first check it fails.
**/
STATIC
UINT32
CheckRequest (
  IN CONST ACPI_SMM_EXCHANGE_REQUEST  *Request
  )
{
  UINT64  End;

  End = mBlock + BLOCK_SIZE;
  if (Request->Signature != ACPI_SMM_EXCHANGE_REQUEST_SIGNATURE) {
    return ACPI_SMM_EXCHANGE_STATUS_BAD_SIGNATURE;
  }

  if ((Request->Command != ACPI_SMM_EXCHANGE_COMMAND_ECHO) &&
      (Request->Command != ACPI_SMM_EXCHANGE_COMMAND_CHECK_BUFFER))
  {
    return ACPI_SMM_EXCHANGE_STATUS_BAD_COMMAND;
  }

  if ((Request->DataAddress < mBlock) || (Request->DataAddress >= End)) {
    return ACPI_SMM_EXCHANGE_STATUS_BAD_BUFFER;
  }

  //
  // In 64 bits: the address plus the length may not fit in 32.
  //
  if (Request->DataLength > End - Request->DataAddress) {
    return ACPI_SMM_EXCHANGE_STATUS_BAD_LENGTH;
  }

  return ACPI_SMM_EXCHANGE_STATUS_SUCCESS;
}

/**
  Judge the buffer that a CHECK_BUFFER request names, without touching it,
  until the boot's refusals are used up.

  @param[in] Request  The SMRAM copy of a well-formed request.

  @return The ACPI_SMM_EXCHANGE_VERDICT_* of the response.
**/
STATIC
UINT32
JudgeBuffer (
  IN CONST ACPI_SMM_EXCHANGE_REQUEST  *Request
  )
{
  EFI_PHYSICAL_ADDRESS  Address;

  if (Request->Command != ACPI_SMM_EXCHANGE_COMMAND_CHECK_BUFFER) {
    return ACPI_SMM_EXCHANGE_VERDICT_NONE;
  }

  //
  // Past the limit the buffer check is not called at all: neither
  // its lines nor its verdicts are the OS's to drive.
  //
  if (mCheckRefusals >= ACPI_SMM_EXCHANGE_CHECK_REFUSAL_LIMIT) {
    mChecksNotJudged++;
    if ((mChecksNotJudged & (mChecksNotJudged - 1)) == 0) {
      DEBUG ((DEBUG_INFO, "PMX-SMM-CONSUMER buffer checks: %u refused, then %u not judged\n", mCheckRefusals, mChecksNotJudged));
    }

    return ACPI_SMM_EXCHANGE_VERDICT_NOT_JUDGED;
  }

  Address = LShiftU64 (Request->CheckAddressHigh, 32) | Request->CheckAddressLow;
  if (AcpiSmmInterfaceIsBufferValid (Address, Request->CheckLength)) {
    return ACPI_SMM_EXCHANGE_VERDICT_ACCEPTED;
  }

  mCheckRefusals++;
  if (mCheckRefusals == ACPI_SMM_EXCHANGE_CHECK_REFUSAL_LIMIT) {
    DEBUG ((DEBUG_INFO, "PMX-SMM-CONSUMER buffer checks: %u refused, the boot's limit; later ones are not judged\n", mCheckRefusals));
  }

  return ACPI_SMM_EXCHANGE_VERDICT_REFUSED;
}

/**
  Root SMI handler: answer the exchange for ACPI_SMM_EXCHANGE_APM_COMMAND
  when a request is pending.

  @param[in]     DispatchHandle  The handle of this handler's registration.
  @param[in]     Context         NULL for a root handler.
  @param[in,out] CommBuffer      Not used by a root handler.
  @param[in,out] CommBufferSize  Not used by a root handler.

  @retval EFI_SUCCESS                         The SMI carried this handler's
                                              command and has been answered.
  @retval EFI_WARN_INTERRUPT_SOURCE_QUIESCED  The SMI is not this handler's,
                                              or no request is pending; the
                                              other handlers still run.
**/
STATIC
EFI_STATUS
EFIAPI
ExchangeSmiHandler (
  IN EFI_HANDLE  DispatchHandle,
  IN CONST VOID  *Context        OPTIONAL,
  IN OUT VOID    *CommBuffer     OPTIONAL,
  IN OUT UINTN   *CommBufferSize OPTIONAL
  )
{
  EFI_STATUS                  Status;
  BOOLEAN                     Locked;
  ACPI_SMM_EXCHANGE_REQUEST   Request;
  ACPI_SMM_EXCHANGE_RESPONSE  *Response;
  UINT32                      Answer;
  UINT32                      Verdict;

  ASSERT (Context == NULL);

  //
  // The command value, the block's check, the pending mark and the copy of
  // the request into MMRAM, in that order; only the copy is checked and
  // used, since the OS may change the block while the handler runs.
  //
  Status = AcpiSmmInterfaceTakeRequest (&mMailbox, &Request);
  if ((Status == EFI_NOT_FOUND) || (Status == EFI_NOT_READY)) {
    //
    // Not ours, or nothing handed over yet: left to the other handlers.
    //
    return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
  }

  Locked = AcpiSmmInterfaceIsLocked ();
  //
  // A refusal is reported once a boot: the OS raises as many SMIs as it likes.
  //
  if (Status == EFI_SECURITY_VIOLATION) {
    if (!mRefusedAtSmi) {
      mRefusedAtSmi = TRUE;
      ReportFinding (FALSE, "block-accepted-at-smi", "the buffer check refuses the block %a lock; nothing written", Locked ? "after" : "before");
    }

    return EFI_SUCCESS;
  }

  if (Locked && !mAcceptedAfterLock) {
    mAcceptedAfterLock = ReportFinding (
                           TRUE,
                           "block-accepted-after-lock",
                           "the buffer check accepts the 0x%x bytes at 0x%lx at the first SMI after the lock",
                           BLOCK_SIZE,
                           mBlock
                           );
  }

  if (Status == EFI_NO_RESPONSE) {
    return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
  }

  if (EFI_ERROR (Status)) {
    return EFI_SUCCESS;
  }

  Response = (ACPI_SMM_EXCHANGE_RESPONSE *)(UINTN)(mBlock + ACPI_SMM_EXCHANGE_RESPONSE_OFFSET);
  Answer   = CheckRequest (&Request);
  Verdict  = ACPI_SMM_EXCHANGE_VERDICT_NONE;
  if (Answer == ACPI_SMM_EXCHANGE_STATUS_SUCCESS) {
    mServed++;
    Response->Sequence   = Request.Sequence;
    Response->Result     = ~Request.Value;
    Response->DataCrc32  = CalculateCrc32 ((VOID *)(UINTN)Request.DataAddress, Request.DataLength);
    Response->Served     = mServed;
    Response->DriverType = mDriverType;
    Response->Locked     = Locked ? ACPI_SMM_EXCHANGE_LOCKED : ACPI_SMM_EXCHANGE_UNLOCKED;
    Verdict              = JudgeBuffer (&Request);
    Response->Verdict    = Verdict;
    //
    // Status last: a requester that sees it finds the rest in place.
    //
    MemoryFence ();
  }

  //
  // The answer's status replaces the pending mark: the request is done.
  //
  Response->Status = Answer;
  if (mAnswered < REPORTED_ANSWERS) {
    mAnswered++;
    DEBUG ((
      DEBUG_INFO,
      "PMX-SMM-CONSUMER answered sequence 0x%x: status 0x%x, served %u, verdict %u, %a lock\n",
      Request.Sequence,
      Answer,
      mServed,
      Verdict,
      Locked ? "after" : "before"
      ));
  }

  return EFI_SUCCESS;
}

/**
  Take the block that the DXE test consumer handed over.

  @param[in] Block        The block's address.
  @param[in] DriverType   The driver-type bits, read in DXE.
  @param[in] Context      Not used: the test consumer sends none.
  @param[in] ContextSize  Not used.

  @retval EFI_SUCCESS  Always: the bits are a finding, not a refusal.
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
  DEBUG ((DEBUG_INFO, "PMX-SMM-CONSUMER address 0x%lx\n", mBlock));
  ReportFinding (
    TRUE,
    "block-accepted",
    "handed over once before the lock: the 0x%x bytes at 0x%lx page-aligned, below 4 GiB and accepted by the buffer check",
    BLOCK_SIZE,
    mBlock
    );
  ReportFinding (
    mDriverType == DRIVER_TYPE_BITS,
    "driver-type-captured",
    "bits 0x%x, read through the protocol in DXE and handed over; the DXE test consumer set 0x%x",
    mDriverType,
    DRIVER_TYPE_BITS
    );
  return EFI_SUCCESS;
}

/**
  Register the root SMI handler, then have the kit take the hand-over: at
  once in traditional SMM, when it comes in Standalone MM.

  @retval EFI_SUCCESS  The handler is registered and the kit set up.
  @retval Other        The MM core's error or the kit's refusal, reported;
                       nothing is left registered.
**/
EFI_STATUS
SmmConsumerInitialize (
  VOID
  )
{
  EFI_STATUS  Status;

  Status = gMmst->MmiHandlerRegister (ExchangeSmiHandler, NULL, &mDispatchHandle);
  if (EFI_ERROR (Status)) {
    ReportFinding (FALSE, "handler-registered", "root SMI handler refused (%r)", Status);
    return Status;
  }

  Status = AcpiSmmInterfaceMmRegister (BlockCaptured);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_INFO, "PMX-SMM-CONSUMER address 0x%lx\n", mBlock));
    ReportFinding (FALSE, "block-accepted", "the consumer kit refuses the hand-over or cannot take it (%r)", Status);
    //
    // The image is unloaded on an error: no handler may point into it.
    //
    gMmst->MmiHandlerUnRegister (mDispatchHandle);
  }

  return Status;
}
