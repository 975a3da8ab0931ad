/** @file
  Host model of the RTC CMOS behind index port 0x70 and data port 0x71.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PLATFORM_MODEL_CMOS_H_
#define PLATFORM_MODEL_CMOS_H_

#include <PlatformModel/Bus.h>

#include <array>
#include <cstdint>

namespace PlatformModel {
class Cmos {
public:
  static constexpr std::uint16_t  kIndexPort = 0x70;
  static constexpr std::uint16_t  kDataPort  = 0x71;

  /// Claim ports 0x70 and 0x71 of Target. The 128 bytes start as zero.
  explicit Cmos (
    Bus  &Target = TheBus ()
    );

  ~Cmos (
    );

  Cmos (
    const Cmos &
    )          = delete;
  Cmos &
  operator= (
    const Cmos &
    ) = delete;

  /// Bit 7 of an index write is the NMI mask; bits 6..0 select the byte.
  std::uint8_t &
  operator[] (
    std::uint8_t  Index
    )
  {
    return mBytes[Index & 0x7F];
  }

  /// The last value written to the index port, NMI bit included.
  std::uint8_t
  LastIndexWrite (
    ) const
  {
    return mIndex;
  }

private:
  Bus                              &mBus;
  std::array<std::uint8_t, 128>    mBytes {};
  std::uint8_t                     mIndex = 0;
};
}  // namespace PlatformModel

#endif
