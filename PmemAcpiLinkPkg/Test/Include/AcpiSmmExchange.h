/** @file
  The tests' view of the exchange through the ACPI<->SMM interface block:
  the layout of the sample consumer (Samples/ExchangeConsumer/
  ExchangeConsumer.h) written out again as literals, since the tests pin
  what the OS and other modules speak rather than read it back from the
  sample's header, and the test's own buffer-check mailbox beside it.

  The exchange: a request that a consumer outside MMRAM writes into the
  block, the APM command that raises the SMI, and the response that the
  sample's MM handler writes back; ExchangeConsumer.h describes one
  exchange.

  The buffer check is the test SMM consumer's alone: a second mailbox in
  the block's free bytes between the exchange's response and its data
  area, with its own APM command value. Its request names a range of
  memory, which the handler never reads or writes, and its response says
  whether the model's buffer check accepts the range. It tells whoever asks
  whether a range overlaps MMRAM, so no handler that ships may offer it:
  the sample has nothing like it. The test handler judges until the boot's
  ACPI_SMM_EXCHANGE_CHECK_REFUSAL_LIMIT-th refusal and answers
  ACPI_SMM_EXCHANGE_VERDICT_NOT_JUDGED from then on.

  Every constant is a plain number. Offsets are in bytes; every field is a
  little-endian UINT32.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ACPI_SMM_EXCHANGE_H_
#define ACPI_SMM_EXCHANGE_H_

//
// The SMI: the APM control port of the chipset, the exchange's command
// value, and the test's buffer check's. OVMF's SMM communication uses 0x00
// and its CPU hotplug 0x04; QEMU's FADT gives 0x02 and 0x03 for ACPI enable
// and disable.
//
#define ACPI_SMM_EXCHANGE_APM_PORT           0xB2
#define ACPI_SMM_EXCHANGE_APM_COMMAND        0x5D
#define ACPI_SMM_EXCHANGE_CHECK_APM_COMMAND  0x5C

//
// Where the mailboxes lie in the block. The data area is where the test
// consumers put the bytes an exchange names; a request may name any bytes
// inside the block.
//
#define ACPI_SMM_EXCHANGE_REQUEST_OFFSET         0x100
#define ACPI_SMM_EXCHANGE_RESPONSE_OFFSET        0x140
#define ACPI_SMM_EXCHANGE_CHECK_REQUEST_OFFSET   0x160
#define ACPI_SMM_EXCHANGE_CHECK_RESPONSE_OFFSET  0x180
#define ACPI_SMM_EXCHANGE_DATA_OFFSET            0x200

//
// The exchange's request.
//
#define ACPI_SMM_EXCHANGE_REQUEST_SIGNATURE  0x51584D50          // "PMXQ" in memory
#define ACPI_SMM_EXCHANGE_REQUEST_SIZE       0x18
#define ACPI_SMM_EXCHANGE_COMMAND_ECHO       1

//
// The exchange's response.
//
#define ACPI_SMM_EXCHANGE_RESPONSE_SIZE            0x1C
#define ACPI_SMM_EXCHANGE_RESPONSE_STATUS_OFFSET   0x00

//
// Response Status, of both mailboxes. PENDING ("PEND" in memory) is what
// the requester writes before the SMI.
//
#define ACPI_SMM_EXCHANGE_STATUS_PENDING        0x444E4550
#define ACPI_SMM_EXCHANGE_STATUS_SUCCESS        0x00000001
#define ACPI_SMM_EXCHANGE_STATUS_BAD_SIGNATURE  0x80000001
#define ACPI_SMM_EXCHANGE_STATUS_BAD_COMMAND    0x80000002
#define ACPI_SMM_EXCHANGE_STATUS_BAD_BUFFER     0x80000003   // DataAddress outside the block
#define ACPI_SMM_EXCHANGE_STATUS_BAD_LENGTH     0x80000004   // the data runs past the block's end
#define ACPI_SMM_EXCHANGE_STATUS_NOT_SERVED     0x80000005   // given up on, by the requester or the handler

//
// Response Locked: whether MM's lock had passed when the request was served.
//
#define ACPI_SMM_EXCHANGE_UNLOCKED  0
#define ACPI_SMM_EXCHANGE_LOCKED    1

//
// The buffer check's request and response.
//
#define ACPI_SMM_EXCHANGE_CHECK_SIGNATURE      0x43584D50        // "PMXC" in memory
#define ACPI_SMM_EXCHANGE_CHECK_REQUEST_SIZE   0x14
#define ACPI_SMM_EXCHANGE_CHECK_RESPONSE_SIZE  0x10
#define ACPI_SMM_EXCHANGE_CHECK_REFUSAL_LIMIT  8

//
// The buffer check's Verdict.
//
#define ACPI_SMM_EXCHANGE_VERDICT_ACCEPTED    1
#define ACPI_SMM_EXCHANGE_VERDICT_REFUSED     2
#define ACPI_SMM_EXCHANGE_VERDICT_NOT_JUDGED  3                // the boot's refusals are used up

///
/// The exchange's request, at ACPI_SMM_EXCHANGE_REQUEST_OFFSET of the block.
///
typedef struct {
  UINT32    Signature;   ///< ACPI_SMM_EXCHANGE_REQUEST_SIGNATURE
  UINT32    Command;     ///< ACPI_SMM_EXCHANGE_COMMAND_ECHO
  UINT32    Sequence;    ///< The requester's tag, echoed in the response
  UINT32    Value;       ///< Answered with its bitwise complement
  UINT32    DataAddress; ///< Physical address of the data, inside the block
  UINT32    DataLength;  ///< Bytes of data, ending inside the block; may be 0
} ACPI_SMM_EXCHANGE_REQUEST;

///
/// The exchange's response, at ACPI_SMM_EXCHANGE_RESPONSE_OFFSET of the block.
///
typedef struct {
  UINT32    Status;     ///< ACPI_SMM_EXCHANGE_STATUS_*; the only field of a refusal
  UINT32    Sequence;   ///< The request's Sequence
  UINT32    Result;     ///< The request's Value, every bit inverted
  UINT32    DataCrc32;  ///< CRC-32 (ITU-T V.42, as zlib's crc32) of the named data
  UINT32    Served;     ///< Well-formed requests served so far, this one included
  UINT32    DriverType; ///< NVDIMM ACPI driver-type bits handed over from DXE
  UINT32    Locked;     ///< ACPI_SMM_EXCHANGE_UNLOCKED or ACPI_SMM_EXCHANGE_LOCKED
} ACPI_SMM_EXCHANGE_RESPONSE;

///
/// The buffer check's request, at ACPI_SMM_EXCHANGE_CHECK_REQUEST_OFFSET.
///
typedef struct {
  UINT32    Signature;   ///< ACPI_SMM_EXCHANGE_CHECK_SIGNATURE
  UINT32    Sequence;    ///< The requester's tag, echoed in the response
  UINT32    AddressLow;  ///< Bits 31..0 of the range's address
  UINT32    AddressHigh; ///< Bits 63..32 of the range's address
  UINT32    Length;      ///< Bytes of the range
} ACPI_SMM_EXCHANGE_CHECK_REQUEST;

///
/// The buffer check's response, at ACPI_SMM_EXCHANGE_CHECK_RESPONSE_OFFSET.
///
typedef struct {
  UINT32    Status;   ///< ACPI_SMM_EXCHANGE_STATUS_*; the only field of a refusal
  UINT32    Sequence; ///< The request's Sequence
  UINT32    Verdict;  ///< ACPI_SMM_EXCHANGE_VERDICT_*
  UINT32    Locked;   ///< ACPI_SMM_EXCHANGE_UNLOCKED or ACPI_SMM_EXCHANGE_LOCKED
} ACPI_SMM_EXCHANGE_CHECK_RESPONSE;

STATIC_ASSERT (sizeof (ACPI_SMM_EXCHANGE_REQUEST) == ACPI_SMM_EXCHANGE_REQUEST_SIZE, "request size");
STATIC_ASSERT (sizeof (ACPI_SMM_EXCHANGE_RESPONSE) == ACPI_SMM_EXCHANGE_RESPONSE_SIZE, "response size");
STATIC_ASSERT (OFFSET_OF (ACPI_SMM_EXCHANGE_RESPONSE, Status) == ACPI_SMM_EXCHANGE_RESPONSE_STATUS_OFFSET, "Status");
STATIC_ASSERT (sizeof (ACPI_SMM_EXCHANGE_CHECK_REQUEST) == ACPI_SMM_EXCHANGE_CHECK_REQUEST_SIZE, "check request size");
STATIC_ASSERT (sizeof (ACPI_SMM_EXCHANGE_CHECK_RESPONSE) == ACPI_SMM_EXCHANGE_CHECK_RESPONSE_SIZE, "check response size");

//
// Each part ends before the next, the buffer check in the bytes the
// exchange leaves free, and the exchange's request clear of the 8-byte
// signature that the DXE test consumer writes at offset 0.
//
STATIC_ASSERT (ACPI_SMM_EXCHANGE_REQUEST_OFFSET >= 8, "request clear of the head signature");
STATIC_ASSERT (ACPI_SMM_EXCHANGE_REQUEST_OFFSET + ACPI_SMM_EXCHANGE_REQUEST_SIZE <= ACPI_SMM_EXCHANGE_RESPONSE_OFFSET, "request before response");
STATIC_ASSERT (ACPI_SMM_EXCHANGE_RESPONSE_OFFSET + ACPI_SMM_EXCHANGE_RESPONSE_SIZE <= ACPI_SMM_EXCHANGE_CHECK_REQUEST_OFFSET, "response before the check's request");
STATIC_ASSERT (ACPI_SMM_EXCHANGE_CHECK_REQUEST_OFFSET + ACPI_SMM_EXCHANGE_CHECK_REQUEST_SIZE <= ACPI_SMM_EXCHANGE_CHECK_RESPONSE_OFFSET, "check request before its response");
STATIC_ASSERT (ACPI_SMM_EXCHANGE_CHECK_RESPONSE_OFFSET + ACPI_SMM_EXCHANGE_CHECK_RESPONSE_SIZE <= ACPI_SMM_EXCHANGE_DATA_OFFSET, "check response before data");

#endif
