/** @file
  Host model of a Super I/O configuration port pair.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PlatformModel/SuperIo.h>

#include <stdexcept>

namespace PlatformModel {
// Claims two adjacent ports on the bus for as long as the part is present: the first holds an
// index, the second reads or writes the register it selects. Tests reach the same storage through
// references, without bus accesses.
SuperIo::SuperIo (
  Bus            &Target,
  std::uint16_t  IndexPort
  ) : mBus (Target), mIndexPort (IndexPort)
{
  SetPresent (true);
}

SuperIo::~SuperIo (
  )
{
  SetPresent (false);
}

void
SuperIo::SetPresent (
  bool  Present
  )
{
  // Returning early keeps the ports from being mapped twice, and the destructor from unmapping a
  // part already absent.
  if (Present == mPresent) {
    return;
  }

  mPresent = Present;
  if (!Present) {
    mBus.Unmap (Space::Io, mIndexPort);
    return;
  }

  mBus.Map (
         Space::Io,
         mIndexPort,
         2,
         [this](std::uint64_t Offset, std::uint8_t) -> std::uint64_t {
    return Offset == 0 ? mIndex : Selected ();
  },
         [this](std::uint64_t Offset, std::uint8_t, std::uint64_t Value) {
    if (Offset == 0) {
      mIndex = static_cast<std::uint8_t>(Value);
    } else {
      Selected () = static_cast<std::uint8_t>(Value);
    }
  }
         );
}

std::uint8_t &
SuperIo::Selected (
  )
{
  // Registers below 0x30 are shared; from there up, the same index reaches a different byte for
  // each selected device.
  return mIndex < kFirstDeviceRegister ? mGlobal[mIndex] : mDevices[SelectedDevice ()][mIndex];
}

std::uint8_t &
SuperIo::Global (
  std::uint8_t  Index
  )
{
  if (Index >= kFirstDeviceRegister) {
    throw std::out_of_range ("Super I/O global registers lie below 0x30");
  }

  return mGlobal[Index];
}

std::uint8_t &
SuperIo::Device (
  std::uint8_t  LogicalDevice,
  std::uint8_t  Index
  )
{
  if (Index < kFirstDeviceRegister) {
    throw std::out_of_range ("Super I/O logical device registers start at 0x30");
  }

  return mDevices[LogicalDevice][Index];
}

std::uint16_t
SuperIo::IoBase (
  std::uint8_t  LogicalDevice
  )
{
  // High byte 0x03 and low byte 0xF8 give 0x03F8.
  return static_cast<std::uint16_t>((Device (LogicalDevice, kIoBaseHigh) << 8) | Device (LogicalDevice, kIoBaseLow));
}
}  // namespace PlatformModel
