/** @file
  Host model of a chipset register window.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PlatformModel/ChipsetWindow.h>

namespace PlatformModel {
ChipsetWindow::ChipsetWindow (
  std::uint64_t  Base,
  std::uint64_t  Size,
  Bus            &Target
  ) : mBus (Target), mBase (Base)
{
  // Both handlers capture this, so the object must stay at its address while mapped, and Target
  // must outlive it because the destructor unmaps through it.
  mBus.Map (
         Space::Mmio,
         mBase,
         Size,
         [this](std::uint64_t Offset, std::uint8_t Width) { return Load (Offset, Width); },
         [this](std::uint64_t Offset, std::uint8_t Width, std::uint64_t Value) { Store (Offset, Width, Value); }
         );
}

ChipsetWindow::~ChipsetWindow (
  )
{
  mBus.Unmap (Space::Mmio, mBase);
}

std::uint64_t
ChipsetWindow::Load (
  std::uint64_t  Offset,
  std::uint8_t   Width
  ) const
{
  std::uint64_t  Value = 0;

  for (std::uint8_t I = 0; I < Width; I++) {
    auto  It = mBytes.find (Offset + I);

    // Bytes never stored have no map entry and read as zero.
    if (It != mBytes.end ()) {
      // The lowest offset supplies the least significant byte: 0x34 followed by 0x12 reads as
      // 0x1234 at Width 2.
      Value |= static_cast<std::uint64_t>(It->second) << (8 * I);
    }
  }

  return Value;
}

void
ChipsetWindow::Store (
  std::uint64_t  Offset,
  std::uint8_t   Width,
  std::uint64_t  Value
  )
{
  for (std::uint8_t I = 0; I < Width; I++) {
    mBytes[Offset + I] = static_cast<std::uint8_t>(Value >> (8 * I));
  }
}

std::uint32_t
ChipsetWindow::Read32 (
  std::uint64_t  Offset
  ) const
{
  // This goes straight to the stored bytes and bypasses the bus, so it adds nothing to the access
  // log. Write32 does the same.
  return static_cast<std::uint32_t>(Load (Offset, 4));
}

void
ChipsetWindow::Write32 (
  std::uint64_t  Offset,
  std::uint32_t  Value
  )
{
  Store (Offset, 4, Value);
}
}  // namespace PlatformModel
