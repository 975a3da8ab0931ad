/** @file
  The platform the fuzz targets run the firmware libraries on: one stream of
  fuzz bytes that answers every port and MMIO read and every firmware
  service result, and a bus that records every access and rejects the ones
  that no device of the platform would accept.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef FUZZ_PLATFORM_H_
#define FUZZ_PLATFORM_H_

#include <cstddef>
#include <cstdint>
#include <vector>

namespace Fuzz {
/**
  Report a fault of the code under test and stop, so that libFuzzer keeps
  the input that caused it.
**/
[[noreturn]] void
Fail (
  const char  *Format,
  ...
  ) __attribute__ ((format (printf, 1, 2)));

#define FUZZ_CHECK(Condition, ...)  do { if (!(Condition)) { ::Fuzz::Fail (__VA_ARGS__); } } while (false)

/**
  The fuzz input as the firmware sees it: each read takes the next bytes, and
  once the input is used up every read answers the idle value.
**/
class Responses {
public:
  void
  Reset (
    const uint8_t  *Data,
    size_t         Size,
    uint8_t        Idle
    );

  uint8_t
  Byte (
    );

  uint64_t
  Bytes (
    unsigned  Count
    );

private:
  const uint8_t  *mData = nullptr;
  size_t         mSize  = 0;
  uint8_t        mIdle  = 0;
};

Responses &
TheResponses (
  );

enum class Space : uint8_t {
  Io,
  Mmio
};

struct Access {
  Space       Where;
  bool        IsWrite;
  uint8_t     Width;
  uint64_t    Address;
  uint64_t    Value;
  //
  // Identical reads in a row, as a poll makes them, share one entry.
  //
  uint32_t    Repeats;
};

/**
  Which accesses a fuzz target's devices answer. Any other access is a fault.
**/
using AccessFilter = bool (*)(const Access &Access);

/**
  The bus behind the IoLib functions. Reads are answered from TheResponses().

  It also stands for the chipset register window behind BAR 0 of bus 0,
  device 31, function 1: the window exists only after that BAR has been read
  through PCI configuration mechanism 1 and found to be an assigned 32-bit
  memory BAR, and it spans 16 MiB from the BAR's base, below 4 GiB. Every
  MMIO access must land inside it.
**/
class Bus {
public:
  void
  Reset (
    AccessFilter  Filter
    );

  uint64_t
  Read (
    Space     Where,
    uint8_t   Width,
    uint64_t  Address
    );

  void
  Write (
    Space     Where,
    uint8_t   Width,
    uint64_t  Address,
    uint64_t  Value
    );

  const std::vector<Access> &
  Log (
    ) const
  {
    return mLog;
  }

private:
  void
  Record (
    const Access  &Entry
    );

  void
  CheckWindow (
    const Access  &Entry
    ) const;

  AccessFilter         mFilter = nullptr;
  std::vector<Access>  mLog;
  uint32_t             mPciAddress = 0;
  bool                 mWindowClaimed = false;
  uint64_t             mWindowBase    = 0;
};

Bus &
TheBus (
  );
}  // namespace Fuzz

#endif
