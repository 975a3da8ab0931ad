/** @file
  Host tests of the mirrored 16550 serial console built with hardware flow
  control: each byte waits until the modem status lines, DSR and CTS, of one
  of the two UARTs let it go. Built once with cable detection off and once
  with it on.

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
