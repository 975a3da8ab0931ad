/** @file
  Checks of the host platform models: the recording bus, CMOS and PCI
  configuration space as the real EDK II PCI libraries reach them.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>

#include <gtest/gtest.h>
#include <PlatformModel/Bus.h>
#include <PlatformModel/Cmos.h>
#include <PlatformModel/PciConfig.h>

extern "C" {
  #include <Uefi.h>
  #include <Library/IoLib.h>
  #include <Library/PciLib.h>
}

using namespace PlatformModel;

class PlatformModelTest : public ::testing::Test {
protected:
  void
  SetUp (
    ) override
  {
    TheBus ().ClearLog ();
  }
};

TEST_F (PlatformModelTest, UnclaimedPortsFloatHighAndAreRecorded) {
  EXPECT_EQ (IoRead8 (0x4F), 0xFF);
  EXPECT_EQ (IoRead32 (0x1234), 0xFFFFFFFFu);
  IoWrite8 (0x80, 0x12);
  EXPECT_EQ (TheBus ().Log (), (std::vector<Access> { IoR (0x4F, 0xFF), IoR (0x1234, 0xFFFFFFFF, 4), IoW (0x80, 0x12) }));
  EXPECT_EQ (TheBus ().UnclaimedCount (), 3u);
}

TEST_F (PlatformModelTest, CmosIndexSelectsByteAndKeepsNmiBit) {
  Cmos  Rtc;

  Rtc[0x7A] = 0x40;
  IoWrite8 (0x70, 0x7A);
  EXPECT_EQ (IoRead8 (0x71), 0x40);
  IoWrite8 (0x70, 0xFA);
  EXPECT_EQ (IoRead8 (0x71), 0x40);
  EXPECT_EQ (Rtc.LastIndexWrite (), 0xFA);
}

TEST_F (PlatformModelTest, PciLibReachesPresentFunctionsOnly) {
  PciConfig  Pci;

  Pci.AddFunction (0, 0, 0)[0xFC] = 4;
  Pci.AddFunction (0, 31, 0);
  EXPECT_EQ (PciRead8 (PCI_LIB_ADDRESS (0, 0, 0, 0xFC)), 4);
  PciWrite32 (PCI_LIB_ADDRESS (0, 31, 0, 0x80), 0x340B1010);
  EXPECT_EQ (Pci.Read32 (0, 31, 0, 0x80), 0x340B1010u);
  EXPECT_EQ (PciRead32 (PCI_LIB_ADDRESS (0, 31, 1, 0x10)), 0xFFFFFFFFu);
  EXPECT_NE (
    std::find (TheBus ().Log ().begin (), TheBus ().Log ().end (), IoW (0xCF8, 0x8000F910, 4)),
    TheBus ().Log ().end ()
    );
}

int
main (
  int   argc,
  char  *argv[]
  )
{
  testing::InitGoogleTest (&argc, argv);
  return RUN_ALL_TESTS ();
}
