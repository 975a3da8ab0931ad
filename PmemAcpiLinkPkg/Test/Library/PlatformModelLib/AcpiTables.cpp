/** @file
  Host model of EFI_ACPI_TABLE_PROTOCOL.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PlatformModel/AcpiTables.h>

#include <algorithm>
#include <cstring>

extern "C" {
  #include <IndustryStandard/Acpi.h>
}

namespace PlatformModel {
namespace {
// The unnamed This argument has no part in the lookup: the call goes to the one TheAcpiTables ()
// instance, whichever protocol pointer was used.
EFI_STATUS
EFIAPI
ModelInstallAcpiTable (
  IN  EFI_ACPI_TABLE_PROTOCOL  *This,
  IN  VOID                     *AcpiTableBuffer,
  IN  UINTN                    AcpiTableBufferSize,
  OUT UINTN                    *TableKey
  )
{
  return TheAcpiTables ().DoInstall (AcpiTableBuffer, AcpiTableBufferSize, TableKey);
}

EFI_STATUS
EFIAPI
ModelUninstallAcpiTable (
  IN EFI_ACPI_TABLE_PROTOCOL  *This,
  IN UINTN                    TableKey
  )
{
  return TheAcpiTables ().DoUninstall (TableKey);
}
}  // namespace

// The protocol's slots are plain C function pointers and cannot carry an object, so they get free
// functions that find the model through TheAcpiTables ().
AcpiTables::AcpiTables (
  )
{
  mProtocol.InstallAcpiTable   = ModelInstallAcpiTable;
  mProtocol.UninstallAcpiTable = ModelUninstallAcpiTable;
}

void
AcpiTables::Reset (
  )
{
  mInstalled.clear ();
  // Keys restart at 1, which leaves 0 for the value DoInstall stores in *TableKey when it returns
  // an injected status.
  mNextKey      = 1;
  mInjected     = EFI_SUCCESS;
  mInjections   = 0;
  mInstallCalls = 0;
}

void
AcpiTables::Inject (
  EFI_STATUS   Status,
  std::size_t  Count
  )
{
  // A new injection replaces the previous one, and a Count of 0 switches injection off.
  mInjected   = Status;
  mInjections = Count;
}

EFI_STATUS
AcpiTables::DoInstall (
  VOID   *Buffer,
  UINTN  Size,
  UINTN  *TableKey
  )
{
  const auto                 *Header = static_cast<const EFI_ACPI_DESCRIPTION_HEADER *>(Buffer);
  std::vector<std::uint8_t>  Copy;
  std::uint8_t               Sum;

  mInstallCalls++;
  // Size is tested before Header->Length is read, so a buffer shorter than a header is never
  // dereferenced. A rejected call is still counted in mInstallCalls, but it leaves *TableKey alone
  // and does not use up an injection.
  if ((Buffer == nullptr) || (TableKey == nullptr) || (Size < sizeof (*Header)) || (Header->Length != Size)) {
    return EFI_INVALID_PARAMETER;
  }

  *TableKey = 0;
  if (mInjections > 0) {
    mInjections--;
    return mInjected;
  }

  //
  // The protocol keeps its own copy and makes the bytes sum to zero.
  //
  Copy.assign (static_cast<const std::uint8_t *>(Buffer), static_cast<const std::uint8_t *>(Buffer) + Size);
  Copy[OFFSET_OF (EFI_ACPI_DESCRIPTION_HEADER, Checksum)] = 0;
  Sum = 0;
  for (std::uint8_t Byte : Copy) {
    Sum = static_cast<std::uint8_t>(Sum + Byte);
  }

  // The old checksum was zeroed before summing, so the caller's value has no influence. A Sum of
  // 0xF0 gives 0x10; a Sum of 0 gives 0x100, which the cast cuts to 0.
  Copy[OFFSET_OF (EFI_ACPI_DESCRIPTION_HEADER, Checksum)] = static_cast<std::uint8_t>(0x100 - Sum);
  *TableKey = mNextKey++;
  mInstalled.push_back ({ *TableKey, std::move (Copy) });
  return EFI_SUCCESS;
}

EFI_STATUS
AcpiTables::DoUninstall (
  UINTN  TableKey
  )
{
  auto  It = std::find_if (mInstalled.begin (), mInstalled.end (), [&](const InstalledTable &T) { return T.Key == TableKey; });

  // Erasing the entry means that a second uninstall with the same key ends here.
  if (It == mInstalled.end ()) {
    return EFI_NOT_FOUND;
  }

  mInstalled.erase (It);
  return EFI_SUCCESS;
}

AcpiTables &
TheAcpiTables (
  )
{
  static AcpiTables  Instance;

  return Instance;
}
}  // namespace PlatformModel
