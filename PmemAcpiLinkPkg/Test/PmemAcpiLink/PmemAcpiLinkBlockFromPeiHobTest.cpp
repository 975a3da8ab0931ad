/** @file
  Host tests of the PmemAcpiLink module entry built with PcdBlockFromPeiHob:
  the block that PEI set aside (a memory allocation HOB of the block's name
  in the HOB list the DXE core publishes) is zeroed and published, nothing
  is allocated; without such a block, or with a HOB that describes anything
  but 65 pages of ACPI NVS below 4 GiB, nothing is published and the entry
  fails as its other failures do.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <PlatformModel/Breakpoint.h>
#include <PlatformModel/Firmware.h>
#include "../Library/CaptureSerialPortLib/CaptureSerialPort.h"
#include "PmemAcpiLinkMessages.h"

extern "C" {
  #include <PiDxe.h>
  #include <Guid/HobList.h>
  #include <Library/DebugLib.h>
  #include <Library/DebugPrintErrorLevelLib.h>
  #include <Library/UefiBootServicesTableLib.h>
  #include <Protocol/AcpiSmmInterface.h>
}

#include <Dxe/PmemAcpiLink/PmemAcpiLinkInternal.h>

using namespace PlatformModel;
using namespace PmemAcpiLinkMessages;

namespace {
constexpr UINTN   kBlockPages = 65;
constexpr UINT64  kBlockBytes = kBlockPages * EFI_PAGE_SIZE;
constexpr UINTN   kBlockSize  = ACPI_SMM_INTERFACE_SIZE;

//
// The HOB's Name that a platform's PEI code builds against, written out:
// 11697AD7-3E39-4E64-8ADC-DEF9702FA61C as it lies in memory, and as %g
// prints it.
//
const std::vector<std::uint8_t>  kBlockHobNameBytes = {
  0xD7, 0x7A, 0x69, 0x11, 0x39, 0x3E, 0x64, 0x4E, 0x8A, 0xDC, 0xDE, 0xF9, 0x70, 0x2F, 0xA6, 0x1C
};
const std::string                kBlockHobNameText = "11697AD7-3E39-4E64-8ADC-DEF9702FA61C";

/// Where the HOB places the block: inside the model's memory, so the
/// driver's zeroing is seen.
constexpr EFI_PHYSICAL_ADDRESS  kBlockBase = Firmware::kMemoryBase + 0x100000;

EFI_GUID
BlockHobName (
  )
{
  EFI_GUID  Guid;

  std::memcpy (&Guid, kBlockHobNameBytes.data (), sizeof (Guid));
  return Guid;
}

/// The body of a memory allocation HOB (its descriptor), as PEI builds it.
std::vector<std::uint8_t>
AllocationBody (
  const EFI_GUID        &Name,
  EFI_PHYSICAL_ADDRESS  Base,
  UINT64                Length,
  EFI_MEMORY_TYPE       Type
  )
{
  EFI_HOB_MEMORY_ALLOCATION_HEADER  Descriptor {};

  Descriptor.Name              = Name;
  Descriptor.MemoryBaseAddress = Base;
  Descriptor.MemoryLength      = Length;
  Descriptor.MemoryType        = Type;
  const auto  *Bytes = reinterpret_cast<const std::uint8_t *>(&Descriptor);

  return std::vector<std::uint8_t>(Bytes, Bytes + sizeof (Descriptor));
}

bool
AllBytesAre (
  EFI_PHYSICAL_ADDRESS  Address,
  UINT64                Size,
  std::uint8_t          Value
  )
{
  const std::uint8_t  *Bytes = Firmware::At (Address);

  return std::all_of (Bytes, Bytes + Size, [&](std::uint8_t B) { return B == Value; });
}

std::string
AssertReportPrefix (
  )
{
  return std::string ("ASSERT [") + gEfiCallerBaseName + "] ";
}
}  // namespace

class PmemAcpiLinkBlockFromPeiHobTest : public ::testing::Test {
protected:
  Firmware &Fw = TheFirmware ();
  EFI_HANDLE Image = nullptr;
  HobList Hobs;

  void
  SetUp (
    ) override
  {
    Fw.Reset ();
    gBS   = Fw.BootServices ();
    gST   = Fw.SystemTable ();
    Image = Fw.CreateImageHandle ();
    mAcpiSmmInterface     = 0;
    mNvdimmAcpiDriverType = 0;
    std::memset (&mAcpiSmmInterfaceProtocol, 0, sizeof (mAcpiSmmInterfaceProtocol));
    SetDebugPrintErrorLevel (DEBUG_ERROR | DEBUG_INFO);
    CaptureSerialPort::Clear ();
  }

  /// The DXE core's HOB list: the PHIT-like first HOB, what the test adds, the end.
  void
  PublishHobs (
    )
  {
    Hobs.End ();
    Fw.AddConfigurationTable (gEfiHobListGuid, Hobs.Data ());
  }

  EFI_STATUS
  RunEntry (
    )
  {
    return PmemAcpiLinkEntryPoint (Image, Fw.SystemTable ());
  }

  /// Nothing published, nothing allocated, the report and one breakpoint.
  void
  ExpectFailure (
    const std::string  &Report,
    const std::string  &Status
    )
  {
    BreakpointCounter  Breakpoints;

    EXPECT_EQ (RunEntry (), EFI_LOAD_ERROR);
    EXPECT_EQ (Fw.Calls (Service::AllocatePages), 0u);
    EXPECT_EQ (Fw.CountOf (gAcpiSmmInterfaceProtocolGuid), 0u);
    EXPECT_EQ (mAcpiSmmInterface, 0u);
    EXPECT_TRUE (AllBytesAre (kBlockBase, kBlockBytes, Firmware::kResetFill));

    const std::string  Expected = Report + AssertStatusLine (Status);
    const std::string  &Console = CaptureSerialPort::Output ();

    ASSERT_GE (Console.size (), Expected.size ()) << Console;
    EXPECT_EQ (Console.substr (0, Expected.size ()), Expected);
    EXPECT_EQ (Console.substr (Expected.size (), AssertReportPrefix ().size ()), AssertReportPrefix ()) << Console;
    EXPECT_EQ (Breakpoints.Count (), 1u);
  }
};

TEST_F (PmemAcpiLinkBlockFromPeiHobTest, PublishesTheZeroedPeiBlockAndAllocatesNothing) {
  BreakpointCounter  Breakpoints;
  const EFI_GUID     Other = gEfiHobListGuid;

  //
  // The DXE core has taken the HOB's range into its map; before the named
  // HOB lie an unnamed allocation at the same place and a GUID HOB of the
  // name, neither of which is the block.
  //
  Fw.Occupy (kBlockBase, kBlockPages, EfiACPIMemoryNVS);
  Hobs.Guid (BlockHobName (), UINT64 (kBlockBase))
    .Other (EFI_HOB_TYPE_MEMORY_ALLOCATION, AllocationBody (EFI_GUID {}, kBlockBase + kBlockBytes, kBlockBytes, EfiACPIMemoryNVS))
    .Other (EFI_HOB_TYPE_MEMORY_ALLOCATION, AllocationBody (Other, kBlockBase, kBlockBytes, EfiACPIMemoryNVS))
    .Other (EFI_HOB_TYPE_MEMORY_ALLOCATION, AllocationBody (BlockHobName (), kBlockBase, kBlockBytes, EfiACPIMemoryNVS));
  PublishHobs ();

  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  EXPECT_EQ (Fw.Calls (Service::AllocatePages), 0u);
  EXPECT_EQ (mAcpiSmmInterface, kBlockBase);
  EXPECT_TRUE (AllBytesAre (kBlockBase, kBlockSize, 0));
  EXPECT_TRUE (AllBytesAre (kBlockBase + kBlockSize, kBlockBytes - kBlockSize, Firmware::kResetFill));

  VOID  *Interface = nullptr;

  ASSERT_EQ (gBS->HandleProtocol (Image, &gAcpiSmmInterfaceProtocolGuid, &Interface), EFI_SUCCESS);
  const auto  *Record = static_cast<const ACPI_SMM_INTERFACE_PROTOCOL *>(Interface);

  EXPECT_EQ (Record->Version, 1u);
  EXPECT_EQ (Record->AcpiSmmInterface, kBlockBase);
  EXPECT_EQ (Record->GetNvdimmAcpiDriverType, &GetNvdimmAcpiDriverType);
  EXPECT_EQ (Record->SetNvdimmAcpiDriverType, &SetNvdimmAcpiDriverType);
  EXPECT_EQ (CaptureSerialPort::Output (), AddressLine (kBlockBase));
  EXPECT_EQ (Breakpoints.Count (), 0u);
}

TEST_F (PmemAcpiLinkBlockFromPeiHobTest, NoHobListIsNoBlock) {
  ExpectFailure (NoPeiBlockLine (kBlockHobNameText), "Not Found");
}

TEST_F (PmemAcpiLinkBlockFromPeiHobTest, NoHobOfTheNameIsNoBlock) {
  Hobs.Other (EFI_HOB_TYPE_MEMORY_ALLOCATION, AllocationBody (EFI_GUID {}, kBlockBase, kBlockBytes, EfiACPIMemoryNVS));
  Hobs.Guid (BlockHobName (), UINT64 (kBlockBase));
  PublishHobs ();

  ExpectFailure (NoPeiBlockLine (kBlockHobNameText), "Not Found");
}

struct WrongBlock {
  const char              *Name;
  EFI_PHYSICAL_ADDRESS    Base;
  UINT64                  Length;
  EFI_MEMORY_TYPE         Type;
};

class PmemAcpiLinkWrongPeiBlock : public PmemAcpiLinkBlockFromPeiHobTest, public ::testing::WithParamInterface<WrongBlock> {};

TEST_P (PmemAcpiLinkWrongPeiBlock, IsRefusedUntouched) {
  const WrongBlock  &C = GetParam ();

  Hobs.Other (EFI_HOB_TYPE_MEMORY_ALLOCATION, AllocationBody (BlockHobName (), C.Base, C.Length, C.Type));
  PublishHobs ();

  ExpectFailure (WrongPeiBlockLine (C.Length, C.Type, C.Base), "Bad Buffer Size");
}

INSTANTIATE_TEST_SUITE_P (
  Refusals,
  PmemAcpiLinkWrongPeiBlock,
  ::testing::Values (
                WrongBlock { "OnePageShort",        kBlockBase,               kBlockBytes - EFI_PAGE_SIZE, EfiACPIMemoryNVS         },
                WrongBlock { "OnePageLong",         kBlockBase,               kBlockBytes + EFI_PAGE_SIZE, EfiACPIMemoryNVS         },
                WrongBlock { "NotWholePages",       kBlockBase,               kBlockSize,                  EfiACPIMemoryNVS         },
                WrongBlock { "Empty",               kBlockBase,               0,                           EfiACPIMemoryNVS         },
                WrongBlock { "RuntimeData",         kBlockBase,               kBlockBytes,                 EfiRuntimeServicesData   },
                WrongBlock { "Reserved",            kBlockBase,               kBlockBytes,                 EfiReservedMemoryType    },
                WrongBlock { "NotPageAligned",      kBlockBase + 8,           kBlockBytes,                 EfiACPIMemoryNVS         },
                WrongBlock { "EndsOnePageAbove4G",  0x100000000 - kBlockBytes + EFI_PAGE_SIZE, kBlockBytes,  EfiACPIMemoryNVS         },
                WrongBlock { "Above4G",             0x100000000,              kBlockBytes,                 EfiACPIMemoryNVS         },
                WrongBlock { "WrapsAround",         0xFFFFFFFFFFFFF000,       kBlockBytes,                 EfiACPIMemoryNVS         }
                ),
  [](const ::testing::TestParamInfo<WrongBlock> &Info) { return std::string (Info.param.Name); }
  );

int
main (
  int   argc,
  char  *argv[]
  )
{
  testing::InitGoogleTest (&argc, argv);
  return RUN_ALL_TESTS ();
}
