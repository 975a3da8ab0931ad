/** @file
  The exchange of the sample consumer: the layout in the ACPI<->SMM interface
  block through which the OS's AML (ExchangeSsdt.asl) asks the MM handler
  (ExchangeConsumerMm.c) for an answer, shared by the ASL and the C code.

  PmemAcpiLink defines no content of the block: it zeroes it and never
  touches it again. This layout is the sample's own; a platform's NVDIMM
  ACPI and MM code define theirs the same way, at offsets of their choosing.

  Every constant is a plain number, so that ASL takes them through the C
  preprocessor: it defines EXCHANGE_NUMBERS_ONLY before including this file.
  Offsets are in bytes from the block's start; every field is a
  little-endian UINT32, so that AML's 32-bit integers reach all of them.

  One exchange:
    1. The requester writes the request at EXCHANGE_REQUEST_OFFSET, then sets
       the response's Status to EXCHANGE_STATUS_PENDING: the mark that a
       request is waiting, written last.
    2. It writes EXCHANGE_APM_COMMAND to EXCHANGE_APM_PORT, which raises the
       SMI, and reads Status until it is no longer pending. When it gives up
       with the request still pending, it sets Status to
       EXCHANGE_STATUS_NOT_SERVED, as the handler does when it cannot copy
       the request: no later SMI serves a request its requester was told
       had failed.
    3. The handler serves only a request marked pending: an SMI that finds
       the command value in the APM port with nothing pending (a chipset
       keeps the port's last value, and its periodic or resume SMIs run the
       same handlers) changes nothing and is not counted. It copies the
       request into MMRAM and checks the copy, in this order: the signature,
       the command, that DataAddress lies inside the block, that DataLength
       ends inside it. A request failing a check is answered with that
       check's error status alone and is not counted. A well-formed request
       gets every response field, Status last. Either way the new Status
       marks the request done: a second SMI does not serve it again.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef EXCHANGE_CONSUMER_H_
#define EXCHANGE_CONSUMER_H_

//
// The SMI: the chipset's APM control port and the exchange's command value.
// OVMF's SMM communication uses 0x00 and its CPU hotplug 0x04; QEMU's FADT
// gives 0x02 and 0x03 for ACPI enable and disable. A platform takes a value
// that none of its other SMI handlers claims.
//
#define EXCHANGE_APM_PORT     0xB2
#define EXCHANGE_APM_COMMAND  0x5D

//
// Where the exchange lies in the block. The data area is where requesters
// put the bytes a request names; a request may name any bytes inside the
// block. The bytes between the response and the data area are free for a
// module's other mailboxes.
//
#define EXCHANGE_REQUEST_OFFSET   0x100
#define EXCHANGE_RESPONSE_OFFSET  0x140
#define EXCHANGE_DATA_OFFSET      0x200

//
// The request.
//
#define EXCHANGE_REQUEST_SIGNATURE  0x51584D50        // "PMXQ" in memory
#define EXCHANGE_REQUEST_SIZE       0x18

#define EXCHANGE_REQUEST_SIGNATURE_OFFSET     0x00
#define EXCHANGE_REQUEST_COMMAND_OFFSET       0x04
#define EXCHANGE_REQUEST_SEQUENCE_OFFSET      0x08
#define EXCHANGE_REQUEST_VALUE_OFFSET         0x0C
#define EXCHANGE_REQUEST_DATA_ADDRESS_OFFSET  0x10
#define EXCHANGE_REQUEST_DATA_LENGTH_OFFSET   0x14

//
// The one command: answer with the value's complement and the CRC-32 of the
// named data.
//
#define EXCHANGE_COMMAND_ECHO  1

//
// The response.
//
#define EXCHANGE_RESPONSE_SIZE  0x1C

#define EXCHANGE_RESPONSE_STATUS_OFFSET       0x00
#define EXCHANGE_RESPONSE_SEQUENCE_OFFSET     0x04
#define EXCHANGE_RESPONSE_RESULT_OFFSET       0x08
#define EXCHANGE_RESPONSE_DATA_CRC32_OFFSET   0x0C
#define EXCHANGE_RESPONSE_SERVED_OFFSET       0x10
#define EXCHANGE_RESPONSE_DRIVER_TYPE_OFFSET  0x14
#define EXCHANGE_RESPONSE_LOCKED_OFFSET       0x18

//
// Response Status. PENDING ("PEND" in memory) is what the requester writes
// before the SMI; it is not 0, so that a zeroed block, where no request was
// ever made, holds no pending request.
//
#define EXCHANGE_STATUS_PENDING        0x444E4550
#define EXCHANGE_STATUS_SUCCESS        0x00000001
#define EXCHANGE_STATUS_BAD_SIGNATURE  0x80000001
#define EXCHANGE_STATUS_BAD_COMMAND    0x80000002
#define EXCHANGE_STATUS_BAD_BUFFER     0x80000003     // DataAddress outside the block
#define EXCHANGE_STATUS_BAD_LENGTH     0x80000004     // the data runs past the block's end
//
// A request given up on: by the requester when its poll runs out, by the
// handler when it cannot copy the request. Nothing is left pending that a
// later SMI with the same command value could serve.
//
#define EXCHANGE_STATUS_NOT_SERVED     0x80000005

//
// Response Locked: whether MM's lock (EndOfDxe or ReadyToLock) had passed
// when the request was served.
//
#define EXCHANGE_UNLOCKED  0
#define EXCHANGE_LOCKED    1

#ifndef EXCHANGE_NUMBERS_ONLY

///
/// The request, at EXCHANGE_REQUEST_OFFSET of the block.
///
typedef struct {
  UINT32    Signature;   ///< EXCHANGE_REQUEST_SIGNATURE
  UINT32    Command;     ///< EXCHANGE_COMMAND_ECHO
  UINT32    Sequence;    ///< The requester's tag, echoed in the response
  UINT32    Value;       ///< Answered with its bitwise complement
  UINT32    DataAddress; ///< Physical address of the data, inside the block
  UINT32    DataLength;  ///< Bytes of data, ending inside the block; may be 0
} EXCHANGE_REQUEST;

///
/// The response, at EXCHANGE_RESPONSE_OFFSET of the block.
///
typedef struct {
  UINT32    Status;     ///< EXCHANGE_STATUS_*; the only field of a refusal
  UINT32    Sequence;   ///< The request's Sequence
  UINT32    Result;     ///< The request's Value, every bit inverted
  UINT32    DataCrc32;  ///< CRC-32 (ITU-T V.42, as zlib's crc32) of the named data
  UINT32    Served;     ///< Well-formed requests served so far, this one included
  UINT32    DriverType; ///< The NVDIMM ACPI driver-type bits handed over from DXE
  UINT32    Locked;     ///< EXCHANGE_UNLOCKED or EXCHANGE_LOCKED
} EXCHANGE_RESPONSE;

STATIC_ASSERT (sizeof (EXCHANGE_REQUEST) == EXCHANGE_REQUEST_SIZE, "request size");
STATIC_ASSERT (OFFSET_OF (EXCHANGE_REQUEST, Signature) == EXCHANGE_REQUEST_SIGNATURE_OFFSET, "Signature");
STATIC_ASSERT (OFFSET_OF (EXCHANGE_REQUEST, Command) == EXCHANGE_REQUEST_COMMAND_OFFSET, "Command");
STATIC_ASSERT (OFFSET_OF (EXCHANGE_REQUEST, Sequence) == EXCHANGE_REQUEST_SEQUENCE_OFFSET, "Sequence");
STATIC_ASSERT (OFFSET_OF (EXCHANGE_REQUEST, Value) == EXCHANGE_REQUEST_VALUE_OFFSET, "Value");
STATIC_ASSERT (OFFSET_OF (EXCHANGE_REQUEST, DataAddress) == EXCHANGE_REQUEST_DATA_ADDRESS_OFFSET, "DataAddress");
STATIC_ASSERT (OFFSET_OF (EXCHANGE_REQUEST, DataLength) == EXCHANGE_REQUEST_DATA_LENGTH_OFFSET, "DataLength");

STATIC_ASSERT (sizeof (EXCHANGE_RESPONSE) == EXCHANGE_RESPONSE_SIZE, "response size");
STATIC_ASSERT (OFFSET_OF (EXCHANGE_RESPONSE, Status) == EXCHANGE_RESPONSE_STATUS_OFFSET, "Status");
STATIC_ASSERT (OFFSET_OF (EXCHANGE_RESPONSE, Sequence) == EXCHANGE_RESPONSE_SEQUENCE_OFFSET, "Sequence");
STATIC_ASSERT (OFFSET_OF (EXCHANGE_RESPONSE, Result) == EXCHANGE_RESPONSE_RESULT_OFFSET, "Result");
STATIC_ASSERT (OFFSET_OF (EXCHANGE_RESPONSE, DataCrc32) == EXCHANGE_RESPONSE_DATA_CRC32_OFFSET, "DataCrc32");
STATIC_ASSERT (OFFSET_OF (EXCHANGE_RESPONSE, Served) == EXCHANGE_RESPONSE_SERVED_OFFSET, "Served");
STATIC_ASSERT (OFFSET_OF (EXCHANGE_RESPONSE, DriverType) == EXCHANGE_RESPONSE_DRIVER_TYPE_OFFSET, "DriverType");
STATIC_ASSERT (OFFSET_OF (EXCHANGE_RESPONSE, Locked) == EXCHANGE_RESPONSE_LOCKED_OFFSET, "Locked");

//
// The request ends before the response, and the response before the data
// area.
//
STATIC_ASSERT (EXCHANGE_REQUEST_OFFSET + EXCHANGE_REQUEST_SIZE <= EXCHANGE_RESPONSE_OFFSET, "request before response");
STATIC_ASSERT (EXCHANGE_RESPONSE_OFFSET + EXCHANGE_RESPONSE_SIZE <= EXCHANGE_DATA_OFFSET, "response before data");

#endif

#endif
