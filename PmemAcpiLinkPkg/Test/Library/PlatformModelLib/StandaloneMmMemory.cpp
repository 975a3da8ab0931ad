/** @file
  Host model of the memory outside MMRAM as StandaloneMmPkg's MemLib sees
  it, and MmIsBufferOutsideMmValid itself for the code under test.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>

#include <PlatformModel/StandaloneMmMemory.h>

extern "C" {
  #include <Library/StandaloneMmMemLib.h>
}

namespace PlatformModel {
StandaloneMmMemory::StandaloneMmMemory (
  )
{
  Reset ();
}

void
StandaloneMmMemory::Reset (
  )
{
  mRanges.clear ();
  ResetLog ();
  SetAddressBits (kDefaultAddressBits);
}

void
StandaloneMmMemory::AddResource (
  EFI_PHYSICAL_ADDRESS  Start,
  UINT64                Size
  )
{
  mRanges.push_back ({ Start, Size });
}

void
StandaloneMmMemory::SetAddressBits (
  std::uint8_t  Bits
  )
{
  mMaximumAddress = (UINT64 (1) << Bits) - 1;
}

bool
StandaloneMmMemory::Check (
  EFI_PHYSICAL_ADDRESS  Buffer,
  UINT64                Length
  )
{
  bool  Accepted = false;

  //
  // The end against the highest address without computing Buffer + Length.
  //
  if ((Length <= mMaximumAddress) && (Buffer <= mMaximumAddress) &&
      ((Length == 0) || (Buffer <= mMaximumAddress - (Length - 1))))
  {
    //
    // Sorted and merged where ranges touch or overlap, as MemLib does when
    // MM starts; then the buffer must lie inside one merged range.
    //
    std::vector<Range>  Merged (mRanges);

    std::sort (Merged.begin (), Merged.end (), [](const Range &A, const Range &B) { return A.Start < B.Start; });
    for (std::size_t Index = 1; Index < Merged.size ();) {
      Range  &Previous = Merged[Index - 1];

      if (Previous.Start + Previous.Size >= Merged[Index].Start) {
        Previous.Size = std::max (Previous.Start + Previous.Size, Merged[Index].Start + Merged[Index].Size) - Previous.Start;
        Merged.erase (Merged.begin () + Index);
      } else {
        Index++;
      }
    }

    for (const Range &R : Merged) {
      if ((Buffer >= R.Start) && (Buffer + Length <= R.Start + R.Size)) {
        Accepted = true;
      }
    }
  }

  return Logged (Buffer, Length, Accepted);
}

StandaloneMmMemory &
TheStandaloneMmMemory (
  )
{
  static StandaloneMmMemory  Instance;

  return Instance;
}
}  // namespace PlatformModel

extern "C" BOOLEAN
EFIAPI
MmIsBufferOutsideMmValid (
  IN EFI_PHYSICAL_ADDRESS  Buffer,
  IN UINT64                Length
  )
{
  return PlatformModel::TheStandaloneMmMemory ().Check (Buffer, Length);
}
