/** @file
  Host model of a Super I/O behind a Plug and Play style configuration port
  pair: an index write selects a register, the data port reads or writes it.

  Registers below 0x30 are global; register 0x07 among them selects the
  logical device whose registers 0x30 and up (0x30 activate, 0x60/0x61 I/O
  base, 0x70 interrupt level) the data port reaches. The chip needs no
  unlocking sequence. An absent chip leaves the ports unclaimed, so its reads
  float high on the bus and its writes are lost.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PLATFORM_MODEL_SUPER_IO_H_
#define PLATFORM_MODEL_SUPER_IO_H_

#include <PlatformModel/Bus.h>

#include <array>
#include <cstdint>
#include <map>

namespace PlatformModel {
class SuperIo {
public:
  static constexpr std::uint16_t  kIndexPort = 0x4E;
  static constexpr std::uint16_t  kDataPort  = 0x4F;

  static constexpr std::uint8_t  kLogicalDeviceNumber = 0x07;
  static constexpr std::uint8_t  kFirstDeviceRegister = 0x30;
  static constexpr std::uint8_t  kActivate            = 0x30;
  static constexpr std::uint8_t  kIoBaseHigh          = 0x60;
  static constexpr std::uint8_t  kIoBaseLow           = 0x61;
  static constexpr std::uint8_t  kIrqLevel            = 0x70;

  /// Claim the configuration pair at IndexPort and IndexPort + 1 of Target.
  /// Every register starts as zero and logical device 0 is selected.
  explicit SuperIo (
    Bus            &Target   = TheBus (),
    std::uint16_t  IndexPort = kIndexPort
    );

  ~SuperIo (
    );

  SuperIo (
    const SuperIo &
    )             = delete;
  SuperIo &
  operator= (
    const SuperIo &
    ) = delete;

  /// Present answers at the port pair; absent releases it (registers are kept
  /// but nothing reaches them).
  void
  SetPresent (
    bool  Present
    );

  /// Direct register access for test set-up and checks (no bus traffic).
  /// A global register, Index below 0x30.
  std::uint8_t &
  Global (
    std::uint8_t  Index
    );

  /// A register of a logical device, Index 0x30 or above.
  std::uint8_t &
  Device (
    std::uint8_t  LogicalDevice,
    std::uint8_t  Index
    );

  /// I/O base of a logical device from its registers 0x60 (high) and 0x61.
  std::uint16_t
  IoBase (
    std::uint8_t  LogicalDevice
    );

  /// The logical device selected through register 0x07.
  std::uint8_t
  SelectedDevice (
    ) const
  {
    return mGlobal[kLogicalDeviceNumber];
  }

  /// The last value written to the index port.
  std::uint8_t
  IndexLatch (
    ) const
  {
    return mIndex;
  }

private:
  using DeviceRegisters = std::array<std::uint8_t, 256>;

  std::uint8_t &
  Selected (
    );

  Bus                                        &mBus;
  std::uint16_t                              mIndexPort;
  bool                                       mPresent = false;
  std::uint8_t                               mIndex   = 0;
  std::array<std::uint8_t, kFirstDeviceRegister>  mGlobal {};
  std::map<std::uint8_t, DeviceRegisters>    mDevices;
};
}  // namespace PlatformModel

#endif
