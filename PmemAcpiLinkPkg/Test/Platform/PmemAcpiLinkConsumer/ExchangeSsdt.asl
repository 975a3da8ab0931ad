/** @file
  Test SSDT: AML that the operating system runs makes the test exchange of
  AcpiSmmExchange.h with the test SMM consumer through the block, as a
  platform's NVDIMM ACPI code reaches its SMM code. ExchangeSsdt.h describes
  the device, its methods and their answers.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#define ACPI_SMM_EXCHANGE_NUMBERS_ONLY
#include <AcpiSmmExchange.h>
#include "ExchangeSsdt.h"

//
// Revision 1: 32-bit integers, as the platform's DSDT, which is what every
// field of the exchange needs.
//
DefinitionBlock ("ExchangeSsdt.aml", "SSDT", 1, EXCHANGE_SSDT_OEM_ID, EXCHANGE_SSDT_OEM_TABLE_ID, EXCHANGE_SSDT_OEM_REVISION)
{
  Scope (\_SB)
  {
    Device (PMXL)
    {
      Name (_HID, EXCHANGE_SSDT_HID)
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
      // The request and the response; the data a request names is SMM's to
      // read, not this table's. ASL takes only a number for Offset, so each
      // part is one Offset and its UINT32 fields in the order of
      // AcpiSmmExchange.h, which ExchangeSsdtInstall.c asserts.
      //
      Field (PMXB, DWordAcc, NoLock, Preserve)
      {
        Offset (ACPI_SMM_EXCHANGE_REQUEST_OFFSET),
        QSIG, 32,
        QCMD, 32,
        QSEQ, 32,
        QVAL, 32,
        QDAD, 32,
        QDLN, 32,
        Offset (ACPI_SMM_EXCHANGE_RESPONSE_OFFSET),
        RSTA, 32,
        RSEQ, 32,
        RRES, 32
      }

      //
      // The APM control port: a write raises the SMI.
      //
      OperationRegion (PMXS, SystemIO, ACPI_SMM_EXCHANGE_APM_PORT, 1)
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
      // Returns SMM's Result, or what ExchangeSsdt.h lists for a failure.
      //
      Method (XCHG, 2, Serialized)
      {
        QSIG = ACPI_SMM_EXCHANGE_REQUEST_SIGNATURE
        QCMD = ACPI_SMM_EXCHANGE_COMMAND_ECHO
        QSEQ = Arg0
        QVAL = Arg1
        QDAD = PMXA + ACPI_SMM_EXCHANGE_DATA_OFFSET
        QDLN = Zero
        //
        // The pending mark after the request: SMM serves only a request
        // marked so, and its answer's status replaces the mark.
        //
        RSTA = ACPI_SMM_EXCHANGE_STATUS_PENDING
        APMC = ACPI_SMM_EXCHANGE_APM_COMMAND

        Local0 = Zero
        While ((RSTA == ACPI_SMM_EXCHANGE_STATUS_PENDING) && (Local0 < EXCHANGE_SSDT_POLL_LIMIT))
        {
          Stall (EXCHANGE_SSDT_POLL_STALL_US)
          Local0++
        }

        Local1 = RSTA
        If (Local1 == ACPI_SMM_EXCHANGE_STATUS_PENDING)
        {
          //
          // Given up: no later SMI of the same command value may serve it.
          //
          RSTA = ACPI_SMM_EXCHANGE_STATUS_NOT_SERVED
        }

        If (Local1 != ACPI_SMM_EXCHANGE_STATUS_SUCCESS)
        {
          Return (Local1)
        }

        If (RSEQ != Arg0)
        {
          Return (EXCHANGE_SSDT_OTHER_SEQUENCE)
        }

        Return (RRES)
      }

      //
      // At boot, once: the answer stays in the block for the OS to read.
      //
      Method (_INI, 0, Serialized)
      {
        XCHG (EXCHANGE_SSDT_INI_SEQUENCE, EXCHANGE_SSDT_INI_VALUE)
      }

      //
      // One exchange per evaluation, so that user space drives exchanges by
      // reading the device's sun attribute.
      //
      Method (_SUN, 0, Serialized)
      {
        SUNC = (SUNC % EXCHANGE_SSDT_SUN_COUNTER_LIMIT) + 1
        Return (XCHG (EXCHANGE_SSDT_SUN_SEQUENCE_TAG | SUNC, SUNC))
      }
    }
  }
}
