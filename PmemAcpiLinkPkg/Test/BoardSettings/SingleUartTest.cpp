/** @file
  The debug stack built for a board with one UART (a secondary UART base of
  0): the console sets up and writes the primary alone, and the platform
  hook decodes and sets up one serial device. A UART model at the default
  secondary port shows that nothing goes there.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cstdint>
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
  #include <Library/SerialPortLib.h>
}

#include <Library/DebugLevelPolicyLib/DebugLevelPolicyLibInternal.h>

using namespace PlatformModel;

namespace {
constexpr std::uint64_t  kWindowBase = 0xFE000000;

static_assert (FixedPcdGet64 (PcdSecondarySerialRegisterBase) == 0, "built for a board without a secondary UART");

class SingleUartTest : public ::testing::Test {
protected:
  SingleUartTest (
    )
  {
    Pci.AddFunction (0, 0, 0);
    Pci.AddFunction (0, 31, 0);
    Pci.AddFunction (0, 31, 1);
    Pci.Write32 (0, 31, 1, 0x10, static_cast<std::uint32_t>(kWindowBase));
    Rtc[0x7A] = 0x40;
  }

  void
  Start (
    )
  {
    ASSERT_EQ (DebugLevelPolicyConstructor (TheFirmware ().CreateImageHandle (), TheFirmware ().SystemTable ()), EFI_SUCCESS);
    ASSERT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  }

  struct Fresh {
    Fresh (
      )
    {
      TheBus ().Reset ();
      TheFirmware ().Reset ();
      mCurrentDebugLevel     = 0;
      mDebugLevelSettled     = FALSE;
      mDebugLevelSystemTable = nullptr;
    }
  }              mFresh;
  PciConfig      Pci;
  Cmos           Rtc;
  ChipsetWindow  Window { kWindowBase };
  SuperIo        Sio;
  Uart16550      Primary { 0x3F8 };
  Uart16550      Unused { 0x2F8 };
};

TEST_F (SingleUartTest, ConsoleSetsUpWritesAndFlushesThePrimaryAlone) {
  Start ();
  DEBUG ((DEBUG_INFO, "[PMX] one UART\n"));
  EXPECT_EQ (SerialPortWrite (reinterpret_cast<UINT8 *>(const_cast<char *>("")), 0), 0u);

  EXPECT_EQ (Primary.Divisor (), 1);
  EXPECT_EQ (Primary.SentText (), "[PMX] one UART\r\n");
  EXPECT_EQ (Unused.Log (), std::vector<Access> {});
  EXPECT_EQ (TheBus ().LogFor (Space::Io, 0, 8), std::vector<Access> {}) << "a base of 0 is no UART";
}

//
// COM A alone is decoded (enable bit 0, field 0 for 0x3F8), and logical
// device 3 alone is probed and set up: device 2 belongs to no UART of the
// board, so it is never selected, and whatever it holds (left active by an
// earlier stage for another use, or all ones) cannot keep the only UART
// from being set up.
//
class SingleUartDeviceTwoTest : public SingleUartTest, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P (SingleUartDeviceTwoTest, HookDecodesAndSetsUpDeviceThreeAlone) {
  Sio.Device (2, SuperIo::kActivate) = GetParam ();
  Sio.Device (2, SuperIo::kIoBaseHigh) = 0x02;
  Sio.Device (2, SuperIo::kIoBaseLow) = 0x78;
  Start ();

  EXPECT_EQ (Pci.Read32 (0, 31, 0, 0x80), 0x34091000u);
  EXPECT_EQ (Window.Read32 (0xEF2770), 0x1000u);
  EXPECT_EQ (Window.Read32 (0xEF2774), 0x9u);
  EXPECT_EQ (
    TheBus ().LogFor (Space::Io, SuperIo::kIndexPort, 2),
    (std::vector<Access> {
    IoW (0x4E, 0x07), IoW (0x4F, 0x03), IoW (0x4E, 0x30), IoR (0x4F, 0x00),
    IoW (0x4E, 0x07), IoW (0x4F, 0x03), IoW (0x4E, 0x60), IoW (0x4F, 0x03),
    IoW (0x4E, 0x61), IoW (0x4F, 0xF8), IoW (0x4E, 0x70), IoW (0x4F, 0x04),
    IoW (0x4E, 0x30), IoW (0x4F, 0x01)
  })
    );
  EXPECT_EQ (Sio.Device (3, SuperIo::kActivate), 0x01);
  EXPECT_EQ (Sio.Device (2, SuperIo::kActivate), GetParam ());
  EXPECT_EQ (Sio.IoBase (2), 0x0278);
  EXPECT_EQ (Sio.Device (2, SuperIo::kIrqLevel), 0x00);
}

INSTANTIATE_TEST_SUITE_P (
  DeviceTwoActivate,
  SingleUartDeviceTwoTest,
  ::testing::Values (0x00, 0x01, 0xFF),
  [](const ::testing::TestParamInfo<std::uint8_t> &Info) {
  return Info.param == 0x00 ? "Inactive" : Info.param == 0x01 ? "Active" : "AllOnes";
}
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
