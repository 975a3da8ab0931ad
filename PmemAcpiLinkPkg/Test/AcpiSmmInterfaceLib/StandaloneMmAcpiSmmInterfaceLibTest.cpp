/** @file
  Host tests of the consumer kit's Standalone MM instance on the firmware,
  MemLib and MM services models: the shared cases of
  AcpiSmmInterfaceMmCases.h, the hand-over through MM communication, and a
  buffer check that the lock does not change.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PlatformModel/Firmware.h>
#include <PlatformModel/StandaloneMmMemory.h>
#include "AcpiSmmInterfaceMmTest.h"

using namespace PlatformModel;
using namespace MmKitTest;

namespace {
bool  mRegistered;

EFI_PHYSICAL_ADDRESS
Allocate (
  )
{
  EFI_PHYSICAL_ADDRESS  Block = 0xFFFFFFFF;

  EXPECT_EQ (TheFirmware ().DoAllocatePages (AllocateMaxAddress, EfiACPIMemoryNVS, kBlockPages, &Block), EFI_SUCCESS);
  return Block;
}
}  // namespace

struct Model {
  static void
  Reset (
    )
  {
    TheFirmware ().Reset ();
    TheStandaloneMmMemory ().Reset ();
    mRegistered = false;
  }

  /// A block that PEI set aside and unblocked: described to MM.
  static EFI_PHYSICAL_ADDRESS
  AllocateBlock (
    )
  {
    EFI_PHYSICAL_ADDRESS  Block = Allocate ();

    TheStandaloneMmMemory ().AddResource (Block, EFI_PAGES_TO_SIZE (kBlockPages));
    return Block;
  }

  /// A block that DXE allocated under restricted memory access: MM was told
  /// nothing of it.
  static EFI_PHYSICAL_ADDRESS
  AllocateRefusedBlock (
    )
  {
    return Allocate ();
  }

  /// The module registered at its entry; the DXE part sends M later.
  static EFI_STATUS
  HandOver (
    HandOverMessage  &M
    )
  {
    EFI_STATUS  Status;

    if (!mRegistered) {
      EXPECT_EQ (AcpiSmmInterfaceMmRegister (Captured), EFI_SUCCESS);
      mRegistered = true;
    }

    Status = TheMmServices ().Communicate (HandOverGuid (), M.Bytes, sizeof (M.Bytes));
    return EFI_ERROR (Status) ? Status : static_cast<EFI_STATUS>(M.Status ());
  }

  static const std::vector<BufferCheck> &
  Checks (
    )
  {
    return TheStandaloneMmMemory ().Checks ();
  }

  static void
  ClearChecks (
    )
  {
    TheStandaloneMmMemory ().ClearChecks ();
  }

  /// A processor whose addresses end below the block.
  static void
  RefuseAfterFirstCheck (
    )
  {
    TheStandaloneMmMemory ().OnCheck = [](const BufferCheck &) { TheStandaloneMmMemory ().SetAddressBits (12); };
  }
};

#include "AcpiSmmInterfaceMmCases.h"

namespace {
class StandaloneMmKitTest : public MmKitTest::MmKitTest {};

TEST_F (StandaloneMmKitTest, RegistersOneHandlerAndAnswersOnlyAWholeMessage) {
  InFreshModule ([&] {
    HandOverMessage  M (Model::AllocateBlock ());

    ASSERT_EQ (AcpiSmmInterfaceMmRegister (Captured), EFI_SUCCESS);
    EXPECT_EQ (Mm.GuidHandlers (HandOverGuid ()), 1u);
    EXPECT_EQ (Mm.RootHandlers (), 0u);
    EXPECT_EQ (AcpiSmmInterfaceMmRegister (Captured), EFI_ALREADY_STARTED);
    EXPECT_EQ (Mm.GuidHandlers (HandOverGuid ()), 1u);

    // One byte short: not read, not answered.
    EXPECT_EQ (Mm.Communicate (HandOverGuid (), M.Bytes, sizeof (M.Bytes) - 1), EFI_SUCCESS);
    EXPECT_EQ (M.Status (), static_cast<UINT64>(EFI_NOT_STARTED));
    EXPECT_EQ (gCapture.Calls, 0u);
    EXPECT_TRUE (Model::Checks ().empty ());
  });
}

//
// MemLib reads the ranges once, when MM starts: the lock changes nothing, so
// a block it accepts stays accepted, and one it refuses stays refused.
//
TEST_F (StandaloneMmKitTest, TheCheckDoesNotFollowTheLock) {
  InFreshModule ([&] {
    std::uint8_t          Request[4];
    EFI_PHYSICAL_ADDRESS  Block = HandOverBlock ();

    Mm.EndOfDxe ();
    Mm.ReadyToLock ();
    EXPECT_TRUE (AcpiSmmInterfaceIsBlockValid ());
    EXPECT_EQ (AcpiSmmInterfaceCopyToMmram (Request, 0x100, sizeof (Request)), EFI_SUCCESS);
    EXPECT_FALSE (AcpiSmmInterfaceIsBufferValid (Block + EFI_PAGES_TO_SIZE (kBlockPages), 1));
  });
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
