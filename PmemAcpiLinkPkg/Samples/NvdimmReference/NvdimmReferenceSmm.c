/** @file
  The NVDIMM reference's SMM part: a sample for platform teams of the SMM
  side of an NVDIMM platform that uses PmemAcpiLink's block, for both MM
  models: what they share. NvdimmReferenceSmmTraditional.c and
  NvdimmReferenceStandaloneMm.c hold the two entry points.

  It answers the _DSM calls that the SSDT's AML hands it through the mailbox
  of NvdimmDsmMailbox.h, for one DIMM, from its own state in SMRAM: health
  values and a 128 KiB namespace label area. A real platform keeps this
  shape and replaces that state by the DIMMs' own mailbox.

  At its entry it registers a root SMI handler for NVDIMM_DSM_APM_COMMAND
  and has the consumer kit (AcpiSmmInterfaceMmLib) take the DXE part's
  hand-over: the block, the driver-type bits and, as its context, the DXE
  part's NVDIMM_REFERENCE_READY, once the DXE part has installed the tables
  and set the bits (at the entry in traditional SMM, when the DXE part sends
  it in Standalone MM). Then, from the kit's MMRAM copy, it checks that the
  label store lies where the DXE part places it, clear of the block and
  accepted by the model's buffer check, and takes back the labels that the
  store kept over a warm reset. It never calls out of MMRAM. Only a call marked pending is served, and only once; each is
  copied into SMRAM by the kit before it is checked, and only the copy is
  used. Other SMIs pass through untouched. A label write is answered with
  success once the store keeps it, in the slot that does not hold the
  previous labels (NvdimmDsmMailbox.h), and with
  NVDIMM_DSM_STATUS_HARDWARE_ERROR, changing nothing, when the store is
  refused.

  Its lines on the debug log start with the module's name: DEBUG_INFO for
  what it set up, DEBUG_ERROR for a failure that stops it, its calls or its
  label writes, DEBUG_WARN for a slot of the store that fails its checks at
  the entry; and each of the first REPORTED_CALLS calls, then each refused
  one up to REPORTED_REFUSALS more, one DEBUG_INFO line:

    <module> call sequence 0x<n>: handle 0x<n> function <n> revision <n> input <n>: status <n>, output <n>, served <n>

  since the OS makes over a hundred calls a boot.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "NvdimmReferenceSmm.h"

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
STATIC UINT32                  mServed;
STATIC UINT32                  mReportedCalls;
STATIC UINT32                  mReportedRefusals;
STATIC BOOLEAN                 mRefusedAtSmi;
STATIC EFI_HANDLE              mDispatchHandle;

//
// The mailbox in the block, for the kit's start of the handler.
//
STATIC CONST ACPI_SMM_INTERFACE_MAILBOX  mMailbox = {
  NVDIMM_DSM_APM_PORT,
  NVDIMM_DSM_APM_COMMAND,
  0,
  NVDIMM_DSM_RESPONSE_OFFSET + NVDIMM_DSM_RESPONSE_STATE_OFFSET,
  NVDIMM_DSM_STATE_PENDING,
  NVDIMM_DSM_STATE_NOT_SERVED,
  NVDIMM_DSM_REQUEST_OFFSET,
  sizeof (NVDIMM_DSM_REQUEST)
};

//
// The store's slot that holds the labels served, its generation (0 before
// any) and the label writes it keeps.
//
STATIC UINTN    mCurrentSlot;
STATIC UINT32   mGeneration;
STATIC UINT32   mStoreWrites;
STATIC BOOLEAN  mStoreRefusalReported;

//
// The SMRAM copy of a call and the answer built for it.
//
STATIC NVDIMM_DSM_REQUEST  mRequest;
STATIC UINT8               mOutput[NVDIMM_DSM_OUTPUT_SIZE];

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

//
// A write goes to the slot that is not current, and the entry tries the
// newest slot, then the other.
//
STATIC_ASSERT (NVDIMM_LABEL_STORE_SLOTS == 2, "the current slot and the other");

/**
  One slot of the label store.

  @param[in] Slot  The slot's index, below NVDIMM_LABEL_STORE_SLOTS.

  @return The slot's header, in the store; its area follows at
          NVDIMM_LABEL_STORE_AREA_OFFSET.
**/
STATIC
NVDIMM_LABEL_STORE_HEADER *
StoreSlot (
  IN UINTN  Slot
  )
{
  return (NVDIMM_LABEL_STORE_HEADER *)(UINTN)(mReady.LabelStoreBase + Slot * NVDIMM_LABEL_STORE_SLOT_SIZE);
}

/**
  Tell whether a label write can be kept.

  @retval TRUE   The buffer check accepts the store and the
                 generation has room for one more.
  @retval FALSE  A write must be refused.
**/
STATIC
BOOLEAN
StoreWritable (
  VOID
  )
{
  return (mGeneration < NVDIMM_LABEL_STORE_GENERATION_LIMIT - 1) &&
         AcpiSmmInterfaceIsBufferValid (mReady.LabelStoreBase, mReady.LabelStoreSize);
}

/**
  Write the SMRAM labels whole into the slot that does not hold the current
  ones, as the next generation, and make it current once it is complete. A
  reset on the way leaves that slot without its signature and the current
  one as it was.

  The caller has made sure that StoreWritable holds.
**/
STATIC
VOID
WriteSlot (
  VOID
  )
{
  NVDIMM_LABEL_STORE_HEADER  Header;
  NVDIMM_LABEL_STORE_HEADER  *Stored;
  UINTN                      Slot;

  Slot   = (mGeneration == 0) ? 0 : (NVDIMM_LABEL_STORE_SLOTS - 1 - mCurrentSlot);
  Stored = StoreSlot (Slot);
  Stored->Signature = 0;
  MemoryFence ();
  CopyMem ((UINT8 *)Stored + NVDIMM_LABEL_STORE_AREA_OFFSET, mLabels, NVDIMM_DSM_LABEL_AREA_SIZE);

  Header.Signature   = NVDIMM_LABEL_STORE_SIGNATURE;
  Header.Version     = NVDIMM_LABEL_STORE_VERSION;
  Header.AreaSize    = NVDIMM_DSM_LABEL_AREA_SIZE;
  Header.Generation  = mGeneration + 1;
  Header.Writes      = mStoreWrites;
  Header.AreaCrc32   = CalculateCrc32 (mLabels, NVDIMM_DSM_LABEL_AREA_SIZE);
  Header.HeaderCrc32 = CalculateCrc32 (&Header, OFFSET_OF (NVDIMM_LABEL_STORE_HEADER, HeaderCrc32));
  CopyMem (&Stored->Version, &Header.Version, sizeof (Header) - OFFSET_OF (NVDIMM_LABEL_STORE_HEADER, Version));
  //
  // The signature last: until it is there the slot does not count.
  //
  MemoryFence ();
  Stored->Signature = Header.Signature;

  mCurrentSlot = Slot;
  mGeneration  = Header.Generation;
}

/**
  Check the SMRAM copy of a slot's header.

  @param[in] Header  The copy.

  @return NULL when the header describes a whole area of this layout, with
          sane counters; else why not.
**/
STATIC
CONST CHAR8 *
CheckSlotHeader (
  IN CONST NVDIMM_LABEL_STORE_HEADER  *Header
  )
{
  if ((Header->Version != NVDIMM_LABEL_STORE_VERSION) || (Header->AreaSize != NVDIMM_DSM_LABEL_AREA_SIZE)) {
    return "another layout's version or area size";
  }

  if (Header->HeaderCrc32 != CalculateCrc32 ((VOID *)Header, OFFSET_OF (NVDIMM_LABEL_STORE_HEADER, HeaderCrc32))) {
    return "the header does not match its CRC-32";
  }

  //
  // Each kept write made a generation, and so did the first, empty area.
  //
  if ((Header->Generation == 0) || (Header->Generation >= NVDIMM_LABEL_STORE_GENERATION_LIMIT) ||
      (Header->Writes != Header->Generation - 1))
  {
    return "the write count does not fit the generation";
  }

  return NULL;
}

/**
  Take the labels back from the newest valid slot of the store, else start
  from an empty area and write it as generation 1. Logs every slot with the
  signature that is refused, then the outcome.
**/
STATIC
VOID
RestoreLabels (
  VOID
  )
{
  NVDIMM_LABEL_STORE_HEADER  Headers[NVDIMM_LABEL_STORE_SLOTS];
  CONST CHAR8                *Refusals[NVDIMM_LABEL_STORE_SLOTS];
  BOOLEAN                    Signed;
  UINTN                      Slot;
  UINTN                      Newest;
  UINTN                      Tried;
  CONST CHAR8                *State;

  Signed = FALSE;
  for (Slot = 0; Slot < NVDIMM_LABEL_STORE_SLOTS; Slot++) {
    CopyMem (&Headers[Slot], StoreSlot (Slot), sizeof (Headers[Slot]));
    Refusals[Slot] = "no signature";
    if (Headers[Slot].Signature == NVDIMM_LABEL_STORE_SIGNATURE) {
      Signed         = TRUE;
      Refusals[Slot] = CheckSlotHeader (&Headers[Slot]);
    }
  }

  Newest = ((Refusals[1] == NULL) && ((Refusals[0] != NULL) || (Headers[1].Generation > Headers[0].Generation))) ? 1 : 0;
  mGeneration = 0;
  for (Tried = 0; (Tried < NVDIMM_LABEL_STORE_SLOTS) && (mGeneration == 0); Tried++) {
    Slot = Newest ^ Tried;
    if (Refusals[Slot] != NULL) {
      continue;
    }

    //
    // Into SMRAM before the check: only the checked copy is served.
    //
    CopyMem (mLabels, (UINT8 *)StoreSlot (Slot) + NVDIMM_LABEL_STORE_AREA_OFFSET, NVDIMM_DSM_LABEL_AREA_SIZE);
    if (CalculateCrc32 (mLabels, NVDIMM_DSM_LABEL_AREA_SIZE) != Headers[Slot].AreaCrc32) {
      Refusals[Slot] = "the area does not match its CRC-32";
      continue;
    }

    mCurrentSlot = Slot;
    mGeneration  = Headers[Slot].Generation;
    mStoreWrites = Headers[Slot].Writes;
  }

  for (Slot = 0; Slot < NVDIMM_LABEL_STORE_SLOTS; Slot++) {
    if ((Headers[Slot].Signature == NVDIMM_LABEL_STORE_SIGNATURE) && (Refusals[Slot] != NULL)) {
      DEBUG ((
        DEBUG_WARN,
        "%a: label store slot %u at 0x%lx refused, generation %u, writes %u: %a\n",
        gEfiCallerBaseName,
        (UINT32)Slot,
        (UINT64)(UINTN)StoreSlot (Slot),
        Headers[Slot].Generation,
        Headers[Slot].Writes,
        Refusals[Slot]
        ));
    }
  }

  if (mGeneration != 0) {
    State = "restored";
  } else {
    //
    // TakeOver had the store accepted a moment ago, so it is writable.
    //
    ZeroMem (mLabels, NVDIMM_DSM_LABEL_AREA_SIZE);
    mStoreWrites = 0;
    WriteSlot ();
    State = Signed ? "empty, no slot passed its checks" : "empty, no store yet";
  }

  DEBUG ((
    DEBUG_INFO,
    "%a: labels %a: slot %u of generation %u, 0x%x bytes at 0x%lx, kept by %u writes\n",
    gEfiCallerBaseName,
    State,
    (UINT32)mCurrentSlot,
    mGeneration,
    NVDIMM_DSM_LABEL_AREA_SIZE,
    (UINT64)(UINTN)StoreSlot (mCurrentSlot),
    mStoreWrites
    ));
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
          //
          // Success means kept: a write that the store cannot take changes
          // nothing, in SMRAM either.
          //
          if (!StoreWritable ()) {
            if (!mStoreRefusalReported) {
              DEBUG ((DEBUG_ERROR, "%a: the label store is refused: label writes answer a hardware error and change nothing\n", gEfiCallerBaseName));
              mStoreRefusalReported = TRUE;
            }

            Status = NVDIMM_DSM_STATUS_HARDWARE_ERROR;
            break;
          }

          CopyMem (mLabels + Offset, &mRequest.Input[NVDIMM_DSM_LABEL_HEADER_SIZE], Length);
          mStoreWrites++;
          WriteSlot ();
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
  @retval EFI_WARN_INTERRUPT_SOURCE_QUIESCED  The SMI is not this handler's,
                                              or no call is pending; the other
                                              handlers still run.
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
  NVDIMM_DSM_RESPONSE  *Response;
  UINT32               DsmStatus;
  UINT32               OutputLength;
  BOOLEAN              Refused;

  //
  // The command value, the block's check, the pending mark and the copy of
  // the call into MMRAM, in that order; only the copy is checked and used,
  // since the OS may change the block while the handler runs.
  //
  Status = AcpiSmmInterfaceTakeRequest (&mMailbox, &mRequest);
  if ((Status == EFI_NOT_FOUND) || (Status == EFI_NOT_READY)) {
    return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
  }

  //
  // A refusal is logged once a boot: the OS raises as many SMIs as it likes.
  //
  if (Status == EFI_SECURITY_VIOLATION) {
    if (!mRefusedAtSmi) {
      mRefusedAtSmi = TRUE;
      DEBUG ((DEBUG_ERROR, "%a: the buffer check refuses the block %a the lock: calls are not served\n", gEfiCallerBaseName, AcpiSmmInterfaceIsLocked () ? "after" : "before"));
    }

    return EFI_SUCCESS;
  }

  if (Status == EFI_NO_RESPONSE) {
    return EFI_WARN_INTERRUPT_SOURCE_QUIESCED;
  }

  if (EFI_ERROR (Status)) {
    return EFI_SUCCESS;
  }

  Response = (NVDIMM_DSM_RESPONSE *)(UINTN)(mBlock + NVDIMM_DSM_RESPONSE_OFFSET);
  if (mRequest.Version != NVDIMM_DSM_MAILBOX_VERSION) {
    Response->State = NVDIMM_DSM_STATE_BAD_VERSION;
    if (mReportedRefusals < REPORTED_REFUSALS) {
      mReportedRefusals++;
      DEBUG ((DEBUG_INFO, "%a: call refused: layout version %u, not %u\n", gEfiCallerBaseName, mRequest.Version, NVDIMM_DSM_MAILBOX_VERSION));
    }

    return EFI_SUCCESS;
  }

  DsmStatus = Serve (&OutputLength);
  if (DsmStatus == NVDIMM_DSM_STATUS_SUCCESS) {
    mServed++;
  }

  //
  // Never more than the output field holds, whatever a function answers.
  //
  OutputLength = MIN (OutputLength, (UINT32)sizeof (Response->Output));
  CopyMem (Response->Output, mOutput, OutputLength);
  Response->Sequence     = mRequest.Sequence;
  Response->DsmStatus    = DsmStatus;
  Response->OutputLength = OutputLength;
  Response->Served       = mServed;
  Response->DriverType   = mDriverType;
  //
  // State last: a caller that sees it finds the rest in place, and it
  // replaces the pending mark, so that the call is served once.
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
      "%a: call sequence 0x%x: handle 0x%x function %u revision %u input %u: status %u, output %u, served %u\n",
      gEfiCallerBaseName,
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
  Tell whether the ranges handed over lie where the DXE part places them:
  the label store, of the expected size and page-aligned, right below the
  persistent-memory range, both clear of the block and the store accepted
  by the buffer check.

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

  return AcpiSmmInterfaceIsBufferValid (mReady.LabelStoreBase, mReady.LabelStoreSize);
}

/**
  Take what the DXE part handed over: the block, the bits and its ranges,
  from the kit's MMRAM copy; check the ranges, take back the labels.

  @param[in] Block        The block's address.
  @param[in] DriverType   The driver-type bits, read in DXE.
  @param[in] Context      The DXE part's NVDIMM_REFERENCE_READY.
  @param[in] ContextSize  Its size.

  @retval EFI_SUCCESS        The block, the ranges and the handle are the
                             expected ones.
  @retval EFI_ACCESS_DENIED  Something is misplaced or refused; nothing is
                             taken.
**/
STATIC
EFI_STATUS
EFIAPI
TakeOver (
  IN EFI_PHYSICAL_ADDRESS  Block,
  IN UINT8                 DriverType,
  IN CONST VOID            *Context,
  IN UINT32                ContextSize
  )
{
  if (ContextSize != sizeof (mReady)) {
    DEBUG ((DEBUG_ERROR, "%a: the DXE part handed over %u bytes of its ranges, %u expected: refused\n", gEfiCallerBaseName, ContextSize, (UINT32)sizeof (mReady)));
    return EFI_ACCESS_DENIED;
  }

  mBlock = Block;
  CopyMem (&mReady, Context, sizeof (mReady));
  if (!RangesAsAnnounced ()) {
    DEBUG ((
      DEBUG_ERROR,
      "%a: ranges refused: version %u, handle 0x%x, pmem 0x%lx+0x%lx, label store 0x%lx+0x%lx, block at 0x%lx\n",
      gEfiCallerBaseName,
      mReady.Version,
      mReady.Handle,
      mReady.PmemBase,
      mReady.PmemSize,
      mReady.LabelStoreBase,
      mReady.LabelStoreSize,
      mBlock
      ));
    return EFI_ACCESS_DENIED;
  }

  DEBUG ((
    DEBUG_INFO,
    "%a: took over the block at 0x%lx, pmem 0x%lx+0x%lx and label store 0x%lx+0x%lx right below it\n",
    gEfiCallerBaseName,
    mBlock,
    mReady.PmemBase,
    mReady.PmemSize,
    mReady.LabelStoreBase,
    mReady.LabelStoreSize
    ));

  //
  // Captured once: the functions advertised stay those of the interfaces
  // that the DXE part installed before it handed the block over.
  //
  mDriverType = DriverType;
  mSupported  = SupportedFunctions (mDriverType);
  DEBUG ((
    (mSupported != 0) ? DEBUG_INFO : DEBUG_ERROR,
    "%a: driver-type bits 0x%x handed over: function 0 advertises 0x%x\n",
    gEfiCallerBaseName,
    mDriverType,
    mSupported
    ));
  RestoreLabels ();
  SetUpHealth ();
  return EFI_SUCCESS;
}

/**
  Set up the label area in SMRAM and the root SMI handler, then have the
  kit take the hand-over: at once in traditional SMM, when the DXE part
  sends it in Standalone MM.

  @retval EFI_SUCCESS  The handler is registered and the kit set up.
  @retval Other        SMRAM, a registration or the hand-over was refused,
                       logged; nothing is left allocated or registered.
**/
EFI_STATUS
NvdimmReferenceSmmInitialize (
  VOID
  )
{
  EFI_PHYSICAL_ADDRESS  Labels;
  EFI_STATUS            Status;

  Status = gMmst->MmAllocatePages (AllocateAnyPages, EfiRuntimeServicesData, EFI_SIZE_TO_PAGES (NVDIMM_DSM_LABEL_AREA_SIZE), &Labels);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "%a: no SMRAM for the label area (%r)\n", gEfiCallerBaseName, Status));
    return Status;
  }

  mLabels = (UINT8 *)(UINTN)Labels;
  Status  = gMmst->MmiHandlerRegister (DsmSmiHandler, NULL, &mDispatchHandle);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "%a: root SMI handler for APM command 0x%x not registered (%r)\n", gEfiCallerBaseName, NVDIMM_DSM_APM_COMMAND, Status));
  } else {
    Status = AcpiSmmInterfaceMmRegister (TakeOver);
    if (EFI_ERROR (Status)) {
      //
      // TakeOver has logged its own refusal, EFI_ACCESS_DENIED.
      //
      if (Status != EFI_ACCESS_DENIED) {
        DEBUG ((DEBUG_ERROR, "%a: the consumer kit refuses the hand-over or cannot take it (%r)\n", gEfiCallerBaseName, Status));
      }

      //
      // The image is unloaded on an error: no handler may point into it.
      //
      gMmst->MmiHandlerUnRegister (mDispatchHandle);
    }
  }

  if (EFI_ERROR (Status)) {
    gMmst->MmFreePages (Labels, EFI_SIZE_TO_PAGES (NVDIMM_DSM_LABEL_AREA_SIZE));
  }

  return Status;
}
