/** @file
  Test consumer of the ACPI<->SMM interface in a platform build.

  Dispatched just before the sample consumer's DXE part
  (Samples/ExchangeConsumer/ExchangeConsumerDxe.inf), once the protocol is
  installed, it locates and checks the record and the block's placement
  through the consumer kit (AcpiSmmInterfaceDxeLib), as a platform's NVDIMM
  driver would, checks the memory map and the block's zeroes, sets both
  driver-type bits, and writes an 8-byte signature at the first and at the
  last 8 bytes of the block, which the operating system later reads back at
  the same physical addresses.

  The sample's DXE part then hands the block and the bits set here over to
  MM and installs the sample's SSDT, through which the operating system
  makes the exchange. On a platform with MM this
  driver then observes the sample's MM handler from outside, through the
  exchange of AcpiSmmExchange.h: before the lock, from EndOfDxe, and after
  it once, from the first ReadyToBoot, where the handler must still accept
  the block and must refuse every malformed request without writing more
  than its status. Each well-formed request is followed by a second SMI of
  the exchange's command, which must find nothing pending and change
  nothing: one request is served once. The answers carry what the handler
  captured (the bits, the lock, the count of requests served). Beside each
  exchange it asks the test SMM consumer's buffer check whether a buffer of
  boot-services memory is accepted; where nothing answers that mailbox (the
  sample's MM part alone, as the package ships it) it says so instead.

  EndOfDxe reaches MM at TPL_CALLBACK in both MM models (PiSmmIpl,
  MmCommunicationNotifyDxe), and DXE runs a group's higher-TPL
  notifications first: from a TPL_NOTIFY notification of EndOfDxe, every
  SMM driver is dispatched and MM's lock has not passed yet.

  Every finding is one line on the platform's debug log:

    PMX-CONSUMER PASS|FAIL <check>: <detail>

  and a platform without SMM gets one line in place of the exchange:

    PMX-CONSUMER SKIP smm-exchange: the platform has no SMM

  The driver always returns EFI_SUCCESS: a failed check is a finding, not a
  reason to stop the platform's boot.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/AcpiSmmInterfaceDxeLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/FindingReportLib.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>
#include <Guid/EventGroup.h>
#include <Protocol/AcpiSmmInterface.h>
#include <Protocol/MmCommunication2.h>
#include <Protocol/SmmBase2.h>
#include <AcpiSmmExchange.h>

//
// What other drivers build against, written out here rather than taken from
// the header, so that a change of the header cannot hide a change of layout.
//
#define BLOCK_SIZE             0x400EC
#define BLOCK_PAGES            65
#define BLOCK_HIGHEST_ADDRESS  0xFFFFFFFFULL
#define DRIVER_TYPE_BITS       0x03

//
// The two signatures, as bytes in memory.
//
STATIC CONST CHAR8  mHeadSignature[8] = { 'P', 'M', 'X', '-', 'H', 'E', 'A', 'D' };
STATIC CONST CHAR8  mTailSignature[8] = { 'P', 'M', 'X', '-', 'T', 'A', 'I', 'L' };

//
// The exchange. Under TCG the SMI lands at the end of the translation block
// that raised it, so the answer is polled for, within a bound; on a platform
// where the handler answers, it takes a few reads at most.
//
#define POLL_LIMIT  10000
//
// A command value no handler of the platform claims, next to the exchange's
// own, so that a handler comparing loosely would take it.
//
#define FOREIGN_APM_COMMAND  0x5E
#define DATA_LENGTH          64
#define BUFFER_FILL          0xA5

//
// What the exchanges share, from the entry to the first ReadyToBoot.
//
STATIC UINT8                 *mBlock;
STATIC UINT8                 *mSnapshot;
STATIC EFI_PHYSICAL_ADDRESS  mBootServicesBuffer;
STATIC UINT32                mSequence;
STATIC UINT32                mWellFormed; ///< Well-formed exchanges sent so far

///
/// A mailbox in the block: where its request and its response lie; the
/// response's first word is its Status, where the pending mark goes.
///
typedef struct {
  UINT8     ApmCommand;
  UINT32    RequestOffset;
  UINT32    RequestSize;
  UINT32    ResponseOffset;
  UINT32    ResponseSize;
} MAILBOX;

STATIC CONST MAILBOX  mExchangeMailbox = {
  ACPI_SMM_EXCHANGE_APM_COMMAND,
  ACPI_SMM_EXCHANGE_REQUEST_OFFSET,
  ACPI_SMM_EXCHANGE_REQUEST_SIZE,
  ACPI_SMM_EXCHANGE_RESPONSE_OFFSET,
  ACPI_SMM_EXCHANGE_RESPONSE_SIZE
};

STATIC CONST MAILBOX  mCheckMailbox = {
  ACPI_SMM_EXCHANGE_CHECK_APM_COMMAND,
  ACPI_SMM_EXCHANGE_CHECK_REQUEST_OFFSET,
  ACPI_SMM_EXCHANGE_CHECK_REQUEST_SIZE,
  ACPI_SMM_EXCHANGE_CHECK_RESPONSE_OFFSET,
  ACPI_SMM_EXCHANGE_CHECK_RESPONSE_SIZE
};

///
/// One request that breaks the layout, and the refusal it must get.
///
typedef struct {
  CONST CHAR8    *Name;
  UINT32         Signature;
  UINT32         Command;
  BOOLEAN        InBuffer;   ///< Data named in the boot-services buffer, not in the block
  UINT32         DataOffset; ///< From the start of the block or the buffer, modulo 2^32
  UINT32         DataLength;
  UINT32         Status;
} MALFORMED_REQUEST;

//
// One bit off the signature; the zero of a block nobody filled as command;
// data in memory outside the block, starting one byte past its end, and
// starting below it but ending inside; data one byte too long, and a length
// whose end wraps around in 32 bits.
//
STATIC CONST MALFORMED_REQUEST  mMalformedRequests[] = {
  { "smm-malformed-signature",          ACPI_SMM_EXCHANGE_REQUEST_SIGNATURE ^ 0x80000000U, ACPI_SMM_EXCHANGE_COMMAND_ECHO, FALSE, ACPI_SMM_EXCHANGE_DATA_OFFSET, DATA_LENGTH,                                    ACPI_SMM_EXCHANGE_STATUS_BAD_SIGNATURE },
  { "smm-malformed-command",            ACPI_SMM_EXCHANGE_REQUEST_SIGNATURE,               0,                              FALSE, ACPI_SMM_EXCHANGE_DATA_OFFSET, DATA_LENGTH,                                    ACPI_SMM_EXCHANGE_STATUS_BAD_COMMAND   },
  { "smm-malformed-data-outside-block", ACPI_SMM_EXCHANGE_REQUEST_SIGNATURE,               ACPI_SMM_EXCHANGE_COMMAND_ECHO, TRUE,  0,                             DATA_LENGTH,                                    ACPI_SMM_EXCHANGE_STATUS_BAD_BUFFER    },
  { "smm-malformed-data-past-block",    ACPI_SMM_EXCHANGE_REQUEST_SIGNATURE,               ACPI_SMM_EXCHANGE_COMMAND_ECHO, FALSE, BLOCK_SIZE,                    1,                                              ACPI_SMM_EXCHANGE_STATUS_BAD_BUFFER    },
  { "smm-malformed-data-below-block",   ACPI_SMM_EXCHANGE_REQUEST_SIGNATURE,               ACPI_SMM_EXCHANGE_COMMAND_ECHO, FALSE, 0U - 16U,                      32,                                             ACPI_SMM_EXCHANGE_STATUS_BAD_BUFFER    },
  { "smm-malformed-length-past-block",  ACPI_SMM_EXCHANGE_REQUEST_SIGNATURE,               ACPI_SMM_EXCHANGE_COMMAND_ECHO, FALSE, ACPI_SMM_EXCHANGE_DATA_OFFSET, BLOCK_SIZE - ACPI_SMM_EXCHANGE_DATA_OFFSET + 1, ACPI_SMM_EXCHANGE_STATUS_BAD_LENGTH    },
  { "smm-malformed-length-wraps",       ACPI_SMM_EXCHANGE_REQUEST_SIGNATURE,               ACPI_SMM_EXCHANGE_COMMAND_ECHO, FALSE, ACPI_SMM_EXCHANGE_DATA_OFFSET, 0xFFFFFFFFU,                                    ACPI_SMM_EXCHANGE_STATUS_BAD_LENGTH    },
};

//
// The tag that starts every finding of this driver.
//
CONST CHAR8  gFindingReportTag[] = "PMX-CONSUMER";

/**
  Check that the memory map holds the block as 65 pages of ACPI NVS.

  @param[in] Address  The block's address.
**/
STATIC
VOID
CheckMemoryMap (
  IN EFI_PHYSICAL_ADDRESS  Address
  )
{
  EFI_MEMORY_DESCRIPTOR  *Map;
  EFI_MEMORY_DESCRIPTOR  *Descriptor;
  UINTN                  MapSize;
  UINTN                  MapKey;
  UINTN                  DescriptorSize;
  UINT32                 DescriptorVersion;
  EFI_STATUS             Status;
  UINT8                  *Cursor;
  BOOLEAN                Inside;

  MapSize = 0;
  Map     = NULL;
  Status  = gBS->GetMemoryMap (&MapSize, NULL, &MapKey, &DescriptorSize, &DescriptorVersion);
  while (Status == EFI_BUFFER_TOO_SMALL) {
    //
    // Room for the descriptors that the pool allocation itself may add.
    //
    MapSize += 4 * sizeof (EFI_MEMORY_DESCRIPTOR);
    Map      = AllocatePool (MapSize);
    if (Map == NULL) {
      break;
    }

    Status = gBS->GetMemoryMap (&MapSize, Map, &MapKey, &DescriptorSize, &DescriptorVersion);
    if (EFI_ERROR (Status)) {
      FreePool (Map);
      Map = NULL;
    }
  }

  Inside = FALSE;
  if (Map != NULL) {
    for (Cursor = (UINT8 *)Map; Cursor < (UINT8 *)Map + MapSize; Cursor += DescriptorSize) {
      Descriptor = (EFI_MEMORY_DESCRIPTOR *)Cursor;
      if ((Descriptor->Type == EfiACPIMemoryNVS) && (Descriptor->PhysicalStart <= Address) &&
          (Address + EFI_PAGES_TO_SIZE (BLOCK_PAGES) <= Descriptor->PhysicalStart +
           EFI_PAGES_TO_SIZE (Descriptor->NumberOfPages)))
      {
        Inside = TRUE;
      }
    }

    FreePool (Map);
  }

  ReportFinding (Inside, "memory-map", "the 65 pages lie inside one EfiACPIMemoryNVS descriptor");
}

/**
  Check that the block is zero, as the driver leaves it.

  @param[in] Block  The block.
**/
STATIC
VOID
CheckBlockZero (
  IN CONST UINT8  *Block
  )
{
  UINTN  Index;

  for (Index = 0; Index < BLOCK_SIZE; Index++) {
    if (Block[Index] != 0) {
      break;
    }
  }

  ReportFinding (Index == BLOCK_SIZE, "block-zero", "all 262380 bytes of the block read 0");
}

/**
  Set both driver-type bits as the platform's NVDIMM drivers would, and check
  what the accessors report and refuse.

  @param[in] Interface  The record.
**/
STATIC
VOID
SetDriverTypes (
  IN CONST ACPI_SMM_INTERFACE_PROTOCOL  *Interface
  )
{
  UINT8       Before;
  EFI_STATUS  SetOne;
  EFI_STATUS  SetTwo;
  EFI_STATUS  SetThree;
  UINT8       After;

  Before   = Interface->GetNvdimmAcpiDriverType ();
  SetOne   = Interface->SetNvdimmAcpiDriverType (1);
  SetTwo   = Interface->SetNvdimmAcpiDriverType (2);
  SetThree = Interface->SetNvdimmAcpiDriverType (3);
  After    = Interface->GetNvdimmAcpiDriverType ();
  ReportFinding (Before == 0, "driver-type-initial", "no bit set before the first consumer");
  ReportFinding (
    (SetOne == EFI_SUCCESS) && (SetTwo == EFI_SUCCESS) && (SetThree == EFI_INVALID_PARAMETER),
    "driver-type-set",
    "1 and 2 accepted, 3 refused"
    );
  ReportFinding (After == 3, "driver-type-bits", "both bits recorded: 3");
}

/**
  Write a request into a mailbox, raise the SMI and wait for the status to
  leave ACPI_SMM_EXCHANGE_STATUS_PENDING.

  The block is copied to mSnapshot just before the SMI, so that the caller
  can tell what the handler wrote.

  @param[in]  Mailbox     The mailbox.
  @param[in]  Request     Its request, Mailbox->RequestSize bytes.
  @param[in]  ApmCommand  The value written to the APM control port.
  @param[out] Response    The response as found after the wait,
                          Mailbox->ResponseSize bytes.
  @param[out] Polls       Reads of the status before it changed, or POLL_LIMIT.

  @retval TRUE   The handler answered.
  @retval FALSE  The status was still pending after POLL_LIMIT reads; it is
                 ACPI_SMM_EXCHANGE_STATUS_NOT_SERVED now, Response still
                 shows it pending.
**/
STATIC
BOOLEAN
Exchange (
  IN  CONST MAILBOX  *Mailbox,
  IN  CONST VOID     *Request,
  IN  UINT8          ApmCommand,
  OUT VOID           *Response,
  OUT UINT32         *Polls
  )
{
  volatile UINT32  *Status;

  Status = (volatile UINT32 *)(mBlock + Mailbox->ResponseOffset);
  CopyMem (mBlock + Mailbox->RequestOffset, Request, Mailbox->RequestSize);
  *Status = ACPI_SMM_EXCHANGE_STATUS_PENDING;
  CopyMem (mSnapshot, mBlock, BLOCK_SIZE);
  //
  // Everything in place before the port write that hands the block to SMM.
  //
  MemoryFence ();
  IoWrite8 (ACPI_SMM_EXCHANGE_APM_PORT, ApmCommand);
  for (*Polls = 0; (*Polls < POLL_LIMIT) && (*Status == ACPI_SMM_EXCHANGE_STATUS_PENDING); (*Polls)++) {
    CpuPause ();
  }

  CopyMem (Response, mBlock + Mailbox->ResponseOffset, Mailbox->ResponseSize);
  if (*(UINT32 *)Response == ACPI_SMM_EXCHANGE_STATUS_PENDING) {
    //
    // Given up: no later SMI of the mailbox's command value may serve it.
    //
    *Status = ACPI_SMM_EXCHANGE_STATUS_NOT_SERVED;
    return FALSE;
  }

  return TRUE;
}

/**
  Tell whether the block differs from mSnapshot outside one range.

  @param[in] Offset  Start of the range, in the block.
  @param[in] Length  Bytes of the range.

  @retval TRUE   A byte outside the range changed.
  @retval FALSE  Only the range may have changed.
**/
STATIC
BOOLEAN
ChangedOutside (
  IN UINTN  Offset,
  IN UINTN  Length
  )
{
  return (CompareMem (mBlock, mSnapshot, Offset) != 0) ||
         (CompareMem (mBlock + Offset + Length, mSnapshot + Offset + Length, BLOCK_SIZE - Offset - Length) != 0);
}

/**
  Tell whether the boot-services buffer still holds what the entry wrote.

  @retval TRUE   Every byte is BUFFER_FILL.
  @retval FALSE  Something wrote there.
**/
STATIC
BOOLEAN
BufferUntouched (
  VOID
  )
{
  CONST UINT8  *Bytes;
  UINTN        Index;

  Bytes = (CONST UINT8 *)(UINTN)mBootServicesBuffer;
  for (Index = 0; Index < EFI_PAGE_SIZE; Index++) {
    if (Bytes[Index] != BUFFER_FILL) {
      return FALSE;
    }
  }

  return TRUE;
}

/**
  Raise a mailbox's SMI again over a request already answered: the handler
  must find no request pending and write nothing.

  @param[in] Mailbox  The mailbox.

  @retval TRUE   The block is as the answer left it.
  @retval FALSE  Something was written: the request was served again.
**/
STATIC
BOOLEAN
RepeatedSmiIgnored (
  IN CONST MAILBOX  *Mailbox
  )
{
  UINT32  Polls;

  CopyMem (mSnapshot, mBlock, BLOCK_SIZE);
  MemoryFence ();
  IoWrite8 (ACPI_SMM_EXCHANGE_APM_PORT, Mailbox->ApmCommand);
  //
  // As long as an answer may take to come.
  //
  for (Polls = 0; Polls < POLL_LIMIT; Polls++) {
    if (CompareMem (mBlock + Mailbox->ResponseOffset, mSnapshot + Mailbox->ResponseOffset, Mailbox->ResponseSize) != 0) {
      break;
    }

    CpuPause ();
  }

  return CompareMem (mBlock, mSnapshot, BLOCK_SIZE) == 0;
}

/**
  Fill a well-formed ECHO request with the next sequence number; its data
  starts at the block's data area.

  @param[out] Request     The request.
  @param[in]  DataLength  Bytes of data named.
**/
STATIC
VOID
PrepareRequest (
  OUT ACPI_SMM_EXCHANGE_REQUEST  *Request,
  IN  UINT32                     DataLength
  )
{
  mSequence++;
  Request->Signature   = ACPI_SMM_EXCHANGE_REQUEST_SIGNATURE;
  Request->Command     = ACPI_SMM_EXCHANGE_COMMAND_ECHO;
  Request->Sequence    = mSequence;
  Request->Value       = mSequence * 0x9E3779B9U;
  Request->DataAddress = (UINT32)(UINTN)(mBlock + ACPI_SMM_EXCHANGE_DATA_OFFSET);
  Request->DataLength  = DataLength;
}

/**
  Make one well-formed exchange and report it as one finding: the answer
  must follow from the request and the handler's state, the handler may
  write nothing but the response, and a second SMI must not serve the
  request again.

  @param[in] Name        The finding's name.
  @param[in] DataLength  Bytes of data named, from the data area.
  @param[in] Locked      The Locked value expected.
**/
STATIC
VOID
ServedExchange (
  IN CONST CHAR8  *Name,
  IN UINT32       DataLength,
  IN UINT32       Locked
  )
{
  ACPI_SMM_EXCHANGE_REQUEST   Request;
  ACPI_SMM_EXCHANGE_RESPONSE  Response;
  UINT32                      Polls;
  UINT32                      Crc32;
  BOOLEAN                     OnlyResponse;
  BOOLEAN                     Untouched;
  BOOLEAN                     ServedOnce;
  CONST CHAR8                 *Written;

  PrepareRequest (&Request, DataLength);
  Crc32 = CalculateCrc32 (mBlock + ACPI_SMM_EXCHANGE_DATA_OFFSET, DataLength);
  mWellFormed++;
  if (!Exchange (&mExchangeMailbox, &Request, ACPI_SMM_EXCHANGE_APM_COMMAND, &Response, &Polls)) {
    ReportFinding (FALSE, Name, "no answer to sequence 0x%x after %u reads of the status", Request.Sequence, Polls);
    return;
  }

  OnlyResponse = !ChangedOutside (ACPI_SMM_EXCHANGE_RESPONSE_OFFSET, ACPI_SMM_EXCHANGE_RESPONSE_SIZE);
  Untouched    = BufferUntouched ();
  ServedOnce   = RepeatedSmiIgnored (&mExchangeMailbox);
  if (!OnlyResponse) {
    Written = "bytes outside the response changed";
  } else {
    Written = ServedOnce ? "only the response, once" : "a second SMI changed the block";
  }

  ReportFinding (
    (Response.Status == ACPI_SMM_EXCHANGE_STATUS_SUCCESS) &&
    (Response.Sequence == Request.Sequence) && (Response.Result == ~Request.Value) &&
    (Response.DataCrc32 == Crc32) && (Response.Served == mWellFormed) &&
    (Response.DriverType == DRIVER_TYPE_BITS) && (Response.Locked == Locked) &&
    OnlyResponse && Untouched && ServedOnce,
    Name,
    "status 0x%x after %u reads, sequence 0x%x, result 0x%x, crc32 0x%x of %u bytes, served %u, "
    "driver type 0x%x, locked %u; %a; %a",
    Response.Status,
    Polls,
    Response.Sequence,
    Response.Result,
    Response.DataCrc32,
    DataLength,
    Response.Served,
    Response.DriverType,
    Response.Locked,
    Written,
    Untouched ? "boot-services buffer untouched" : "boot-services buffer changed"
    );
}

/**
  Send requests that break the layout, each of which the handler must refuse
  with its error status, writing nothing else and counting nothing.
**/
STATIC
VOID
MalformedExchanges (
  VOID
  )
{
  CONST MALFORMED_REQUEST     *Case;
  ACPI_SMM_EXCHANGE_REQUEST   Request;
  ACPI_SMM_EXCHANGE_RESPONSE  Response;
  UINT32                      Polls;
  UINTN                       Index;
  BOOLEAN                     Answered;
  BOOLEAN                     OnlyStatus;
  BOOLEAN                     Untouched;

  for (Index = 0; Index < ARRAY_SIZE (mMalformedRequests); Index++) {
    Case = &mMalformedRequests[Index];
    PrepareRequest (&Request, DATA_LENGTH);
    Request.Signature   = Case->Signature;
    Request.Command     = Case->Command;
    Request.DataAddress = (Case->InBuffer ? (UINT32)mBootServicesBuffer : (UINT32)(UINTN)mBlock) + Case->DataOffset;
    Request.DataLength  = Case->DataLength;
    Answered            = Exchange (&mExchangeMailbox, &Request, ACPI_SMM_EXCHANGE_APM_COMMAND, &Response, &Polls);
    OnlyStatus          = !ChangedOutside (
                             ACPI_SMM_EXCHANGE_RESPONSE_OFFSET + ACPI_SMM_EXCHANGE_RESPONSE_STATUS_OFFSET,
                             sizeof (Response.Status)
                             );
    Untouched = BufferUntouched ();
    ReportFinding (
      Answered && (Response.Status == Case->Status) && OnlyStatus && Untouched,
      Case->Name,
      "status 0x%x after %u reads, 0x%x expected; %a; %a",
      Response.Status,
      Polls,
      Case->Status,
      OnlyStatus ? "nothing but the status written" : "bytes beyond the status changed",
      Untouched ? "boot-services buffer untouched" : "boot-services buffer changed"
      );
  }
}

/**
  Raise an SMI with a command value that is not the exchange's, over a
  well-formed request: the handler must let it pass and write nothing, and
  the request, given up on, is marked not served.
**/
STATIC
VOID
ForeignExchange (
  VOID
  )
{
  ACPI_SMM_EXCHANGE_REQUEST   Request;
  ACPI_SMM_EXCHANGE_RESPONSE  Response;
  UINT32                      Polls;
  BOOLEAN                     Answered;
  BOOLEAN                     Unchanged;

  PrepareRequest (&Request, DATA_LENGTH);
  Answered = Exchange (&mExchangeMailbox, &Request, FOREIGN_APM_COMMAND, &Response, &Polls);
  //
  // But for the status word, which this requester set to not served when
  // it gave up.
  //
  Unchanged = !ChangedOutside (ACPI_SMM_EXCHANGE_RESPONSE_OFFSET + ACPI_SMM_EXCHANGE_RESPONSE_STATUS_OFFSET, sizeof (UINT32));
  ReportFinding (
    !Answered && Unchanged,
    "smm-other-command-ignored",
    "APM command 0x%x: status 0x%x after %u reads; %a",
    FOREIGN_APM_COMMAND,
    Response.Status,
    Polls,
    Unchanged ? "the block unchanged" : "the block changed"
    );
}

/**
  Ask the test SMM consumer's buffer check whether the boot-services buffer
  is accepted, and report it as one finding: the verdict and the lock as
  expected, nothing written but the check's response, and a second SMI
  serving nothing. Where no handler answers the check's command value, the
  finding is AbsentName's instead: the request given up on, and nothing but
  its status changed.

  @param[in] Name        The finding's name when the check answers.
  @param[in] AbsentName  The finding's name when nothing answers.
  @param[in] Locked      The Locked value expected.
  @param[in] Verdict     The Verdict value expected.
**/
STATIC
VOID
BufferCheck (
  IN CONST CHAR8  *Name,
  IN CONST CHAR8  *AbsentName,
  IN UINT32       Locked,
  IN UINT32       Verdict
  )
{
  ACPI_SMM_EXCHANGE_CHECK_REQUEST   Request;
  ACPI_SMM_EXCHANGE_CHECK_RESPONSE  Response;
  UINT32                            Polls;
  BOOLEAN                           OnlyResponse;
  BOOLEAN                           ServedOnce;

  mSequence++;
  Request.Signature   = ACPI_SMM_EXCHANGE_CHECK_SIGNATURE;
  Request.Sequence    = mSequence;
  Request.AddressLow  = (UINT32)mBootServicesBuffer;
  Request.AddressHigh = (UINT32)RShiftU64 (mBootServicesBuffer, 32);
  Request.Length      = EFI_PAGE_SIZE;
  if (!Exchange (&mCheckMailbox, &Request, ACPI_SMM_EXCHANGE_CHECK_APM_COMMAND, &Response, &Polls)) {
    OnlyResponse = !ChangedOutside (ACPI_SMM_EXCHANGE_CHECK_RESPONSE_OFFSET, sizeof (Response.Status));
    ReportFinding (
      OnlyResponse,
      AbsentName,
      "APM command 0x%x: no answer after %u reads, the request marked not served; %a",
      ACPI_SMM_EXCHANGE_CHECK_APM_COMMAND,
      Polls,
      OnlyResponse ? "the block otherwise unchanged" : "the block changed"
      );
    return;
  }

  OnlyResponse = !ChangedOutside (ACPI_SMM_EXCHANGE_CHECK_RESPONSE_OFFSET, ACPI_SMM_EXCHANGE_CHECK_RESPONSE_SIZE);
  ServedOnce   = RepeatedSmiIgnored (&mCheckMailbox);
  ReportFinding (
    (Response.Status == ACPI_SMM_EXCHANGE_STATUS_SUCCESS) && (Response.Sequence == Request.Sequence) &&
    (Response.Verdict == Verdict) && (Response.Locked == Locked) && OnlyResponse && ServedOnce &&
    BufferUntouched (),
    Name,
    "status 0x%x after %u reads, sequence 0x%x, verdict %u (%u expected), locked %u; %a",
    Response.Status,
    Polls,
    Response.Sequence,
    Response.Verdict,
    Verdict,
    Response.Locked,
    !OnlyResponse ? "bytes outside the check's response changed" :
    (ServedOnce ? "only the check's response, once" : "a second SMI changed the block")
    );
}

/**
  The exchanges after the lock, from the first ReadyToBoot: the block is
  still accepted, the boot-services buffer no longer is, and malformed and
  foreign SMIs change nothing.

  @param[in] Event    The ReadyToBoot event, closed here: one run only.
  @param[in] Context  Not used.
**/
STATIC
VOID
EFIAPI
AfterLockExchanges (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  gBS->CloseEvent (Event);
  ServedExchange ("smm-exchange-after-lock", DATA_LENGTH, ACPI_SMM_EXCHANGE_LOCKED);
  BufferCheck ("smm-buffer-check-after-lock", "smm-no-buffer-check-after-lock", ACPI_SMM_EXCHANGE_LOCKED, ACPI_SMM_EXCHANGE_VERDICT_REFUSED);
  MalformedExchanges ();
  ForeignExchange ();
  //
  // Data up to the block's last byte is inside it; the count shows that
  // nothing since the last exchange was served.
  //
  ServedExchange ("smm-exchange-to-block-end", BLOCK_SIZE - ACPI_SMM_EXCHANGE_DATA_OFFSET, ACPI_SMM_EXCHANGE_LOCKED);
}

/**
  The exchanges before the lock, from EndOfDxe: the block is accepted, and
  the boot-services buffer as the model's buffer check answers before the
  lock.

  @param[in] Event    The EndOfDxe event, closed here: one run only.
  @param[in] Context  Not used.
**/
STATIC
VOID
EFIAPI
BeforeLockExchanges (
  IN EFI_EVENT  Event,
  IN VOID       *Context
  )
{
  VOID    *SmmBase;
  UINT32  Verdict;

  gBS->CloseEvent (Event);
  //
  // Traditional SMM's IPL alone installs SMM Base2 in DXE. Its buffer check
  // accepts any memory outside SMRAM before the lock; Standalone MM under
  // restricted memory access maps no boot-services memory at all.
  //
  Verdict = EFI_ERROR (gBS->LocateProtocol (&gEfiSmmBase2ProtocolGuid, NULL, &SmmBase)) ?
            ACPI_SMM_EXCHANGE_VERDICT_REFUSED : ACPI_SMM_EXCHANGE_VERDICT_ACCEPTED;
  ServedExchange ("smm-exchange-before-lock", DATA_LENGTH, ACPI_SMM_EXCHANGE_UNLOCKED);
  BufferCheck ("smm-buffer-check-before-lock", "smm-no-buffer-check-before-lock", ACPI_SMM_EXCHANGE_UNLOCKED, Verdict);
}

/**
  On a platform with MM, set up the exchanges before the lock and after it;
  the sample's DXE part, dispatched next, hands the block over.
**/
STATIC
VOID
StartExchanges (
  VOID
  )
{
  VOID        *Communication;
  EFI_STATUS  Status;
  EFI_EVENT   BeforeLock;
  EFI_EVENT   AfterLock;
  UINTN       Index;

  //
  // Both MM models install MM communication; without it there is no SMM.
  //
  if (EFI_ERROR (gBS->LocateProtocol (&gEfiMmCommunication2ProtocolGuid, NULL, &Communication))) {
    DEBUG ((DEBUG_INFO, "PMX-CONSUMER SKIP smm-exchange: the platform has no SMM\n"));
    return;
  }

  mSnapshot           = AllocatePool (BLOCK_SIZE);
  mBootServicesBuffer = BLOCK_HIGHEST_ADDRESS;
  Status              = gBS->AllocatePages (AllocateMaxAddress, EfiBootServicesData, 1, &mBootServicesBuffer);
  if (!EFI_ERROR (Status) && (mSnapshot != NULL)) {
    Status = gBS->CreateEventEx (EVT_NOTIFY_SIGNAL, TPL_NOTIFY, BeforeLockExchanges, NULL, &gEfiEndOfDxeEventGroupGuid, &BeforeLock);
  }

  if (!EFI_ERROR (Status) && (mSnapshot != NULL)) {
    Status = EfiCreateEventReadyToBootEx (TPL_CALLBACK, AfterLockExchanges, NULL, &AfterLock);
  }

  if (EFI_ERROR (Status) || (mSnapshot == NULL)) {
    ReportFinding (FALSE, "smm-exchange-set-up", "snapshot, boot-services buffer, EndOfDxe or ReadyToBoot event refused (%r)", Status);
    return;
  }

  //
  // Below 4 GiB, so that a request's 32-bit data address can name it too.
  //
  SetMem ((VOID *)(UINTN)mBootServicesBuffer, EFI_PAGE_SIZE, BUFFER_FILL);
  DEBUG ((DEBUG_INFO, "PMX-CONSUMER boot-services buffer 0x%lx\n", mBootServicesBuffer));
  for (Index = 0; Index < DATA_LENGTH; Index++) {
    mBlock[ACPI_SMM_EXCHANGE_DATA_OFFSET + Index] = (UINT8)(Index * 7 + 1);
  }
}

/**
  Locate the interface, check it, set the bits, sign the block, and set up
  the exchanges with the sample's MM handler.

  @param[in] ImageHandle  Not used.
  @param[in] SystemTable  Not used; the boot services are reached through gBS.

  @retval EFI_SUCCESS  Always; the findings are on the debug log.
**/
EFI_STATUS
EFIAPI
PmemAcpiLinkConsumerEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  ACPI_SMM_INTERFACE_PROTOCOL  *Interface;
  EFI_STATUS                   Status;

  Status = AcpiSmmInterfaceLocate (&Interface);
  if (!ReportFinding (
         !EFI_ERROR (Status),
         "protocol-located",
         "one handle carries the record; version 1, bytes 1-7 zero, both accessors set; "
         "the block page-aligned and below 4 GiB (%r)",
         Status
         ))
  {
    return EFI_SUCCESS;
  }

  DEBUG ((DEBUG_INFO, "PMX-CONSUMER address 0x%lx\n", Interface->AcpiSmmInterface));
  CheckMemoryMap (Interface->AcpiSmmInterface);
  mBlock = (UINT8 *)(UINTN)Interface->AcpiSmmInterface;
  CheckBlockZero (mBlock);
  SetDriverTypes (Interface);

  CopyMem (mBlock, mHeadSignature, sizeof (mHeadSignature));
  CopyMem (mBlock + BLOCK_SIZE - sizeof (mTailSignature), mTailSignature, sizeof (mTailSignature));
  DEBUG ((DEBUG_INFO, "PMX-CONSUMER signed 0x%lx and 0x%lx\n", (UINT64)(UINTN)mBlock, (UINT64)(UINTN)(mBlock + BLOCK_SIZE - 8)));
  StartExchanges ();
  return EFI_SUCCESS;
}
