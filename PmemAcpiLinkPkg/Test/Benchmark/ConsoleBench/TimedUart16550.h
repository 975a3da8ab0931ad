/** @file
  Timed model of the legacy port bus and of a 16550 UART transmitter, for the
  console benchmarks.

  Time is virtual: every port access costs one microsecond, as an ISA/LPC I/O
  cycle takes about that long on real hardware, and the code between accesses
  costs nothing. TimedPortSpace claims the whole I/O space beneath every
  device, so each access that no device answers still takes its microsecond
  (and floats high); TimedUart16550 takes its microsecond itself.

  The UART transmits at the rate its divisor latch and LCR give: a character
  of 1 start bit, the data bits, the parity bit and the stop bits, each bit
  lasting divisor / 115200 s. With the FIFO on, THR feeds a 16-byte FIFO that
  drains into the shift register back to back; with it off THR holds one
  byte. A byte written while the holding side is full is lost and counted.
  A transmit FIFO reset, and turning the FIFO off or on, drops the bytes still
  waiting in it, as on a 16550A.
  LSR reports THRE while nothing waits in the FIFO and TEMT once the shift
  register has also sent its last stop bit.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef CONSOLE_BENCH_TIMED_UART16550_H_
#define CONSOLE_BENCH_TIMED_UART16550_H_

#include <PlatformModel/Bus.h>

#include <cstddef>
#include <cstdint>
#include <deque>

namespace ConsoleBench {
/// Virtual time of the modelled platform, in nanoseconds.
class VirtualClock {
public:
  static constexpr std::uint64_t  kPortAccessNs = 1000;

  std::uint64_t
  Now (
    ) const
  {
    return mNowNs;
  }

  /// One port access has been made.
  void
  Tick (
    )
  {
    mNowNs += kPortAccessNs;
  }

private:
  std::uint64_t  mNowNs = 0;
};

/// The I/O space beneath every device: a port no device claims floats high,
/// and every access to it costs its microsecond.
class TimedPortSpace {
public:
  explicit TimedPortSpace (
    VirtualClock          &Clock,
    PlatformModel::Bus    &Target = PlatformModel::TheBus ()
    );

  ~TimedPortSpace (
    );

  TimedPortSpace (
    const TimedPortSpace &
    ) = delete;
  TimedPortSpace &
  operator= (
    const TimedPortSpace &
    ) = delete;

private:
  PlatformModel::Bus  &mBus;
};

class TimedUart16550 {
public:
  static constexpr std::uint8_t   kRegisterCount = 8;
  static constexpr std::size_t    kFifoDepth     = 16;
  static constexpr std::uint32_t  kDivisorBase   = 115200;

  /// Claim ports Base to Base + 7 of Target. A fresh UART is as after reset:
  /// LCR, divisor, IER and MCR zero, FIFO off, transmitter empty.
  TimedUart16550 (
    std::uint16_t       Base,
    VirtualClock        &Clock,
    PlatformModel::Bus  &Target = PlatformModel::TheBus ()
    );

  ~TimedUart16550 (
    );

  TimedUart16550 (
    const TimedUart16550 &
    ) = delete;
  TimedUart16550 &
  operator= (
    const TimedUart16550 &
    ) = delete;

  /// A line of unlimited speed: every byte has left as soon as it is written,
  /// so the transmitter always reports empty.
  void
  SetAlwaysReady (
    bool  AlwaysReady
    )
  {
    mAlwaysReady = AlwaysReady;
  }

  /// Run the line at BitsPerSecond (a divisor of 115200), as if the divisor
  /// latch had been programmed for it.
  void
  SetLineRate (
    std::uint32_t  BitsPerSecond
    )
  {
    mDivisor = static_cast<std::uint16_t>(kDivisorBase / BitsPerSecond);
  }

  /// Time one character takes on the line with the current LCR and divisor.
  std::uint64_t
  CharacterNs (
    ) const;

  /// Bytes taken into the transmitter, and bytes lost to a full FIFO.
  std::uint64_t
  BytesSent (
    ) const
  {
    return mBytesSent;
  }

  std::uint64_t
  Overruns (
    ) const
  {
    return mOverruns;
  }

  /// When the last byte written so far has left the line (its stop bit sent).
  std::uint64_t
  LineIdleAt (
    ) const
  {
    return mLineIdleAt;
  }

private:
  std::uint8_t
  Read (
    std::uint8_t   Offset,
    std::uint64_t  Now
    );

  void
  Write (
    std::uint8_t   Offset,
    std::uint8_t   Value,
    std::uint64_t  Now
    );

  /// Move the bytes whose start time has come from the FIFO to the line.
  void
  Advance (
    std::uint64_t  Now
    );

  void
  Transmit (
    std::uint64_t  Now
    );

  PlatformModel::Bus          &mBus;
  VirtualClock                &mClock;
  std::uint16_t               mBase;
  bool                        mAlwaysReady = false;
  std::uint8_t                mLcr         = 0;
  std::uint8_t                mIer         = 0;
  std::uint8_t                mMcr         = 0;
  std::uint8_t                mScr         = 0;
  std::uint16_t               mDivisor     = 0;
  bool                        mFifoEnabled = false;
  std::deque<std::uint64_t>   mWaitingStarts;
  std::uint64_t               mLineIdleAt = 0;
  std::uint64_t               mBytesSent  = 0;
  std::uint64_t               mOverruns   = 0;
};
}  // namespace ConsoleBench

#endif
