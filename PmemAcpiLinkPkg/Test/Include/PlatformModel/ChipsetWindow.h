/** @file
  Host model of a chipset register window: a block of memory-mapped
  registers that a test places at the base its PCI BAR reports.

  Registers are sparse: only the bytes written so far are stored, every other
  byte reads as zero. Accesses of any width are assembled little-endian from
  the bytes they cover.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PLATFORM_MODEL_CHIPSET_WINDOW_H_
#define PLATFORM_MODEL_CHIPSET_WINDOW_H_

#include <PlatformModel/Bus.h>

#include <cstdint>
#include <map>

namespace PlatformModel {
class ChipsetWindow {
public:
  /// A 16 MiB window, the size of a chipset sideband register BAR.
  static constexpr std::uint64_t  kDefaultSize = 0x1000000;

  /// Claim [Base, Base + Size) of Target's MMIO space.
  explicit ChipsetWindow (
    std::uint64_t  Base,
    std::uint64_t  Size   = kDefaultSize,
    Bus            &Target = TheBus ()
    );

  ~ChipsetWindow (
    );

  ChipsetWindow (
    const ChipsetWindow &
    )                   = delete;
  ChipsetWindow &
  operator= (
    const ChipsetWindow &
    ) = delete;

  std::uint64_t
  Base (
    ) const
  {
    return mBase;
  }

  /// Direct register access for test set-up and checks (no bus traffic).
  std::uint32_t
  Read32 (
    std::uint64_t  Offset
    ) const;

  void
  Write32 (
    std::uint64_t  Offset,
    std::uint32_t  Value
    );

private:
  std::uint64_t
  Load (
    std::uint64_t  Offset,
    std::uint8_t   Width
    ) const;

  void
  Store (
    std::uint64_t  Offset,
    std::uint8_t   Width,
    std::uint64_t  Value
    );

  Bus                                     &mBus;
  std::uint64_t                           mBase;
  std::map<std::uint64_t, std::uint8_t>   mBytes;
};
}  // namespace PlatformModel

#endif
