/** @file
  Host model of SMRAM as SmmMemLib's SmmIsBufferOutsideSmmValid sees it: the
  SMRAM ranges, the processor's physical address width, the memory map it
  keeps at SmmEndOfDxe and the rule it applies from SmmReadyToLock on.

  Usage. There is one SMM memory, TheSmmMemory (); a fixture calls Reset ()
  in SetUp, adds SMRAM and drives the two events as the platform would:

    SmmMemory  &Smm = TheSmmMemory ();

    Smm.Reset ();
    Smm.AddSmram (0x7F000000, SIZE_8MB);
    ... allocate the block from TheFirmware () ...
    Smm.EndOfDxe ();        // keeps the firmware's reserved, runtime and ACPI NVS descriptors
    Smm.ReadyToLock ();     // from now on a buffer must lie inside one of them

  The model links SmmIsBufferOutsideSmmValid, which answers as SmmMemLib
  does, faults included:
    - a buffer past the highest address (2^bits - 1), or whose end is, is
      refused; so is any buffer that overlaps an SMRAM range;
    - before the lock, any other buffer is accepted, boot-services memory
      and unallocated memory alike;
    - after the lock, it must lie inside one descriptor of the map kept at
      SmmEndOfDxe, of type EfiReservedMemoryType, EfiRuntimeServicesCode or
      -Data or EfiACPIMemoryNVS; memory allocated later is refused. Any such
      descriptor will do: the check does not tell the block from the
      firmware's other reserved memory.
  Untested memory and read-only runtime code, which SmmMemLib also refuses
  after the lock, are not modelled: the block is neither.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PLATFORM_MODEL_SMM_MEMORY_H_
#define PLATFORM_MODEL_SMM_MEMORY_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

extern "C" {
  #include <PiDxe.h>
}

namespace PlatformModel {
/// One call of SmmIsBufferOutsideSmmValid, and its answer.
struct BufferCheck {
  EFI_PHYSICAL_ADDRESS    Buffer;
  UINT64                  Length;
  bool                    Accepted;

  bool
  operator== (
    const BufferCheck &
    ) const = default;
};

/// The calls of a model's buffer check, in order, and what runs after each:
/// the part SmmMemory and StandaloneMmMemory share.
class BufferCheckLog {
public:
  /// Every call of the check in order.
  const std::vector<BufferCheck> &
  Checks (
    ) const
  {
    return mChecks;
  }

  void
  ClearChecks (
    )
  {
    mChecks.clear ();
  }

  /// What other processors or a device do while MM checks a buffer: run
  /// after each check is answered and logged, before the caller goes on.
  /// The model's Reset () removes it.
  std::function<void (const BufferCheck &)>  OnCheck;

protected:
  /// Log a check's answer, run OnCheck, and give the answer back.
  bool
  Logged (
    EFI_PHYSICAL_ADDRESS  Buffer,
    UINT64                Length,
    bool                  Accepted
    )
  {
    mChecks.push_back ({ Buffer, Length, Accepted });
    if (OnCheck) {
      OnCheck (mChecks.back ());
    }

    return Accepted;
  }

  void
  ResetLog (
    )
  {
    mChecks.clear ();
    OnCheck = nullptr;
  }

private:
  std::vector<BufferCheck>  mChecks;
};

class SmmMemory : public BufferCheckLog {
public:
  /// SmmMemLib caps the processor's address width at 48 bits.
  static constexpr std::uint8_t  kDefaultAddressBits = 48;

  /// As after Reset ().
  SmmMemory (
    );

  SmmMemory (
    const SmmMemory &
    ) = delete;
  SmmMemory &
  operator= (
    const SmmMemory &
    ) = delete;

  /// Back to a platform without SMRAM, before SmmEndOfDxe: no ranges, no
  /// kept map, unlocked, kDefaultAddressBits, no calls.
  void
  Reset (
    );

  void
  AddSmram (
    EFI_PHYSICAL_ADDRESS  Start,
    UINT64                Size
    );

  /// The physical address width, as the CPU HOB gives it.
  void
  SetAddressBits (
    std::uint8_t  Bits
    );

  /// SmmEndOfDxe: keep the reserved, runtime and ACPI NVS descriptors of
  /// TheFirmware ()'s memory map as it is now.
  void
  EndOfDxe (
    );

  /// SmmReadyToLock: from now on, buffers must lie in the kept map.
  void
  ReadyToLock (
    );

  bool
  Locked (
    ) const
  {
    return mLocked;
  }

  /// SmmIsBufferOutsideSmmValid's answer, without logging the call.
  bool
  IsOutsideSmmValid (
    EFI_PHYSICAL_ADDRESS  Buffer,
    UINT64                Length
    ) const;

  // ---- For the SmmMemLib entry point only ----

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

  std::vector<Range>                    mSmram;
  std::vector<EFI_MEMORY_DESCRIPTOR>    mKeptMap;
  EFI_PHYSICAL_ADDRESS                  mMaximumAddress = 0;
  bool                                  mLocked         = false;
};

/// The one SMM memory of the host process.
SmmMemory &
TheSmmMemory (
  );
}  // namespace PlatformModel

#endif
