/** @file
  The NVDIMM reference consumer's SMM part: a reference for platform teams of
  the SMM side of an NVDIMM platform that uses PmemAcpiLink's block.

  It answers the _DSM calls that the SSDT's AML hands it through the mailbox
  of NvdimmDsmMailbox.h, for one DIMM, from its own state in SMRAM: health
  values and a 128 KiB namespace label area. A real platform keeps this
  shape and replaces that state by the DIMMs' own mailbox.

  It starts once the DXE part has installed the tables and set the
  driver-type bits. At its entry, while the boot services are still there,
  it copies what the DXE part handed over into SMRAM, has the consumer kit
  (AcpiSmmInterfaceLib) check the record and capture the block and the
  driver-type bits, checks that the label store lies where the DXE part
  places it, clear of the block and accepted by SmmIsBufferOutsideSmmValid,
  takes back the labels that the store kept over a warm reset and registers
  a root SMI handler for NVDIMM_DSM_APM_COMMAND. From then on it never calls
  out of SMRAM. Each call is copied into SMRAM by the kit before it is
  checked; only the copy is used. Other SMIs pass through untouched.

  Every finding is one line on the platform's debug log:

    PMX-NVDIMM-SMM PASS|FAIL <check>: <detail>

  and each of the first REPORTED_CALLS calls, then each refused one up to
  REPORTED_REFUSALS more, one line:

    PMX-NVDIMM-SMM call sequence 0x<n>: handle 0x<n> function <n> revision <n> input <n>: status <n>, output <n>, served <n>

  since the OS makes over a hundred calls a boot.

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
#include "NvdimmDsmMailbox.h"

#define REPORTED_CALLS     16
#define REPORTED_REFUSALS  64

//
// The DIMM's health, as function 1 answers it (the published layout of the
// NVDIMM DSM interface's SMART payload). Temperatures are in 1/16 degree C.
//
#define SMART_FLAGS_OFFSET               0
#define SMART_HEALTH_OFFSET              8
#define SMART_SPARES_OFFSET              9
#define SMART_LIFE_USED_OFFSET           10
#define SMART_ALARM_FLAGS_OFFSET         11
#define SMART_MEDIA_TEMPERATURE_OFFSET   12
#define SMART_CTRL_TEMPERATURE_OFFSET    14
#define SMART_SHUTDOWN_COUNT_OFFSET      16
#define SMART_SHUTDOWN_STATE_OFFSET      31

#define SMART_HEALTH_VALID          BIT0
#define SMART_SPARES_VALID          BIT1
#define SMART_USED_VALID            BIT2
#define SMART_MEDIA_TEMP_VALID      BIT3
#define SMART_CTRL_TEMP_VALID       BIT4
#define SMART_SHUTDOWN_COUNT_VALID  BIT5
#define SMART_ALARM_VALID           BIT9
#define SMART_SHUTDOWN_VALID        BIT10

#define HEALTH_STATUS          0            // healthy
#define HEALTH_SPARES          95           // percent left
#define HEALTH_LIFE_USED       3            // percent
#define HEALTH_MEDIA_TEMP      (30 * 16)    // 30 C
#define HEALTH_CTRL_TEMP       (41 * 16)    // 41 C
#define HEALTH_SHUTDOWN_COUNT  7
#define HEALTH_SHUTDOWN_STATE  0            // the last shutdown was clean

//
// All the handler works from, kept in SMRAM at the entry.
//
STATIC EFI_PHYSICAL_ADDRESS    mBlock;
STATIC NVDIMM_REFERENCE_READY  mReady;
STATIC UINT8                   mDriverType;
STATIC UINT32                  mSupported;
STATIC UINT8                   *mLabels;
STATIC UINT8                   mSmart[NVDIMM_DSM_SMART_DATA_SIZE];
STATIC UINT32                  mStoreWrites;
STATIC UINT32                  mServed;
STATIC UINT32                  mReportedCalls;
STATIC UINT32                  mReportedRefusals;
STATIC BOOLEAN                 mLocked;
STATIC BOOLEAN                 mAcceptedAfterLock;
STATIC EFI_HANDLE              mDispatchHandle;
STATIC VOID                    *mReadyToLockRegistration;

//
// The SMRAM copy of a call and the answer built for it.
//
STATIC NVDIMM_DSM_REQUEST  mRequest;
STATIC UINT8               mOutput[NVDIMM_DSM_OUTPUT_SIZE];

//
// The tag that starts every finding of this driver.
//
CONST CHAR8  gFindingReportTag[] = "PMX-NVDIMM-SMM";

/**
  The functions that the driver-type bits announce, as function 0's bitmap.

  @param[in] DriverType  The bits read at the entry.

  @return The bitmap; bit 0 only when some function is served.
**/
STATIC
UINT32
SupportedFunctions (
  IN UINT8  DriverType
  )
{
  UINT32  Functions;

  Functions = 0;
  if ((DriverType & NVDIMM_REFERENCE_DRIVER_TYPE_HEALTH) != 0) {
    Functions |= 1u << NVDIMM_DSM_FUNCTION_SMART;
  }

  if ((DriverType & NVDIMM_REFERENCE_DRIVER_TYPE_LABELS) != 0) {
    Functions |= (1u << NVDIMM_DSM_FUNCTION_LABEL_SIZE) | (1u << NVDIMM_DSM_FUNCTION_GET_LABEL_DATA) |
                 (1u << NVDIMM_DSM_FUNCTION_SET_LABEL_DATA);
  }

  return (Functions != 0) ? (Functions | (1u << NVDIMM_DSM_FUNCTION_QUERY)) : 0;
}

/**
  Fill the health payload of function 1.
**/
STATIC
VOID
SetUpHealth (
  VOID
  )
{
  UINT32  Flags;
  UINT16  Temperature;
  UINT32  Count;

  Flags = SMART_HEALTH_VALID | SMART_SPARES_VALID | SMART_USED_VALID | SMART_MEDIA_TEMP_VALID |
          SMART_CTRL_TEMP_VALID | SMART_SHUTDOWN_COUNT_VALID | SMART_ALARM_VALID | SMART_SHUTDOWN_VALID;
  CopyMem (&mSmart[SMART_FLAGS_OFFSET], &Flags, sizeof (Flags));
  mSmart[SMART_HEALTH_OFFSET]         = HEALTH_STATUS;
  mSmart[SMART_SPARES_OFFSET]         = HEALTH_SPARES;
  mSmart[SMART_LIFE_USED_OFFSET]      = HEALTH_LIFE_USED;
  mSmart[SMART_ALARM_FLAGS_OFFSET]    = 0;
  Temperature                         = HEALTH_MEDIA_TEMP;
  CopyMem (&mSmart[SMART_MEDIA_TEMPERATURE_OFFSET], &Temperature, sizeof (Temperature));
  Temperature = HEALTH_CTRL_TEMP;
  CopyMem (&mSmart[SMART_CTRL_TEMPERATURE_OFFSET], &Temperature, sizeof (Temperature));
  Count = HEALTH_SHUTDOWN_COUNT;
  CopyMem (&mSmart[SMART_SHUTDOWN_COUNT_OFFSET], &Count, sizeof (Count));
  mSmart[SMART_SHUTDOWN_STATE_OFFSET] = HEALTH_SHUTDOWN_STATE;
}

/**
  Write the label area's changed bytes, its CRC and the count of label
  writes through to the store.

  @param[in] Offset  Where the change starts in the area.
  @param[in] Length  Bytes changed.

  @retval TRUE   The store holds the SMRAM copy.
  @retval FALSE  The store is refused; the SMRAM copy is still served.
**/
STATIC
BOOLEAN
WriteThrough (
  IN UINT32  Offset,
  IN UINT32  Length
  )
{
  NVDIMM_LABEL_STORE_HEADER  *Header;

  if (!SmmIsBufferOutsideSmmValid (mReady.LabelStoreBase, mReady.LabelStoreSize)) {
    return FALSE;
  }

  Header = (NVDIMM_LABEL_STORE_HEADER *)(UINTN)mReady.LabelStoreBase;
  CopyMem ((UINT8 *)Header + NVDIMM_LABEL_STORE_AREA_OFFSET + Offset, mLabels + Offset, Length);
  Header->Signature = NVDIMM_LABEL_STORE_SIGNATURE;
  Header->Version   = NVDIMM_LABEL_STORE_VERSION;
  Header->AreaSize  = NVDIMM_DSM_LABEL_AREA_SIZE;
  Header->AreaCrc32 = CalculateCrc32 (mLabels, NVDIMM_DSM_LABEL_AREA_SIZE);
  Header->Writes    = mStoreWrites;
  return TRUE;
}

/**
  Take the labels back from the store when it holds a whole, unaltered area;
  else start from an empty area and write that to the store.

  @return The store's state, for the finding.
**/
STATIC
CONST CHAR8 *
RestoreLabels (
  VOID
  )
{
  NVDIMM_LABEL_STORE_HEADER  Header;
  CONST UINT8                *Area;

  CopyMem (&Header, (CONST VOID *)(UINTN)mReady.LabelStoreBase, sizeof (Header));
  Area = (CONST UINT8 *)(UINTN)mReady.LabelStoreBase + NVDIMM_LABEL_STORE_AREA_OFFSET;
  CopyMem (mLabels, Area, NVDIMM_DSM_LABEL_AREA_SIZE);
  if ((Header.Signature == NVDIMM_LABEL_STORE_SIGNATURE) &&
      (Header.Version == NVDIMM_LABEL_STORE_VERSION) &&
      (Header.AreaSize == NVDIMM_DSM_LABEL_AREA_SIZE) &&
      (Header.AreaCrc32 == CalculateCrc32 (mLabels, NVDIMM_DSM_LABEL_AREA_SIZE)))
  {
    mStoreWrites = Header.Writes;
    return "restored";
  }

  ZeroMem (mLabels, NVDIMM_DSM_LABEL_AREA_SIZE);
  mStoreWrites = 0;
  WriteThrough (0, NVDIMM_DSM_LABEL_AREA_SIZE);
  return (Header.Signature == NVDIMM_LABEL_STORE_SIGNATURE) ? "empty, the store's area did not match its header" : "empty, no store yet";
}

/**
  Answer one call, from the SMRAM copy of the request into mOutput.

  @param[out] OutputLength  Bytes of mOutput that the _DSM returns.

  @return The call's DSM status.
**/
STATIC
UINT32
Serve (
  OUT UINT32  *OutputLength
  )
{
  UINT32  Status;
  UINT32  Offset;
  UINT32  Length;
  UINT32  Value;

  *OutputLength = sizeof (UINT32);
  ZeroMem (mOutput, sizeof (UINT32));
  if (mRequest.Handle != mReady.Handle) {
    Status = NVDIMM_DSM_STATUS_NO_SUCH_DEVICE;
  } else if ((mRequest.Function >= NVDIMM_DSM_FUNCTION_LIMIT) ||
             ((mRequest.Function != NVDIMM_DSM_FUNCTION_QUERY) &&
              (((mSupported & (1u << mRequest.Function)) == 0) || (mRequest.Revision != NVDIMM_DSM_REVISION))))
  {
    Status = NVDIMM_DSM_STATUS_NOT_SUPPORTED;
  } else {
    Status = NVDIMM_DSM_STATUS_INVALID_INPUT;
    switch (mRequest.Function) {
      case NVDIMM_DSM_FUNCTION_QUERY:
        if (mRequest.InputLength == 0) {
          //
          // Function 0 answers the bitmap alone, no status; another
          // revision, which the OS probes too, has no functions.
          //
          Value = (mRequest.Revision == NVDIMM_DSM_REVISION) ? mSupported : 0;
          CopyMem (mOutput, &Value, sizeof (Value));
          return NVDIMM_DSM_STATUS_SUCCESS;
        }

        break;

      case NVDIMM_DSM_FUNCTION_SMART:
        if (mRequest.InputLength == 0) {
          CopyMem (mOutput + sizeof (UINT32), mSmart, sizeof (mSmart));
          *OutputLength += sizeof (mSmart);
          Status         = NVDIMM_DSM_STATUS_SUCCESS;
        }

        break;

      case NVDIMM_DSM_FUNCTION_LABEL_SIZE:
        if (mRequest.InputLength == 0) {
          Value = NVDIMM_DSM_LABEL_AREA_SIZE;
          CopyMem (mOutput + 4, &Value, sizeof (Value));
          Value = NVDIMM_DSM_MAX_TRANSFER;
          CopyMem (mOutput + 8, &Value, sizeof (Value));
          *OutputLength = NVDIMM_DSM_LABEL_SIZE_OUTPUT;
          Status        = NVDIMM_DSM_STATUS_SUCCESS;
        }

        break;

      case NVDIMM_DSM_FUNCTION_GET_LABEL_DATA:
      case NVDIMM_DSM_FUNCTION_SET_LABEL_DATA:
        if (mRequest.InputLength < NVDIMM_DSM_LABEL_HEADER_SIZE) {
          break;
        }

        CopyMem (&Offset, &mRequest.Input[0], sizeof (Offset));
        CopyMem (&Length, &mRequest.Input[4], sizeof (Length));
        //
        // Each bound on its own, so that no sum can wrap.
        //
        if ((Length > NVDIMM_DSM_MAX_TRANSFER) || (Offset > NVDIMM_DSM_LABEL_AREA_SIZE) ||
            (Length > NVDIMM_DSM_LABEL_AREA_SIZE - Offset))
        {
          break;
        }

        if (mRequest.Function == NVDIMM_DSM_FUNCTION_GET_LABEL_DATA) {
          if (mRequest.InputLength == NVDIMM_DSM_LABEL_HEADER_SIZE) {
            CopyMem (mOutput + sizeof (UINT32), mLabels + Offset, Length);
            *OutputLength += Length;
            Status         = NVDIMM_DSM_STATUS_SUCCESS;
          }
        } else if (mRequest.InputLength == NVDIMM_DSM_LABEL_HEADER_SIZE + Length) {
          CopyMem (mLabels + Offset, &mRequest.Input[NVDIMM_DSM_LABEL_HEADER_SIZE], Length);
          mStoreWrites++;
          if (!WriteThrough (Offset, Length)) {
            ReportFinding (FALSE, "label-store-at-smi", "SmmIsBufferOutsideSmmValid refuses the store; the change is kept in SMRAM only");
          }

          Status = NVDIMM_DSM_STATUS_SUCCESS;
        }

        break;

      default:
        break;
    }
  }

  //
  // A refusal: the status alone, or an empty bitmap for function 0.
  //
  if (mRequest.Function != NVDIMM_DSM_FUNCTION_QUERY) {
    CopyMem (mOutput, &Status, sizeof (Status));
  }

  return Status;
}

/**
  Root SMI handler: answer the mailbox for NVDIMM_DSM_APM_COMMAND.

  @param[in]     DispatchHandle  The handle of this handler's registration.
  @param[in]     Context         NULL for a root handler.
  @param[in,out] CommBuffer      Not used by a root handler.
  @param[in,out] CommBufferSize  Not used by a root handler.

  @retval EFI_SUCCESS                         The SMI was this handler's and is answered.
  @retval EFI_WARN_INTERRUPT_SOURCE_QUIESCED  The SMI is not this handler's;
                                              the other handlers still run.
**/
STATIC
EFI_STATUS
EFIAPI
DsmSmiHandler (
  IN EFI_HANDLE  DispatchHandle,
  IN CONST VOID  *Context        OPTIONAL,
  IN OUT VOID    *CommBuffer     OPTIONAL,
  IN OUT UINTN   *CommBufferSize OPTIONAL
  )
{
  EFI_STATUS           Status;
  UINT8                ApmCommand;
  NVDIMM_DSM_RESPONSE  *Response;
  UINT32               DsmStatus;
  UINT32               OutputLength;
  BOOLEAN              Refused;

  Status = gMmst->MmIo.Io.Read (&gMmst->MmIo, MM_IO_UINT8, NVDIMM_DSM_APM_PORT, 1, &ApmCommand);
  if (EFI_ERROR (Status) || (ApmCommand != NVDIMM_DSM_APM_COMMAND)) {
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
    mAcceptedAfterLock = ReportFinding (TRUE, "block-accepted-after-lock", "at the first call after SmmReadyToLock");
  }

  //
  // Read once, into SMRAM; only the copy is checked and used, since the OS
  // may change the block while the handler runs.
  //
  if (EFI_ERROR (AcpiSmmInterfaceCopyToSmram (&mRequest, NVDIMM_DSM_REQUEST_OFFSET, sizeof (mRequest)))) {
    return EFI_SUCCESS;
  }

  Response = (NVDIMM_DSM_RESPONSE *)(UINTN)(mBlock + NVDIMM_DSM_RESPONSE_OFFSET);
  if (mRequest.Version != NVDIMM_DSM_MAILBOX_VERSION) {
    Response->State = NVDIMM_DSM_STATE_BAD_VERSION;
    if (mReportedRefusals < REPORTED_REFUSALS) {
      mReportedRefusals++;
      DEBUG ((DEBUG_INFO, "PMX-NVDIMM-SMM call refused: layout version %u, not %u\n", mRequest.Version, NVDIMM_DSM_MAILBOX_VERSION));
    }

    return EFI_SUCCESS;
  }

  DsmStatus = Serve (&OutputLength);
  if (DsmStatus == NVDIMM_DSM_STATUS_SUCCESS) {
    mServed++;
  }

  CopyMem (Response->Output, mOutput, OutputLength);
  Response->Sequence     = mRequest.Sequence;
  Response->DsmStatus    = DsmStatus;
  Response->OutputLength = OutputLength;
  Response->Served       = mServed;
  Response->DriverType   = mDriverType;
  //
  // State last: a caller that sees it finds the rest in place.
  //
  MemoryFence ();
  Response->State = NVDIMM_DSM_STATE_ANSWERED;

  Refused = (DsmStatus != NVDIMM_DSM_STATUS_SUCCESS);
  if ((mReportedCalls < REPORTED_CALLS) || (Refused && (mReportedRefusals < REPORTED_REFUSALS))) {
    if (mReportedCalls < REPORTED_CALLS) {
      mReportedCalls++;
    } else {
      mReportedRefusals++;
    }

    DEBUG ((
      DEBUG_INFO,
      "PMX-NVDIMM-SMM call sequence 0x%x: handle 0x%x function %u revision %u input %u: status %u, output %u, served %u\n",
      mRequest.Sequence,
      mRequest.Handle,
      mRequest.Function,
      mRequest.Revision,
      mRequest.InputLength,
      DsmStatus,
      OutputLength,
      mServed
      ));
  }

  return EFI_SUCCESS;
}

/**
  Note that SMM is locked.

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
  return EFI_SUCCESS;
}

/**
  Tell whether the ranges handed over lie where the DXE part places them:
  the label store, of the expected size and page-aligned, right below the
  persistent-memory range, both clear of the block and the store accepted
  by SmmIsBufferOutsideSmmValid.

  @retval TRUE   The ranges are as the DXE part announces them.
  @retval FALSE  They are not; no handler may write the store.
**/
STATIC
BOOLEAN
RangesAsAnnounced (
  VOID
  )
{
  UINT64  End;

  if ((mReady.Version != NVDIMM_REFERENCE_READY_VERSION) || (mReady.Handle != NVDIMM_DSM_HANDLE) ||
      (mReady.LabelStoreSize != NVDIMM_LABEL_STORE_SIZE) || ((mReady.LabelStoreBase & EFI_PAGE_MASK) != 0))
  {
    return FALSE;
  }

  //
  // Every end against MAX_UINT64 before it is computed, so that none wraps.
  //
  if ((mReady.LabelStoreBase > MAX_UINT64 - mReady.LabelStoreSize) ||
      (mReady.LabelStoreBase + mReady.LabelStoreSize != mReady.PmemBase) ||
      (mReady.PmemSize == 0) || (mReady.PmemBase > MAX_UINT64 - mReady.PmemSize))
  {
    return FALSE;
  }

  //
  // A store that overlapped the block would take the responses' bytes for
  // labels; the captured block ends below 4 GiB.
  //
  End = mReady.PmemBase + mReady.PmemSize;
  if ((End > mBlock) && (mReady.LabelStoreBase < mBlock + ACPI_SMM_INTERFACE_SIZE)) {
    return FALSE;
  }

  return SmmIsBufferOutsideSmmValid (mReady.LabelStoreBase, mReady.LabelStoreSize);
}

/**
  Locate what the DXE part handed over, have the consumer kit capture the
  block, and check the ranges.

  @retval TRUE   The block, the ranges and the handle are the expected ones.
  @retval FALSE  Something is misplaced or refused; no handler is set up.
**/
STATIC
BOOLEAN
TakeOver (
  VOID
  )
{
  NVDIMM_REFERENCE_READY  *Ready;
  EFI_HANDLE              *Handles;
  UINTN                   Count;
  EFI_STATUS              Status;

  //
  // One hand-over only: with two, which ranges the tables describe cannot
  // be told.
  //
  Ready   = NULL;
  Handles = NULL;
  Count   = 0;
  Status  = gBS->LocateHandleBuffer (ByProtocol, &gPmemAcpiLinkNvdimmReferenceReadyProtocolGuid, NULL, &Count, &Handles);
  if (!EFI_ERROR (Status)) {
    Status = (Count == 1) ? gBS->HandleProtocol (Handles[0], &gPmemAcpiLinkNvdimmReferenceReadyProtocolGuid, (VOID **)&Ready) : EFI_ALREADY_STARTED;
    gBS->FreePool (Handles);
  }

  if (!ReportFinding (!EFI_ERROR (Status) && (Ready != NULL), "dispatched", "after the DXE part released it, on %u handle(s) (%r)", (UINT32)Count, Status)) {
    return FALSE;
  }

  CopyMem (&mReady, Ready, sizeof (mReady));
  Status = AcpiSmmInterfaceCapture (&mBlock, &mDriverType);
  if (!ReportFinding (
         !EFI_ERROR (Status),
         "block-accepted",
         "one record, version 1, the 0x%x bytes at 0x%lx page-aligned, below 4 GiB and accepted by "
         "SmmIsBufferOutsideSmmValid at the entry (%r)",
         ACPI_SMM_INTERFACE_SIZE,
         mBlock,
         Status
         ))
  {
    return FALSE;
  }

  return ReportFinding (
           RangesAsAnnounced (),
           "ranges-accepted",
           "version %u, handle 0x%x, pmem 0x%lx+0x%lx, label store 0x%lx+0x%lx right below it, clear of the block",
           mReady.Version,
           mReady.Handle,
           mReady.PmemBase,
           mReady.PmemSize,
           mReady.LabelStoreBase,
           mReady.LabelStoreSize
           );
}

/**
  Take over from the DXE part and set up the handler.

  @param[in] ImageHandle  Not used.
  @param[in] SystemTable  Not used; the boot services are reached through gBS.

  @retval EFI_SUCCESS        The handler answers the mailbox.
  @retval EFI_ACCESS_DENIED  The hand-over, the block or the ranges are
                             refused.
  @retval Other              SMRAM or a registration was refused.
**/
EFI_STATUS
EFIAPI
NvdimmReferenceSmmEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_PHYSICAL_ADDRESS  Labels;
  EFI_STATUS            Status;
  CONST CHAR8           *Restored;

  if (!TakeOver ()) {
    return EFI_ACCESS_DENIED;
  }

  //
  // Captured once: the functions advertised stay those of the interfaces
  // that the DXE part installed before this driver started.
  //
  mSupported = SupportedFunctions (mDriverType);
  ReportFinding (mSupported != 0, "driver-type-captured", "bits 0x%x at the entry: function 0 advertises 0x%x", mDriverType, mSupported);

  Status = gMmst->MmAllocatePages (AllocateAnyPages, EfiRuntimeServicesData, EFI_SIZE_TO_PAGES (NVDIMM_DSM_LABEL_AREA_SIZE), &Labels);
  if (EFI_ERROR (Status)) {
    ReportFinding (FALSE, "label-store", "no SMRAM for the label area (%r)", Status);
    return Status;
  }

  mLabels  = (UINT8 *)(UINTN)Labels;
  Restored = RestoreLabels ();
  ReportFinding (TRUE, "label-store", "%a: 0x%x bytes at 0x%lx, kept by %u writes", Restored, NVDIMM_DSM_LABEL_AREA_SIZE, mReady.LabelStoreBase, mStoreWrites);
  SetUpHealth ();

  Status = gMmst->MmRegisterProtocolNotify (&gEfiSmmReadyToLockProtocolGuid, ReadyToLockNotify, &mReadyToLockRegistration);
  if (!EFI_ERROR (Status)) {
    Status = gMmst->MmiHandlerRegister (DsmSmiHandler, NULL, &mDispatchHandle);
    if (EFI_ERROR (Status)) {
      //
      // The image is unloaded on an error: no notification may point into it.
      //
      gMmst->MmRegisterProtocolNotify (&gEfiSmmReadyToLockProtocolGuid, NULL, &mReadyToLockRegistration);
    }
  }

  if (!ReportFinding (!EFI_ERROR (Status), "handler-registered", "root SMI handler for APM command 0x%x (%r)", NVDIMM_DSM_APM_COMMAND, Status)) {
    gMmst->MmFreePages (Labels, EFI_SIZE_TO_PAGES (NVDIMM_DSM_LABEL_AREA_SIZE));
    return Status;
  }

  return EFI_SUCCESS;
}
