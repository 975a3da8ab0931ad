/** @file
  Host tests of the consumer kit's traditional SMM instance on the firmware,
  SMRAM and MM services models: the shared cases of
  AcpiSmmInterfaceMmCases.h, the published hand-over read at the entry and
  copied before it is checked, and the check at each SMI across the lock.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PlatformModel/Firmware.h>
#include <PlatformModel/SmmMemory.h>
#include "AcpiSmmInterfaceMmTest.h"

extern "C" {
  #include <Library/UefiBootServicesTableLib.h>
}

using namespace PlatformModel;
using namespace MmKitTest;

namespace {
//
// SMRAM where OVMF's TSEG is, above the model's memory.
//
constexpr EFI_PHYSICAL_ADDRESS  kSmramBase = 0x7F000000;
constexpr UINT64                kSmramSize = SIZE_8MB;

EFI_PHYSICAL_ADDRESS
Allocate (
  EFI_MEMORY_TYPE  Type
  )
{
  EFI_PHYSICAL_ADDRESS  Block = 0xFFFFFFFF;

  EXPECT_EQ (TheFirmware ().DoAllocatePages (AllocateMaxAddress, Type, kBlockPages, &Block), EFI_SUCCESS);
  return Block;
}

/// The published message, as AcpiSmmInterfaceHandOver leaves it.
EFI_HANDLE
Publish (
  HandOverMessage  &M
  )
{
  EFI_HANDLE  Handle = nullptr;

  EXPECT_EQ (TheFirmware ().DoInstall (&Handle, HandOverGuid (), M.Bytes), EFI_SUCCESS);
  return Handle;
}
}  // namespace

struct Model {
  static void
  Reset (
    )
  {
    TheFirmware ().Reset ();
    TheSmmMemory ().Reset ();
    TheSmmMemory ().AddSmram (kSmramBase, kSmramSize);
    gBS = TheFirmware ().BootServices ();
  }

  static EFI_PHYSICAL_ADDRESS
  AllocateBlock (
    )
  {
    return Allocate (EfiACPIMemoryNVS);
  }

  /// SMRAM inside the block's last page.
  static EFI_PHYSICAL_ADDRESS
  AllocateRefusedBlock (
    )
  {
    EFI_PHYSICAL_ADDRESS  Block = Allocate (EfiACPIMemoryNVS);

    TheSmmMemory ().AddSmram (Block + kBlockSize - 0x10, 0x1000);
    return Block;
  }

  /// Published, then read at the module's entry.
  static EFI_STATUS
  HandOver (
    HandOverMessage  &M
    )
  {
    Publish (M);
    return AcpiSmmInterfaceMmRegister (Captured);
  }

  static const std::vector<BufferCheck> &
  Checks (
    )
  {
    return TheSmmMemory ().Checks ();
  }

  static void
  ClearChecks (
    )
  {
    TheSmmMemory ().ClearChecks ();
  }

  /// SmmReadyToLock without a map kept at SmmEndOfDxe: nothing is accepted.
  static void
  RefuseAfterFirstCheck (
    )
  {
    TheSmmMemory ().OnCheck = [](const BufferCheck &) { TheSmmMemory ().ReadyToLock (); };
  }
};

#include "AcpiSmmInterfaceMmCases.h"

namespace {
class SmmKitTest : public MmKitTest::MmKitTest {};

TEST_F (SmmKitTest, ReadsTheOnePublishedHandOverOnly) {
  InFreshModule ([&] {
    EXPECT_EQ (AcpiSmmInterfaceMmRegister (Captured), EFI_NOT_FOUND);
    EXPECT_EQ (AcpiSmmInterfaceMmRegister (nullptr), EFI_INVALID_PARAMETER);
  });
  InFreshModule ([&] {
    HandOverMessage  First (Model::AllocateBlock ());
    HandOverMessage  Second (Model::AllocateBlock ());

    Publish (First);
    Publish (Second);
    EXPECT_EQ (AcpiSmmInterfaceMmRegister (Captured), EFI_ALREADY_STARTED);
    EXPECT_EQ (gCapture.Calls, 0u);
    EXPECT_EQ (TheFirmware ().PoolsInUse (), 0u);
  });
}

//
// The message lies in memory that other processors and devices can write:
// one that moves the block to SMRAM while SMM checks it must not get it used.
//
TEST_F (SmmKitTest, ChecksAndUsesOnlyItsCopyOfTheMessage) {
  InFreshModule ([&] {
    EFI_PHYSICAL_ADDRESS  Block = Model::AllocateBlock ();
    HandOverMessage       M (Block);

    TheSmmMemory ().OnCheck = [&M](const BufferCheck &) { M.Put64 (kBlockOffset, kSmramBase); };
    ASSERT_EQ (Model::HandOver (M), EFI_SUCCESS);
    EXPECT_EQ (gCapture.Block, Block);
    TheSmmMemory ().OnCheck = nullptr;
    Model::ClearChecks ();
    EXPECT_TRUE (AcpiSmmInterfaceIsBlockValid ());
    EXPECT_EQ (Model::Checks (), (std::vector<BufferCheck> { { Block, kBlockSize, true } }));
  });
}

//
// Each SMI's check asks SmmMemLib again: after SmmReadyToLock it requires
// memory that stays reserved, which ACPI NVS does and boot-services memory
// does not.
//
TEST_F (SmmKitTest, TheCheckAtEachSmiFollowsTheLock) {
  for (EFI_MEMORY_TYPE Type : { EfiACPIMemoryNVS, EfiBootServicesData }) {
    SetUp ();
    InFreshModule ([&] {
      EFI_PHYSICAL_ADDRESS  Block = Allocate (Type);
      HandOverMessage       M (Block);
      std::uint8_t          Request[kRequestBytes];

      ASSERT_EQ (Model::HandOver (M), EFI_SUCCESS);
      TheSmmMemory ().EndOfDxe ();
      TheSmmMemory ().ReadyToLock ();
      Model::ClearChecks ();

      const bool  Reserved = (Type == EfiACPIMemoryNVS);

      EXPECT_EQ (AcpiSmmInterfaceIsBlockValid (), Reserved);
      EXPECT_EQ (AcpiSmmInterfaceCopyToMmram (Request, 0x100, 4), Reserved ? EFI_SUCCESS : EFI_SECURITY_VIOLATION);
      EXPECT_EQ (Model::Checks (), (std::vector<BufferCheck> { { Block, kBlockSize, Reserved }, { Block + 0x100, 4, Reserved } }));

      // A request in a block the check now refuses: nothing read or written.
      Mark (Block) = kPending;
      Mm.WriteApm (kCommand);
      EXPECT_EQ (AcpiSmmInterfaceTakeRequest (&kMailbox, Request), Reserved ? EFI_SUCCESS : EFI_SECURITY_VIOLATION);
      EXPECT_EQ (Mark (Block), kPending);
    });
  }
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
