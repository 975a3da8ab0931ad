/** @file
  Host model of the memory outside MMRAM as StandaloneMmPkg's MemLib sees
  it (MmIsBufferOutsideMmValid): the resource descriptor HOBs that MM
  received when it started, merged where they touch, and the processor's
  physical address width.

  Usage. There is one such memory, TheStandaloneMmMemory (); a fixture
  calls Reset () in SetUp and adds the ranges the platform describes to MM:

    StandaloneMmMemory  &Mm = TheStandaloneMmMemory ();

    Mm.Reset ();
    Mm.AddResource (0x7E000000, 65 * EFI_PAGE_SIZE);   // a range unblocked in PEI

  The model links MmIsBufferOutsideMmValid, which answers as this
  snapshot's X86 MemLib does, faults included:
    - a buffer past the highest address (2^bits - 1), or whose end is, is
      refused;
    - any other buffer must lie wholly inside one merged range; with
      restricted memory access a platform describes only MMRAM's neighbours
      it chose (the unblocked ranges, the communication buffers, MMIO), so a
      block that DXE allocated is refused;
    - the answer does not change at EndOfDxe or ReadyToLock: the ranges
      are read once, when MM starts.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PLATFORM_MODEL_STANDALONE_MM_MEMORY_H_
#define PLATFORM_MODEL_STANDALONE_MM_MEMORY_H_

#include <cstdint>
#include <functional>
#include <vector>

#include <PlatformModel/SmmMemory.h>

namespace PlatformModel {
class StandaloneMmMemory : public BufferCheckLog {
public:
  /// MemLib caps the processor's address width at 48 bits.
  static constexpr std::uint8_t  kDefaultAddressBits = 48;

  /// As after Reset ().
  StandaloneMmMemory (
    );

  StandaloneMmMemory (
    const StandaloneMmMemory &
    ) = delete;
  StandaloneMmMemory &
  operator= (
    const StandaloneMmMemory &
    ) = delete;

  /// No ranges, kDefaultAddressBits, no calls, no OnCheck.
  void
  Reset (
    );

  /// A resource descriptor HOB that MM receives.
  void
  AddResource (
    EFI_PHYSICAL_ADDRESS  Start,
    UINT64                Size
    );

  void
  SetAddressBits (
    std::uint8_t  Bits
    );

  // ---- For the MemLib entry point only ----

  bool
  Check (
    EFI_PHYSICAL_ADDRESS  Buffer,
    UINT64                Length
    );

private:
  struct Range {
    EFI_PHYSICAL_ADDRESS    Start;
    UINT64                  Size;
  };

  std::vector<Range>          mRanges;
  EFI_PHYSICAL_ADDRESS        mMaximumAddress = 0;
};

/// The one Standalone MM memory of the host process.
StandaloneMmMemory &
TheStandaloneMmMemory (
  );
}  // namespace PlatformModel

#endif
