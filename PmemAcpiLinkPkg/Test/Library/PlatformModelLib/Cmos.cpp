/** @file
  Host model of the RTC CMOS.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PlatformModel/Cmos.h>

namespace PlatformModel {
Cmos::Cmos (
  Bus  &Target
  ) : mBus (Target)
{
  mBus.Map (
         Space::Io,
         kIndexPort,
         2,
         [this](std::uint64_t Offset, std::uint8_t) -> std::uint64_t {
    return Offset == 0 ? mIndex : mBytes[mIndex & 0x7F];
  },
         [this](std::uint64_t Offset, std::uint8_t, std::uint64_t Value) {
    if (Offset == 0) {
      mIndex = static_cast<std::uint8_t>(Value);
    } else {
      mBytes[mIndex & 0x7F] = static_cast<std::uint8_t>(Value);
    }
  }
         );
}

Cmos::~Cmos (
  )
{
  mBus.Unmap (Space::Io, kIndexPort);
}
}  // namespace PlatformModel
