/** @file
  Host model of PCI configuration mechanism 1: address port 0xCF8 and data
  ports 0xCFC-0xCFF.

  Functions that were not added are absent: their registers read all ones
  and writes to them are dropped, as on a real bus.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PLATFORM_MODEL_PCI_CONFIG_H_
#define PLATFORM_MODEL_PCI_CONFIG_H_

#include <PlatformModel/Bus.h>

#include <array>
#include <cstdint>
#include <map>
#include <tuple>

namespace PlatformModel {
class PciConfig {
public:
  static constexpr std::uint16_t  kAddressPort = 0xCF8;
  static constexpr std::uint16_t  kDataPort    = 0xCFC;

  using Space256 = std::array<std::uint8_t, 256>;

  explicit PciConfig (
    Bus  &Target = TheBus ()
    );

  ~PciConfig (
    );

  PciConfig (
    const PciConfig &
    )               = delete;
  PciConfig &
  operator= (
    const PciConfig &
    ) = delete;

  /// Make a function present; its 256 bytes start as zero.
  Space256 &
  AddFunction (
    std::uint8_t  Bus,
    std::uint8_t  Device,
    std::uint8_t  Function
    );

  void
  RemoveFunction (
    std::uint8_t  Bus,
    std::uint8_t  Device,
    std::uint8_t  Function
    );

  bool
  HasFunction (
    std::uint8_t  Bus,
    std::uint8_t  Device,
    std::uint8_t  Function
    ) const;

  /// Direct register access for test set-up and checks (no bus traffic).
  /// Reads of an absent function give all ones.
  std::uint32_t
  Read32 (
    std::uint8_t  Bus,
    std::uint8_t  Device,
    std::uint8_t  Function,
    std::uint8_t  Register
    ) const;

  void
  Write32 (
    std::uint8_t   Bus,
    std::uint8_t   Device,
    std::uint8_t   Function,
    std::uint8_t   Register,
    std::uint32_t  Value
    );

  std::uint8_t
  Read8 (
    std::uint8_t  Bus,
    std::uint8_t  Device,
    std::uint8_t  Function,
    std::uint8_t  Register
    ) const;

  void
  Write8 (
    std::uint8_t  Bus,
    std::uint8_t  Device,
    std::uint8_t  Function,
    std::uint8_t  Register,
    std::uint8_t  Value
    );

  /// The value last written to 0xCF8 with a 32-bit access.
  std::uint32_t
  AddressLatch (
    ) const
  {
    return mAddress;
  }

private:
  using Key = std::tuple<std::uint8_t, std::uint8_t, std::uint8_t>;

  Space256 *
  Selected (
    std::uint8_t  &Register
    );

  Bus                        &mBus;
  std::map<Key, Space256>    mFunctions;
  std::uint32_t              mAddress = 0;
};
}  // namespace PlatformModel

#endif
