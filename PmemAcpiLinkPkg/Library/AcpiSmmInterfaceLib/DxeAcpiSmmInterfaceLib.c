/** @file
  The DXE instance of AcpiSmmInterfaceLib: install an SSDT with the block's
  address patched in. AcpiSmmInterfaceLocate.c locates the record.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <IndustryStandard/Acpi.h>
#include <IndustryStandard/AcpiAml.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include "AcpiSmmInterfaceLibInternal.h"

/**
  Count the placeholder's bytes after the table's header.

  @param[in]     Aml     The table.
  @param[in,out] Result  Length in; Count and Offset out.
**/
STATIC
VOID
FindPlaceholder (
  IN     CONST UINT8              *Aml,
  IN OUT ACPI_SMM_INTERFACE_SSDT  *Result
  )
{
  UINT32  Placeholder;
  UINT32  Index;

  Placeholder = ACPI_SMM_INTERFACE_AML_PLACEHOLDER;
  for (Index = sizeof (EFI_ACPI_DESCRIPTION_HEADER); Index + sizeof (Placeholder) <= Result->Length; Index++) {
    if (CompareMem (Aml + Index, &Placeholder, sizeof (Placeholder)) == 0) {
      Result->Offset = Index;
      Result->Count++;
    }
  }
}

/**
  Install a copy of a compiled SSDT with the block's address in place of
  ACPI_SMM_INTERFACE_AML_PLACEHOLDER.

  DXE instance. The placeholder's 4 bytes must occur exactly once after the
  table's header, as a DwordConst (the AML prefix 0x0C before them), so that
  no other bytes are mistaken for it; otherwise nothing is installed, never
  a table with the placeholder left in it. Table is not changed: the
  protocol gets a patched copy and sets the checksum.

  @param[in]  AcpiTable  The ACPI table protocol.
  @param[in]  Table      The compiled table, starting with its header.
  @param[in]  Block      The block's address, from AcpiSmmInterfaceLocate.
  @param[out] Result     What was found, and the installed table's key.

  @retval EFI_SUCCESS            The patched copy is installed.
  @retval EFI_INVALID_PARAMETER  A pointer is NULL, the header's Length is
                                 below the header's size, or Block does not
                                 fit a DWORD; nothing installed.
  @retval EFI_NOT_FOUND          The placeholder occurs other than once
                                 (Result->Count); nothing installed.
  @retval EFI_UNSUPPORTED        It occurs once, but not as a DwordConst;
                                 nothing installed.
  @retval EFI_OUT_OF_RESOURCES   No pool for the copy; nothing installed.
  @retval Other                  InstallAcpiTable's error; nothing installed.
**/
EFI_STATUS
EFIAPI
AcpiSmmInterfaceInstallSsdt (
  IN  EFI_ACPI_TABLE_PROTOCOL  *AcpiTable,
  IN  CONST VOID               *Table,
  IN  EFI_PHYSICAL_ADDRESS     Block,
  OUT ACPI_SMM_INTERFACE_SSDT  *Result
  )
{
  CONST UINT8  *Aml;
  UINT8        *Copy;
  UINT32       Address;
  UINTN        TableKey;
  EFI_STATUS   Status;

  if (Result == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  ZeroMem (Result, sizeof (*Result));
  if ((AcpiTable == NULL) || (Table == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  //
  // A compiled table is a byte array: its Length need not be aligned.
  //
  Aml = Table;
  CopyMem (&Result->Length, Aml + OFFSET_OF (EFI_ACPI_DESCRIPTION_HEADER, Length), sizeof (Result->Length));
  if (Result->Length < sizeof (EFI_ACPI_DESCRIPTION_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }

  //
  // Revision 1 AML holds 32-bit integers.
  //
  if (Block > MAX_UINT32) {
    return EFI_INVALID_PARAMETER;
  }

  FindPlaceholder (Aml, Result);
  if (Result->Count != 1) {
    return EFI_NOT_FOUND;
  }

  //
  // Bytes in a buffer, a string or a wider integer would be patched without
  // changing the DWORD the ASL names.
  //
  if ((Result->Offset == sizeof (EFI_ACPI_DESCRIPTION_HEADER)) || (Aml[Result->Offset - 1] != AML_DWORD_PREFIX)) {
    return EFI_UNSUPPORTED;
  }

  Status = gBS->AllocatePool (EfiBootServicesData, Result->Length, (VOID **)&Copy);
  if (EFI_ERROR (Status)) {
    return EFI_OUT_OF_RESOURCES;
  }

  CopyMem (Copy, Aml, Result->Length);
  Address = (UINT32)Block;
  CopyMem (Copy + Result->Offset, &Address, sizeof (Address));
  TableKey = 0;
  Status   = AcpiTable->InstallAcpiTable (AcpiTable, Copy, Result->Length, &TableKey);
  gBS->FreePool (Copy);
  if (!EFI_ERROR (Status)) {
    Result->TableKey = TableKey;
  }

  return Status;
}
