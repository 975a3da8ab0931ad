/** @file
  Host model of PCI configuration mechanism 1.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PlatformModel/PciConfig.h>

namespace PlatformModel {
// Models PCI configuration access through an address port and a data port mapped on the bus. A
// 32-bit write to the address port latches mAddress, and each later data access decodes it through
// Selected to find the function's 256 register bytes. The address must therefore be written before
// the data port is used. The Read8 to Write32 methods reach the same bytes directly, without
// touching the latch.
PciConfig::PciConfig (
  Bus  &Target
  ) : mBus (Target)
{
  mBus.Map (
         Space::Io,
         kAddressPort,
         4,
         [this](std::uint64_t Offset, std::uint8_t Width) -> std::uint64_t {
    return (Offset == 0 && Width == 4) ? mAddress : AllOnes (Width);
  },
         [this](std::uint64_t Offset, std::uint8_t Width, std::uint64_t Value) {
    //
    // Only a 32-bit write to 0xCF8 itself latches an address; narrower
    // accesses in the range are ordinary I/O that the host bridge ignores.
    //
    if ((Offset == 0) && (Width == 4)) {
      mAddress = static_cast<std::uint32_t>(Value);
    }
  }
         );
  mBus.Map (
         Space::Io,
         kDataPort,
         4,
         [this](std::uint64_t Offset, std::uint8_t Width) -> std::uint64_t {
    std::uint8_t   Register;
    Space256       *Config;
    std::uint64_t  Value = 0;

    Config = Selected (Register);
    if (Config == nullptr) {
      return AllOnes (Width);
    }

    for (std::uint8_t I = 0; I < Width; I++) {
      // Bytes are combined in little-endian order. With register 0x10 latched, a 2-byte read at
      // offset 2 takes 0x12 as the low byte and 0x13 as the high one.
      Value |= static_cast<std::uint64_t>((*Config)[(Register + Offset + I) & 0xFF]) << (8 * I);
    }

    return Value;
  },
         [this](std::uint64_t Offset, std::uint8_t Width, std::uint64_t Value) {
    std::uint8_t  Register;
    Space256      *Config;

    Config = Selected (Register);
    if (Config == nullptr) {
      return;
    }

    for (std::uint8_t I = 0; I < Width; I++) {
      (*Config)[(Register + Offset + I) & 0xFF] = static_cast<std::uint8_t>(Value >> (8 * I));
    }
  }
         );
}

// The handlers capture this, so they must leave the bus before the object does; the bus has to
// outlive the model.
PciConfig::~PciConfig (
  )
{
  mBus.Unmap (Space::Io, kAddressPort);
  mBus.Unmap (Space::Io, kDataPort);
}

PciConfig::Space256 *
PciConfig::Selected (
  std::uint8_t  &Register
  )
{
  Register = static_cast<std::uint8_t>(mAddress & 0xFC);
  // With the enable bit clear no function is selected: data reads give all ones and writes are
  // dropped.
  if ((mAddress & 0x80000000U) == 0) {
    return nullptr;
  }

  // For example, 0x8000FA44 selects bus 0, device 0x1F, function 2, register 0x44.
  auto  It = mFunctions.find (
                          Key {
    static_cast<std::uint8_t>(mAddress >> 16),
    static_cast<std::uint8_t>((mAddress >> 11) & 0x1F),
    static_cast<std::uint8_t>((mAddress >> 8) & 0x7)
  }
                          );

  return It == mFunctions.end () ? nullptr : &It->second;
}

PciConfig::Space256 &
PciConfig::AddFunction (
  std::uint8_t  Bus,
  std::uint8_t  Device,
  std::uint8_t  Function
  )
{
  // Adding a function that already exists returns its current registers unchanged.
  return mFunctions[Key { Bus, Device, Function }];
}

void
PciConfig::RemoveFunction (
  std::uint8_t  Bus,
  std::uint8_t  Device,
  std::uint8_t  Function
  )
{
  mFunctions.erase (Key { Bus, Device, Function });
}

bool
PciConfig::HasFunction (
  std::uint8_t  Bus,
  std::uint8_t  Device,
  std::uint8_t  Function
  ) const
{
  return mFunctions.count (Key { Bus, Device, Function }) != 0;
}

std::uint8_t
PciConfig::Read8 (
  std::uint8_t  Bus,
  std::uint8_t  Device,
  std::uint8_t  Function,
  std::uint8_t  Register
  ) const
{
  auto  It = mFunctions.find (Key { Bus, Device, Function });

  return It == mFunctions.end () ? 0xFF : It->second[Register];
}

void
PciConfig::Write8 (
  std::uint8_t  Bus,
  std::uint8_t  Device,
  std::uint8_t  Function,
  std::uint8_t  Register,
  std::uint8_t  Value
  )
{
  // Using find keeps a write to an absent function from creating it.
  auto  It = mFunctions.find (Key { Bus, Device, Function });

  if (It != mFunctions.end ()) {
    It->second[Register] = Value;
  }
}

std::uint32_t
PciConfig::Read32 (
  std::uint8_t  Bus,
  std::uint8_t  Device,
  std::uint8_t  Function,
  std::uint8_t  Register
  ) const
{
  std::uint32_t  Value = 0;

  for (std::uint8_t I = 0; I < 4; I++) {
    // The cast wraps the register number, so a read at 0xFE continues at 0x00. An absent function
    // yields 0xFFFFFFFF.
    Value |= static_cast<std::uint32_t>(Read8 (Bus, Device, Function, static_cast<std::uint8_t>(Register + I))) << (8 * I);
  }

  return Value;
}

void
PciConfig::Write32 (
  std::uint8_t   Bus,
  std::uint8_t   Device,
  std::uint8_t   Function,
  std::uint8_t   Register,
  std::uint32_t  Value
  )
{
  for (std::uint8_t I = 0; I < 4; I++) {
    Write8 (Bus, Device, Function, static_cast<std::uint8_t>(Register + I), static_cast<std::uint8_t>(Value >> (8 * I)));
  }
}
}  // namespace PlatformModel
