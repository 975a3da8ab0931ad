/** @file
  The debug stack built for a board whose devices all sit elsewhere: every
  board location setting of the package is moved, and the start-up and one
  message find each device at its setting and leave alone the one at the
  default location, which a decoy model holds with contents that would give
  another outcome.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <PlatformModel/Bus.h>
#include <PlatformModel/ChipsetWindow.h>
#include <PlatformModel/Cmos.h>
#include <PlatformModel/Firmware.h>
#include <PlatformModel/PciConfig.h>
#include <PlatformModel/SuperIo.h>
#include <PlatformModel/Uart16550.h>

extern "C" {
  #include <Uefi.h>
  #include <Library/DebugLib.h>
  #include <Library/PcdLib.h>
  #include <Library/PciLib.h>
  #include <Library/SerialPortLib.h>
}

#include <Library/DebugLevelPolicyLib/DebugLevelPolicyLibInternal.h>

using namespace PlatformModel;

namespace {
//
// The ported board, as PortedBoardTestHost is built for it: COM3 and COM4,
// a Super I/O at 0x2E/0x2F, other CMOS bytes, an LPC bridge at 0:20.3 with
// its decode register at 0x44, the chipset window's BAR as BAR 2 of
// 0x80:20.4, the strict-FIFO byte at register 0xF0 of the host bridge, and
// only its own Super I/O pair decoded.
//
constexpr std::uint16_t  kPrimaryPort     = 0x3E8;
constexpr std::uint16_t  kSecondaryPort   = 0x2E8;
constexpr std::uint16_t  kSioIndexPort    = 0x2E;
constexpr std::uint8_t   kCmosSpeedIndex  = 0x50;
constexpr std::uint8_t   kCmosLevelIndex  = 0x40;
constexpr std::uint32_t  kDecodeRegister  = PCI_LIB_ADDRESS (0, 20, 3, 0x44);
constexpr std::uint32_t  kWindowBar       = PCI_LIB_ADDRESS (0x80, 20, 4, 0x18);
constexpr std::uint32_t  kStrictFifoByte  = PCI_LIB_ADDRESS (0, 0, 0, 0xF0);
constexpr std::uint64_t  kWindowBase      = 0xFC000000;
constexpr std::uint64_t  kDecoyWindowBase = 0xFE000000;

static_assert (FixedPcdGet64 (PcdSerialRegisterBase) == kPrimaryPort, "the build's primary UART");
static_assert (FixedPcdGet64 (PcdSecondarySerialRegisterBase) == kSecondaryPort, "the build's secondary UART");
static_assert (FixedPcdGet16 (PcdSuperIoIndexPort) == kSioIndexPort, "the build's Super I/O index port");
static_assert (FixedPcdGet16 (PcdSuperIoDataPort) == kSioIndexPort + 1, "the build's Super I/O data port");
static_assert (FixedPcdGet8 (PcdCmosConsoleSpeedIndex) == kCmosSpeedIndex, "the build's speed byte");
static_assert (FixedPcdGet8 (PcdCmosDebugLevelIndex) == kCmosLevelIndex, "the build's level bytes");
static_assert (FixedPcdGet32 (PcdLpcIoDecodePciAddress) == kDecodeRegister, "the build's decode register");
static_assert (FixedPcdGet32 (PcdChipsetWindowBarPciAddress) == kWindowBar, "the build's window BAR");
static_assert (FixedPcdGet32 (PcdStrictFifoPciAddress) == kStrictFifoByte, "the build's strict-FIFO byte");
static_assert (!FixedPcdGetBool (PcdSuperIoDecodeBothPairs), "the build decodes one Super I/O pair");

//
// COM3 is COM decoder field 7, COM4 field 5: range word 0x1057 beside the
// floppy bit. The enable word as with COM1 and COM2 but for the 0x4E/0x4F
// pair (bit 13): 0x2E/0x2F (bit 12) alone, beside the keyboard controller,
// the floppy and both COM decoders.
//
constexpr std::uint32_t  kDecodeWords = 0x140B1057;

constexpr std::uint8_t  kCmosLevel[] = { 0x40, 0x00, 0x00, 0x80 };   // DEBUG_ERROR | DEBUG_INFO
constexpr char          kMessage[]   = "[PMX] ported board\r\n";

struct FreshBus {
  FreshBus (
    )
  {
    TheBus ().Reset ();
    TheFirmware ().Reset ();
    mCurrentDebugLevel     = 0;
    mDebugLevelSettled     = FALSE;
    mDebugLevelSystemTable = nullptr;
  }
};

/// The ported board's devices at their settings, and decoys holding the
/// default locations.
struct PortedBoard {
  PortedBoard (
    )
  {
    Pci.AddFunction (0, 0, 0)[0xF0] = 0x04;
    Pci.AddFunction (0, 20, 3);
    Pci.AddFunction (0x80, 20, 4);
    Pci.Write32 (0x80, 20, 4, 0x18, static_cast<std::uint32_t>(kWindowBase));
    Rtc[kCmosSpeedIndex] = 0x06;
    for (std::uint8_t Byte = 0; Byte < sizeof (kCmosLevel); Byte++) {
      Rtc[static_cast<std::uint8_t>(kCmosLevelIndex + Byte)] = kCmosLevel[Byte];
    }

    //
    // At the defaults: the strict byte reads 0, CMOS would give 115200 bit/s
    // and level 0, and an LPC bridge and window BAR are there to be written.
    //
    Pci.Write8 (0, 0, 0, 0xFC, 0x00);
    Pci.AddFunction (0, 31, 0);
    Pci.AddFunction (0, 31, 1);
    Pci.Write32 (0, 31, 1, 0x10, static_cast<std::uint32_t>(kDecoyWindowBase));
  }

  /// The driver's start-up up to the console, then one message.
  void
  StartAndPrint (
    )
  {
    ASSERT_EQ (DebugLevelPolicyConstructor (TheFirmware ().CreateImageHandle (), TheFirmware ().SystemTable ()), EFI_SUCCESS);
    ASSERT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
    DEBUG ((DEBUG_INFO, "[PMX] ported board\n"));
  }

  FreshBus       Fresh;
  PciConfig      Pci;
  Cmos           Rtc;
  ChipsetWindow  Window { kWindowBase };
  ChipsetWindow  DecoyWindow { kDecoyWindowBase };
  SuperIo        Sio { TheBus (), kSioIndexPort };
  SuperIo        DecoySio;
  Uart16550      Primary { kPrimaryPort };
  Uart16550      Secondary { kSecondaryPort };
  Uart16550      DecoyPrimary { 0x3F8 };
  Uart16550      DecoySecondary { 0x2F8 };
};

struct SettingCase {
  const char    *Name;
  void          (*Check)(PortedBoard &Board);
};

void
PrintTo (
  const SettingCase  &Case,
  std::ostream       *Os
  )
{
  *Os << Case.Name;
}

class PortedBoardTest : public ::testing::TestWithParam<SettingCase> {
protected:
  PortedBoard  Board;
};

TEST_P (PortedBoardTest, DeviceAtItsSettingIsUsedAndTheDefaultLocationLeftAlone) {
  Board.StartAndPrint ();
  GetParam ().Check (Board);
}

INSTANTIATE_TEST_SUITE_P (
  Settings,
  PortedBoardTest,
  ::testing::Values (
                SettingCase {
    "PrimaryUart", [](PortedBoard &B) {
      EXPECT_EQ (B.Primary.SentText (), kMessage);
      EXPECT_EQ (B.DecoyPrimary.Log (), std::vector<Access> {});
    }
  },
                SettingCase {
    "SecondaryUart", [](PortedBoard &B) {
      EXPECT_EQ (B.Secondary.SentText (), kMessage);
      EXPECT_EQ (B.DecoySecondary.Log (), std::vector<Access> {});
    }
  },
                SettingCase {
    "SuperIoPortsAndTheSerialDevicesAtTheUartBases", [](PortedBoard &B) {
      EXPECT_EQ (B.Sio.IoBase (3), kPrimaryPort);
      EXPECT_EQ (B.Sio.Device (3, SuperIo::kIrqLevel), 4);
      EXPECT_EQ (B.Sio.Device (3, SuperIo::kActivate), 0x01);
      EXPECT_EQ (B.Sio.IoBase (2), kSecondaryPort);
      EXPECT_EQ (B.Sio.Device (2, SuperIo::kIrqLevel), 3);
      EXPECT_EQ (B.Sio.Device (2, SuperIo::kActivate), 0x01);
      EXPECT_EQ (TheBus ().LogFor (Space::Io, SuperIo::kIndexPort, 2), std::vector<Access> {});
    }
  },
                SettingCase {
    "DecodeRegisterWithTheUartBasesAndItsOwnSuperIoPair", [](PortedBoard &B) {
      EXPECT_EQ (B.Pci.Read32 (0, 20, 3, 0x44), kDecodeWords);
      EXPECT_EQ (B.Pci.Read32 (0, 31, 0, 0x80), 0u);
    }
  },
                SettingCase {
    "ChipsetWindowBehindItsBar", [](PortedBoard &B) {
      EXPECT_EQ (B.Window.Read32 (0xEF2770), kDecodeWords & 0x1377);
      EXPECT_EQ (B.Window.Read32 (0xEF2774), (kDecodeWords >> 16) & 0x000F);
      EXPECT_EQ (TheBus ().LogFor (Space::Mmio, kDecoyWindowBase, ChipsetWindow::kDefaultSize), std::vector<Access> {});
    }
  },
                SettingCase {
    "ConsoleSpeedByte", [](PortedBoard &B) {
      EXPECT_EQ (B.Primary.Divisor (), 12);
      EXPECT_EQ (B.Secondary.Divisor (), 12);
    }
  },
                SettingCase {
    "DebugLevelBytes", [](PortedBoard &) {
      EXPECT_EQ (mCurrentDebugLevel, static_cast<UINT32>(DEBUG_ERROR | DEBUG_INFO));
    }
  },
                SettingCase {
    "StrictFifoByte", [](PortedBoard &B) {
      EXPECT_EQ (B.Primary.FcrWrites (), (std::vector<std::uint8_t> { 0x00, 0x01, 0x07 }));
      EXPECT_EQ (B.Secondary.FcrWrites (), (std::vector<std::uint8_t> { 0x00, 0x01 }));
    }
  }
                ),
  [](const ::testing::TestParamInfo<SettingCase> &Info) { return std::string (Info.param.Name); }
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
