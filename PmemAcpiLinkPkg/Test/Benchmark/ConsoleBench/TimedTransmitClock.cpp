/** @file
  Virtual time of the modelled port bus and a UART transmitter on it.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "TimedTransmitClock.h"

#include <algorithm>

using PlatformModel::AllOnes;
using PlatformModel::Bus;
using PlatformModel::Space;
using PlatformModel::Uart16550;

namespace ConsoleBench {
namespace {
constexpr std::uint64_t  kNsPerSecond = 1000000000;
constexpr std::uint64_t  kPortCount   = 0x10000;
constexpr std::uint64_t  kBaudBase    = 115200;

//
// A connected terminal: CTS, DSR and DCD asserted.
//
constexpr std::uint8_t  kMsrConnected = 0xB0;
}  // namespace

TimedPortSpace::TimedPortSpace (
  VirtualClock  &Clock,
  Bus           &Target
  ) : mBus (Target)
{
  mBus.Map (
         Space::Io,
         0,
         kPortCount,
         [&Clock](std::uint64_t, std::uint8_t Width) -> std::uint64_t {
    Clock.Tick ();
    return AllOnes (Width);
  },
         [&Clock](std::uint64_t, std::uint8_t, std::uint64_t) {
    Clock.Tick ();
  }
         );
}

TimedPortSpace::~TimedPortSpace (
  )
{
  mBus.Unmap (Space::Io, 0);
}

std::uint64_t
TimedTransmitClock::CharacterNs (
  std::uint64_t  Length
  ) const
{
  if (mAlwaysReady) {
    return 0;
  }

  return (Length * kNsPerSecond + kBaudBase / 2) / kBaudBase;
}

//
// The access happens at the time it begins; the bytes whose start time has
// come by then have moved from the holding side to the line.
//
void
TimedTransmitClock::Access (
  )
{
  mNow = mClock.Now ();
  mClock.Tick ();
  while (!mWaitingStarts.empty () && (mWaitingStarts.front () <= mNow)) {
    mWaitingStarts.pop_front ();
  }
}

//
// A byte that finds the line idle goes straight into the shift register;
// otherwise it waits in the holding side until the bytes before it have left.
//
void
TimedTransmitClock::Take (
  std::uint64_t  Length
  )
{
  const std::uint64_t  Start = std::max (mNow, mLineIdleAt);

  if (Start > mNow) {
    mWaitingStarts.push_back (Start);
  }

  mLineIdleAt = Start + CharacterNs (Length);
}

std::uint8_t
TimedTransmitClock::LineStatus (
  )
{
  if (!mWaitingStarts.empty ()) {
    return 0x00;
  }

  return mNow >= mLineIdleAt ? (Uart16550::kLsrThre | Uart16550::kLsrTemt) : Uart16550::kLsrThre;
}

//
// The line is idle once the character in the shift register, the one before
// the first that waited, has gone.
//
void
TimedTransmitClock::Discard (
  )
{
  if (!mWaitingStarts.empty ()) {
    mLineIdleAt = mWaitingStarts.front ();
  }

  mWaitingStarts.clear ();
}

TimedUart::TimedUart (
  std::uint16_t  Base,
  VirtualClock   &Clock
  ) : Transmitter (Clock), Registers (Base, Transmitter)
{
  Registers.Msr () = kMsrConnected;
}
}  // namespace ConsoleBench
