/** @file
  Host model of EFI_ACPI_TABLE_PROTOCOL as MdeModulePkg's AcpiTableDxe
  provides it: InstallAcpiTable checks its arguments, installs a copy of the
  table with the checksum set and hands out a key; UninstallAcpiTable takes
  a table back by its key. An install can fail, as a full table area or a
  refused table makes the real one fail: Inject (Status) makes the next call
  return Status having installed nothing.

    AcpiTables  &Acpi = TheAcpiTables ();

    Acpi.Reset ();
    Acpi.Inject (EFI_OUT_OF_RESOURCES);
    ... code that calls Acpi.Protocol ()->InstallAcpiTable ...
    EXPECT_TRUE (Acpi.Installed ().empty ());

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PLATFORM_MODEL_ACPI_TABLES_H_
#define PLATFORM_MODEL_ACPI_TABLES_H_

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" {
  #include <PiDxe.h>
  #include <Protocol/AcpiTable.h>
}

namespace PlatformModel {
/// One installed table: the protocol's own copy.
struct InstalledTable {
  UINTN                        Key;
  std::vector<std::uint8_t>    Bytes;
};

class AcpiTables {
public:
  AcpiTables (
    );

  AcpiTables (
    const AcpiTables &
    ) = delete;
  AcpiTables &
  operator= (
    const AcpiTables &
    ) = delete;

  /// No tables, no injection, no calls; keys start at 1 again.
  void
  Reset (
    );

  /// The protocol; its address stays the same across Reset ().
  EFI_ACPI_TABLE_PROTOCOL *
  Protocol (
    )
  {
    return &mProtocol;
  }

  /// The next Count calls of InstallAcpiTable whose arguments are valid
  /// return Status and install nothing.
  void
  Inject (
    EFI_STATUS   Status,
    std::size_t  Count = 1
    );

  /// Tables installed and not uninstalled, in installation order.
  const std::vector<InstalledTable> &
  Installed (
    ) const
  {
    return mInstalled;
  }

  std::size_t
  InstallCalls (
    ) const
  {
    return mInstallCalls;
  }

  // ---- For the protocol's entry points only ----

  EFI_STATUS
  DoInstall (
    VOID   *Buffer,
    UINTN  Size,
    UINTN  *TableKey
    );

  EFI_STATUS
  DoUninstall (
    UINTN  TableKey
    );

private:
  EFI_ACPI_TABLE_PROTOCOL        mProtocol {};
  std::vector<InstalledTable>    mInstalled;
  UINTN                          mNextKey = 1;
  EFI_STATUS                     mInjected = EFI_SUCCESS;
  std::size_t                    mInjections = 0;
  std::size_t                    mInstallCalls = 0;
};

/// The one ACPI table protocol of the host process.
AcpiTables &
TheAcpiTables (
  );
}  // namespace PlatformModel

#endif
