/** @file
  Host tests of the mirrored 16550 serial console built for memory-mapped
  UARTs whose registers lie 4 bytes apart: every UART access is one 8-bit
  MMIO access at base + register x 4, and none is a port access.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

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
constexpr std::uint64_t  kPrimaryBase      = 0x3F8;
constexpr std::uint64_t  kSecondaryBase    = 0x2F8;
constexpr std::uint32_t  kStride           = 4;

static_assert (FixedPcdGetBool (PcdSerialUseMmio), "this source tests the memory-mapped build");
static_assert (FixedPcdGet32 (PcdSerialRegisterStride) == kStride, "the models use the build's stride");

class MmioTest : public ::testing::Test {
protected:
  MmioTest (
    )
  {
    Pci.AddFunction (0, 0, 0);
  }

  /// Apart from the CMOS and PCI configuration ports, the console made only
  /// 8-bit MMIO accesses, each to a register of one of the UARTs.
  static void
  ExpectOnlyByteMmioToUartRegisters (
    )
  {
    EXPECT_EQ (TheBus ().UnclaimedCount (), 0u) << "an access reached no register";
    for (const Access &A : TheBus ().Log ()) {
      if (A.space == Space::Io) {
        EXPECT_TRUE (
          (A.address == Cmos::kIndexPort) || (A.address == Cmos::kDataPort) ||
          (A.address == PciConfig::kAddressPort) || ((A.address >= PciConfig::kDataPort) && (A.address < PciConfig::kDataPort + 4))
          ) << A;
      } else {
        EXPECT_EQ (A.width, 1u) << A;
      }
    }
  }

  FreshPlatform  Fresh;
  Cmos           Rtc;
  PciConfig      Pci;
  Uart16550      Primary { Space::Mmio, kPrimaryBase, kStride };
  Uart16550      Secondary { Space::Mmio, kSecondaryBase, kStride };
};

TEST_F (MmioTest, SetUpProgrammesBothUarts) {
  Rtc[kCmosConsoleSpeed] = 0x06;

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  for (Uart16550 *Uart : { &Primary, &Secondary }) {
    SCOPED_TRACE (Uart->Base ());
    EXPECT_EQ (Uart->Divisor (), 12);
    EXPECT_EQ (Uart->Lcr (), 0x03);
    EXPECT_EQ (Uart->FcrWrites (), (std::vector<std::uint8_t> { 0x00, 0x01 }));
    EXPECT_EQ (Uart->Mcr (), 0x00);
  }

  ExpectOnlyByteMmioToUartRegisters ();
}

//
// Strict mode also puts the FIFO reset and the FIFO-status check, through
// the primary's base, on MMIO.
//
TEST_F (MmioTest, StrictWriteReachesBothUarts) {
  const std::string  Text = "memory-mapped console text";

  Pci.Write8 (0, 0, 0, kStrictFifoByte, 0x04);
  Primary.PresetProgrammed (1);
  Secondary.PresetProgrammed (1);

  std::vector<UINT8>  Bytes (Text.begin (), Text.end ());

  EXPECT_EQ (SerialPortWrite (Bytes.data (), Bytes.size ()), Bytes.size ());
  EXPECT_EQ (Primary.FcrWrites (), (std::vector<std::uint8_t> { 0x07 }));
  EXPECT_EQ (Primary.SentText (), Text);
  EXPECT_EQ (Secondary.SentText (), Text);
  ExpectOnlyByteMmioToUartRegisters ();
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
