/** @file
  The sample consumer's DXE part: gives the OS its side of the exchange of
  ExchangeConsumer.h and the MM part the block.

  It locates and checks the ACPI<->SMM interface through the consumer kit
  (AcpiSmmInterfaceDxeLib), hands the block over to the MM part, and then
  installs the SSDT of ExchangeSsdt.asl with the block's address patched in.
  The SSDT goes in only where MM has the block, or takes it at its entry:
  on a platform without MM nothing would answer its methods, which would
  only wait out their poll.

  It is not an NVDIMM driver and sets no driver-type bits of its own. The
  hand-over carries whatever bits the platform's NVDIMM drivers have set by
  then, so a platform dispatches it after them: their [Depex] BEFORE this
  FILE_GUID, or a protocol they install added to this [Depex].

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/AcpiSmmInterfaceDxeLib.h>
#include <Library/DebugLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/AcpiTable.h>

//
// The compiled table, as the build's AmlToC step names it: the ASL file's
// base name, lower case, and _aml_code. That step writes the array to a C
// file of the ASL's base name, which is why no C file here has that name.
//
extern UINT8  exchangessdt_aml_code[];

/**
  Install the SSDT with the block's address in place of its placeholder.

  @param[in] Block  The block's address.

  @retval EFI_SUCCESS  The table is installed.
  @retval Other        The ACPI table protocol is missing, or the kit's
                       refusal; no table is installed.
**/
STATIC
EFI_STATUS
InstallExchangeSsdt (
  IN EFI_PHYSICAL_ADDRESS  Block
  )
{
  EFI_ACPI_TABLE_PROTOCOL  *AcpiTable;
  ACPI_SMM_INTERFACE_SSDT  Result;
  EFI_STATUS               Status;

  Status = gBS->LocateProtocol (&gEfiAcpiTableProtocolGuid, NULL, (VOID **)&AcpiTable);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = AcpiSmmInterfaceInstallSsdt (AcpiTable, exchangessdt_aml_code, Block, &Result);
  DEBUG ((
    EFI_ERROR (Status) ? DEBUG_ERROR : DEBUG_INFO,
    "ExchangeConsumerDxe: SSDT of %u bytes, placeholder found %u time(s), patched to 0x%lx: %r\n",
    Result.Length,
    Result.Count,
    Block,
    Status
    ));
  return Status;
}

/**
  Hand the block over to the MM part, then install the OS's side.

  @param[in] ImageHandle  Not used.
  @param[in] SystemTable  Not used; the boot services are reached through gBS.

  @retval EFI_SUCCESS  The block is handed over and the SSDT installed.
  @retval Other        The kit's or the ACPI table protocol's error; the
                       image is unloaded, having left nothing behind that
                       points into it.
**/
EFI_STATUS
EFIAPI
ExchangeConsumerDxeEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  ACPI_SMM_INTERFACE_PROTOCOL  *Interface;
  EFI_STATUS                   Status;

  Status = AcpiSmmInterfaceLocate (&Interface);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "ExchangeConsumerDxe: no usable ACPI<->SMM interface (%r)\n", Status));
    return Status;
  }

  //
  // Standalone MM answers at once; traditional SMM's part starts later and
  // reads the published hand-over at its entry (EFI_NOT_STARTED).
  //
  Status = AcpiSmmInterfaceHandOver (Interface, NULL, 0);
  DEBUG ((EFI_ERROR (Status) ? DEBUG_WARN : DEBUG_INFO, "ExchangeConsumerDxe: hand-over to MM: %r\n", Status));
  if (EFI_ERROR (Status) && (Status != EFI_NOT_STARTED)) {
    return Status;
  }

  return InstallExchangeSsdt (Interface->AcpiSmmInterface);
}
