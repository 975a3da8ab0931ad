/** @file
  Host model of the port and memory-mapped I/O buses.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PlatformModel/Bus.h>

#include <algorithm>
#include <cstdio>
#include <ostream>

namespace PlatformModel {
std::string
ToString (
  const Access  &A
  )
{
  char  Text[96];

  // A one-byte write of 0x41 to port 0x3F8 prints as "io w1 0x3f8=0x41".
  std::snprintf (
    Text,
    sizeof (Text),
    "%s %c%u 0x%llx=0x%llx",
    A.space == Space::Io ? "io" : "mmio",
    A.direction == Direction::Read ? 'r' : 'w',
    static_cast<unsigned>(A.width),
    static_cast<unsigned long long>(A.address),
    static_cast<unsigned long long>(A.value)
    );
  return Text;
}

std::ostream &
operator<< (
  std::ostream  &Os,
  const Access  &A
  )
{
  return Os << ToString (A);
}

Access
IoR (
  std::uint64_t  Port,
  std::uint64_t  Value,
  std::uint8_t   Width
  )
{
  return { Space::Io, Direction::Read, Width, Port, Value };
}

Access
IoW (
  std::uint64_t  Port,
  std::uint64_t  Value,
  std::uint8_t   Width
  )
{
  return { Space::Io, Direction::Write, Width, Port, Value };
}

Access
MmioR (
  std::uint64_t  Address,
  std::uint64_t  Value,
  std::uint8_t   Width
  )
{
  return { Space::Mmio, Direction::Read, Width, Address, Value };
}

Access
MmioW (
  std::uint64_t  Address,
  std::uint64_t  Value,
  std::uint8_t   Width
  )
{
  return { Space::Mmio, Direction::Write, Width, Address, Value };
}

void
Bus::Map (
  Space          Where,
  std::uint64_t  First,
  std::uint64_t  Count,
  ReadHandler    Read,
  WriteHandler   Write
  )
{
  // Overlaps are accepted, and Find lets the newest region win. Growing the vector can move its
  // elements, so a Region pointer from Find must not be kept across this call.
  mRegions.push_back ({ Where, First, Count, std::move (Read), std::move (Write) });
}

void
Bus::Unmap (
  Space          Where,
  std::uint64_t  First
  )
{
  // Every region of that space starting at First goes, including older ones that a later Map had
  // covered.
  mRegions.erase (
             std::remove_if (
               mRegions.begin (),
               mRegions.end (),
               [&](const Region &R) { return R.space == Where && R.first == First; }
               ),
             mRegions.end ()
             );
}

const Bus::Region *
Bus::Find (
  Space          Where,
  std::uint64_t  Address
  ) const
{
  // The search runs from newest to oldest so that a later mapping overrides an earlier one.
  for (auto It = mRegions.rbegin (); It != mRegions.rend (); ++It) {
    // Subtracting, after the lower bound has been checked, avoids the overflow that first + count
    // could cause near the top of the address space. With first 0x70 and count 2, 0x71 matches and
    // 0x72 does not.
    if ((It->space == Where) && (Address >= It->first) && (Address - It->first < It->count)) {
      return &*It;
    }
  }

  return nullptr;
}

std::uint64_t
Bus::Read (
  Space          Where,
  std::uint64_t  Address,
  std::uint8_t   Width
  )
{
  const Region   *R;
  std::uint64_t  Value;

  R = Find (Where, Address);
  // A region mapped without a read handler is treated like an unmapped address: the read yields
  // AllOnes (Width) and counts as unclaimed.
  if ((R == nullptr) || !R->read) {
    Value = AllOnes (Width);
    mUnclaimed++;
  } else {
    Value = R->read (Address - R->first, Width) & AllOnes (Width);
  }

  // The value is known only once the handler has run, so any bus accesses the handler makes are
  // logged ahead of this one.
  mLog.push_back ({ Where, Direction::Read, Width, Address, Value });
  return Value;
}

void
Bus::Write (
  Space          Where,
  std::uint64_t  Address,
  std::uint8_t   Width,
  std::uint64_t  Value
  )
{
  const Region  *R;

  Value &= AllOnes (Width);
  // Writes are logged before dispatch, so accesses made by the handler follow the write that
  // caused them, and unclaimed writes are logged too.
  mLog.push_back ({ Where, Direction::Write, Width, Address, Value });
  R = Find (Where, Address);
  if ((R == nullptr) || !R->write) {
    mUnclaimed++;
    return;
  }

  R->write (Address - R->first, Width, Value);
}

std::vector<Access>
Bus::LogFor (
  Space          Where,
  std::uint64_t  First,
  std::uint64_t  Count
  ) const
{
  std::vector<Access>  Out;

  for (const Access &A : mLog) {
    // Only the starting address is compared: a wide access that begins below First and reaches
    // into the range is left out.
    if ((A.space == Where) && (A.address >= First) && (A.address - First < Count)) {
      Out.push_back (A);
    }
  }

  return Out;
}

void
Bus::Reset (
  )
{
  // Device models that mapped themselves earlier lose their regions and must be mapped again to be
  // reached.
  mRegions.clear ();
  ClearLog ();
}

Bus &
TheBus (
  )
{
  static Bus  Instance;

  return Instance;
}
}  // namespace PlatformModel
