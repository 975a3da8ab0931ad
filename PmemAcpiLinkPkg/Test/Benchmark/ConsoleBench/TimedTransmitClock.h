/** @file
  Virtual time of the modelled port bus and the transmit clock that runs a
  UART model's transmitter on it, for the console benchmarks.

  Time is virtual: every port access costs one microsecond, as an ISA/LPC I/O
  cycle takes about that long on real hardware, and the code between accesses
  costs nothing. TimedPortSpace claims the whole I/O space beneath every
  device, so each access that no device answers still takes its microsecond
  (and floats high); a UART on a TimedTransmitClock takes its microsecond
  through the clock.

  The clock moves the bytes a UART has taken to the line at the rate its
  divisor latch and LCR give: a character of 1 start bit, the data bits, the
  parity bit and the stop bits, each bit lasting divisor / 115200 s. The
  holding side (the 16-byte FIFO, or THR with the FIFO off) drains into the
  shift register back to back. LSR reports THRE while nothing waits in the
  holding side and TEMT once the shift register has also sent its last stop
  bit. The registers, the FIFO's size and what FCR discards are the UART
  model's (PlatformModel/Uart16550.h).

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef CONSOLE_BENCH_TIMED_TRANSMIT_CLOCK_H_
#define CONSOLE_BENCH_TIMED_TRANSMIT_CLOCK_H_

#include <PlatformModel/Bus.h>
#include <PlatformModel/Uart16550.h>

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

/// One UART's transmitter on virtual time. Each register access happens at
/// the time it begins and then costs its microsecond.
class TimedTransmitClock : public PlatformModel::TransmitClock {
public:
  explicit TimedTransmitClock (
    VirtualClock  &Clock
    ) : mClock (Clock)
  {
  }

  /// A line of unlimited speed: every byte has left as soon as it is written,
  /// so the transmitter always reports empty.
  void
  SetAlwaysReady (
    bool  AlwaysReady
    )
  {
    mAlwaysReady = AlwaysReady;
  }

  /// Nanoseconds that a character of Length (UART model's CharacterLength)
  /// takes on the line.
  std::uint64_t
  CharacterNs (
    std::uint64_t  Length
    ) const;

  /// When the last byte taken so far has left the line (its stop bit sent).
  std::uint64_t
  LineIdleAt (
    ) const
  {
    return mLineIdleAt;
  }

  void
  Access (
    ) override;

  std::size_t
  Waiting (
    ) const override
  {
    return mWaitingStarts.size ();
  }

  void
  Take (
    std::uint64_t  Length
    ) override;

  std::uint8_t
  LineStatus (
    ) override;

  void
  Discard (
    ) override;

private:
  VirtualClock               &mClock;
  bool                       mAlwaysReady = false;
  std::uint64_t              mNow         = 0;
  std::deque<std::uint64_t>  mWaitingStarts;
  std::uint64_t              mLineIdleAt = 0;
};

/// A UART of the benchmarks: the register model on a timed transmitter,
/// with a terminal connected (CTS, DSR and DCD asserted).
struct TimedUart {
  TimedUart (
    std::uint16_t  Base,
    VirtualClock   &Clock
    );

  TimedTransmitClock         Transmitter;
  PlatformModel::Uart16550   Registers;
};
}  // namespace ConsoleBench

#endif
