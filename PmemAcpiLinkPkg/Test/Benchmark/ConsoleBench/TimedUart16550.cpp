/** @file
  Timed model of the legacy port bus and of a 16550 UART transmitter.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "TimedUart16550.h"

#include <algorithm>

using PlatformModel::AllOnes;
using PlatformModel::Bus;
using PlatformModel::Space;

namespace ConsoleBench {
namespace {
constexpr std::uint8_t  kThr = 0;
constexpr std::uint8_t  kDlm = 1;
constexpr std::uint8_t  kIir = 2;
constexpr std::uint8_t  kLcr = 3;
constexpr std::uint8_t  kMcr = 4;
constexpr std::uint8_t  kLsr = 5;
constexpr std::uint8_t  kMsr = 6;

constexpr std::uint8_t  kLcrDlab          = 0x80;
constexpr std::uint8_t  kLcrParity        = 0x08;
constexpr std::uint8_t  kLcrTwoStopBits   = 0x04;
constexpr std::uint8_t  kLcrWordLength    = 0x03;
constexpr std::uint8_t  kFcrFifoEnable    = 0x01;
constexpr std::uint8_t  kFcrTxFifoReset   = 0x04;
constexpr std::uint8_t  kIirNoInterrupt   = 0x01;
constexpr std::uint8_t  kIirFifoEnabled   = 0xC0;
constexpr std::uint8_t  kLsrThre          = 0x20;
constexpr std::uint8_t  kLsrTemt          = 0x40;
//
// A connected terminal: CTS, DSR and DCD asserted.
//
constexpr std::uint8_t  kMsrConnected = 0xB0;

constexpr std::uint64_t  kNsPerSecond = 1000000000;
constexpr std::uint64_t  kPortCount   = 0x10000;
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

TimedUart16550::TimedUart16550 (
  std::uint16_t  Base,
  VirtualClock   &Clock,
  Bus            &Target
  ) : mBus (Target), mClock (Clock), mBase (Base)
{
  mBus.Map (
         Space::Io,
         mBase,
         kRegisterCount,
         [this](std::uint64_t Offset, std::uint8_t) -> std::uint64_t {
    std::uint64_t  Now = mClock.Now ();

    mClock.Tick ();
    return Read (static_cast<std::uint8_t>(Offset), Now);
  },
         [this](std::uint64_t Offset, std::uint8_t, std::uint64_t Value) {
    std::uint64_t  Now = mClock.Now ();

    mClock.Tick ();
    Write (static_cast<std::uint8_t>(Offset), static_cast<std::uint8_t>(Value), Now);
  }
         );
}

TimedUart16550::~TimedUart16550 (
  )
{
  mBus.Unmap (Space::Io, mBase);
}

std::uint64_t
TimedUart16550::CharacterNs (
  ) const
{
  std::uint64_t  Bits;
  std::uint64_t  Divisor;

  if (mAlwaysReady) {
    return 0;
  }

  Bits = 1 + 5 + (mLcr & kLcrWordLength) + ((mLcr & kLcrParity) != 0 ? 1 : 0) +
         ((mLcr & kLcrTwoStopBits) != 0 ? 2 : 1);
  //
  // A divisor latch of 0 divides by 65536, as on the 16550.
  //
  Divisor = mDivisor == 0 ? 0x10000 : mDivisor;
  return (Bits * Divisor * kNsPerSecond + kDivisorBase / 2) / kDivisorBase;
}

void
TimedUart16550::Advance (
  std::uint64_t  Now
  )
{
  while (!mWaitingStarts.empty () && (mWaitingStarts.front () <= Now)) {
    mWaitingStarts.pop_front ();
  }
}

void
TimedUart16550::Transmit (
  std::uint64_t  Now
  )
{
  std::uint64_t  Start;

  if (mWaitingStarts.size () >= (mFifoEnabled ? kFifoDepth : 1)) {
    mOverruns++;
    return;
  }

  //
  // A byte that finds the line idle goes straight into the shift register;
  // otherwise it waits in the FIFO until the bytes before it have left.
  //
  Start = std::max (Now, mLineIdleAt);
  if (Start > Now) {
    mWaitingStarts.push_back (Start);
  }

  mLineIdleAt = Start + CharacterNs ();
  mBytesSent++;
}

std::uint8_t
TimedUart16550::Read (
  std::uint8_t   Offset,
  std::uint64_t  Now
  )
{
  const bool  Dlab = (mLcr & kLcrDlab) != 0;

  Advance (Now);
  switch (Offset) {
    case kThr:
      //
      // Nothing is ever received: RBR reads as zero.
      //
      return Dlab ? static_cast<std::uint8_t>(mDivisor) : 0x00;
    case kDlm:
      return Dlab ? static_cast<std::uint8_t>(mDivisor >> 8) : mIer;
    case kIir:
      return (mFifoEnabled ? kIirFifoEnabled : 0x00) | kIirNoInterrupt;
    case kLcr:
      return mLcr;
    case kMcr:
      return mMcr;
    case kLsr:
      if (!mWaitingStarts.empty ()) {
        return 0x00;
      }

      return Now >= mLineIdleAt ? (kLsrThre | kLsrTemt) : kLsrThre;
    case kMsr:
      return kMsrConnected;
    default:
      return mScr;
  }
}

void
TimedUart16550::Write (
  std::uint8_t   Offset,
  std::uint8_t   Value,
  std::uint64_t  Now
  )
{
  const bool  Dlab = (mLcr & kLcrDlab) != 0;

  Advance (Now);
  switch (Offset) {
    case kThr:
      if (Dlab) {
        mDivisor = static_cast<std::uint16_t>((mDivisor & 0xFF00) | Value);
      } else {
        Transmit (Now);
      }

      break;
    case kDlm:
      if (Dlab) {
        mDivisor = static_cast<std::uint16_t>((mDivisor & 0x00FF) | (Value << 8));
      } else {
        mIer = Value;
      }

      break;
    case kIir:
      //
      // FCR. A transmit FIFO reset drops the bytes still waiting, and so does
      // turning the FIFO off or on, as on a 16550A; the one in the shift
      // register finishes.
      //
      if (((Value & kFcrTxFifoReset) != 0) || (((Value & kFcrFifoEnable) != 0) != mFifoEnabled)) {
        if (!mWaitingStarts.empty ()) {
          mLineIdleAt = mWaitingStarts.front ();
        }

        mWaitingStarts.clear ();
      }

      mFifoEnabled = (Value & kFcrFifoEnable) != 0;
      break;
    case kLcr:
      mLcr = Value;
      break;
    case kMcr:
      mMcr = Value;
      break;
    case kLsr:
    case kMsr:
      break;
    default:
      mScr = Value;
      break;
  }
}
}  // namespace ConsoleBench
