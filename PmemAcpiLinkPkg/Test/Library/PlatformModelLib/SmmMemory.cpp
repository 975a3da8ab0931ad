/** @file
  Host model of SMRAM as SmmIsBufferOutsideSmmValid sees it, and that
  function itself for the code under test.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PlatformModel/Firmware.h>
#include <PlatformModel/SmmMemory.h>

extern "C" {
  #include <Library/SmmMemLib.h>
}

namespace PlatformModel {
// Decides whether a buffer lies outside SMRAM and records each answer given to the code under
// test. Before ReadyToLock, the address width and the SMRAM ranges alone decide. Afterwards the
// buffer must also lie in memory that EndOfDxe copied from the firmware model's map, so EndOfDxe
// has to come first. One shared instance holds this state until Reset.
SmmMemory::SmmMemory (
  )
{
  Reset ();
}

void
SmmMemory::Reset (
  )
{
  mSmram.clear ();
  mKeptMap.clear ();
  mLocked = false;
  ResetLog ();
  SetAddressBits (kDefaultAddressBits);
}

void
SmmMemory::AddSmram (
  EFI_PHYSICAL_ADDRESS  Start,
  UINT64                Size
  )
{
  mSmram.push_back ({ Start, Size });
}

void
SmmMemory::SetAddressBits (
  std::uint8_t  Bits
  )
{
  // Bits must stay below 64, the width of the shifted value. For 36 the highest address is
  // 0xFFFFFFFFF.
  mMaximumAddress = (UINT64 (1) << Bits) - 1;
}

void
SmmMemory::EndOfDxe (
  )
{
  mKeptMap.clear ();
  for (const EFI_MEMORY_DESCRIPTOR &D : TheFirmware ().MemoryMap ()) {
    switch (D.Type) {
      case EfiReservedMemoryType:
      case EfiRuntimeServicesCode:
      case EfiRuntimeServicesData:
      case EfiACPIMemoryNVS:
        mKeptMap.push_back (D);
        break;
      default:
        break;
    }
  }
}

// Locking without an earlier EndOfDxe leaves the kept map empty, so every buffer is refused.
void
SmmMemory::ReadyToLock (
  )
{
  mLocked = true;
}

bool
SmmMemory::IsOutsideSmmValid (
  EFI_PHYSICAL_ADDRESS  Buffer,
  UINT64                Length
  ) const
{
  //
  // The end against the highest address without computing Buffer + Length.
  //
  if ((Length > mMaximumAddress) || (Buffer > mMaximumAddress) ||
      ((Length != 0) && (Buffer > mMaximumAddress - (Length - 1))))
  {
    return false;
  }

  for (const Range &R : mSmram) {
    // The first half finds a buffer that starts in SMRAM, the second one that starts below and
    // runs into it.
    if (((Buffer >= R.Start) && (Buffer < R.Start + R.Size)) || ((R.Start >= Buffer) && (R.Start < Buffer + Length))) {
      return false;
    }
  }

  if (!mLocked) {
    return true;
  }

  for (const EFI_MEMORY_DESCRIPTOR &D : mKeptMap) {
    // Adjacent descriptors are not joined: a buffer across two of them is refused.
    if ((Buffer >= D.PhysicalStart) && (Buffer + Length <= D.PhysicalStart + EFI_PAGES_TO_SIZE (D.NumberOfPages))) {
      return true;
    }
  }

  return false;
}

bool
SmmMemory::Check (
  EFI_PHYSICAL_ADDRESS  Buffer,
  UINT64                Length
  )
{
  return Logged (Buffer, Length, IsOutsideSmmValid (Buffer, Length));
}

SmmMemory &
TheSmmMemory (
  )
{
  static SmmMemory  Instance;

  return Instance;
}
}  // namespace PlatformModel

extern "C" BOOLEAN
EFIAPI
SmmIsBufferOutsideSmmValid (
  IN EFI_PHYSICAL_ADDRESS  Buffer,
  IN UINT64                Length
  )
{
  return PlatformModel::TheSmmMemory ().Check (Buffer, Length);
}
