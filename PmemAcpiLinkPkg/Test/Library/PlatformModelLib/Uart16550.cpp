/** @file
  Host model of a 16550 UART.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PlatformModel/Uart16550.h>

namespace PlatformModel {
namespace {
//
// A divisor latch of 0 divides by 65536, as on the 16550.
//
constexpr std::uint64_t  kDivisorOfZero = 0x10000;
}  // namespace

//
// The time a byte takes on the line plays no part: time is the LSR reads.
//
void
StatusReadClock::Take (
  std::uint64_t
  )
{
  mPending++;
  mBusyReads = mDrainReads;
}

std::uint8_t
StatusReadClock::LineStatus (
  )
{
  std::uint8_t  Status;

  if (mBusyReads == 0) {
    Status = Uart16550::kLsrThre | Uart16550::kLsrTemt;
  } else {
    mBusyReads--;
    Status = mBusyReads == 0 ? Uart16550::kLsrThre : 0x00;
  }

  if ((Status & Uart16550::kLsrThre) != 0) {
    mPending = 0;
  }

  return Status;
}

Uart16550::Uart16550 (
  std::uint16_t  Base,
  Bus            &Target
  ) : Uart16550 (Space::Io, Base, 1, Target)
{
}

Uart16550::Uart16550 (
  Space          Where,
  std::uint64_t  Base,
  std::uint32_t  Stride,
  Bus            &Target
  ) : mClock (&mOwnClock), mBus (Target), mSpace (Where), mBase (Base), mStride (Stride)
{
  SetPresent (true);
}

Uart16550::Uart16550 (
  std::uint16_t  Base,
  TransmitClock  &Clock,
  Bus            &Target
  ) : Uart16550 (Space::Io, Base, 1, Target)
{
  mClock = &Clock;
}

Uart16550::~Uart16550 (
  )
{
  SetPresent (false);
}

void
Uart16550::SetPresent (
  bool      Present,
  Floating  Lines
  )
{
  for (std::uint8_t Offset = 0; Offset < kRegisterCount; Offset++) {
    const std::uint64_t  Address = mBase + std::uint64_t { Offset } * mStride;

    //
    // One claim per register, so that an access between the registers of a
    // strided UART reaches none of them. Lines that float high are no claim
    // at all: the bus reads all ones where nothing answers.
    //
    mBus.Unmap (mSpace, Address);
    if (Present) {
      mBus.Map (
             mSpace,
             Address,
             1,
             [this, Offset](std::uint64_t, std::uint8_t) -> std::uint64_t {
        return Read (Offset);
      },
             [this, Offset](std::uint64_t, std::uint8_t, std::uint64_t Value) {
        Write (Offset, static_cast<std::uint8_t>(Value));
      }
             );
    } else if (Lines == Floating::Low) {
      mBus.Map (
             mSpace,
             Address,
             1,
             [](std::uint64_t, std::uint8_t) -> std::uint64_t {
        return 0x00;
      },
             [](std::uint64_t, std::uint8_t, std::uint64_t) {}
             );
    }
  }
}

void
Uart16550::PresetProgrammed (
  std::uint16_t  DivisorValue,
  std::uint8_t   LcrValue
  )
{
  mDivisor     = DivisorValue;
  mLcr         = LcrValue;
  mFifoEnabled = true;
}

std::uint64_t
Uart16550::CharacterLength (
  ) const
{
  std::uint64_t  Bits;

  Bits = 1 + 5 + (mLcr & kLcrWordLength) + ((mLcr & kLcrParity) != 0 ? 1 : 0) + ((mLcr & kLcrTwoStopBits) != 0 ? 2 : 1);
  return Bits * (mDivisor == 0 ? kDivisorOfZero : mDivisor);
}

//
// A stuck transmitter shows its frozen status and its clock stands still.
//
std::uint8_t
Uart16550::LineStatus (
  )
{
  mLsrReads++;
  if (mStuckLsr) {
    return *mStuckLsr;
  }

  return mClock->LineStatus ();
}

void
Uart16550::Transmit (
  std::uint8_t  Byte
  )
{
  if (mClock->Waiting () >= (FifoEnabled () ? mFifoDepth : 1)) {
    mOverruns++;
    return;
  }

  mSent.push_back (Byte);
  mClock->Take (CharacterLength ());
  if (mOnTransmit) {
    mOnTransmit (mSent.size ());
  }
}

void
Uart16550::DiscardPending (
  )
{
  const std::size_t  Waiting = mClock->Waiting ();

  mSent.resize (mSent.size () - Waiting);
  mDiscarded += Waiting;
  mClock->Discard ();
}

//
// The FIFO reset bits clear themselves and act only with bit 0 set; bit 0
// switches the FIFOs. The transmit FIFO keeps its bytes only while it stays
// on and is not reset. A 16450 has no FCR.
//
void
Uart16550::WriteFifoControl (
  std::uint8_t  Value
  )
{
  const bool  Enable = (Value & kFcrFifoEnable) != 0;

  if (mPart == Part::Uart16450) {
    return;
  }

  if ((Enable != mFifoEnabled) || (Enable && ((Value & kFcrTxFifoReset) != 0))) {
    DiscardPending ();
  }

  mFifoEnabled = Enable;
}

std::uint8_t
Uart16550::Read (
  std::uint8_t  Offset
  )
{
  const bool  Dlab = (mLcr & kLcrDlab) != 0;

  mClock->Access ();
  switch (Offset) {
    case kDll:
      //
      // Nothing is ever received: RBR reads as zero.
      //
      return Dlab ? static_cast<std::uint8_t>(mDivisor) : 0x00;
    case kDlm:
      return Dlab ? static_cast<std::uint8_t>(mDivisor >> 8) : mIer;
    case kIir:
      return mForcedIirFifoBits.value_or (FifoEnabled () ? kIirFifoEnabled : 0x00) | kIirNoInterrupt;
    case kLcr:
      return mLcr;
    case kMcr:
      return mMcr;
    case kLsr:
      return LineStatus ();
    case kMsr:
      if (mHeldOffReads > 0) {
        mHeldOffReads--;
        return static_cast<std::uint8_t>(mMsr & ~kMsrCts);
      }

      return mMsr;
    default:
      return mScr;
  }
}

void
Uart16550::Write (
  std::uint8_t  Offset,
  std::uint8_t  Value
  )
{
  const bool  Dlab = (mLcr & kLcrDlab) != 0;

  mClock->Access ();
  if (Offset == kFcr) {
    mFcrWrites.push_back (Value);
  }

  if (mDead) {
    return;
  }

  switch (Offset) {
    case kThr:
      if (Dlab) {
        mDivisor = static_cast<std::uint16_t>((mDivisor & 0xFF00) | Value);
      } else {
        Transmit (Value);
      }

      break;
    case kDlm:
      if (Dlab) {
        mDivisor = static_cast<std::uint16_t>((mDivisor & 0x00FF) | (Value << 8));
      } else {
        mIer = Value;
      }

      break;
    case kFcr:
      WriteFifoControl (Value);
      break;
    case kLcr:
      mLcr = Value;
      break;
    case kMcr:
      mMcr = Value;
      break;
    case kLsr:
    case kMsr:
      //
      // Status registers: writes have no effect.
      //
      break;
    default:
      mScr = Value;
      break;
  }
}
}  // namespace PlatformModel
