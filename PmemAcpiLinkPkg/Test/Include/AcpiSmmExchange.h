/** @file
  The test exchange through the ACPI<->SMM interface block: a request that a
  consumer outside SMRAM writes into the block, the APM command that raises
  the SMI, and the response that the test SMM consumer writes back.

  This layout belongs to the test consumers, not to PmemAcpiLink: the driver
  defines no content of the block and never touches it after zeroing it. A
  platform's NVDIMM ACPI and SMM code define their own layout the same way.

  Every constant is a plain number, so that ASL and C code outside EDK II can
  take them through the C preprocessor. Offsets are in bytes; every field is a
  little-endian UINT32, so that AML's 32-bit integers reach all of them.

  One exchange:
    1. The requester writes the request at ACPI_SMM_EXCHANGE_REQUEST_OFFSET,
       then sets the response's Status to ACPI_SMM_EXCHANGE_STATUS_PENDING:
       the mark that a request is waiting, written last.
    2. It writes ACPI_SMM_EXCHANGE_APM_COMMAND to ACPI_SMM_EXCHANGE_APM_PORT,
       which raises the SMI, and reads Status until it is no longer pending.
       When it gives up with the request still pending, it sets Status to
       ACPI_SMM_EXCHANGE_STATUS_NOT_SERVED, as the handler does when it
       cannot copy the request: no later SMI serves a request its
       requester was told had failed.
    3. The SMM handler reads Status into SMRAM and serves only when it is
       ACPI_SMM_EXCHANGE_STATUS_PENDING: an SMI that finds the command value
       in the APM port with no request pending (a chipset keeps the port's
       last value, and its periodic or resume SMIs run the same handlers)
       changes nothing and is not counted. It copies the request into SMRAM
       and checks the copy, in this order: the signature, the command, that
       DataAddress lies inside the block, that DataLength ends inside it. A
       request failing a check is answered with that check's error status
       alone; nothing else is written and it is not counted. A well-formed
       request gets every response field, Status last. Either way the new
       Status marks the request done: a second SMI does not serve it again.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ACPI_SMM_EXCHANGE_H_
#define ACPI_SMM_EXCHANGE_H_

//
// The SMI: the APM control port of the chipset and the test's own command
// value. OVMF's SMM communication uses 0x00 and its CPU hotplug 0x04; QEMU's
// FADT gives 0x02 and 0x03 for ACPI enable and disable.
//
#define ACPI_SMM_EXCHANGE_APM_PORT     0xB2
#define ACPI_SMM_EXCHANGE_APM_COMMAND  0x5D

//
// Where the exchange lies in the block. The data area is where the test
// consumers put the bytes a request names; a request may name any bytes
// inside the block.
//
#define ACPI_SMM_EXCHANGE_REQUEST_OFFSET   0x100
#define ACPI_SMM_EXCHANGE_RESPONSE_OFFSET  0x140
#define ACPI_SMM_EXCHANGE_DATA_OFFSET      0x200

//
// The request.
//
#define ACPI_SMM_EXCHANGE_REQUEST_SIGNATURE  0x51584D50          // "PMXQ" in memory
#define ACPI_SMM_EXCHANGE_REQUEST_SIZE       0x24

#define ACPI_SMM_EXCHANGE_REQUEST_SIGNATURE_OFFSET           0x00
#define ACPI_SMM_EXCHANGE_REQUEST_COMMAND_OFFSET             0x04
#define ACPI_SMM_EXCHANGE_REQUEST_SEQUENCE_OFFSET            0x08
#define ACPI_SMM_EXCHANGE_REQUEST_VALUE_OFFSET               0x0C
#define ACPI_SMM_EXCHANGE_REQUEST_DATA_ADDRESS_OFFSET        0x10
#define ACPI_SMM_EXCHANGE_REQUEST_DATA_LENGTH_OFFSET         0x14
#define ACPI_SMM_EXCHANGE_REQUEST_CHECK_ADDRESS_LOW_OFFSET   0x18
#define ACPI_SMM_EXCHANGE_REQUEST_CHECK_ADDRESS_HIGH_OFFSET  0x1C
#define ACPI_SMM_EXCHANGE_REQUEST_CHECK_LENGTH_OFFSET        0x20

//
// Commands. Both are answered with the same response; CHECK_BUFFER also has
// SmmIsBufferOutsideSmmValid judge the buffer named by CheckAddress and
// CheckLength, which the handler never reads or writes. CHECK_BUFFER exists
// for the tests alone: it tells whoever asks whether a range overlaps SMRAM,
// so no handler that ships may offer it. The test handler judges until the
// boot's ACPI_SMM_EXCHANGE_CHECK_REFUSAL_LIMIT-th refusal and answers
// ACPI_SMM_EXCHANGE_VERDICT_NOT_JUDGED from then on.
//
#define ACPI_SMM_EXCHANGE_COMMAND_ECHO          1
#define ACPI_SMM_EXCHANGE_COMMAND_CHECK_BUFFER  2

#define ACPI_SMM_EXCHANGE_CHECK_REFUSAL_LIMIT  8

//
// The response.
//
#define ACPI_SMM_EXCHANGE_RESPONSE_SIZE  0x20

#define ACPI_SMM_EXCHANGE_RESPONSE_STATUS_OFFSET       0x00
#define ACPI_SMM_EXCHANGE_RESPONSE_SEQUENCE_OFFSET     0x04
#define ACPI_SMM_EXCHANGE_RESPONSE_RESULT_OFFSET       0x08
#define ACPI_SMM_EXCHANGE_RESPONSE_DATA_CRC32_OFFSET   0x0C
#define ACPI_SMM_EXCHANGE_RESPONSE_SERVED_OFFSET       0x10
#define ACPI_SMM_EXCHANGE_RESPONSE_DRIVER_TYPE_OFFSET  0x14
#define ACPI_SMM_EXCHANGE_RESPONSE_LOCKED_OFFSET       0x18
#define ACPI_SMM_EXCHANGE_RESPONSE_VERDICT_OFFSET      0x1C

//
// Response Status. PENDING ("PEND" in memory) is what the requester writes
// before the SMI; it is not 0, so that a zeroed block, where no request was
// ever made, holds no pending request.
//
#define ACPI_SMM_EXCHANGE_STATUS_PENDING        0x444E4550
#define ACPI_SMM_EXCHANGE_STATUS_SUCCESS        0x00000001
#define ACPI_SMM_EXCHANGE_STATUS_BAD_SIGNATURE  0x80000001
#define ACPI_SMM_EXCHANGE_STATUS_BAD_COMMAND    0x80000002
#define ACPI_SMM_EXCHANGE_STATUS_BAD_BUFFER     0x80000003   // DataAddress outside the block
#define ACPI_SMM_EXCHANGE_STATUS_BAD_LENGTH     0x80000004   // the data runs past the block's end
//
// A request given up on: by the requester when its poll runs out, by the
// handler when it cannot copy the request. Nothing is left pending that a
// later SMI with the same command value could serve.
//
#define ACPI_SMM_EXCHANGE_STATUS_NOT_SERVED     0x80000005

//
// Response Locked: whether SmmReadyToLock had been installed when the request
// was served.
//
#define ACPI_SMM_EXCHANGE_UNLOCKED  0
#define ACPI_SMM_EXCHANGE_LOCKED    1

//
// Response Verdict.
//
#define ACPI_SMM_EXCHANGE_VERDICT_NONE        0                // ECHO: nothing judged
#define ACPI_SMM_EXCHANGE_VERDICT_ACCEPTED    1
#define ACPI_SMM_EXCHANGE_VERDICT_REFUSED     2
#define ACPI_SMM_EXCHANGE_VERDICT_NOT_JUDGED  3                // the boot's refusals are used up

//
// The C view of the same layout. ASL and other code that wants the numbers
// alone defines ACPI_SMM_EXCHANGE_NUMBERS_ONLY before including this file.
//
#ifndef ACPI_SMM_EXCHANGE_NUMBERS_ONLY

///
/// The request, at ACPI_SMM_EXCHANGE_REQUEST_OFFSET of the block.
///
typedef struct {
  UINT32    Signature;        ///< ACPI_SMM_EXCHANGE_REQUEST_SIGNATURE
  UINT32    Command;          ///< ACPI_SMM_EXCHANGE_COMMAND_*
  UINT32    Sequence;         ///< The requester's tag, echoed in the response
  UINT32    Value;            ///< Answered with its bitwise complement
  UINT32    DataAddress;      ///< Physical address of the data, inside the block
  UINT32    DataLength;       ///< Bytes of data, ending inside the block; may be 0
  UINT32    CheckAddressLow;  ///< CHECK_BUFFER: bits 31..0 of the buffer's address
  UINT32    CheckAddressHigh; ///< CHECK_BUFFER: bits 63..32 of the buffer's address
  UINT32    CheckLength;      ///< CHECK_BUFFER: bytes of the buffer
} ACPI_SMM_EXCHANGE_REQUEST;

///
/// The response, at ACPI_SMM_EXCHANGE_RESPONSE_OFFSET of the block.
///
typedef struct {
  UINT32    Status;     ///< ACPI_SMM_EXCHANGE_STATUS_*; the only field of a refusal
  UINT32    Sequence;   ///< The request's Sequence
  UINT32    Result;     ///< The request's Value, every bit inverted
  UINT32    DataCrc32;  ///< CRC-32 (ITU-T V.42, as zlib's crc32) of the named data
  UINT32    Served;     ///< Well-formed requests served so far, this one included
  UINT32    DriverType; ///< NVDIMM ACPI driver-type bits read when the handler was set up
  UINT32    Locked;     ///< ACPI_SMM_EXCHANGE_UNLOCKED or ACPI_SMM_EXCHANGE_LOCKED
  UINT32    Verdict;    ///< ACPI_SMM_EXCHANGE_VERDICT_*
} ACPI_SMM_EXCHANGE_RESPONSE;

STATIC_ASSERT (sizeof (ACPI_SMM_EXCHANGE_REQUEST) == ACPI_SMM_EXCHANGE_REQUEST_SIZE, "request size");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_EXCHANGE_REQUEST, Signature) == ACPI_SMM_EXCHANGE_REQUEST_SIGNATURE_OFFSET, "Signature");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_EXCHANGE_REQUEST, Command) == ACPI_SMM_EXCHANGE_REQUEST_COMMAND_OFFSET, "Command");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_EXCHANGE_REQUEST, Sequence) == ACPI_SMM_EXCHANGE_REQUEST_SEQUENCE_OFFSET, "Sequence");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_EXCHANGE_REQUEST, Value) == ACPI_SMM_EXCHANGE_REQUEST_VALUE_OFFSET, "Value");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_EXCHANGE_REQUEST, DataAddress) == ACPI_SMM_EXCHANGE_REQUEST_DATA_ADDRESS_OFFSET, "DataAddress");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_EXCHANGE_REQUEST, DataLength) == ACPI_SMM_EXCHANGE_REQUEST_DATA_LENGTH_OFFSET, "DataLength");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_EXCHANGE_REQUEST, CheckAddressLow) == ACPI_SMM_EXCHANGE_REQUEST_CHECK_ADDRESS_LOW_OFFSET, "CheckAddressLow");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_EXCHANGE_REQUEST, CheckAddressHigh) == ACPI_SMM_EXCHANGE_REQUEST_CHECK_ADDRESS_HIGH_OFFSET, "CheckAddressHigh");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_EXCHANGE_REQUEST, CheckLength) == ACPI_SMM_EXCHANGE_REQUEST_CHECK_LENGTH_OFFSET, "CheckLength");

STATIC_ASSERT (sizeof (ACPI_SMM_EXCHANGE_RESPONSE) == ACPI_SMM_EXCHANGE_RESPONSE_SIZE, "response size");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_EXCHANGE_RESPONSE, Status) == ACPI_SMM_EXCHANGE_RESPONSE_STATUS_OFFSET, "Status");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_EXCHANGE_RESPONSE, Sequence) == ACPI_SMM_EXCHANGE_RESPONSE_SEQUENCE_OFFSET, "Sequence");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_EXCHANGE_RESPONSE, Result) == ACPI_SMM_EXCHANGE_RESPONSE_RESULT_OFFSET, "Result");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_EXCHANGE_RESPONSE, DataCrc32) == ACPI_SMM_EXCHANGE_RESPONSE_DATA_CRC32_OFFSET, "DataCrc32");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_EXCHANGE_RESPONSE, Served) == ACPI_SMM_EXCHANGE_RESPONSE_SERVED_OFFSET, "Served");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_EXCHANGE_RESPONSE, DriverType) == ACPI_SMM_EXCHANGE_RESPONSE_DRIVER_TYPE_OFFSET, "DriverType");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_EXCHANGE_RESPONSE, Locked) == ACPI_SMM_EXCHANGE_RESPONSE_LOCKED_OFFSET, "Locked");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_EXCHANGE_RESPONSE, Verdict) == ACPI_SMM_EXCHANGE_RESPONSE_VERDICT_OFFSET, "Verdict");

//
// The request ends before the response, and the data area starts after it,
// clear of the 8-byte signature that the DXE test consumer writes at offset 0.
//
STATIC_ASSERT (ACPI_SMM_EXCHANGE_REQUEST_OFFSET >= 8, "request clear of the head signature");
STATIC_ASSERT (ACPI_SMM_EXCHANGE_REQUEST_OFFSET + ACPI_SMM_EXCHANGE_REQUEST_SIZE <= ACPI_SMM_EXCHANGE_RESPONSE_OFFSET, "request before response");
STATIC_ASSERT (ACPI_SMM_EXCHANGE_RESPONSE_OFFSET + ACPI_SMM_EXCHANGE_RESPONSE_SIZE <= ACPI_SMM_EXCHANGE_DATA_OFFSET, "response before data");

#endif

#endif
