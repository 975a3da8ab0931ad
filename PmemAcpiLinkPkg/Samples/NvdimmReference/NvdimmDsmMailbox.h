/** @file
  The NVDIMM reference's mailbox in the ACPI<->SMM interface block: how the
  _DSM methods of its SSDT hand a call to its SMM part and get the answer.

  This is a reference for platform teams: the DXE part (NvdimmReferenceDxe)
  sets aside a persistent-memory range, describes it in an NFIT and installs
  an SSDT whose NVDIMM device's _DSM copies its input into this mailbox,
  raises an SMI and returns what the SMM part (NvdimmReferenceSmm) wrote
  back. A real platform keeps the layout's shape and replaces the SMM part's
  state (health values, the label area) with the DIMMs' own mailbox.

  Every constant is a plain number so that the ASL takes them through the C
  preprocessor (defining NVDIMM_DSM_NUMBERS_ONLY first). Offsets are in bytes
  from the block's start; every header field is a little-endian UINT32, so
  that AML's 32-bit integers reach each of them, and the payloads are fixed
  fields that AML reads and writes as buffers.

  Layout version NVDIMM_DSM_MAILBOX_VERSION. A change of any offset, size or
  meaning below takes a new version; the SMM part answers a pending request
  of another version with NVDIMM_DSM_STATE_BAD_VERSION alone. Version 2 made
  NVDIMM_DSM_STATE_PENDING a value other than 0, the zeroed block's.

  One call:
    1. The caller (the SSDT's NCAL method) writes the request: Version,
       Sequence, Handle, Function, Revision, InputLength and InputLength bytes
       of Input (the _DSM's Arg3 buffer as the OS passed it).
    2. Then it sets the response's State to NVDIMM_DSM_STATE_PENDING, the
       mark that a call waits, and writes NVDIMM_DSM_APM_COMMAND to
       NVDIMM_DSM_APM_PORT, which raises the SMI.
    3. The SMM part reads State into SMRAM and serves only when it is
       NVDIMM_DSM_STATE_PENDING: an SMI that finds the command value in the
       APM port with no call pending (a chipset keeps the port's last value,
       and its periodic or resume SMIs run the same handlers) changes
       nothing and is not counted. It copies the whole request area into
       SMRAM and checks only the copy, in this order: Version, Handle,
       Function (known and
       advertised) and Revision (function 0 of another revision answers an
       empty bitmap), InputLength (exactly what the function takes), then
       each offset and length against the label area and the maximum
       transfer, each bound on its own so that no sum wraps. It writes Output
       (exactly what the _DSM returns: the function-0 bitmap, or the DSM
       status followed by the function's data), OutputLength, DsmStatus,
       Sequence, Served and DriverType, and State last: the new State marks
       the call done, and a second SMI does not serve it again.
    4. The caller polls State, checks Sequence and returns Output's first
       OutputLength bytes. When its poll runs out with the call still
       pending, it sets State to NVDIMM_DSM_STATE_NOT_SERVED before it
       returns the failure, and so does the SMM part when it cannot copy
       the call: no later SMI serves a call its caller gave up on.
  A refused request changes nothing but the response.

  Driver-type bits: the DXE part records through SetNvdimmAcpiDriverType
  which DSM interfaces it installed, with the meaning:
    NVDIMM_REFERENCE_DRIVER_TYPE_HEALTH (bit 0, value 1): the health function,
      1 (Get SMART and Health Info);
    NVDIMM_REFERENCE_DRIVER_TYPE_LABELS (bit 1, value 2): the label functions,
      4 (Get Namespace Label Size), 5 (Get Namespace Label Data) and
      6 (Set Namespace Label Data).
  The SMM part reads the bits once at its entry and advertises in function 0
  (and serves) only the functions they announce.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef NVDIMM_DSM_MAILBOX_H_
#define NVDIMM_DSM_MAILBOX_H_

#define NVDIMM_DSM_MAILBOX_VERSION  2

//
// The SMI: the chipset's APM control port and the reference's own command.
// OVMF's SMM communication uses 0x00, its CPU hotplug 0x04, QEMU's FADT 0x02
// and 0x03 for ACPI enable and disable, the package's other SMM consumer 0x5D.
//
#define NVDIMM_DSM_APM_PORT     0xB2
#define NVDIMM_DSM_APM_COMMAND  0x6E

//
// Where the mailbox lies in the block: from its second page, clear of what
// the package's other consumers of the block use (their exchange at
// 0x100-0x200 and the data it names, an 8-byte signature at both ends).
//
#define NVDIMM_DSM_REQUEST_OFFSET   0x1000
#define NVDIMM_DSM_RESPONSE_OFFSET  0x3000
#define NVDIMM_DSM_MAILBOX_END      0x5000

//
// The request, at NVDIMM_DSM_REQUEST_OFFSET. Offsets within it.
//
#define NVDIMM_DSM_REQUEST_VERSION_OFFSET       0x00
#define NVDIMM_DSM_REQUEST_SEQUENCE_OFFSET      0x04
#define NVDIMM_DSM_REQUEST_HANDLE_OFFSET        0x08
#define NVDIMM_DSM_REQUEST_FUNCTION_OFFSET      0x0C
#define NVDIMM_DSM_REQUEST_REVISION_OFFSET      0x10
#define NVDIMM_DSM_REQUEST_INPUT_LENGTH_OFFSET  0x14
#define NVDIMM_DSM_REQUEST_INPUT_OFFSET         0x20
//
// Input holds at most a Set Namespace Label Data call: offset, length and
// NVDIMM_DSM_MAX_TRANSFER bytes. The _BITS values are the same sizes in
// bits, for ASL fields.
//
#define NVDIMM_DSM_INPUT_SIZE        0x1008
#define NVDIMM_DSM_INPUT_BITS        32832
#define NVDIMM_DSM_REQUEST_SIZE      0x1028
//
// The small view of Input that AML writes when the input fits it, so that a
// call of 8 bytes does not write the whole input area.
//
#define NVDIMM_DSM_INPUT_SMALL_SIZE  8
#define NVDIMM_DSM_INPUT_SMALL_BITS  64

//
// The response, at NVDIMM_DSM_RESPONSE_OFFSET. Offsets within it.
//
#define NVDIMM_DSM_RESPONSE_STATE_OFFSET          0x00
#define NVDIMM_DSM_RESPONSE_SEQUENCE_OFFSET       0x04
#define NVDIMM_DSM_RESPONSE_DSM_STATUS_OFFSET     0x08
#define NVDIMM_DSM_RESPONSE_OUTPUT_LENGTH_OFFSET  0x0C
#define NVDIMM_DSM_RESPONSE_SERVED_OFFSET         0x10
#define NVDIMM_DSM_RESPONSE_DRIVER_TYPE_OFFSET    0x14
#define NVDIMM_DSM_RESPONSE_OUTPUT_OFFSET         0x20
//
// Output holds at most a Get Namespace Label Data answer: the status and
// NVDIMM_DSM_MAX_TRANSFER bytes.
//
#define NVDIMM_DSM_OUTPUT_SIZE        0x1004
#define NVDIMM_DSM_OUTPUT_BITS        32800
#define NVDIMM_DSM_RESPONSE_SIZE      0x1024
//
// The small view of Output that AML reads when the answer fits it: a health
// answer, the longest but for label data.
//
#define NVDIMM_DSM_OUTPUT_SMALL_SIZE  132
#define NVDIMM_DSM_OUTPUT_SMALL_BITS  1056

//
// Response State. PENDING ("PEND" in memory) is what the caller writes
// before the SMI; it is not 0, so that a zeroed block, where no call was
// ever made, holds no pending call.
//
#define NVDIMM_DSM_STATE_PENDING      0x444E4550
#define NVDIMM_DSM_STATE_ANSWERED     0x00000001
#define NVDIMM_DSM_STATE_BAD_VERSION  0x80000001
//
// A call given up on: by the caller when its poll runs out, by the SMM part
// when it cannot copy the call. Nothing is left pending that a later SMI
// with the same command value could serve.
//
#define NVDIMM_DSM_STATE_NOT_SERVED   0x80000002

//
// The device: the NFIT device handle, which is also the NVDIMM device's
// _ADR (DIMM 1 of memory channel 0, controller 0, socket 0, node 0).
//
#define NVDIMM_DSM_HANDLE  0x00000001

//
// The DSM interface: the family's UUID is in the ASL; its revision, and the
// functions the reference serves.
//
#define NVDIMM_DSM_REVISION                    1
#define NVDIMM_DSM_FUNCTION_QUERY              0
#define NVDIMM_DSM_FUNCTION_SMART              1
#define NVDIMM_DSM_FUNCTION_LABEL_SIZE         4
#define NVDIMM_DSM_FUNCTION_GET_LABEL_DATA     5
#define NVDIMM_DSM_FUNCTION_SET_LABEL_DATA     6
#define NVDIMM_DSM_FUNCTION_LIMIT              32   // function 0's bitmap is 32 bits wide

//
// DSM status: bits 15..0 of the first DWORD of every answer but function 0's.
//
#define NVDIMM_DSM_STATUS_SUCCESS           0
#define NVDIMM_DSM_STATUS_NOT_SUPPORTED     1   // unknown or not advertised function, other revision
#define NVDIMM_DSM_STATUS_NO_SUCH_DEVICE    2   // the handle names no memory device
#define NVDIMM_DSM_STATUS_INVALID_INPUT     3   // input length, offset or length out of bounds
#define NVDIMM_DSM_STATUS_HARDWARE_ERROR    4   // no answer from SMM (the AML's), or a label write not kept

//
// Functions' payloads.
//
#define NVDIMM_DSM_SMART_DATA_SIZE      128
#define NVDIMM_DSM_LABEL_SIZE_OUTPUT    12       // status, label area size, maximum transfer
#define NVDIMM_DSM_LABEL_HEADER_SIZE    8        // offset, length
#define NVDIMM_DSM_LABEL_AREA_SIZE      0x20000  // 128 KiB
#define NVDIMM_DSM_MAX_TRANSFER         0x1000

//
// The driver-type bits' meaning (see above).
//
#define NVDIMM_REFERENCE_DRIVER_TYPE_HEALTH  0x01
#define NVDIMM_REFERENCE_DRIVER_TYPE_LABELS  0x02

#ifndef NVDIMM_DSM_NUMBERS_ONLY

///
/// The request, at NVDIMM_DSM_REQUEST_OFFSET of the block.
///
typedef struct {
  UINT32    Version;     ///< NVDIMM_DSM_MAILBOX_VERSION
  UINT32    Sequence;    ///< The caller's tag, echoed in the response
  UINT32    Handle;      ///< NFIT device handle of the device called
  UINT32    Function;    ///< The _DSM's function index (Arg2)
  UINT32    Revision;    ///< The _DSM's revision (Arg1)
  UINT32    InputLength; ///< Bytes of the _DSM's input buffer
  UINT32    Reserved[2];
  UINT8     Input[NVDIMM_DSM_INPUT_SIZE];
} NVDIMM_DSM_REQUEST;

///
/// The response, at NVDIMM_DSM_RESPONSE_OFFSET of the block.
///
typedef struct {
  UINT32    State;        ///< NVDIMM_DSM_STATE_*; the only field of a refusal
  UINT32    Sequence;     ///< The request's Sequence
  UINT32    DsmStatus;    ///< NVDIMM_DSM_STATUS_*, also the first DWORD of Output but for function 0
  UINT32    OutputLength; ///< Bytes of Output that the _DSM returns
  UINT32    Served;       ///< Calls answered with success so far, this one included
  UINT32    DriverType;   ///< The driver-type bits read at the SMM part's entry
  UINT32    Reserved[2];
  UINT8     Output[NVDIMM_DSM_OUTPUT_SIZE];
} NVDIMM_DSM_RESPONSE;

STATIC_ASSERT (sizeof (NVDIMM_DSM_REQUEST) == NVDIMM_DSM_REQUEST_SIZE, "request size");
STATIC_ASSERT (OFFSET_OF (NVDIMM_DSM_REQUEST, Version) == NVDIMM_DSM_REQUEST_VERSION_OFFSET, "Version");
STATIC_ASSERT (OFFSET_OF (NVDIMM_DSM_REQUEST, Sequence) == NVDIMM_DSM_REQUEST_SEQUENCE_OFFSET, "Sequence");
STATIC_ASSERT (OFFSET_OF (NVDIMM_DSM_REQUEST, Handle) == NVDIMM_DSM_REQUEST_HANDLE_OFFSET, "Handle");
STATIC_ASSERT (OFFSET_OF (NVDIMM_DSM_REQUEST, Function) == NVDIMM_DSM_REQUEST_FUNCTION_OFFSET, "Function");
STATIC_ASSERT (OFFSET_OF (NVDIMM_DSM_REQUEST, Revision) == NVDIMM_DSM_REQUEST_REVISION_OFFSET, "Revision");
STATIC_ASSERT (OFFSET_OF (NVDIMM_DSM_REQUEST, InputLength) == NVDIMM_DSM_REQUEST_INPUT_LENGTH_OFFSET, "InputLength");
STATIC_ASSERT (OFFSET_OF (NVDIMM_DSM_REQUEST, Input) == NVDIMM_DSM_REQUEST_INPUT_OFFSET, "Input");
STATIC_ASSERT (NVDIMM_DSM_INPUT_BITS == NVDIMM_DSM_INPUT_SIZE * 8, "input bits");
STATIC_ASSERT (NVDIMM_DSM_INPUT_SMALL_BITS == NVDIMM_DSM_INPUT_SMALL_SIZE * 8, "small input bits");
STATIC_ASSERT (NVDIMM_DSM_INPUT_SIZE == NVDIMM_DSM_LABEL_HEADER_SIZE + NVDIMM_DSM_MAX_TRANSFER, "input fits a label write");

STATIC_ASSERT (sizeof (NVDIMM_DSM_RESPONSE) == NVDIMM_DSM_RESPONSE_SIZE, "response size");
STATIC_ASSERT (OFFSET_OF (NVDIMM_DSM_RESPONSE, State) == NVDIMM_DSM_RESPONSE_STATE_OFFSET, "State");
STATIC_ASSERT (OFFSET_OF (NVDIMM_DSM_RESPONSE, Sequence) == NVDIMM_DSM_RESPONSE_SEQUENCE_OFFSET, "Sequence");
STATIC_ASSERT (OFFSET_OF (NVDIMM_DSM_RESPONSE, DsmStatus) == NVDIMM_DSM_RESPONSE_DSM_STATUS_OFFSET, "DsmStatus");
STATIC_ASSERT (OFFSET_OF (NVDIMM_DSM_RESPONSE, OutputLength) == NVDIMM_DSM_RESPONSE_OUTPUT_LENGTH_OFFSET, "OutputLength");
STATIC_ASSERT (OFFSET_OF (NVDIMM_DSM_RESPONSE, Served) == NVDIMM_DSM_RESPONSE_SERVED_OFFSET, "Served");
STATIC_ASSERT (OFFSET_OF (NVDIMM_DSM_RESPONSE, DriverType) == NVDIMM_DSM_RESPONSE_DRIVER_TYPE_OFFSET, "DriverType");
STATIC_ASSERT (OFFSET_OF (NVDIMM_DSM_RESPONSE, Output) == NVDIMM_DSM_RESPONSE_OUTPUT_OFFSET, "Output");
STATIC_ASSERT (NVDIMM_DSM_OUTPUT_BITS == NVDIMM_DSM_OUTPUT_SIZE * 8, "output bits");
STATIC_ASSERT (NVDIMM_DSM_OUTPUT_SMALL_BITS == NVDIMM_DSM_OUTPUT_SMALL_SIZE * 8, "small output bits");
STATIC_ASSERT (NVDIMM_DSM_OUTPUT_SIZE == sizeof (UINT32) + NVDIMM_DSM_MAX_TRANSFER, "output fits a label read");
STATIC_ASSERT (NVDIMM_DSM_OUTPUT_SMALL_SIZE == sizeof (UINT32) + NVDIMM_DSM_SMART_DATA_SIZE, "small output fits health");

STATIC_ASSERT (NVDIMM_DSM_REQUEST_OFFSET + NVDIMM_DSM_REQUEST_SIZE <= NVDIMM_DSM_RESPONSE_OFFSET, "request before response");
STATIC_ASSERT (NVDIMM_DSM_RESPONSE_OFFSET + NVDIMM_DSM_RESPONSE_SIZE <= NVDIMM_DSM_MAILBOX_END, "response inside the mailbox");

///
/// What the DXE part hands the SMM part, as the context of the consumer
/// kit's hand-over (AcpiSmmInterfaceHandOver), once the NFIT, the SSDT and
/// the driver-type bits are in place. The kit copies it into MMRAM, where
/// the SMM part checks it.
///
#define NVDIMM_REFERENCE_READY_VERSION  1

typedef struct {
  UINT32                  Version;          ///< NVDIMM_REFERENCE_READY_VERSION
  UINT32                  Handle;           ///< NVDIMM_DSM_HANDLE, as the NFIT and the SSDT give it
  EFI_PHYSICAL_ADDRESS    PmemBase;         ///< The persistent-memory range, 16 MiB aligned
  UINT64                  PmemSize;
  EFI_PHYSICAL_ADDRESS    LabelStoreBase;   ///< The reserved range where the labels persist
  UINT64                  LabelStoreSize;
} NVDIMM_REFERENCE_READY;

//
// The DXE and the SMM part are built apart: the record's layout is fixed.
//
STATIC_ASSERT (sizeof (NVDIMM_REFERENCE_READY) == 40, "ready record size");
STATIC_ASSERT (OFFSET_OF (NVDIMM_REFERENCE_READY, Version) == 0, "ready Version");
STATIC_ASSERT (OFFSET_OF (NVDIMM_REFERENCE_READY, Handle) == 4, "ready Handle");
STATIC_ASSERT (OFFSET_OF (NVDIMM_REFERENCE_READY, PmemBase) == 8, "ready PmemBase");
STATIC_ASSERT (OFFSET_OF (NVDIMM_REFERENCE_READY, PmemSize) == 16, "ready PmemSize");
STATIC_ASSERT (OFFSET_OF (NVDIMM_REFERENCE_READY, LabelStoreBase) == 24, "ready LabelStoreBase");
STATIC_ASSERT (OFFSET_OF (NVDIMM_REFERENCE_READY, LabelStoreSize) == 32, "ready LabelStoreSize");

///
/// The label store, right below the persistent-memory range and reserved
/// from the OS as it is: NVDIMM_LABEL_STORE_SLOTS slots, each a header page
/// and then a whole label area, slot n at n * NVDIMM_LABEL_STORE_SLOT_SIZE.
/// The SMM part serves the labels from its SMRAM copy. Each change is
/// written whole into the slot that does not hold the current labels, which
/// stay valid until the new slot is complete, so that a reset in the middle
/// of a write leaves the previous generation of labels:
///   1. the slot's Signature is cleared: the slot stops counting;
///   2. its label area is written;
///   3. its header's other fields are written, Generation one more than the
///      current slot's, and after a fence its Signature.
/// At its entry the SMM part copies both headers into SMRAM and takes the
/// valid slot of the higher Generation, copying its area into SMRAM before
/// it checks it. A slot is valid when Signature, Version and AreaSize are
/// these, HeaderCrc32 is the CRC-32 of the header's bytes before it,
/// AreaCrc32 that of the area, Generation is neither 0 nor
/// NVDIMM_LABEL_STORE_GENERATION_LIMIT or above, and Writes is
/// Generation - 1 (every kept write made a generation, and so did the first,
/// empty area). A slot with the Signature that fails a check is refused and
/// logged, and the other one taken if valid; with no valid slot the SMM
/// part starts from an empty area, written as generation 1.
///
/// The CRCs find torn and stray writes, not tampering: the store is memory
/// that the OS can write. A real platform keeps the labels in the DIMM's
/// own label storage, behind its controller, instead.
///
#define NVDIMM_LABEL_STORE_SIGNATURE         SIGNATURE_64 ('P', 'M', 'X', 'N', 'V', 'L', 'B', 'L')
#define NVDIMM_LABEL_STORE_VERSION           2
#define NVDIMM_LABEL_STORE_SLOTS             2
#define NVDIMM_LABEL_STORE_AREA_OFFSET       0x1000   // in a slot, after its header page
#define NVDIMM_LABEL_STORE_SLOT_SIZE         (NVDIMM_LABEL_STORE_AREA_OFFSET + NVDIMM_DSM_LABEL_AREA_SIZE)
#define NVDIMM_LABEL_STORE_SIZE              0x42000  // the slots, one after the other
#define NVDIMM_LABEL_STORE_GENERATION_LIMIT  0xFFFFFFFFu

typedef struct {
  UINT64    Signature;    ///< NVDIMM_LABEL_STORE_SIGNATURE, written last
  UINT32    Version;      ///< NVDIMM_LABEL_STORE_VERSION
  UINT32    AreaSize;     ///< NVDIMM_DSM_LABEL_AREA_SIZE
  UINT32    Generation;   ///< 1 for the first area, one more for each write
  UINT32    Writes;       ///< Set Namespace Label Data calls kept, over every boot
  UINT32    AreaCrc32;    ///< CRC-32 of the slot's label area
  UINT32    HeaderCrc32;  ///< CRC-32 of the header's bytes before this field
} NVDIMM_LABEL_STORE_HEADER;

//
// The store outlives the firmware that wrote it: its layout is fixed.
//
STATIC_ASSERT (sizeof (NVDIMM_LABEL_STORE_HEADER) == 32, "slot header size");
STATIC_ASSERT (OFFSET_OF (NVDIMM_LABEL_STORE_HEADER, Signature) == 0, "slot Signature");
STATIC_ASSERT (OFFSET_OF (NVDIMM_LABEL_STORE_HEADER, Version) == 8, "slot Version");
STATIC_ASSERT (OFFSET_OF (NVDIMM_LABEL_STORE_HEADER, AreaSize) == 12, "slot AreaSize");
STATIC_ASSERT (OFFSET_OF (NVDIMM_LABEL_STORE_HEADER, Generation) == 16, "slot Generation");
STATIC_ASSERT (OFFSET_OF (NVDIMM_LABEL_STORE_HEADER, Writes) == 20, "slot Writes");
STATIC_ASSERT (OFFSET_OF (NVDIMM_LABEL_STORE_HEADER, AreaCrc32) == 24, "slot AreaCrc32");
STATIC_ASSERT (OFFSET_OF (NVDIMM_LABEL_STORE_HEADER, HeaderCrc32) == 28, "slot HeaderCrc32");
STATIC_ASSERT (NVDIMM_LABEL_STORE_SLOT_SIZE == 0x21000, "slot: a header page and an area");
STATIC_ASSERT (NVDIMM_LABEL_STORE_SIZE == NVDIMM_LABEL_STORE_SLOTS * NVDIMM_LABEL_STORE_SLOT_SIZE, "store: the slots");
STATIC_ASSERT ((NVDIMM_LABEL_STORE_SLOT_SIZE % SIZE_4KB) == 0, "slots on pages");

#endif

#endif
