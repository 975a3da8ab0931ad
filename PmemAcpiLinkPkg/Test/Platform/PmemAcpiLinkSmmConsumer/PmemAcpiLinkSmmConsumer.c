/** @file
  Test SMM consumer of the ACPI<->SMM interface in a platform build, for
  both MM models: the sample consumer's MM part (Samples/ExchangeConsumer/
  ExchangeConsumerMm.c, built into this module unchanged), which answers
  the exchange, and beside it the test's buffer check.
  PmemAcpiLinkSmmConsumerTraditional.c and
  PmemAcpiLinkSmmConsumerStandaloneMm.c hold the two entry points.

  The buffer check is a second mailbox of AcpiSmmExchange.h in the block,
  with its own APM command value, served through the same consumer kit
  instance as the sample's exchange: one module, one capture of the block.
  It answers for any range whether the model's buffer check accepts it,
  which tells the OS where MMRAM lies, so it is for the tests alone and the
  sample has nothing like it. It judges until the boot's
  ACPI_SMM_EXCHANGE_CHECK_REFUSAL_LIMIT-th refusal, since in a DEBUG build
  each refusal also prints SmmMemLib's lines, and then no more.

  Its set-up is one finding on the platform's debug log:

    PMX-SMM-CONSUMER PASS|FAIL handler-registered: <detail>

  and its refusals add one line when they are used up and a count of the
  requests left unjudged at each power of two of them:

    PMX-SMM-CONSUMER buffer checks: <n> refused, the boot's limit; later ones are not judged
    PMX-SMM-CONSUMER buffer checks: <n> refused, then <m> not judged

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "PmemAcpiLinkSmmConsumer.h"

STATIC UINT32      mCheckRefusals;
STATIC UINT32      mChecksNotJudged;
STATIC EFI_HANDLE  mCheckDispatchHandle;

//
// The buffer check's mailbox in the block.
//
STATIC CONST ACPI_SMM_INTERFACE_MAILBOX  mCheckMailbox = {
  ACPI_SMM_EXCHANGE_APM_PORT,
  ACPI_SMM_EXCHANGE_CHECK_APM_COMMAND,
  0,
  ACPI_SMM_EXCHANGE_CHECK_RESPONSE_OFFSET + ACPI_SMM_EXCHANGE_RESPONSE_STATUS_OFFSET,
  ACPI_SMM_EXCHANGE_STATUS_PENDING,
  ACPI_SMM_EXCHANGE_STATUS_NOT_SERVED,
  ACPI_SMM_EXCHANGE_CHECK_REQUEST_OFFSET,
  sizeof (ACPI_SMM_EXCHANGE_CHECK_REQUEST)
};

//
// The tag that starts every finding of this driver.
//
CONST CHAR8  gFindingReportTag[] = "PMX-SMM-CONSUMER";

/**
  Judge the range that a buffer-check request names, without touching it,
  until the boot's refusals are used up.

  @param[in] Request  The MMRAM copy of the request.

  @return The ACPI_SMM_EXCHANGE_VERDICT_* of the response.
**/
STATIC
UINT32
JudgeBuffer (
  IN CONST ACPI_SMM_EXCHANGE_CHECK_REQUEST  *Request
  )
{
  EFI_PHYSICAL_ADDRESS  Address;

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

  Address = LShiftU64 (Request->AddressHigh, 32) | Request->AddressLow;
  if (AcpiSmmInterfaceIsBufferValid (Address, Request->Length)) {
    return ACPI_SMM_EXCHANGE_VERDICT_ACCEPTED;
  }

  mCheckRefusals++;
  if (mCheckRefusals == ACPI_SMM_EXCHANGE_CHECK_REFUSAL_LIMIT) {
    DEBUG ((DEBUG_INFO, "PMX-SMM-CONSUMER buffer checks: %u refused, the boot's limit; later ones are not judged\n", mCheckRefusals));
  }

  return ACPI_SMM_EXCHANGE_VERDICT_REFUSED;
}

/**
  Root SMI handler: answer the buffer check for
  ACPI_SMM_EXCHANGE_CHECK_APM_COMMAND when a request is pending.

  @param[in]     DispatchHandle  The handle of this handler's registration.
  @param[in]     Context         NULL for a root handler.
  @param[in,out] CommBuffer      Not used by a root handler.
  @param[in,out] CommBufferSize  Not used by a root handler.

  @retval EFI_SUCCESS                         The SMI was the buffer
                                              check's and is dealt with.
  @retval EFI_WARN_INTERRUPT_SOURCE_QUIESCED  The SMI is not the buffer
                                              check's, or nothing is
                                              pending.
**/
STATIC
EFI_STATUS
EFIAPI
BufferCheckSmiHandler (
  IN EFI_HANDLE  DispatchHandle,
  IN CONST VOID  *Context        OPTIONAL,
  IN OUT VOID    *CommBuffer     OPTIONAL,
  IN OUT UINTN   *CommBufferSize OPTIONAL
  )
{
  EFI_STATUS                        Status;
  ACPI_SMM_EXCHANGE_CHECK_REQUEST   Request;
  ACPI_SMM_EXCHANGE_CHECK_RESPONSE  *Response;
  UINT32                            Answer;

  Status = AcpiSmmInterfaceTakeRequest (&mCheckMailbox, &Request);
  if ((Status == EFI_NOT_FOUND) || (Status == EFI_NOT_READY) || (Status == EFI_NO_RESPONSE)) {
    return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
  }

  if (EFI_ERROR (Status)) {
    return EFI_SUCCESS;
  }

  Response = (ACPI_SMM_EXCHANGE_CHECK_RESPONSE *)(UINTN)(ExchangeConsumerMmBlock () + ACPI_SMM_EXCHANGE_CHECK_RESPONSE_OFFSET);
  Answer   = ACPI_SMM_EXCHANGE_STATUS_BAD_SIGNATURE;
  if (Request.Signature == ACPI_SMM_EXCHANGE_CHECK_SIGNATURE) {
    Answer             = ACPI_SMM_EXCHANGE_STATUS_SUCCESS;
    Response->Sequence = Request.Sequence;
    Response->Verdict  = JudgeBuffer (&Request);
    Response->Locked   = AcpiSmmInterfaceIsLocked () ? ACPI_SMM_EXCHANGE_LOCKED : ACPI_SMM_EXCHANGE_UNLOCKED;
    MemoryFence ();
  }

  Response->Status = Answer;
  return EFI_SUCCESS;
}

/**
  Set up the sample consumer's MM part, then the buffer check's root SMI
  handler beside it, and report both as one finding.

  @retval EFI_SUCCESS  The sample's part is set up; the finding tells
                       whether the buffer check is too.
  @retval Other        The sample's error; nothing is left registered.
**/
EFI_STATUS
SmmConsumerInitialize (
  VOID
  )
{
  EFI_STATUS  Sample;
  EFI_STATUS  Status;

  Sample = ExchangeConsumerMmInitialize ();
  Status = Sample;
  if (!EFI_ERROR (Sample)) {
    Status = gMmst->MmiHandlerRegister (BufferCheckSmiHandler, NULL, &mCheckDispatchHandle);
  }

  ReportFinding (
    !EFI_ERROR (Status),
    "handler-registered",
    "the sample's MM part for APM command 0x%x (%r), the buffer check's root SMI handler for 0x%x (%r)",
    ACPI_SMM_EXCHANGE_APM_COMMAND,
    Sample,
    ACPI_SMM_EXCHANGE_CHECK_APM_COMMAND,
    Status
    );
  //
  // The sample's handler stays registered whatever the buffer check's
  // outcome, so the image must stay too: the sample's status alone decides.
  //
  return Sample;
}
