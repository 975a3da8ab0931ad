/** @file
  The sample consumer's OS side: an SSDT whose AML makes the exchange of
  ExchangeConsumer.h with the MM part through the ACPI<->SMM interface
  block, as a platform's NVDIMM ACPI code reaches its MM code.

  The table declares the device \_SB.PMXL of _HID "PMXL0001", an ACPI ID of
  the sample's own:
    - PMXA and PMXB of the consumer kit's AcpiSmmInterface.asi: the block's
      address, which the DXE part patches in before it installs the table,
      and the region over the block.
    - XCHG (Sequence, Value) makes one exchange and returns MM's Result, the
      bitwise complement of Value; a failed exchange returns what it found
      instead: the response's Status when it is not SUCCESS (PENDING when
      no answer came within the poll's bound), or OTHER_SEQUENCE when the
      answer was another request's.
    - _INI makes one exchange at boot, Sequence and Value both INI_REQUEST;
      its answer stays in the response area.
    - _SUN makes one exchange per evaluation, so that the OS drives
      exchanges by reading the device's sun attribute: the n-th (n counted
      from 1) sends Sequence SUN_SEQUENCE_TAG | n and Value n. n stays below
      SUN_COUNTER_LIMIT, so a right answer is at or above 0xF0000000 and
      none of XCHG's failures is one.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#define EXCHANGE_NUMBERS_ONLY
#include "ExchangeConsumer.h"

//
// _INI's request: "INI_" in memory, as Sequence and as Value.
//
#define INI_REQUEST  0x5F494E49

//
// _SUN's requests.
//
#define SUN_SEQUENCE_TAG   0x50000000
#define SUN_COUNTER_LIMIT  0x0FFFFFFF

//
// What XCHG returns when MM answered with another request's sequence.
//
#define OTHER_SEQUENCE  0x7FFFFFFF

//
// The wait for MM's answer: Stall is kept to the short waits that ACPI
// allows it, and the bound is 100 ms. A handler answers within the SMI, so
// the first read of the status normally finds the answer.
//
#define POLL_STALL_US  10
#define POLL_LIMIT     10000

//
// Revision 1: 32-bit integers, as the platform's DSDT, which is what every
// field of the exchange needs.
//
DefinitionBlock ("ExchangeSsdt.aml", "SSDT", 1, "PMXLNK", "PMXEXCH", 1)
{
  Scope (\_SB)
  {
    Device (PMXL)
    {
      Name (_HID, "PMXL0001")
      Name (_UID, Zero)

      //
      // PMXA, the block's address patched in before the table is installed,
      // and PMXB, the region over the block.
      //
      #include <AcpiSmmInterface.asi>

      //
      // _SUN evaluations so far.
      //
      Name (SUNC, Zero)

      //
      // The request and the response; the data a request names is MM's to
      // read, not this table's. ASL takes only a number for Offset, so each
      // part is one Offset and its UINT32 fields in the order of
      // ExchangeConsumer.h.
      //
      Field (PMXB, DWordAcc, NoLock, Preserve)
      {
        Offset (EXCHANGE_REQUEST_OFFSET),
        QSIG, 32,
        QCMD, 32,
        QSEQ, 32,
        QVAL, 32,
        QDAD, 32,
        QDLN, 32,
        Offset (EXCHANGE_RESPONSE_OFFSET),
        RSTA, 32,
        RSEQ, 32,
        RRES, 32
      }

      //
      // The APM control port: a write raises the SMI.
      //
      OperationRegion (PMXS, SystemIO, EXCHANGE_APM_PORT, 1)
      Field (PMXS, ByteAcc, NoLock, Preserve)
      {
        APMC, 8
      }

      Method (_STA, 0, NotSerialized)
      {
        Return (0x0F)
      }

      //
      // One ECHO exchange with no data: Arg0 the sequence, Arg1 the value.
      // Serialized: one request at a time in the block's one mailbox.
      //
      Method (XCHG, 2, Serialized)
      {
        //
        // The request first, then the pending mark: MM serves only a
        // request marked so, and its answer's status replaces the mark.
        //
        QSIG = EXCHANGE_REQUEST_SIGNATURE
        QCMD = EXCHANGE_COMMAND_ECHO
        QSEQ = Arg0
        QVAL = Arg1
        QDAD = PMXA + EXCHANGE_DATA_OFFSET
        QDLN = Zero
        RSTA = EXCHANGE_STATUS_PENDING
        APMC = EXCHANGE_APM_COMMAND

        //
        // The SMI may land a few instructions after the port write (under
        // emulation, at the end of the translated block), so poll, within
        // a bound.
        //
        Local0 = Zero
        While ((RSTA == EXCHANGE_STATUS_PENDING) && (Local0 < POLL_LIMIT))
        {
          Stall (POLL_STALL_US)
          Local0++
        }

        Local1 = RSTA
        If (Local1 == EXCHANGE_STATUS_PENDING)
        {
          //
          // Given up: mark it not served, so that no later SMI of the same
          // command value (the chipset keeps the port's value) serves a
          // request whose caller was told it failed.
          //
          RSTA = EXCHANGE_STATUS_NOT_SERVED
        }

        If (Local1 != EXCHANGE_STATUS_SUCCESS)
        {
          Return (Local1)
        }

        If (RSEQ != Arg0)
        {
          Return (OTHER_SEQUENCE)
        }

        Return (RRES)
      }

      //
      // At boot, once: the answer stays in the block for the OS to read.
      //
      Method (_INI, 0, Serialized)
      {
        XCHG (INI_REQUEST, INI_REQUEST)
      }

      Method (_SUN, 0, Serialized)
      {
        SUNC = (SUNC % SUN_COUNTER_LIMIT) + 1
        Return (XCHG (SUN_SEQUENCE_TAG | SUNC, SUNC))
      }
    }
  }
}
