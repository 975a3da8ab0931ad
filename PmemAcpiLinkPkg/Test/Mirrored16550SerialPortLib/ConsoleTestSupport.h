/** @file
  What the host tests of the mirrored console share: the fixed UART ports,
  the CMOS and PCI bytes the console reads, the bound on its waits, a message
  whose bytes all differ from their neighbours, and the reset of the bus and
  the hook stub that every fixture starts from.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef CONSOLE_TEST_SUPPORT_H_
#define CONSOLE_TEST_SUPPORT_H_

#include <cstddef>
#include <cstdint>
#include <string>

#include <PlatformModel/Bus.h>

#include "../Library/PlatformHookLibStub/PlatformHookLibStub.h"

namespace ConsoleTest {
constexpr std::uint16_t  kPrimaryPort      = 0x3F8;
constexpr std::uint16_t  kSecondaryPort    = 0x2F8;
constexpr std::uint8_t   kCmosConsoleSpeed = 0x6F;
constexpr std::uint8_t   kStrictFifoByte   = 0xFC;

/// The console's bound on one wait, in polls: register reads, or for a wait
/// on either UART, passes over both.
constexpr std::size_t  kUartPollLimit = 100000;

/// Distinct printable bytes, so that a byte out of place shows.
inline std::string
Message (
  std::size_t  Length
  )
{
  std::string  Text;

  for (std::size_t I = 0; I < Length; I++) {
    Text.push_back (static_cast<char>('A' + I % 58));
  }

  return Text;
}

/// A fixture's first member: the bus without devices or log, the hook stub
/// as after reset. Models constructed after it claim their ports afresh.
struct FreshPlatform {
  FreshPlatform (
    )
  {
    PlatformModel::TheBus ().Reset ();
    PlatformHookStub::Reset ();
  }
};
}  // namespace ConsoleTest

#endif
