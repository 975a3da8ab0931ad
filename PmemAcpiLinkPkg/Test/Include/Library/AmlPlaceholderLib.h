/** @file
  Install a compiled SSDT with a value patched in: the table's ASL names a
  DWORD placeholder, which AML encodes as a DwordConst and which must occur
  exactly once in the compiled table, so that no other bytes are mistaken for
  it; the installed copy holds the value in its place.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef AML_PLACEHOLDER_LIB_H_
#define AML_PLACEHOLDER_LIB_H_

#include <Protocol/AcpiTable.h>

///
/// What AmlPlaceholderInstall found and did, for the caller's finding.
///
typedef struct {
  UINT32        Length;    ///< Bytes of the table, from its header
  UINTN         Count;     ///< How often the placeholder occurs
  UINT32        Offset;    ///< Where the last occurrence's prefix byte lies
  UINTN         TableKey;  ///< The installed copy's key
  EFI_STATUS    Installed; ///< What InstallAcpiTable answered, once it was called
} AML_PLACEHOLDER_INSTALL;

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
  );

#endif
