/** @file
  Host tests of the mirrored 16550 serial console built with hardware flow
  control: each byte waits until the modem status lines, DSR and CTS, of one
  of the two UARTs still in use let it go, for as long as a far end holds
  its line off within the bound. Built once with cable detection off and
  once with it on.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <PlatformModel/Bus.h>
#include <PlatformModel/Uart16550.h>

#include "ConsoleTestSupport.h"

extern "C" {
  #include <Base.h>
  #include <Library/PcdLib.h>
  #include <Library/SerialPortLib.h>
}

using namespace PlatformModel;
using namespace ConsoleTest;

namespace {
constexpr bool           kDetectCable   = FixedPcdGetBool (PcdSerialDetectCable);
constexpr std::uint8_t   kMsrCts        = Uart16550::kMsrCts;
constexpr std::uint8_t   kMsrDsr        = Uart16550::kMsrDsr;

const std::string  kText = "flow";

class FlowControlTest : public ::testing::Test {
protected:
  FlowControlTest (
    )
  {
    Primary.PresetProgrammed (1);
    Secondary.PresetProgrammed (1);
  }

  UINTN
  Write (
    )
  {
    std::vector<UINT8>  Bytes (kText.begin (), kText.end ());

    return SerialPortWrite (Bytes.data (), Bytes.size ());
  }

  /// The reads of one register of a UART.
  static std::size_t
  Reads (
    const Uart16550  &Uart,
    std::uint8_t     Offset
    )
  {
    const std::vector<Access>  Log = Uart.Log ();

    return std::count_if (
             Log.begin (),
             Log.end (),
             [&](const Access &A) { return A.direction == Direction::Read && A.address == Uart.Base () + Offset; }
             );
  }

  /// The modem status reads and data writes of both UARTs, in order.
  std::vector<Access>
  MsrReadsAndThrWrites (
    ) const
  {
    std::vector<Access>  Out;

    for (const Access &A : TheBus ().Log ()) {
      std::uint64_t  Base   = A.address & ~std::uint64_t (7);
      std::uint64_t  Offset = A.address & 7;

      if ((Base != kPrimaryPort) && (Base != kSecondaryPort)) {
        continue;
      }

      if (((Offset == Uart16550::kMsr) && (A.direction == Direction::Read)) ||
          ((Offset == Uart16550::kThr) && (A.direction == Direction::Write)))
      {
        Out.push_back (A);
      }
    }

    return Out;
  }

  FreshPlatform  Fresh;
  Uart16550      Primary { kPrimaryPort };
  Uart16550      Secondary { kSecondaryPort };
};

struct ModemStatusCase {
  const char      *Name;
  std::uint8_t    Msr;
  bool            Writable;
  bool            WritableWithCableDetect;
};

void
PrintTo (
  const ModemStatusCase  &Row,
  std::ostream           *Os
  )
{
  *Os << Row.Name;
}

class ModemStatusTest : public FlowControlTest, public ::testing::WithParamInterface<ModemStatusCase> {};

//
// A UART that never lets a byte go ends the write after the bounded wait,
// with nothing sent.
//
TEST_P (ModemStatusTest, BytesGoOnlyWhenTheLinesAllowIt) {
  const bool  Writable = kDetectCable ? GetParam ().WritableWithCableDetect : GetParam ().Writable;

  Primary.Msr ()   = GetParam ().Msr;
  Secondary.Msr () = GetParam ().Msr;

  EXPECT_EQ (Write (), Writable ? kText.size () : 0u);
  EXPECT_EQ (Primary.SentText (), Writable ? kText : "");
  EXPECT_EQ (Secondary.SentText (), Writable ? kText : "");
}

INSTANTIATE_TEST_SUITE_P (
  SerialPortWrite,
  ModemStatusTest,
  ::testing::Values (
                ModemStatusCase { "NoLines", 0x00, true, false },
                ModemStatusCase { "CtsOnly", kMsrCts, true, false },
                ModemStatusCase { "DsrOnly", kMsrDsr, false, false },
                ModemStatusCase { "DsrAndCts", kMsrDsr | kMsrCts, true, true }
                ),
  [](const ::testing::TestParamInfo<ModemStatusCase> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (FlowControlTest, SecondaryReadyLetsEachByteGoToBoth) {
  Primary.Msr ()   = kMsrDsr;
  Secondary.Msr () = kMsrDsr | kMsrCts;

  std::vector<Access>  Expected;

  for (char C : kText) {
    Expected.push_back (IoR (kPrimaryPort + Uart16550::kMsr, kMsrDsr));
    Expected.push_back (IoR (kSecondaryPort + Uart16550::kMsr, kMsrDsr | kMsrCts));
    Expected.push_back (IoW (kPrimaryPort + Uart16550::kThr, static_cast<std::uint8_t>(C)));
    Expected.push_back (IoW (kSecondaryPort + Uart16550::kThr, static_cast<std::uint8_t>(C)));
  }

  EXPECT_EQ (Write (), kText.size ());
  EXPECT_EQ (MsrReadsAndThrWrites (), Expected);
}

TEST_F (FlowControlTest, PrimaryReadySparesTheSecondaryQuestion) {
  Primary.Msr ()   = kMsrDsr | kMsrCts;
  Secondary.Msr () = kMsrDsr;

  EXPECT_EQ (Write (), kText.size ());
  EXPECT_EQ (Secondary.SentText (), kText);
  for (const Access &A : Secondary.Log ()) {
    EXPECT_NE (A.address, std::uint64_t { kSecondaryPort + Uart16550::kMsr }) << A;
  }
}

//
// A write of no bytes also waits until each UART may take a byte. One the far
// end holds off is given up after the bounded wait, and the other UART is
// still asked.
//
TEST_F (FlowControlTest, FlushGivesUpAPrimaryHeldOffAndStillAsksTheSecondary) {
  UINT8  Unused = 0;

  Primary.Msr ()   = kMsrDsr;
  Secondary.Msr () = kMsrDsr | kMsrCts;

  EXPECT_EQ (SerialPortWrite (&Unused, 0), 0u);

  std::vector<Access>  Log = MsrReadsAndThrWrites ();

  ASSERT_GT (Log.size (), 2u) << "the primary is asked more than once";
  EXPECT_EQ (Log.back (), IoR (kSecondaryPort + Uart16550::kMsr, kMsrDsr | kMsrCts));
  Log.pop_back ();
  EXPECT_EQ (
    std::count (Log.begin (), Log.end (), IoR (kPrimaryPort + Uart16550::kMsr, kMsrDsr)),
    static_cast<std::ptrdiff_t>(Log.size ())
    ) << "nothing but the primary's MSR before the secondary is asked";
}

//
// A far end may hold its line off for a while, as when its own buffer
// fills. Here both do so once two bytes have gone, so every pass of the
// third byte's wait finds both UARTs held off until the hold-off ends. At 1 us per read, 20000 passes over
// the two MSRs are 40 ms, well inside the bound; the byte waits even until
// the bound's last pass, and only a hold-off of the whole bound gives up.
//
struct HoldOffCase {
  const char     *Name;
  unsigned       Reads;       ///< MSR reads of each UART that its far end holds off
  bool           Delivered;
};

void
PrintTo (
  const HoldOffCase  &Row,
  std::ostream       *Os
  )
{
  *Os << Row.Name;
}

class HoldOffTest : public FlowControlTest, public ::testing::WithParamInterface<HoldOffCase> {};

TEST_P (HoldOffTest, ByteWaitsForTheFarEndsToTheEndOfTheBound) {
  const HoldOffCase  &Row = GetParam ();

  Primary.Msr ()   = kMsrDsr | kMsrCts;
  Secondary.Msr () = kMsrDsr | kMsrCts;
  Primary.OnTransmit (
            [&](std::size_t SentCount) {
    if (SentCount == 2) {
      Primary.HoldOff (Row.Reads);
      Secondary.HoldOff (Row.Reads);
    }
  }
            );

  EXPECT_EQ (Write (), Row.Delivered ? kText.size () : 0u);
  for (Uart16550 *Uart : { &Primary, &Secondary }) {
    SCOPED_TRACE (Uart->Base ());
    EXPECT_EQ (Uart->SentText (), Row.Delivered ? kText : kText.substr (0, 2));
    EXPECT_EQ (Uart->Overruns (), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P (
  SerialPortWrite,
  HoldOffTest,
  ::testing::Values (
                HoldOffCase { "FortyMilliseconds", 20000, true },
                HoldOffCase { "ToTheLastPassOfTheBound", kUartPollLimit - 1, true },
                HoldOffCase { "WholeBound", kUartPollLimit, false }
                ),
  [](const ::testing::TestParamInfo<HoldOffCase> &Info) { return std::string (Info.param.Name); }
  );

//
// A UART whose transmitter never reports empty is given up for the rest of
// the call, modem lines and all. The per-byte wait asks only the UART still
// in use, so no byte goes out while that one is held off, though the lines
// of the given-up one would let it go; and a flush spends no second bound on
// a given-up UART whose far end holds it off.
//
constexpr unsigned  kHeldOffReads = 1000;

struct GivenUpCase {
  const char      *Name;
  bool            PrimaryGivenUp;
  bool            Flush;
  std::uint8_t    GivenUpLines;
};

void
PrintTo (
  const GivenUpCase  &Row,
  std::ostream       *Os
  )
{
  *Os << Row.Name;
}

class GivenUpTest : public FlowControlTest, public ::testing::WithParamInterface<GivenUpCase> {};

TEST_P (GivenUpTest, ItsModemLinesAreNotAskedAgainInTheCall) {
  const GivenUpCase   &Row     = GetParam ();
  Uart16550           &GivenUp = Row.PrimaryGivenUp ? Primary : Secondary;
  Uart16550           &InUse   = Row.PrimaryGivenUp ? Secondary : Primary;
  const std::string   Text     = Message (20);
  std::vector<UINT8>  Bytes (Text.begin (), Text.end ());
  bool                GoAhead        = false;
  std::size_t         HeldOff        = 0;
  std::size_t         WithoutGoAhead = 0;

  GivenUp.SetStuckLsr (0x00);
  GivenUp.Msr () = Row.GivenUpLines;
  InUse.Msr ()   = kMsrDsr | kMsrCts;
  InUse.HoldOff (kHeldOffReads);

  EXPECT_EQ (SerialPortWrite (Bytes.data (), Row.Flush ? 0 : Bytes.size ()), Row.Flush ? 0u : Bytes.size ());
  EXPECT_EQ (Reads (GivenUp, Uart16550::kLsr), kUartPollLimit) << "one bound on it in the call";
  EXPECT_EQ (Reads (GivenUp, Uart16550::kMsr), 0u);
  EXPECT_TRUE (GivenUp.Sent ().empty ());

  //
  // Each byte needs a go-ahead of the UART still in use: its last MSR read
  // before the byte, and after the byte before it, lets the byte go.
  //
  for (const Access &A : InUse.Log ()) {
    if ((A.direction == Direction::Read) && (A.address == InUse.Base () + Uart16550::kMsr)) {
      GoAhead  = A.value == (kMsrDsr | kMsrCts);
      HeldOff += (A.value & kMsrCts) == 0 ? 1 : 0;
    } else if ((A.direction == Direction::Write) && (A.address == InUse.Base () + Uart16550::kThr)) {
      WithoutGoAhead += GoAhead ? 0 : 1;
      GoAhead         = false;
    }
  }

  EXPECT_EQ (WithoutGoAhead, 0u) << "bytes sent without a go-ahead of the UART in use";
  EXPECT_EQ (HeldOff, kHeldOffReads);
  EXPECT_EQ (InUse.SentText (), Row.Flush ? "" : Text);
}

INSTANTIATE_TEST_SUITE_P (
  SerialPortWrite,
  GivenUpTest,
  ::testing::Values (
                GivenUpCase { "PrimaryInWrite", true, false, kMsrDsr | kMsrCts },
                GivenUpCase { "SecondaryInWrite", false, false, kMsrDsr | kMsrCts },
                GivenUpCase { "PrimaryInFlush", true, true, kMsrDsr },
                GivenUpCase { "SecondaryInFlush", false, true, kMsrDsr }
                ),
  [](const ::testing::TestParamInfo<GivenUpCase> &Info) { return std::string (Info.param.Name); }
  );
}  // namespace

int
main (
  int   argc,
  char  *argv[]
  )
{
  testing::InitGoogleTest (&argc, argv);
  return RUN_ALL_TESTS ();
}
