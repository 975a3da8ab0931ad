/** @file
  The NVDIMM reference's SSDT: what its ASL and the DXE code that installs it
  share besides the mailbox of NvdimmDsmMailbox.h.

  The table declares \_SB.NVDR, the NVDIMM root device (_HID "ACPI0012"), and
  below it \_SB.NVDR.NV00, the NVDIMM whose _ADR is NVDIMM_DSM_HANDLE and
  whose _DSM serves the family of NVDIMM_SSDT_DSM_UUID through the mailbox:
    - PMXA and PMXB of the consumer kit's AcpiSmmInterface.asi: the block's
      address, which the DXE part patches in before it installs the table,
      and the region over the block, which the mailbox's fields lie in.
    - NCAL makes one call through the mailbox; a call that SMM did not answer
      within the poll bound, or answered with another call's sequence,
      returns NVDIMM_DSM_STATUS_HARDWARE_ERROR (an empty bitmap for
      function 0).
    - _DSM of another UUID offers no function: function 0 gives an empty
      bitmap, every other NVDIMM_DSM_STATUS_NOT_SUPPORTED.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef NVDIMM_SSDT_H_
#define NVDIMM_SSDT_H_

#define NVDIMM_SSDT_OEM_ID          "PMXLNK"
#define NVDIMM_SSDT_OEM_TABLE_ID    "PMXNVDIM"
#define NVDIMM_SSDT_OEM_REVISION    1

//
// The NVDIMM DSM family that Linux calls NVDIMM_FAMILY_INTEL.
//
#define NVDIMM_SSDT_DSM_UUID  "4309AC30-0D11-11E4-9191-0800200C9A66"

//
// The payloads' offsets from the block's start, as ASL's Offset () takes
// them: a number, not a sum.
//
#define NVDIMM_DSM_REQUEST_INPUT_ABSOLUTE    0x1020
#define NVDIMM_DSM_RESPONSE_OUTPUT_ABSOLUTE  0x3020

//
// ObjectType's values.
//
#define NVDIMM_SSDT_TYPE_BUFFER   3
#define NVDIMM_SSDT_TYPE_PACKAGE  4

//
// The wait for SMM's answer: Stall is kept to the short waits that ACPI
// allows it, and the bound is 100 ms. The SMI may be taken only some
// instructions after the write to the APM port, so the state is polled; the
// first read normally finds the answer.
//
#define NVDIMM_SSDT_POLL_STALL_US  10
#define NVDIMM_SSDT_POLL_LIMIT     10000

#endif
