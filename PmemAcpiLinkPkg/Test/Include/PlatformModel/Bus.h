/** @file
  Host model of the platform's port and memory-mapped I/O buses.

  The host IoLib instance routes every access of the code under test here.
  Devices claim port or MMIO ranges; every access is recorded in order, so a
  test can assert on the final device state and, where the order is the
  behaviour, on the access sequence.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PLATFORM_MODEL_BUS_H_
#define PLATFORM_MODEL_BUS_H_

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace PlatformModel {
enum class Space : std::uint8_t {
  Io,
  Mmio
};

enum class Direction : std::uint8_t {
  Read,
  Write
};

/// One recorded bus access. Width is in bytes (1, 2, 4 or 8).
struct Access {
  Space            space;
  Direction        direction;
  std::uint8_t     width;
  std::uint64_t    address;
  std::uint64_t    value;

  bool
  operator== (
    const Access  &Other
    ) const
  {
    return space == Other.space && direction == Other.direction && width == Other.width &&
           address == Other.address && value == Other.value;
  }
};

/// Printable form, for assertion messages: "io w1 0x3f8=0x41".
std::string
ToString (
  const Access  &A
  );

std::ostream &
operator<< (
  std::ostream  &Os,
  const Access  &A
  );

/// Shorthands for building expected sequences.
Access
IoR (
  std::uint64_t  Port,
  std::uint64_t  Value,
  std::uint8_t   Width = 1
  );

Access
IoW (
  std::uint64_t  Port,
  std::uint64_t  Value,
  std::uint8_t   Width = 1
  );

Access
MmioR (
  std::uint64_t  Address,
  std::uint64_t  Value,
  std::uint8_t   Width = 4
  );

Access
MmioW (
  std::uint64_t  Address,
  std::uint64_t  Value,
  std::uint8_t   Width = 4
  );

class Bus {
public:
  /// Read handler: offset from the start of the claimed range and width.
  using ReadHandler = std::function<std::uint64_t (std::uint64_t Offset, std::uint8_t Width)>;
  /// Write handler: offset from the start of the claimed range, width, value.
  using WriteHandler = std::function<void (std::uint64_t Offset, std::uint8_t Width, std::uint64_t Value)>;

  /// Claim Count addresses from First in Space. Later claims win on overlap.
  void
  Map (
    Space          Where,
    std::uint64_t  First,
    std::uint64_t  Count,
    ReadHandler    Read,
    WriteHandler   Write
    );

  /// Remove every claim that starts at First in Space.
  void
  Unmap (
    Space          Where,
    std::uint64_t  First
    );

  /// Perform and record an access. Unclaimed reads float high (all ones of
  /// the width); unclaimed writes are recorded and dropped.
  std::uint64_t
  Read (
    Space          Where,
    std::uint64_t  Address,
    std::uint8_t   Width
    );

  void
  Write (
    Space          Where,
    std::uint64_t  Address,
    std::uint8_t   Width,
    std::uint64_t  Value
    );

  const std::vector<Access> &
  Log (
    ) const
  {
    return mLog;
  }

  /// The recorded accesses whose address lies in [First, First + Count).
  std::vector<Access>
  LogFor (
    Space          Where,
    std::uint64_t  First,
    std::uint64_t  Count = 1
    ) const;

  /// Number of recorded accesses that no device claimed.
  std::size_t
  UnclaimedCount (
    ) const
  {
    return mUnclaimed;
  }

  void
  ClearLog (
    )
  {
    mLog.clear ();
    mUnclaimed = 0;
  }

  /// Remove every device and forget the log.
  void
  Reset (
    );

private:
  struct Region {
    Space            space;
    std::uint64_t    first;
    std::uint64_t    count;
    ReadHandler      read;
    WriteHandler     write;
  };

  const Region *
  Find (
    Space          Where,
    std::uint64_t  Address
    ) const;

  std::vector<Region>    mRegions;
  std::vector<Access>    mLog;
  std::size_t            mUnclaimed = 0;
};

/// The bus behind the host IoLib instance.
Bus &
TheBus (
  );

/// All ones of a width in bytes.
constexpr std::uint64_t
AllOnes (
  std::uint8_t  Width
  )
{
  return Width >= 8 ? ~0ULL : ((1ULL << (Width * 8)) - 1);
}
}  // namespace PlatformModel

#endif
