/** @file
  Host tests of the mirrored 16550 serial console built with other FIFO
  settings: the FIFO off, the extended FIFO of a 16750-class UART, and the
  extended FIFO with a size of 0. Set-up writes the FIFO bits of the build to
  FCR, writes go out in chunks of the size the build gives, and a build
  without a FIFO checks none, so that UARTs without one carry every byte.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <PlatformModel/Bus.h>
#include <PlatformModel/Cmos.h>
#include <PlatformModel/PciConfig.h>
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
//
// What each FIFO build this source is compiled for must do: the FCR value
// set-up writes after clearing FCR, and the bytes sent back to back per chunk.
//
struct FifoBuild {
  const char       *Name;
  std::uint8_t     FifoControl;
  std::uint32_t    ExtendedTxFifoSize;
  std::uint8_t     Fcr;
  std::size_t      Chunk;
};

constexpr FifoBuild  kFifoBuilds[] = {
  { "FifoOffWithResetBits", 0x06, 64, 0x00, 1  },
  { "ExtendedFifo",         0x27, 64, 0x21, 64 },
  { "ExtendedFifoOfSize0",  0x27, 0,  0x21, 1  },
};

constexpr const FifoBuild *
ThisBuild (
  )
{
  for (const FifoBuild &Build : kFifoBuilds) {
    if ((Build.FifoControl == FixedPcdGet8 (PcdSerialFifoControl)) &&
        (Build.ExtendedTxFifoSize == FixedPcdGet32 (PcdSerialExtendedTxFifoSize)))
    {
      return &Build;
    }
  }

  return nullptr;
}

static_assert (ThisBuild () != nullptr, "every build of this source has a row in kFifoBuilds");

constexpr const FifoBuild  &kBuild      = *ThisBuild ();
constexpr bool             kFifoInBuild = (kBuild.Fcr & Uart16550::kFcrFifoEnable) != 0;

class FifoControlTest : public ::testing::Test {
protected:
  FifoControlTest (
    )
  {
    Pci.AddFunction (0, 0, 0);
  }

  /// The primary's THR writes between one wait for its transmitter and the
  /// next: the chunks. The UARTs drain at once, so each wait is one LSR read.
  std::vector<std::size_t>
  ChunkSizes (
    ) const
  {
    std::vector<std::size_t>  Sizes;

    for (const Access &A : Primary.Log ()) {
      if ((A.direction == Direction::Read) && (A.address == kPrimaryPort + Uart16550::kLsr)) {
        Sizes.push_back (0);
      } else if ((A.direction == Direction::Write) && (A.address == kPrimaryPort + Uart16550::kThr)) {
        EXPECT_FALSE (Sizes.empty ()) << "a byte before the first wait";
        if (!Sizes.empty ()) {
          Sizes.back ()++;
        }
      }
    }

    return Sizes;
  }

  static std::size_t
  IirReads (
    const Uart16550  &Uart
    )
  {
    const std::vector<Access>  Log = Uart.Log ();

    return std::count_if (
             Log.begin (),
             Log.end (),
             [&](const Access &A) { return A.direction == Direction::Read && A.address == Uart.Base () + Uart16550::kIir; }
             );
  }

  FreshPlatform  Fresh;
  Cmos           Rtc;
  PciConfig      Pci;
  Uart16550      Primary { kPrimaryPort };
  Uart16550      Secondary { kSecondaryPort };
};

TEST_F (FifoControlTest, SetUpWritesTheFifoBitsOfTheBuild) {
  SCOPED_TRACE (kBuild.Name);

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  for (Uart16550 *Uart : { &Primary, &Secondary }) {
    SCOPED_TRACE (Uart->Base ());
    EXPECT_EQ (Uart->FcrWrites (), (std::vector<std::uint8_t> { 0x00, kBuild.Fcr }));
    EXPECT_EQ (Uart->FifoEnabled (), kFifoInBuild);
  }
}

//
// The UARTs were set up by an earlier boot stage with their FIFOs on, which
// set-up keeps, and each FIFO holds exactly one chunk of the build: a chunk
// any larger would overrun it. Each chunk is preceded by the primary's
// FIFO-status check only when the build has a FIFO.
//
TEST_F (FifoControlTest, WritesGoInChunksOfTheBuild) {
  const std::string  Text = Message (2 * kBuild.Chunk + 1);

  SCOPED_TRACE (kBuild.Name);
  for (Uart16550 *Uart : { &Primary, &Secondary }) {
    Uart->PresetProgrammed (1);
    Uart->SetFifoDepth (kBuild.Chunk);
  }

  std::vector<UINT8>  Bytes (Text.begin (), Text.end ());

  EXPECT_EQ (SerialPortWrite (Bytes.data (), Bytes.size ()), Bytes.size ());
  EXPECT_EQ (ChunkSizes (), (std::vector<std::size_t> { kBuild.Chunk, kBuild.Chunk, 1 }));
  EXPECT_EQ (IirReads (Primary), kFifoInBuild ? 3u : 0u);
  for (Uart16550 *Uart : { &Primary, &Secondary }) {
    SCOPED_TRACE (Uart->Base ());
    EXPECT_EQ (Uart->SentText (), Text);
    EXPECT_EQ (Uart->Overruns (), 0u);
  }
}

//
// UARTs an earlier stage left at the speed and line settings of the build
// but with their FIFOs off: a build with a FIFO programs them, after reading
// IIR, and a build without one leaves them alone without reading it. Either
// way both then carry every byte.
//
TEST_F (FifoControlTest, UartFoundWithoutItsFifoIsProgrammedOnlyByABuildWithOne) {
  const std::string  Text = Message (2 * kBuild.Chunk + 1);

  SCOPED_TRACE (kBuild.Name);
  for (Uart16550 *Uart : { &Primary, &Secondary }) {
    Uart->PresetProgrammed (1);
    Uart->SetFifoEnabled (false);
    Uart->SetFifoDepth (std::max (Uart16550::kFifoDepth, kBuild.Chunk));
  }

  std::vector<UINT8>  Bytes (Text.begin (), Text.end ());

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  for (Uart16550 *Uart : { &Primary, &Secondary }) {
    SCOPED_TRACE (Uart->Base ());
    EXPECT_EQ (Uart->FcrWrites (), kFifoInBuild ? (std::vector<std::uint8_t> { 0x00, kBuild.Fcr }) : std::vector<std::uint8_t> {});
    EXPECT_EQ (IirReads (*Uart), kFifoInBuild ? 1u : 0u);
  }

  EXPECT_EQ (SerialPortWrite (Bytes.data (), Bytes.size ()), Bytes.size ());
  for (Uart16550 *Uart : { &Primary, &Secondary }) {
    SCOPED_TRACE (Uart->Base ());
    EXPECT_EQ (Uart->SentText (), Text);
    EXPECT_EQ (Uart->Overruns (), 0u);
  }
}

//
// From cold UARTs through set-up and one write, each UART's transmitter busy
// for a while after every byte. A build with a FIFO gates every chunk on the
// primary's FIFO, so it needs FIFO-capable parts; a build without one works
// on 16450-class parts too. Strict FIFO mode resets the primary's FIFOs and
// demands them on in every build.
//
struct EndToEndCase {
  const char         *Name;
  Uart16550::Part    Part;
  bool               Strict;
};

void
PrintTo (
  const EndToEndCase  &Row,
  std::ostream        *Os
  )
{
  *Os << Row.Name;
}

class EndToEndTest : public FifoControlTest, public ::testing::WithParamInterface<EndToEndCase> {};

TEST_P (EndToEndTest, SetUpThenWriteCarriesEveryByteWhereTheUartsCan) {
  const std::string  Text      = Message (2 * kBuild.Chunk + 1);
  const bool         HasFifo   = GetParam ().Part == Uart16550::Part::Uart16550A;
  const bool         Delivered = HasFifo || (!kFifoInBuild && !GetParam ().Strict);

  SCOPED_TRACE (kBuild.Name);
  Pci.Write8 (0, 0, 0, kStrictFifoByte, GetParam ().Strict ? 0x04 : 0x00);
  for (Uart16550 *Uart : { &Primary, &Secondary }) {
    Uart->SetPart (GetParam ().Part);
    Uart->SetFifoDepth (std::max (Uart16550::kFifoDepth, kBuild.Chunk));
    Uart->SetDrainReads (3);
  }

  std::vector<UINT8>  Bytes (Text.begin (), Text.end ());

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  EXPECT_EQ (SerialPortWrite (Bytes.data (), Bytes.size ()), Delivered ? Bytes.size () : 0u);
  for (Uart16550 *Uart : { &Primary, &Secondary }) {
    SCOPED_TRACE (Uart->Base ());
    EXPECT_EQ (Uart->SentText (), Delivered ? Text : "");
    EXPECT_EQ (Uart->Overruns (), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P (
  FifoBuild,
  EndToEndTest,
  ::testing::Values (
                EndToEndCase { "Uart16550A", Uart16550::Part::Uart16550A, false },
                EndToEndCase { "Uart16450", Uart16550::Part::Uart16450, false },
                EndToEndCase { "Uart16550AStrict", Uart16550::Part::Uart16550A, true },
                EndToEndCase { "Uart16450Strict", Uart16550::Part::Uart16450, true }
                ),
  [](const ::testing::TestParamInfo<EndToEndCase> &Info) { return std::string (Info.param.Name); }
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
