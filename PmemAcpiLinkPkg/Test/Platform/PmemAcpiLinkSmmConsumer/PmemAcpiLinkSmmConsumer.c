/** @file
  Test SMM consumer of the ACPI<->SMM interface in a platform build.

  Written as a platform's NVDIMM SMM code should be. It starts once the DXE
  test consumer has set the driver-type bits. At its entry, while the boot
  services are still there, the consumer kit (AcpiSmmInterfaceLib) captures
  the block's address and the driver-type bits into SMRAM, once it has
  checked the record and the block's placement and SmmIsBufferOutsideSmmValid
  has accepted the block; once its handler is registered it tells the DXE
  test consumer so. From then on it never calls out of SMRAM, not even into
  the protocol's accessors: a root SMI handler answers the test exchange of
  AcpiSmmExchange.h for ACPI_SMM_EXCHANGE_APM_COMMAND, through the kit's
  check of the block and its copy of the request into SMRAM, and passes
  every other SMI through untouched.

  Every finding is one line on the platform's debug log:

    PMX-SMM-CONSUMER PASS|FAIL <check>: <detail>

  and each of the first REPORTED_ANSWERS SMIs it answers one more:

    PMX-SMM-CONSUMER answered sequence 0x<n>: status 0x<n>, served <n>, verdict <n>, before|after lock

  After those, only a refused block is reported, so that an operating system
  making thousands of exchanges does not fill the log.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiSmm.h>
#include <Library/AcpiSmmInterfaceLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/FindingReportLib.h>
#include <Library/MmServicesTableLib.h>
#include <Library/SmmMemLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/AcpiSmmInterface.h>
#include <Protocol/SmmReadyToLock.h>
#include <AcpiSmmExchange.h>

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
STATIC BOOLEAN               mLocked;
STATIC BOOLEAN               mAcceptedAfterLock;
STATIC EFI_HANDLE            mDispatchHandle;
STATIC VOID                  *mReadyToLockRegistration;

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
  Judge the buffer that a CHECK_BUFFER request names, without touching it.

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

  Address = LShiftU64 (Request->CheckAddressHigh, 32) | Request->CheckAddressLow;
  return SmmIsBufferOutsideSmmValid (Address, Request->CheckLength) ?
         ACPI_SMM_EXCHANGE_VERDICT_ACCEPTED : ACPI_SMM_EXCHANGE_VERDICT_REFUSED;
}

/**
  Root SMI handler: answer the exchange for ACPI_SMM_EXCHANGE_APM_COMMAND.

  @param[in]     DispatchHandle  The handle of this handler's registration.
  @param[in]     Context         NULL for a root handler.
  @param[in,out] CommBuffer      Not used by a root handler.
  @param[in,out] CommBufferSize  Not used by a root handler.

  @retval EFI_SUCCESS                         The SMI carried this handler's
                                              command and has been answered.
  @retval EFI_WARN_INTERRUPT_SOURCE_QUIESCED  The SMI is not this handler's;
                                              the other handlers still run.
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
  UINT8                       ApmCommand;
  ACPI_SMM_EXCHANGE_REQUEST   Request;
  ACPI_SMM_EXCHANGE_RESPONSE  *Response;
  UINT32                      Answer;
  UINT32                      Verdict;

  ASSERT (Context == NULL);

  Status = gMmst->MmIo.Io.Read (&gMmst->MmIo, MM_IO_UINT8, ACPI_SMM_EXCHANGE_APM_PORT, 1, &ApmCommand);
  if (EFI_ERROR (Status) || (ApmCommand != ACPI_SMM_EXCHANGE_APM_COMMAND)) {
    //
    // Not ours, or not known to be ours: left to the other handlers.
    //
    return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
  }

  //
  // Checked again on every SMI: after SmmReadyToLock the check also requires
  // memory that stays reserved from the OS, which ACPI NVS does.
  //
  if (!AcpiSmmInterfaceIsBlockValid ()) {
    ReportFinding (FALSE, "block-accepted-at-smi", "SmmIsBufferOutsideSmmValid refuses the block %a lock; nothing written", mLocked ? "after" : "before");
    return EFI_SUCCESS;
  }

  if (mLocked && !mAcceptedAfterLock) {
    mAcceptedAfterLock = ReportFinding (
                           TRUE,
                           "block-accepted-after-lock",
                           "SmmIsBufferOutsideSmmValid accepts the 0x%x bytes at 0x%lx at the first SMI after SmmReadyToLock",
                           BLOCK_SIZE,
                           mBlock
                           );
  }

  //
  // Read once, into SMRAM; only the copy is checked and used, since the OS
  // may change the block while the handler runs.
  //
  if (EFI_ERROR (AcpiSmmInterfaceCopyToSmram (&Request, ACPI_SMM_EXCHANGE_REQUEST_OFFSET, sizeof (Request)))) {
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
    Response->Locked     = mLocked ? ACPI_SMM_EXCHANGE_LOCKED : ACPI_SMM_EXCHANGE_UNLOCKED;
    Verdict              = JudgeBuffer (&Request);
    Response->Verdict    = Verdict;
    //
    // Status last: a requester that sees it finds the rest in place.
    //
    MemoryFence ();
  }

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
      mLocked ? "after" : "before"
      ));
  }

  return EFI_SUCCESS;
}

/**
  Note that SMM is locked, for the responses to say so.

  @param[in] Protocol   gEfiSmmReadyToLockProtocolGuid.
  @param[in] Interface  Not used.
  @param[in] Handle     Not used.

  @retval EFI_SUCCESS  Always.
**/
STATIC
EFI_STATUS
EFIAPI
ReadyToLockNotify (
  IN CONST EFI_GUID  *Protocol,
  IN VOID            *Interface,
  IN EFI_HANDLE      Handle
  )
{
  mLocked = TRUE;
  DEBUG ((DEBUG_INFO, "PMX-SMM-CONSUMER locked: SmmReadyToLock installed\n"));
  return EFI_SUCCESS;
}

/**
  Register the lock notification and the root SMI handler.

  @retval EFI_SUCCESS  Both are registered.
  @retval Other        The MM core's error; nothing is left registered.
**/
STATIC
EFI_STATUS
RegisterHandler (
  VOID
  )
{
  EFI_STATUS  Status;

  Status = gMmst->MmRegisterProtocolNotify (&gEfiSmmReadyToLockProtocolGuid, ReadyToLockNotify, &mReadyToLockRegistration);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = gMmst->MmiHandlerRegister (ExchangeSmiHandler, NULL, &mDispatchHandle);
  if (EFI_ERROR (Status)) {
    //
    // The image is unloaded on an error: no notification may point into it.
    //
    gMmst->MmRegisterProtocolNotify (&gEfiSmmReadyToLockProtocolGuid, NULL, &mReadyToLockRegistration);
  }

  return Status;
}

/**
  Find the block, check it and set up the handler.

  @param[in] ImageHandle  Not used.
  @param[in] SystemTable  Not used; the boot services are reached through gBS.

  @retval EFI_SUCCESS  The handler answers the exchange, whether or not the
                       DXE test consumer could be told so.
  @retval Other        AcpiSmmInterfaceCapture's refusal of the record or the
                       block, or the MM core's of a registration; no handler
                       is set up.
**/
EFI_STATUS
EFIAPI
PmemAcpiLinkSmmConsumerEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;
  EFI_STATUS  Announced;
  EFI_HANDLE  Handle;

  Status = AcpiSmmInterfaceCapture (&mBlock, &mDriverType);
  DEBUG ((DEBUG_INFO, "PMX-SMM-CONSUMER address 0x%lx\n", mBlock));
  if (!ReportFinding (
         !EFI_ERROR (Status),
         "block-accepted",
         "one record, version 1, the 0x%x bytes at 0x%lx page-aligned, below 4 GiB and accepted by "
         "SmmIsBufferOutsideSmmValid at the entry (%r)",
         BLOCK_SIZE,
         mBlock,
         Status
         ))
  {
    return Status;
  }

  ReportFinding (
    mDriverType == DRIVER_TYPE_BITS,
    "driver-type-captured",
    "bits 0x%x, read through the protocol at the entry; the DXE test consumer set 0x%x",
    mDriverType,
    DRIVER_TYPE_BITS
    );

  Status = RegisterHandler ();
  if (EFI_ERROR (Status)) {
    ReportFinding (FALSE, "handler-registered", "root SMI handler and SmmReadyToLock notification refused (%r)", Status);
    return Status;
  }

  //
  // In the UEFI protocol database, where the DXE test consumer waits for it;
  // the handler stays registered either way, since it answers correctly.
  //
  Handle    = NULL;
  Announced = gBS->InstallProtocolInterface (&Handle, &gPmemAcpiLinkTestSmmHandlerReadyProtocolGuid, EFI_NATIVE_INTERFACE, NULL);
  ReportFinding (
    !EFI_ERROR (Announced),
    "handler-registered",
    "root SMI handler for APM command 0x%x and SmmReadyToLock notification; announced to DXE (%r)",
    ACPI_SMM_EXCHANGE_APM_COMMAND,
    Announced
    );
  return EFI_SUCCESS;
}
