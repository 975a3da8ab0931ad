/** @file
  Builder of PI HOB lists for the host firmware model.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PlatformModel/Firmware.h>

#include <cstring>
#include <stdexcept>

namespace PlatformModel {
namespace {
// Builds a HOB list as one growing byte vector to which each append adds a multiple of 8 bytes.
// The Guid overloads, Other and End derive the padded length and throw when it does not fit the
// 16-bit length field, while Raw takes the caller's length as it is, so a header can disagree with
// its body. They all end in Append, which drops the aligned copy that Data makes on demand.
constexpr std::size_t  kHeaderSize = sizeof (EFI_HOB_GENERIC_HEADER);

static_assert (kHeaderSize == 8, "the PI generic HOB header is 8 bytes");
static_assert (sizeof (EFI_HOB_GUID_TYPE) == 24, "a GUID-extension HOB's data starts at offset 24");

std::size_t
PaddedTo8 (
  std::size_t  Size
  )
{
  // Rounds up: 17 gives 24 and 16 stays 16.
  return (Size + 7) & ~static_cast<std::size_t>(7);
}
}  // namespace

void
HobList::Append (
  UINT16                           Type,
  UINT16                           HobLength,
  const std::vector<std::uint8_t>  &Body
  )
{
  EFI_HOB_GENERIC_HEADER  Header {};
  std::size_t             Offset = mBytes.size ();

  Header.HobType   = Type;
  Header.HobLength = HobLength;
  mOffsets.push_back (Offset);
  // The space depends on the body, not on HobLength, and the zero fill supplies the padding bytes.
  mBytes.resize (Offset + kHeaderSize + PaddedTo8 (Body.size ()), 0);
  std::memcpy (&mBytes[Offset], &Header, kHeaderSize);
  if (!Body.empty ()) {
    std::memcpy (&mBytes[Offset + kHeaderSize], Body.data (), Body.size ());
  }

  // The copy is stale now, so a pointer obtained from Data earlier must not be used after an
  // append.
  mBlock.reset ();
}

HobList &
HobList::Guid (
  const EFI_GUID                   &Name,
  const std::vector<std::uint8_t>  &Payload
  )
{
  std::vector<std::uint8_t>  Body (sizeof (EFI_GUID));
  std::size_t                Length;

  std::memcpy (Body.data (), &Name, sizeof (EFI_GUID));
  Body.insert (Body.end (), Payload.begin (), Payload.end ());
  Length = kHeaderSize + PaddedTo8 (Body.size ());
  if (Length > 0xFFFF) {
    throw std::length_error ("a HOB is at most 65535 bytes long");
  }

  Append (EFI_HOB_TYPE_GUID_EXTENSION, static_cast<UINT16>(Length), Body);
  return *this;
}

HobList &
HobList::Guid (
  const EFI_GUID  &Name,
  UINT64          Value
  )
{
  std::vector<std::uint8_t>  Payload (sizeof (Value));

  std::memcpy (Payload.data (), &Value, sizeof (Value));
  return Guid (Name, Payload);
}

HobList &
HobList::Other (
  UINT16                           Type,
  const std::vector<std::uint8_t>  &Body
  )
{
  std::size_t  Length = kHeaderSize + PaddedTo8 (Body.size ());

  if (Length > 0xFFFF) {
    throw std::length_error ("a HOB is at most 65535 bytes long");
  }

  Append (Type, static_cast<UINT16>(Length), Body);
  return *this;
}

HobList &
HobList::Raw (
  UINT16                           Type,
  UINT16                           HobLength,
  const std::vector<std::uint8_t>  &Body
  )
{
  Append (Type, HobLength, Body);
  return *this;
}

HobList &
HobList::End (
  )
{
  return Other (EFI_HOB_TYPE_END_OF_HOB_LIST);
}

VOID *
HobList::Data (
  )
{
  if (mBlock == nullptr) {
    // UINT64 elements give the 8-byte alignment that a byte vector does not promise.
    mBlock = std::make_unique<UINT64[]>(mBytes.size () / sizeof (UINT64));
    std::memcpy (mBlock.get (), mBytes.data (), mBytes.size ());
  }

  return mBlock.get ();
}
}  // namespace PlatformModel
