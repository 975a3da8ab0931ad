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
#include <Library/AmlPlaceholderLib.h>
#include <Library/FindingReportLib.h>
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

/**
  Patch the test SSDT with the block's address and install it.

  @param[in] Block  The block's address.
**/
VOID
InstallExchangeSsdt (
  IN EFI_PHYSICAL_ADDRESS  Block
  )
{
  EFI_ACPI_TABLE_PROTOCOL  *AcpiTable;
  AML_PLACEHOLDER_INSTALL  Result;
  EFI_STATUS               Located;
  EFI_STATUS               Status;

  Located = gBS->LocateProtocol (&gEfiAcpiTableProtocolGuid, NULL, (VOID **)&AcpiTable);
  if (EFI_ERROR (Located)) {
    ReportFinding (FALSE, "ssdt-installed", "no ACPI table protocol (%r); not installed", Located);
    return;
  }

  Status = AmlPlaceholderInstall (AcpiTable, exchangessdt_aml_code, EXCHANGE_SSDT_ADDRESS_PLACEHOLDER, Block, &Result);
  switch (Status) {
    case EFI_NOT_FOUND:
      ReportFinding (
        FALSE,
        "ssdt-installed",
        "placeholder 0x%x found %u times in the table's %u bytes; not installed",
        EXCHANGE_SSDT_ADDRESS_PLACEHOLDER,
        Result.Count,
        Result.Length
        );
      break;
    case EFI_UNSUPPORTED:
      ReportFinding (FALSE, "ssdt-installed", "the block at 0x%lx does not fit a DWORD; not installed", Block);
      break;
    case EFI_OUT_OF_RESOURCES:
      ReportFinding (FALSE, "ssdt-installed", "no pool for a copy (%r); not installed", Status);
      break;
    default:
      ReportFinding (
        !EFI_ERROR (Result.Installed),
        "ssdt-installed",
        "placeholder found once at offset 0x%x, patched to 0x%x, table key 0x%lx (%r)",
        Result.Offset,
        (UINT32)Block,
        (UINT64)Result.TableKey,
        Result.Installed
        );
      break;
  }
}
