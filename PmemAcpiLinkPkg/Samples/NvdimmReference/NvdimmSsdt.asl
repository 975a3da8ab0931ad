/** @file
  The NVDIMM reference's SSDT: the NVDIMM root device and one NVDIMM device
  whose _DSM travels through the mailbox of NvdimmDsmMailbox.h to the SMM
  part. The DXE part patches the block's address into PMXA, which the
  consumer kit's AcpiSmmInterface.asi declares, before it installs the
  table.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#define NVDIMM_DSM_NUMBERS_ONLY
#include "NvdimmDsmMailbox.h"
#include "NvdimmSsdt.h"

//
// Revision 1: 32-bit integers, as the platform's DSDT; every header field of
// the mailbox is 32 bits and the payloads are buffers.
//
DefinitionBlock ("NvdimmSsdt.aml", "SSDT", 1, NVDIMM_SSDT_OEM_ID, NVDIMM_SSDT_OEM_TABLE_ID, NVDIMM_SSDT_OEM_REVISION)
{
  Scope (\_SB)
  {
    //
    // The NVDIMM root device: the OS binds its NVDIMM bus driver here and
    // finds the NVDIMMs of the NFIT below it, by _ADR.
    //
    Device (NVDR)
    {
      Name (_HID, "ACPI0012")

      //
      // PMXA, the block's address patched in before the table is installed
      // (the name every SSDT of the package gives it, so that a client finds
      // the block the same way), and PMXB, the region over the block.
      //
      #include <AcpiSmmInterface.asi>

      //
      // The caller's tag of the last call.
      //
      Name (NSEQ, Zero)

      //
      // The request's and the response's header fields, in the order of
      // NvdimmDsmMailbox.h (which NvdimmReferenceDxe.c asserts), and both
      // payloads whole.
      //
      Field (PMXB, DWordAcc, NoLock, Preserve)
      {
        Offset (NVDIMM_DSM_REQUEST_OFFSET),
        QVER, 32,
        QSEQ, 32,
        QHDL, 32,
        QFUN, 32,
        QREV, 32,
        QLEN, 32,
        Offset (NVDIMM_DSM_REQUEST_INPUT_ABSOLUTE),
        QBUF, NVDIMM_DSM_INPUT_BITS,
        Offset (NVDIMM_DSM_RESPONSE_OFFSET),
        RSTA, 32,
        RSEQ, 32,
        RDSM, 32,
        RLEN, 32,
        Offset (NVDIMM_DSM_RESPONSE_OUTPUT_ABSOLUTE),
        RBUF, NVDIMM_DSM_OUTPUT_BITS
      }

      //
      // The payloads' small views: most calls move a few bytes, and a field
      // is read and written whole.
      //
      Field (PMXB, DWordAcc, NoLock, Preserve)
      {
        Offset (NVDIMM_DSM_REQUEST_INPUT_ABSOLUTE),
        QSML, NVDIMM_DSM_INPUT_SMALL_BITS,
        Offset (NVDIMM_DSM_RESPONSE_OUTPUT_ABSOLUTE),
        RSML, NVDIMM_DSM_OUTPUT_SMALL_BITS
      }

      //
      // The APM control port: a write raises the SMI.
      //
      OperationRegion (NAPM, SystemIO, NVDIMM_DSM_APM_PORT, 1)
      Field (NAPM, ByteAcc, NoLock, Preserve)
      {
        APMC, 8
      }

      //
      // One call through the mailbox: Arg0 the handle, Arg1 the revision,
      // Arg2 the function, Arg3 the input buffer (a zero-length one for
      // none). Returns the _DSM's answer as SMM wrote it. Serialized: one
      // call at a time uses the mailbox, whichever processor makes it.
      //
      Method (NCAL, 4, Serialized)
      {
        Local0 = SizeOf (Arg3)
        NSEQ++
        QVER = NVDIMM_DSM_MAILBOX_VERSION
        QSEQ = NSEQ
        QHDL = Arg0
        QFUN = Arg2
        QREV = Arg1
        QLEN = Local0
        //
        // A longer input than the area is cut short here and refused by
        // SMM, which sees its length.
        //
        If (Local0 > NVDIMM_DSM_INPUT_SMALL_SIZE)
        {
          QBUF = Arg3
        }
        ElseIf (Local0 > Zero)
        {
          QSML = Arg3
        }

        //
        // The pending mark after the request: SMM serves only a call marked
        // so, and its answer's State replaces the mark.
        //
        RSTA = NVDIMM_DSM_STATE_PENDING
        APMC = NVDIMM_DSM_APM_COMMAND

        Local1 = Zero
        While ((RSTA == NVDIMM_DSM_STATE_PENDING) && (Local1 < NVDIMM_SSDT_POLL_LIMIT))
        {
          Stall (NVDIMM_SSDT_POLL_STALL_US)
          Local1++
        }

        If (RSTA == NVDIMM_DSM_STATE_PENDING)
        {
          //
          // Given up: no later SMI of the same command value may serve it.
          //
          RSTA = NVDIMM_DSM_STATE_NOT_SERVED
        }

        If ((RSTA != NVDIMM_DSM_STATE_ANSWERED) || (RSEQ != NSEQ))
        {
          If (Arg2 == NVDIMM_DSM_FUNCTION_QUERY)
          {
            Return (Buffer (One) { 0x00 })
          }

          Return (Buffer (4) { NVDIMM_DSM_STATUS_HARDWARE_ERROR, 0x00, 0x00, 0x00 })
        }

        Local2 = RLEN
        If (Local2 > NVDIMM_DSM_OUTPUT_SMALL_SIZE)
        {
          Local3 = RBUF
        }
        Else
        {
          Local3 = RSML
        }

        Return (Mid (Local3, Zero, Local2))
      }

      //
      // The one NVDIMM: _ADR is its NFIT device handle.
      //
      Device (NV00)
      {
        Name (_ADR, NVDIMM_DSM_HANDLE)

        Method (_DSM, 4, Serialized)
        {
          If (Arg0 != ToUUID (NVDIMM_SSDT_DSM_UUID))
          {
            //
            // Another family: no function of it.
            //
            If (Arg2 == NVDIMM_DSM_FUNCTION_QUERY)
            {
              Return (Buffer (One) { 0x00 })
            }

            Return (Buffer (4) { NVDIMM_DSM_STATUS_NOT_SUPPORTED, 0x00, 0x00, 0x00 })
          }

          //
          // The input is the package's first element when it is a buffer;
          // the OS passes an empty package, or an empty buffer, for none.
          //
          Local0 = Buffer (Zero) {}
          If (ObjectType (Arg3) == NVDIMM_SSDT_TYPE_PACKAGE)
          {
            If (SizeOf (Arg3) > Zero)
            {
              Local1 = DerefOf (Arg3 [Zero])
              If (ObjectType (Local1) == NVDIMM_SSDT_TYPE_BUFFER)
              {
                Local0 = Local1
              }
            }
          }

          Return (NCAL (_ADR, Arg1, Arg2, Local0))
        }
      }
    }
  }
}
