/** @file
  Install the test SSDT of ExchangeSsdt.asl with the block's address patched
  in, as a platform's NVDIMM driver publishes its ACPI code.

  The outcome is one finding on the platform's debug log:

    PMX-CONSUMER PASS|FAIL ssdt-installed: <detail>

  A placeholder found other than once, a block above 4 GiB or a refused
  installation is a failed finding and no table: never a table whose address
  was not patched.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <IndustryStandard/Acpi.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/AcpiTable.h>
#include <AcpiSmmExchange.h>
#include "ExchangeSsdt.h"

//
// The ASL lists the request's and the response's fields one after the other
// from these offsets.
//
STATIC_ASSERT (ACPI_SMM_EXCHANGE_REQUEST_SIGNATURE_OFFSET == 0x00, "ASL field QSIG");
STATIC_ASSERT (ACPI_SMM_EXCHANGE_REQUEST_COMMAND_OFFSET == 0x04, "ASL field QCMD");
STATIC_ASSERT (ACPI_SMM_EXCHANGE_REQUEST_SEQUENCE_OFFSET == 0x08, "ASL field QSEQ");
STATIC_ASSERT (ACPI_SMM_EXCHANGE_REQUEST_VALUE_OFFSET == 0x0C, "ASL field QVAL");
STATIC_ASSERT (ACPI_SMM_EXCHANGE_REQUEST_DATA_ADDRESS_OFFSET == 0x10, "ASL field QDAD");
STATIC_ASSERT (ACPI_SMM_EXCHANGE_REQUEST_DATA_LENGTH_OFFSET == 0x14, "ASL field QDLN");
STATIC_ASSERT (ACPI_SMM_EXCHANGE_RESPONSE_STATUS_OFFSET == 0x00, "ASL field RSTA");
STATIC_ASSERT (ACPI_SMM_EXCHANGE_RESPONSE_SEQUENCE_OFFSET == 0x04, "ASL field RSEQ");
STATIC_ASSERT (ACPI_SMM_EXCHANGE_RESPONSE_RESULT_OFFSET == 0x08, "ASL field RRES");

//
// The compiled table, as the build's AmlToC step names it: the ASL file's
// base name, lower case, and _aml_code. That step writes the array to a C
// file of the ASL's base name, which is why this file has another.
//
extern UINT8  exchangessdt_aml_code[];

//
// DwordConst: the prefix and the 4 bytes of the value.
//
#define PLACEHOLDER_SIZE  5

/**
  Find the address placeholder, encoded as a DwordConst, in a table.

  @param[in]  Table   The table.
  @param[in]  Length  Bytes of the table.
  @param[out] Offset  Where the last occurrence's prefix byte lies.

  @return How many times the placeholder occurs.
**/
STATIC
UINTN
FindPlaceholder (
  IN  CONST UINT8  *Table,
  IN  UINT32       Length,
  OUT UINT32       *Offset
  )
{
  UINT8   Pattern[PLACEHOLDER_SIZE];
  UINT32  Value;
  UINT32  Index;
  UINTN   Count;

  Pattern[0] = EXCHANGE_SSDT_DWORD_PREFIX;
  Value      = EXCHANGE_SSDT_ADDRESS_PLACEHOLDER;
  CopyMem (&Pattern[1], &Value, sizeof (Value));
  Count = 0;
  for (Index = 0; Index + PLACEHOLDER_SIZE <= Length; Index++) {
    if (CompareMem (Table + Index, Pattern, PLACEHOLDER_SIZE) == 0) {
      *Offset = Index;
      Count++;
    }
  }

  return Count;
}

/**
  Patch the test SSDT with the block's address and install it.

  @param[in] Block  The block's address.
**/
VOID
InstallExchangeSsdt (
  IN EFI_PHYSICAL_ADDRESS  Block
  )
{
  CONST EFI_ACPI_DESCRIPTION_HEADER  *Template;
  EFI_ACPI_TABLE_PROTOCOL            *AcpiTable;
  UINT8                              *Table;
  UINT32                             Offset;
  UINTN                              Count;
  UINT32                             Address;
  UINTN                              TableKey;
  EFI_STATUS                         Status;

  Template = (CONST EFI_ACPI_DESCRIPTION_HEADER *)exchangessdt_aml_code;
  Offset   = 0;
  Count    = FindPlaceholder (exchangessdt_aml_code, Template->Length, &Offset);
  if (Count != 1) {
    DEBUG ((
      DEBUG_INFO,
      "PMX-CONSUMER FAIL ssdt-installed: placeholder 0x%x found %u times in the table's %u bytes; not installed\n",
      EXCHANGE_SSDT_ADDRESS_PLACEHOLDER,
      Count,
      Template->Length
      ));
    return;
  }

  //
  // Revision 1 AML holds 32-bit integers.
  //
  if (Block > MAX_UINT32) {
    DEBUG ((DEBUG_INFO, "PMX-CONSUMER FAIL ssdt-installed: the block at 0x%lx does not fit a DWORD; not installed\n", Block));
    return;
  }

  Status = gBS->LocateProtocol (&gEfiAcpiTableProtocolGuid, NULL, (VOID **)&AcpiTable);
  Table  = EFI_ERROR (Status) ? NULL : AllocateCopyPool (Template->Length, Template);
  if (Table == NULL) {
    DEBUG ((DEBUG_INFO, "PMX-CONSUMER FAIL ssdt-installed: no ACPI table protocol or no pool for a copy (%r); not installed\n", Status));
    return;
  }

  //
  // The protocol installs a copy and sets its checksum.
  //
  Address = (UINT32)Block;
  CopyMem (Table + Offset + 1, &Address, sizeof (Address));
  TableKey = 0;
  Status   = AcpiTable->InstallAcpiTable (AcpiTable, Table, Template->Length, &TableKey);
  FreePool (Table);
  DEBUG ((
    DEBUG_INFO,
    "PMX-CONSUMER %a ssdt-installed: placeholder found once at offset 0x%x, patched to 0x%x, table key 0x%lx (%r)\n",
    EFI_ERROR (Status) ? "FAIL" : "PASS",
    Offset,
    Address,
    (UINT64)TableKey,
    Status
    ));
}
