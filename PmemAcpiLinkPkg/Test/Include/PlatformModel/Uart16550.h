/** @file
  Host model of a 16550 UART: eight registers at I/O ports or, for a
  memory-mapped UART, at MMIO addresses, one register every stride bytes
  (consecutive unless a stride is given).

  The model keeps the registers a transmit-only console reaches: LCR with its
  DLAB bit, the divisor latch DLL/DLM, IER, MCR, MSR and the scratch
  register, FCR (every write kept in order) and the FIFO state it leaves,
  IIR with its FIFO-status bits 7..6, and LSR with THRE and TEMT. Bytes
  that reach the line are captured. A fresh UART is a 16550A as after reset:
  LCR, divisor, IER and MCR zero, FIFO off, transmitter empty.

  When the bytes the UART has taken leave its transmitter is up to a
  transmit clock, the one part of the model that depends on how time passes.
  The model's own clock (StatusReadClock) advances by LSR reads only, for
  tests that count polls; a benchmark plugs in a clock on virtual bus time
  that drains the FIFO at the line rate. Whatever the clock, a THR write
  that finds the holding side full (the transmit FIFO, or with the FIFO off
  the one-byte holding register) is an overrun, and the byte is lost. The
  far end's flow control counts MSR reads: it can hold the line off, CTS
  reading clear, for a number of them.
  As on a 16550A, the FIFO keeps what it holds only while FCR leaves it on
  and does not reset it: switching the FIFO off or on and the transmit FIFO
  reset bit (with bit 0 set) each discard the bytes still waiting, which
  never reach the line; the character in the shift register finishes. The
  FIFO holds 16 bytes unless made deeper, as the extended FIFO of a
  16750-class UART.

  Faults, as real parts show them: the transmitter can be slow (busy for a
  number of LSR reads after each THR write) or stuck (LSR frozen at a value,
  nothing leaving the holding side); IIR bits 7..6 can be forced; the part
  can be a 16450-class UART without a FIFO; it can be dead, ignoring every
  write; and it can be absent, its released registers floating high (0xFF)
  or low (0x00). Reads between the registers of a strided UART float high.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PLATFORM_MODEL_UART16550_H_
#define PLATFORM_MODEL_UART16550_H_

#include <PlatformModel/Bus.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace PlatformModel {
/// When the bytes a UART has taken leave its transmitter. The register model
/// asks its clock at every LSR read, at every byte it takes and at every FIFO
/// discard, and tells it of every register access, so that a clock whose
/// time is bus time can advance.
class TransmitClock {
public:
  virtual
  ~TransmitClock (
    ) = default;

  /// A register access of the UART begins.
  virtual void
  Access (
    )
  {
  }

  /// Bytes the holding side (the transmit FIFO, or the holding register
  /// with the FIFO off) still holds, not yet moved to the shift register.
  virtual std::size_t
  Waiting (
    ) const = 0;

  /// The holding side took a byte that lasts Length on the line, in periods
  /// of the 115200 Hz baud base (one bit lasts the divisor's periods).
  virtual void
  Take (
    std::uint64_t  Length
    ) = 0;

  /// THRE and TEMT as an LSR read shows them now.
  virtual std::uint8_t
  LineStatus (
    ) = 0;

  /// FCR dropped the waiting bytes; the character in the shift register
  /// finishes.
  virtual void
  Discard (
    ) = 0;
};

/// The model's own transmit clock, whose time is the LSR reads: after each
/// byte taken the transmitter is busy for a set number of them, and the
/// holding side is empty once a read shows THRE.
class StatusReadClock : public TransmitClock {
public:
  /// After each THR write the transmitter is busy for Reads LSR reads: all
  /// but the last show THRE and TEMT clear, the last shows THRE set with
  /// TEMT still clear (the FIFO empty, the final character in the shift
  /// register). Zero makes it drain at once.
  void
  SetDrainReads (
    unsigned  Reads
    )
  {
    mDrainReads = Reads;
  }

  /// Make the transmitter busy now, as after a THR write, for Reads LSR reads.
  void
  SetBusyReads (
    unsigned  Reads
    )
  {
    mBusyReads = Reads;
  }

  std::size_t
  Waiting (
    ) const override
  {
    return mPending;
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
    ) override
  {
    mPending = 0;
  }

private:
  unsigned     mDrainReads = 0;
  unsigned     mBusyReads  = 0;
  std::size_t  mPending    = 0;
};

class Uart16550 {
public:
  static constexpr std::uint8_t  kRegisterCount = 8;
  static constexpr std::size_t   kFifoDepth     = 16;

  //
  // Register offsets. DLL and DLM take the place of THR/RBR and IER while
  // LCR.DLAB is set.
  //
  static constexpr std::uint8_t  kThr = 0;
  static constexpr std::uint8_t  kDll = 0;
  static constexpr std::uint8_t  kIer = 1;
  static constexpr std::uint8_t  kDlm = 1;
  static constexpr std::uint8_t  kIir = 2;
  static constexpr std::uint8_t  kFcr = 2;
  static constexpr std::uint8_t  kLcr = 3;
  static constexpr std::uint8_t  kMcr = 4;
  static constexpr std::uint8_t  kLsr = 5;
  static constexpr std::uint8_t  kMsr = 6;
  static constexpr std::uint8_t  kScr = 7;

  static constexpr std::uint8_t  kLcrDlab         = 0x80;
  static constexpr std::uint8_t  kLcrParity       = 0x08;
  static constexpr std::uint8_t  kLcrTwoStopBits  = 0x04;
  static constexpr std::uint8_t  kLcrWordLength   = 0x03;
  static constexpr std::uint8_t  kFcrFifoEnable   = 0x01;
  static constexpr std::uint8_t  kFcrTxFifoReset  = 0x04;
  static constexpr std::uint8_t  kIirNoInterrupt  = 0x01;
  static constexpr std::uint8_t  kIirFifoEnabled  = 0xC0;
  static constexpr std::uint8_t  kLsrThre         = 0x20;
  static constexpr std::uint8_t  kLsrTemt         = 0x40;
  static constexpr std::uint8_t  kMsrCts          = 0x10;
  static constexpr std::uint8_t  kMsrDsr          = 0x20;

  /// Claim ports Base to Base + 7 of Target.
  explicit Uart16550 (
    std::uint16_t  Base,
    Bus            &Target = TheBus ()
    );

  /// Claim Base, Base + Stride, ... Base + 7 x Stride in Where of Target.
  Uart16550 (
    Space          Where,
    std::uint64_t  Base,
    std::uint32_t  Stride = 1,
    Bus            &Target = TheBus ()
    );

  /// Claim ports Base to Base + 7 of Target, the transmitter run by Clock
  /// instead of the model's own; Clock must outlive the UART.
  Uart16550 (
    std::uint16_t  Base,
    TransmitClock  &Clock,
    Bus            &Target = TheBus ()
    );

  ~Uart16550 (
    );

  Uart16550 (
    const Uart16550 &
    )               = delete;
  Uart16550 &
  operator= (
    const Uart16550 &
    ) = delete;

  std::uint64_t
  Base (
    ) const
  {
    return mBase;
  }

  /// How the registers of an absent UART read: its released lines float
  /// high (0xFF), as on most boards, or low (0x00), behind pull-downs or a
  /// bridge that answers zeros.
  enum class Floating : std::uint8_t {
    High,
    Low
  };

  /// Present answers at the ports; absent releases them: state is kept but
  /// nothing reaches it, and every register reads as Lines float.
  void
  SetPresent (
    bool      Present,
    Floating  Lines = Floating::High
    );

  /// The part behind the registers.
  enum class Part : std::uint8_t {
    Uart16550A,  ///< 16-byte FIFOs that FCR bit 0 switches on
    Uart16450    ///< no FIFO: FCR writes do nothing, IIR bits 7..6 read 0, THR holds one byte
  };

  void
  SetPart (
    Part  Which
    )
  {
    mPart = Which;
  }

  /// A dead UART: writes reach it and change nothing (no register, no byte
  /// taken); reads show the state it was left in.
  void
  SetDead (
    bool  Dead
    )
  {
    mDead = Dead;
  }

  //
  // Direct register access for test set-up and checks (no bus traffic).
  //
  std::uint8_t &
  Lcr (
    )
  {
    return mLcr;
  }

  std::uint8_t &
  Ier (
    )
  {
    return mIer;
  }

  std::uint8_t &
  Mcr (
    )
  {
    return mMcr;
  }

  std::uint8_t &
  Msr (
    )
  {
    return mMsr;
  }

  std::uint16_t &
  Divisor (
    )
  {
    return mDivisor;
  }

  /// The far end holds the line off for the next Reads MSR reads: they show
  /// CTS clear whatever Msr () holds, and the reads after them show Msr ()
  /// again. Zero ends a hold-off at once.
  void
  HoldOff (
    unsigned  Reads
    )
  {
    mHeldOffReads = Reads;
  }

  /// The state a programmed console UART holds: LCR Lcr, the divisor, FIFO on.
  void
  PresetProgrammed (
    std::uint16_t  DivisorValue,
    std::uint8_t   LcrValue = 0x03
    );

  /// Bytes the transmit FIFO holds while it is on (16 unless set here).
  void
  SetFifoDepth (
    std::size_t  Depth
    )
  {
    mFifoDepth = Depth;
  }

  /// FIFO on or off, as FCR bit 0 was last written (or preset here); never
  /// on in a 16450.
  bool
  FifoEnabled (
    ) const
  {
    return mFifoEnabled && (mPart == Part::Uart16550A);
  }

  void
  SetFifoEnabled (
    bool  Enabled
    )
  {
    mFifoEnabled = Enabled;
  }

  /// Every value written to FCR, in order, whether the part acts on it or
  /// not (a 16450 has no FCR; a dead UART acts on nothing).
  const std::vector<std::uint8_t> &
  FcrWrites (
    ) const
  {
    return mFcrWrites;
  }

  /// IIR bits 7..6 follow the FIFO state (0xC0 on, 0x00 off) unless forced
  /// here to a value such as 0x80 (the unusable FIFO of an early 16550).
  void
  ForceIirFifoBits (
    std::optional<std::uint8_t>  Bits
    )
  {
    mForcedIirFifoBits = Bits;
  }

  /// The model's own transmit clock: its drain and busy reads (see
  /// StatusReadClock) apply unless another clock was plugged in.
  void
  SetDrainReads (
    unsigned  Reads
    )
  {
    mOwnClock.SetDrainReads (Reads);
  }

  void
  SetBusyReads (
    unsigned  Reads
    )
  {
    mOwnClock.SetBusyReads (Reads);
  }

  /// A stuck transmitter: LSR reads Value on every read whatever was written,
  /// and nothing leaves the holding side. No value returns to the normal
  /// transmitter.
  void
  SetStuckLsr (
    std::optional<std::uint8_t>  Value
    )
  {
    mStuckLsr = Value;
  }

  /// How long one character lasts on the line with the current LCR and
  /// divisor, in periods of the 115200 Hz baud base: start bit, data bits,
  /// parity and stop bits, each the divisor's periods long (a divisor of 0
  /// divides by 65536).
  std::uint64_t
  CharacterLength (
    ) const;

  /// Number of LSR reads that reached this UART.
  std::size_t
  LsrReads (
    ) const
  {
    return mLsrReads;
  }

  /// The bytes that reached the line, in order: those the transmitter took
  /// and FCR did not discard.
  const std::vector<std::uint8_t> &
  Sent (
    ) const
  {
    return mSent;
  }

  std::string
  SentText (
    ) const
  {
    return std::string (mSent.begin (), mSent.end ());
  }

  /// THR writes lost because the transmit FIFO was full: more bytes were
  /// written since an LSR read last showed THRE than it holds (its depth
  /// with the FIFO on, 1 without).
  std::size_t
  Overruns (
    ) const
  {
    return mOverruns;
  }

  /// Bytes that FCR writes discarded from the transmit FIFO before they
  /// reached the line.
  std::size_t
  DiscardedByFcr (
    ) const
  {
    return mDiscarded;
  }

  /// Called after each byte taken into the transmitter, with the number of
  /// bytes sent so far: lets a test change the UART in mid-message, as
  /// another agent on the platform might.
  void
  OnTransmit (
    std::function<void (std::size_t SentCount)>  Observer
    )
  {
    mOnTransmit = std::move (Observer);
  }

  /// The recorded bus accesses to this UART's eight registers (and to the
  /// addresses between them).
  std::vector<Access>
  Log (
    ) const
  {
    return mBus.LogFor (mSpace, mBase, kRegisterCount * std::uint64_t { mStride });
  }

private:
  std::uint8_t
  Read (
    std::uint8_t  Offset
    );

  void
  Write (
    std::uint8_t  Offset,
    std::uint8_t  Value
    );

  std::uint8_t
  LineStatus (
    );

  void
  Transmit (
    std::uint8_t  Byte
    );

  void
  WriteFifoControl (
    std::uint8_t  Value
    );

  void
  DiscardPending (
    );

  StatusReadClock                mOwnClock;
  TransmitClock                  *mClock;
  Bus                            &mBus;
  Space                          mSpace;
  std::uint64_t                  mBase;
  std::uint32_t                  mStride;
  Part                           mPart    = Part::Uart16550A;
  bool                           mDead    = false;
  std::uint8_t                   mLcr     = 0;
  std::uint8_t                   mIer     = 0;
  std::uint8_t                   mMcr     = 0;
  std::uint8_t                   mMsr     = 0;
  unsigned                       mHeldOffReads = 0;
  std::uint8_t                   mScr     = 0;
  std::uint16_t                  mDivisor = 0;
  bool                           mFifoEnabled = false;
  std::size_t                    mFifoDepth   = kFifoDepth;
  std::vector<std::uint8_t>      mFcrWrites;
  std::optional<std::uint8_t>    mForcedIirFifoBits;
  std::optional<std::uint8_t>    mStuckLsr;
  std::size_t                    mLsrReads = 0;
  std::size_t                    mOverruns  = 0;
  std::size_t                    mDiscarded = 0;
  std::vector<std::uint8_t>      mSent;
  std::function<void (std::size_t)>  mOnTransmit;
};
}  // namespace PlatformModel

#endif
