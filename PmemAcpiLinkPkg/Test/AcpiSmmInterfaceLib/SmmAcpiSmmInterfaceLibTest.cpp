/** @file
  Host tests of the consumer kit's SMM instance on the firmware and SMRAM
  models: the capture at the entry, the check of the block at each SMI
  across SmmReadyToLock, and the copy of requests into SMRAM.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <limits>
#include <vector>

#include <PlatformModel/SmmMemory.h>
#include "AcpiSmmInterfaceLibTest.h"

extern "C" {
  #include <Library/UefiBootServicesTableLib.h>
}

using namespace PlatformModel;
using namespace KitTest;

namespace {
//
// SMRAM where OVMF's TSEG is, above the model's memory.
//
constexpr EFI_PHYSICAL_ADDRESS  kSmramBase = 0x7F000000;
constexpr UINT64                kSmramSize = SIZE_8MB;
constexpr std::uint8_t          kUntouched = 0x5A;

class SmmKitTest : public ::testing::Test {
protected:
  Firmware              &Fw  = TheFirmware ();
  SmmMemory             &Smm = TheSmmMemory ();
  EFI_PHYSICAL_ADDRESS  Block = 0;

  void
  SetUp (
    ) override
  {
    Fw.Reset ();
    Smm.Reset ();
    Smm.AddSmram (kSmramBase, kSmramSize);
    gBS       = Fw.BootServices ();
    gGetCalls = 0;
    gBits     = 3;
  }

  /// The block as the driver allocates it, its bytes numbered.
  void
  AllocateBlock (
    EFI_MEMORY_TYPE  Type = EfiACPIMemoryNVS
    )
  {
    Block = 0xFFFFFFFF;
    ASSERT_EQ (Fw.DoAllocatePages (AllocateMaxAddress, Type, kBlockPages, &Block), EFI_SUCCESS);
    for (UINT64 Index = 0; Index < kBlockSize; Index++) {
      Firmware::At (Block)[Index] = static_cast<std::uint8_t>(Index * 7 + 1);
    }
  }

  /// Nothing captured: the handlers' calls refuse to work.
  void
  ExpectNothingCaptured (
    )
  {
    std::uint8_t  Byte = kUntouched;

    EXPECT_FALSE (AcpiSmmInterfaceIsBlockValid ());
    EXPECT_EQ (AcpiSmmInterfaceCopyToSmram (&Byte, 0, 1), EFI_NOT_READY);
    EXPECT_EQ (Byte, kUntouched);
  }
};

TEST_F (SmmKitTest, CapturesTheCheckedBlockAndReadsTheBitsOnce) {
  EFI_PHYSICAL_ADDRESS  Captured   = 0;
  UINT8                 DriverType = 0xFF;

  AllocateBlock ();
  Record  R (Block);

  Publish (R.Bytes);
  ASSERT_EQ (AcpiSmmInterfaceCapture (&Captured, &DriverType), EFI_SUCCESS);
  EXPECT_EQ (Captured, Block);
  EXPECT_EQ (DriverType, 3);
  EXPECT_EQ (gGetCalls, 1u);
  EXPECT_EQ (Smm.Checks (), (std::vector<BufferCheck> { { Block, kBlockSize, true } }));
  EXPECT_EQ (Fw.PoolsInUse (), 0u);

  // The record lies in memory the OS can write: what was captured stays.
  R.Put (kAddressOffset, kSmramBase);
  EXPECT_TRUE (AcpiSmmInterfaceIsBlockValid ());
  EXPECT_EQ (Smm.Checks ().back (), (BufferCheck { Block, kBlockSize, true }));
  EXPECT_EQ (gGetCalls, 1u);
}

class SmmRecordFaultTest : public SmmKitTest, public ::testing::WithParamInterface<RecordFault> {};

TEST_P (SmmRecordFaultTest, IsRefusedBeforeAnythingIsCalledThroughIt) {
  EFI_PHYSICAL_ADDRESS  Captured;
  UINT8                 DriverType;
  Record                R (kHighestBlock);

  Break (R, GetParam ());
  Publish (R.Bytes);
  EXPECT_EQ (AcpiSmmInterfaceCapture (&Captured, &DriverType), GetParam ().Status);
  EXPECT_EQ (gGetCalls, 0u);
  EXPECT_TRUE (Smm.Checks ().empty ());
  ExpectNothingCaptured ();
}

INSTANTIATE_TEST_SUITE_P (Record, SmmRecordFaultTest, ::testing::ValuesIn (kRecordFaults), FaultName);

TEST_F (SmmKitTest, ABlockThatSmmMemLibRefusesOrStrangeBitsAreNotCaptured) {
  EFI_PHYSICAL_ADDRESS  Captured;
  UINT8                 DriverType;

  AllocateBlock ();
  Record  R (Block);

  Publish (R.Bytes);
  // SMRAM inside the block's last page.
  Smm.AddSmram (Block + kBlockSize - 0x10, 0x1000);
  EXPECT_EQ (AcpiSmmInterfaceCapture (&Captured, &DriverType), EFI_SECURITY_VIOLATION);
  EXPECT_EQ (gGetCalls, 0u);
  ExpectNothingCaptured ();

  // A processor whose addresses end below the block.
  Smm.Reset ();
  Smm.SetAddressBits (29);
  EXPECT_EQ (AcpiSmmInterfaceCapture (&Captured, &DriverType), EFI_SECURITY_VIOLATION);
  ExpectNothingCaptured ();

  Smm.Reset ();
  gBits = 4;
  EXPECT_EQ (AcpiSmmInterfaceCapture (&Captured, &DriverType), EFI_PROTOCOL_ERROR);
  ExpectNothingCaptured ();
  EXPECT_EQ (AcpiSmmInterfaceCapture (nullptr, &DriverType), EFI_INVALID_PARAMETER);
  EXPECT_EQ (AcpiSmmInterfaceCapture (&Captured, nullptr), EFI_INVALID_PARAMETER);
}

TEST_F (SmmKitTest, AFailedCaptureDropsAnEarlierOne) {
  EFI_PHYSICAL_ADDRESS  Captured;
  UINT8                 DriverType;
  Record                Second (EFI_PAGE_SIZE);

  AllocateBlock ();
  Record  R (Block);

  Publish (R.Bytes);
  ASSERT_EQ (AcpiSmmInterfaceCapture (&Captured, &DriverType), EFI_SUCCESS);
  Publish (Second.Bytes);
  EXPECT_EQ (AcpiSmmInterfaceCapture (&Captured, &DriverType), EFI_ALREADY_STARTED);
  ExpectNothingCaptured ();
}

//
// Each SMI's check asks SmmMemLib again: after SmmReadyToLock it requires
// memory that stays reserved, which ACPI NVS does and boot-services memory
// does not.
//
TEST_F (SmmKitTest, TheCheckAtEachSmiFollowsTheLock) {
  for (EFI_MEMORY_TYPE Type : { EfiACPIMemoryNVS, EfiBootServicesData }) {
    EFI_PHYSICAL_ADDRESS  Captured;
    UINT8                 DriverType;
    std::uint8_t          Request[4];

    SetUp ();
    AllocateBlock (Type);
    Record  R (Block);

    Publish (R.Bytes);
    ASSERT_EQ (AcpiSmmInterfaceCapture (&Captured, &DriverType), EFI_SUCCESS) << Type;
    EXPECT_TRUE (AcpiSmmInterfaceIsBlockValid ());
    Smm.EndOfDxe ();
    Smm.ReadyToLock ();
    Smm.ClearChecks ();

    const bool  Reserved = (Type == EfiACPIMemoryNVS);

    EXPECT_EQ (AcpiSmmInterfaceIsBlockValid (), Reserved) << Type;
    EXPECT_EQ (AcpiSmmInterfaceCopyToSmram (Request, 0x100, sizeof (Request)), Reserved ? EFI_SUCCESS : EFI_SECURITY_VIOLATION);
    EXPECT_EQ (Smm.Checks (), (std::vector<BufferCheck> { { Block, kBlockSize, Reserved }, { Block + 0x100, 4, Reserved } }));
  }
}

struct CopyCase {
  const char    *Name;
  UINTN         Offset;
  UINTN         Length;
  EFI_STATUS    Status;
};

class SmmCopyTest : public SmmKitTest, public ::testing::WithParamInterface<CopyCase> {};

//
// Inside: the whole block, a request, the last 4 bytes, nothing at the end.
// Outside: one byte past the end, a length beyond the block, and ranges
// whose end wraps around 2^64 to inside the block.
//
constexpr UINTN       kMax = std::numeric_limits<UINTN>::max ();
const CopyCase  kCopyCases[] = {
  { "WholeBlock",           0,                kBlockSize,     EFI_SUCCESS           },
  { "Request",              0x100,            0x24,           EFI_SUCCESS           },
  { "LastFourBytes",        kBlockSize - 4,   4,              EFI_SUCCESS           },
  { "NothingAtTheEnd",      kBlockSize,       0,              EFI_SUCCESS           },
  { "OneBytePastTheEnd",    kBlockSize - 3,   4,              EFI_INVALID_PARAMETER },
  { "StartPastTheEnd",      kBlockSize + 1,   0,              EFI_INVALID_PARAMETER },
  { "LongerThanTheBlock",   0,                kBlockSize + 1, EFI_INVALID_PARAMETER },
  { "LengthWraps",          8,                kMax,           EFI_INVALID_PARAMETER },
  { "OffsetWraps",          kMax - 1,         4,              EFI_INVALID_PARAMETER },
};

TEST_P (SmmCopyTest, CopiesOnlyARangeInsideTheBlock) {
  const CopyCase             &Case = GetParam ();
  EFI_PHYSICAL_ADDRESS       Captured;
  UINT8                      DriverType;
  std::vector<std::uint8_t>  Smram (kBlockSize + 16, kUntouched);
  std::vector<std::uint8_t>  Expected (Smram);

  AllocateBlock ();
  Record  R (Block);

  Publish (R.Bytes);
  ASSERT_EQ (AcpiSmmInterfaceCapture (&Captured, &DriverType), EFI_SUCCESS);
  Smm.ClearChecks ();
  EXPECT_EQ (AcpiSmmInterfaceCopyToSmram (Smram.data (), Case.Offset, Case.Length), Case.Status);
  if (Case.Status == EFI_SUCCESS) {
    std::memcpy (Expected.data (), Firmware::At (Block + Case.Offset), Case.Length);
    EXPECT_EQ (Smm.Checks (), (std::vector<BufferCheck> { { Block + Case.Offset, Case.Length, true } }));
  } else {
    EXPECT_TRUE (Smm.Checks ().empty ());
  }

  EXPECT_EQ (Smram, Expected);
}

INSTANTIATE_TEST_SUITE_P (
  Range,
  SmmCopyTest,
  ::testing::ValuesIn (kCopyCases),
  [](const ::testing::TestParamInfo<CopyCase> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (SmmKitTest, CopyNeedsADestination) {
  EFI_PHYSICAL_ADDRESS  Captured;
  UINT8                 DriverType;

  AllocateBlock ();
  Record  R (Block);

  Publish (R.Bytes);
  ASSERT_EQ (AcpiSmmInterfaceCapture (&Captured, &DriverType), EFI_SUCCESS);
  EXPECT_EQ (AcpiSmmInterfaceCopyToSmram (nullptr, 0, 4), EFI_INVALID_PARAMETER);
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
