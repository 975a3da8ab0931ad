/** @file
  Install the test SSDT of ExchangeSsdt.asl with the block's address patched
  in, as a platform's NVDIMM driver publishes its ACPI code.

  The outcome is one finding on the platform's debug log:

    PMX-CONSUMER PASS|FAIL ssdt-installed: <detail>

  A placeholder found other than once or not as a DwordConst, a block above
  4 GiB or a refused installation is a failed finding and no table: never a
  table whose address was not patched.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/AcpiSmmInterfaceDxeLib.h>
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
  ACPI_SMM_INTERFACE_SSDT  Result;
  EFI_STATUS               Status;

  Status = gBS->LocateProtocol (&gEfiAcpiTableProtocolGuid, NULL, (VOID **)&AcpiTable);
  if (EFI_ERROR (Status)) {
    ReportFinding (FALSE, "ssdt-installed", "no ACPI table protocol (%r); not installed", Status);
    return;
  }

  Status = AcpiSmmInterfaceInstallSsdt (AcpiTable, exchangessdt_aml_code, Block, &Result);
  ReportFinding (
    !EFI_ERROR (Status),
    "ssdt-installed",
    "%u bytes, placeholder 0x%x found %u time(s), last at offset 0x%x, patched to 0x%lx, table key 0x%lx (%r)",
    Result.Length,
    ACPI_SMM_INTERFACE_AML_PLACEHOLDER,
    Result.Count,
    Result.Offset,
    Block,
    (UINT64)Result.TableKey,
    Status
    );
}
