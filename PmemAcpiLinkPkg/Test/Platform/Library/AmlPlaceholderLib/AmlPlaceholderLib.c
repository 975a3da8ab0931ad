/** @file
  Install a compiled SSDT with the value of its one DWORD placeholder patched in.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <IndustryStandard/Acpi.h>
#include <IndustryStandard/AcpiAml.h>
#include <Library/BaseMemoryLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/AmlPlaceholderLib.h>

//
// DwordConst: the prefix and the 4 bytes of the value.
//
#define PLACEHOLDER_SIZE  5

/**
  Find the placeholder, encoded as a DwordConst, in a table.

  @param[in]  Table        The table.
  @param[in]  Length       Bytes of the table.
  @param[in]  Placeholder  The DWORD.
  @param[out] Offset       Where the last occurrence's prefix byte lies.

  @return How many times the placeholder occurs.
**/
STATIC
UINTN
FindPlaceholder (
  IN  CONST UINT8  *Table,
  IN  UINT32       Length,
  IN  UINT32       Placeholder,
  OUT UINT32       *Offset
  )
{
  UINT8   Pattern[PLACEHOLDER_SIZE];
  UINT32  Index;
  UINTN   Count;

  Pattern[0] = AML_DWORD_PREFIX;
  CopyMem (&Pattern[1], &Placeholder, sizeof (Placeholder));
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
  Patch a copy of a compiled table and install it.

  @param[in]  AcpiTable    The ACPI table protocol.
  @param[in]  Aml          The compiled table, starting with its header.
  @param[in]  Placeholder  The DWORD to replace.
  @param[in]  Value        What replaces it.
  @param[out] Result       What was found and done.

  @retval EFI_SUCCESS           The copy went to InstallAcpiTable, whose answer is Result->Installed.
  @retval EFI_NOT_FOUND         The placeholder occurs other than once (Result->Count); nothing installed.
  @retval EFI_UNSUPPORTED       Value does not fit a DWORD; nothing installed.
  @retval EFI_OUT_OF_RESOURCES  No pool for the copy; nothing installed.
**/
EFI_STATUS
EFIAPI
AmlPlaceholderInstall (
  IN  EFI_ACPI_TABLE_PROTOCOL  *AcpiTable,
  IN  CONST UINT8              *Aml,
  IN  UINT32                   Placeholder,
  IN  UINT64                   Value,
  OUT AML_PLACEHOLDER_INSTALL  *Result
  )
{
  UINT8   *Table;
  UINT32  Dword;

  ZeroMem (Result, sizeof (*Result));
  Result->Length = ((CONST EFI_ACPI_DESCRIPTION_HEADER *)Aml)->Length;
  Result->Count  = FindPlaceholder (Aml, Result->Length, Placeholder, &Result->Offset);
  if (Result->Count != 1) {
    return EFI_NOT_FOUND;
  }

  //
  // Revision 1 AML holds 32-bit integers.
  //
  if (Value > MAX_UINT32) {
    return EFI_UNSUPPORTED;
  }

  Table = AllocateCopyPool (Result->Length, Aml);
  if (Table == NULL) {
    return EFI_OUT_OF_RESOURCES;
  }

  //
  // The protocol installs a copy and sets its checksum.
  //
  Dword = (UINT32)Value;
  CopyMem (Table + Result->Offset + 1, &Dword, sizeof (Dword));
  Result->Installed = AcpiTable->InstallAcpiTable (AcpiTable, Table, Result->Length, &Result->TableKey);
  FreePool (Table);
  return EFI_SUCCESS;
}
