/** @file
  The test SSDT through which the operating system makes the test exchange of
  AcpiSmmExchange.h: what its ASL and the DXE code that installs it share.

  The table declares the device \_SB.PMXL of _HID EXCHANGE_SSDT_HID:
    - PMXA and PMXB of the consumer kit's AcpiSmmInterface.asi: the block's
      address, which the DXE test consumer patches in before it installs
      the table, and the region over the block.
    - _INI makes one exchange at boot, with EXCHANGE_SSDT_INI_SEQUENCE and
      EXCHANGE_SSDT_INI_VALUE; its answer stays in the response area.
    - _SUN makes one exchange per evaluation: the n-th (n counted from 1)
      sends Sequence EXCHANGE_SSDT_SUN_SEQUENCE_TAG | n and Value n, and
      returns SMM's Result, the bitwise complement of n.
  An exchange that fails returns what it found instead: the response's Status
  when it is not SUCCESS (PENDING, 0, when no answer came within the poll
  bound), or EXCHANGE_SSDT_OTHER_SEQUENCE when the answer was another
  request's. n stays below EXCHANGE_SSDT_SUN_COUNTER_LIMIT, so a right answer
  of _SUN is at or above 0xF0000000 and none of these values is one.

  The ASL takes this file through the C preprocessor, with
  ACPI_SMM_EXCHANGE_NUMBERS_ONLY defined: it sees the numbers and strings
  alone.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef EXCHANGE_SSDT_H_
#define EXCHANGE_SSDT_H_

//
// The table's header.
//
#define EXCHANGE_SSDT_OEM_ID          "PMXLNK"
#define EXCHANGE_SSDT_OEM_TABLE_ID    "PMXEXCH"
#define EXCHANGE_SSDT_OEM_REVISION    1

//
// The device: an ACPI ID of the test's own.
//
#define EXCHANGE_SSDT_HID  "PMXL0001"

//
// _INI's request: "INI_" in memory, as Sequence and as Value.
//
#define EXCHANGE_SSDT_INI_SEQUENCE  0x5F494E49
#define EXCHANGE_SSDT_INI_VALUE     0x5F494E49

//
// _SUN's requests.
//
#define EXCHANGE_SSDT_SUN_SEQUENCE_TAG    0x50000000
#define EXCHANGE_SSDT_SUN_COUNTER_LIMIT   0x0FFFFFFF

//
// What an exchange returns when SMM answered with another request's sequence.
//
#define EXCHANGE_SSDT_OTHER_SEQUENCE  0x7FFFFFFF

//
// The wait for SMM's answer: Stall is kept to the short waits that ACPI
// allows it, and the bound is 100 ms. A handler answers within the SMI, so
// the first read of the status normally finds the answer.
//
#define EXCHANGE_SSDT_POLL_STALL_US  10
#define EXCHANGE_SSDT_POLL_LIMIT     10000

#ifndef ACPI_SMM_EXCHANGE_NUMBERS_ONLY

/**
  Patch the test SSDT with the block's address and install it, reporting the
  outcome as one finding on the debug log.

  @param[in] Block  The block's address.
**/
VOID
InstallExchangeSsdt (
  IN EFI_PHYSICAL_ADDRESS  Block
  );

#endif

#endif
