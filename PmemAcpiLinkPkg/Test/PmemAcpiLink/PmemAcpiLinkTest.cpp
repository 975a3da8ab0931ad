/** @file
  Host tests of the PmemAcpiLink module entry: the ACPI<->SMM interface block,
  the protocol record on the image handle and the interface other drivers
  build against, the failure paths with their console text and breakpoint,
  and the NVDIMM ACPI driver-type accessors.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <PlatformModel/Breakpoint.h>
#include <PlatformModel/Firmware.h>
#include "../Library/CaptureSerialPortLib/CaptureSerialPort.h"
#include "PmemAcpiLinkMessages.h"

extern "C" {
  #include <Uefi.h>
  #include <Library/DebugLib.h>
  #include <Library/DebugPrintErrorLevelLib.h>
  #include <Library/UefiBootServicesTableLib.h>
  #include <Protocol/AcpiSmmInterface.h>
}

#include <Dxe/PmemAcpiLink/PmemAcpiLinkInternal.h>

using namespace PlatformModel;
using namespace PmemAcpiLinkMessages;

namespace {
// The block is 0x400EC bytes, 262380, which is 236 more than 64 pages of 4096, so the allocation
// has to be 65 pages.
constexpr UINTN   kBlockPages       = 65;
constexpr UINTN   kBlockSize        = ACPI_SMM_INTERFACE_SIZE;
// Both bits, so that the address line (DEBUG_INFO) and the error lines (DEBUG_ERROR) reach the
// console; the tests compare its text exactly.
constexpr UINT32  kNormalDebugLevel = DEBUG_ERROR | DEBUG_INFO;

//
// What separately built drivers compile in, written out here rather than
// taken from the package's header or DEC: the protocol GUID
// A4C6FBAD-703A-401B-B185-9F1A3988833C as it lies in memory, the version,
// the record's size and its field offsets.
//
const std::vector<std::uint8_t>  kInterfaceGuidBytes = {
  0xAD, 0xFB, 0xC6, 0xA4, 0x3A, 0x70, 0x1B, 0x40, 0xB1, 0x85, 0x9F, 0x1A, 0x39, 0x88, 0x83, 0x3C
};
// Kept as a literal so that a version change in the header fails the comparison instead of moving
// both sides at once.
constexpr UINT8        kInterfaceVersion = 1;
constexpr std::size_t  kRecordSize       = 32;

// Gives the GUID as its raw bytes in memory, so a comparison also covers the byte order of the
// integer fields: A4C6FBAD lies there as AD FB C6 A4.
std::vector<std::uint8_t>
GuidBytes (
  const EFI_GUID  &Guid
  )
{
  const auto  *First = reinterpret_cast<const std::uint8_t *>(&Guid);

  return std::vector<std::uint8_t>(First, First + sizeof (Guid));
}

/// The GUID another driver looks the protocol up by.
EFI_GUID
PublishedGuid (
  )
{
  EFI_GUID  Guid;

  // Copied rather than cast, because the byte array promises no alignment or type that would allow
  // reading it as an EFI_GUID.
  std::memcpy (&Guid, kInterfaceGuidBytes.data (), sizeof (Guid));
  return Guid;
}

//
// The assertion report: module base name, source file, line, expression.
//
bool
IsAssertReport (
  const std::string  &Text
  )
{
  const std::string  Head = std::string ("ASSERT [") + gEfiCallerBaseName + "] ";
  // Begins with the parenthesis that closes the line number, which is why the pattern below ends
  // at the digits.
  const std::string  Tail = std::string ("): !EFI_ERROR (Status)\r\n");

  // The two end checks come first, so the length subtraction is reached only with both parts
  // present and cannot wrap. What is left between them must be a path without spaces, the source
  // file name, an opening parenthesis and at least one digit. The whole text has to match, so an
  // extra line before or after the report fails it.
  return Text.starts_with (Head) && Text.ends_with (Tail) &&
         std::regex_match (
              Text.substr (Head.size (), Text.size () - Head.size () - Tail.size ()),
              std::regex ("[^ ]*PmemAcpiLink\\.cpp\\([0-9]+")
              );
}

// Takes a physical address of the model, which Firmware::At turns into a pointer the host can
// read. Size counts bytes from Address, so the last one looked at is Address + Size - 1.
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

// Looks at the whole object, padding after Version included. That works because SetUp clears the
// record with memset rather than field by field.
bool
RecordIsZero (
  )
{
  const auto  *Bytes = reinterpret_cast<const std::uint8_t *>(&mAcpiSmmInterfaceProtocol);

  return std::all_of (Bytes, Bytes + sizeof (mAcpiSmmInterfaceProtocol), [](std::uint8_t B) { return B == 0; });
}
}  // namespace

// Fixture shared by all the tests here. The firmware model, the module's variables, the debug
// level and the captured console are global state that outlives a test, so SetUp puts each back
// before the entry point runs.
class PmemAcpiLinkTest : public ::testing::Test {
protected:
  Firmware &Fw = TheFirmware ();
  EFI_HANDLE Image = nullptr;

  void
  SetUp (
    ) override
  {
    // Has to precede the two lines below, which take the boot services and a new image handle from
    // the model just reset.
    Fw.Reset ();
    gBS   = Fw.BootServices ();
    Image = Fw.CreateImageHandle ();
    //
    // The image as loaded: module variables zero.
    //
    mAcpiSmmInterface     = 0;
    // An accepted set adds its bit to this byte, so a value left by one test would show up in the
    // next.
    mNvdimmAcpiDriverType = 0;
    std::memset (&mAcpiSmmInterfaceProtocol, 0, sizeof (mAcpiSmmInterfaceProtocol));
    SetDebugPrintErrorLevel (kNormalDebugLevel);
    CaptureSerialPort::Clear ();
  }

  EFI_STATUS
  RunEntry (
    )
  {
    return PmemAcpiLinkEntryPoint (Image, Fw.SystemTable ());
  }

  /// Start the driver successfully and hand back the record other drivers find.
  ACPI_SMM_INTERFACE_PROTOCOL *
  Start (
    )
  {
    // Stays null if the lookup fails. The checks below are EXPECT because the fatal ASSERT form
    // needs a function returning void; callers therefore test the returned pointer themselves
    // before using it.
    VOID  *Interface = nullptr;

    EXPECT_EQ (RunEntry (), EFI_SUCCESS);
    EXPECT_EQ (gBS->LocateProtocol (&gAcpiSmmInterfaceProtocolGuid, nullptr, &Interface), EFI_SUCCESS);
    // Drops the address line printed by the entry, so a caller's console comparison sees just the
    // accessors' output.
    CaptureSerialPort::Clear ();
    return static_cast<ACPI_SMM_INTERFACE_PROTOCOL *>(Interface);
  }

  static const std::string &
  Console (
    )
  {
    return CaptureSerialPort::Output ();
  }
};

TEST_F (PmemAcpiLinkTest, SuccessSetsAsideZeroedNvsBlockBelow4GiB) {
  BreakpointCounter  Breakpoints;

  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  // Fatal, because the next line indexes the first request.
  ASSERT_EQ (Fw.AllocateRequests ().size (), 1u);
  const AllocateRequest  &Request = Fw.AllocateRequests ()[0];

  EXPECT_EQ (Request.Kind, AllocateMaxAddress);
  EXPECT_EQ (Request.Type, EfiACPIMemoryNVS);
  EXPECT_EQ (Request.Pages, kBlockPages);
  // With AllocateMaxAddress the address passed in is an upper limit, so 0xFFFFFFFF asks for any
  // place below 4 GiB.
  EXPECT_EQ (Request.AddressIn, 0xFFFFFFFFu);

  const EFI_PHYSICAL_ADDRESS  Block = mAcpiSmmInterface;

  EXPECT_EQ (Block, Request.AddressOut);
  EXPECT_EQ (Block % EFI_PAGE_SIZE, 0u);
  // The last byte is compared, not the end address: a block ending exactly at 4 GiB would still be
  // allowed.
  EXPECT_LE (Block + kBlockSize - 1, 0xFFFFFFFFu);
  EXPECT_TRUE (AllBytesAre (Block, kBlockSize, 0));
  // The tail of the 65th page is left as the allocation delivered it.
  EXPECT_EQ (EFI_PAGES_TO_SIZE (kBlockPages) - kBlockSize, 3860u);
  // 65 pages are 266240 bytes and the block uses 262380, leaving 3860. Clearing whole pages
  // instead of the block's size would fail here.
  EXPECT_TRUE (AllBytesAre (Block + kBlockSize, 3860, Firmware::kResetFill));

  auto  Map = Fw.MemoryMap ();
  auto  Nvs = std::find_if (Map.begin (), Map.end (), [](const EFI_MEMORY_DESCRIPTOR &D) { return D.Type == EfiACPIMemoryNVS; });

  // Must be fatal, since the iterator is dereferenced next.
  ASSERT_NE (Nvs, Map.end ());
  EXPECT_EQ (Nvs->PhysicalStart, Block);
  // The descriptor has to cover the full 65 pages, as this map is what tells an operating system
  // which memory to preserve.
  EXPECT_EQ (Nvs->NumberOfPages, kBlockPages);

  EXPECT_EQ (Console (), AddressLine (Block));
  EXPECT_EQ (Breakpoints.Count (), 0u);
}

TEST_F (PmemAcpiLinkTest, InterfaceIsWhatOtherDriversBuildAgainst) {
  // The header's macro is a brace initializer, so it needs a variable before its bytes can be
  // compared.
  const EFI_GUID  HeaderGuid = ACPI_SMM_INTERFACE_PROTOCOL_GUID;

  EXPECT_EQ (GuidBytes (gAcpiSmmInterfaceProtocolGuid), kInterfaceGuidBytes) << "the DEC's GUID";
  EXPECT_EQ (GuidBytes (HeaderGuid), kInterfaceGuidBytes) << "the header's GUID";
  EXPECT_EQ (ACPI_SMM_INTERFACE_PROTOCOL_VERSION, kInterfaceVersion);
  EXPECT_EQ (sizeof (ACPI_SMM_INTERFACE_PROTOCOL), kRecordSize);
  EXPECT_EQ (offsetof (ACPI_SMM_INTERFACE_PROTOCOL, Version), 0u);
  // Version takes the first byte and seven bytes of padding follow, which puts the 64-bit address
  // at 8 and the two function pointers at 16 and 24, 32 bytes in all.
  EXPECT_EQ (offsetof (ACPI_SMM_INTERFACE_PROTOCOL, AcpiSmmInterface), 8u);
  EXPECT_EQ (offsetof (ACPI_SMM_INTERFACE_PROTOCOL, GetNvdimmAcpiDriverType), 16u);
  EXPECT_EQ (offsetof (ACPI_SMM_INTERFACE_PROTOCOL, SetNvdimmAcpiDriverType), 24u);
}

TEST_F (PmemAcpiLinkTest, SuccessInstallsTheRecordOnceOnTheImageHandle) {
  const EFI_GUID  Published = PublishedGuid ();

  //
  // Stale bytes in the record must not survive into the installed copy.
  //
  std::memset (&mAcpiSmmInterfaceProtocol, 0xCC, sizeof (mAcpiSmmInterfaceProtocol));
  ASSERT_EQ (RunEntry (), EFI_SUCCESS);

  auto  OnImage = Fw.ProtocolsOn (Image);

  // The handle starts with the loaded image protocol, so the record must be the second and last
  // entry.
  ASSERT_EQ (OnImage.size (), 2u);
  EXPECT_EQ (OnImage[0].Guid, gEfiLoadedImageProtocolGuid);
  EXPECT_EQ (OnImage[1].Guid, Published);
  EXPECT_EQ (Fw.CountOf (Published), 1u);
  // One handle in total shows that the record went onto the image's own handle and that no new one
  // was created for it.
  EXPECT_EQ (Fw.Handles ().size (), 1u);

  VOID  *Interface = nullptr;

  // LocateProtocol takes a non-const GUID pointer, hence the cast. The lookup uses the written-out
  // GUID, as a separately built driver would.
  ASSERT_EQ (gBS->LocateProtocol (const_cast<EFI_GUID *>(&Published), nullptr, &Interface), EFI_SUCCESS);
  EXPECT_EQ (Interface, OnImage[1].Interface);

  // The record is read through fixed byte offsets instead of the structure, so a moved field is
  // noticed even if the header moved with it.
  std::uint8_t  Raw[kRecordSize];
  UINT64        Field;

  std::memcpy (Raw, Interface, sizeof (Raw));
  EXPECT_EQ (Raw[0], kInterfaceVersion);
  // The padding after Version. Assigning the fields one by one would leave the 0xCC fill here; the
  // record has to be cleared as a whole.
  EXPECT_TRUE (std::all_of (Raw + 1, Raw + 8, [](std::uint8_t B) { return B == 0; }));
  std::memcpy (&Field, Raw + 8, 8);
  EXPECT_EQ (Field, mAcpiSmmInterface);
  EXPECT_EQ (Console (), AddressLine (Field));
  std::memcpy (&Field, Raw + 16, 8);
  EXPECT_EQ (Field, reinterpret_cast<UINT64>(&GetNvdimmAcpiDriverType));
  std::memcpy (&Field, Raw + 24, 8);
  EXPECT_EQ (Field, reinterpret_cast<UINT64>(&SetNvdimmAcpiDriverType));
}

// One way for the allocation to fail, with the console text it must give. Whatever the status, the
// entry is expected to return EFI_LOAD_ERROR.
struct AllocationRefusal {
  const char     *What;
  EFI_STATUS     Status;    ///< injected; 0: memory below 4 GiB is really full
  const char     *Name;     ///< the status as %r prints it
  UINT32         DebugLevel;
  bool           Messages;  ///< DEBUG_ERROR in the level
};

class PmemAcpiLinkAllocationRefused : public PmemAcpiLinkTest, public ::testing::WithParamInterface<AllocationRefusal> {};

TEST_P (PmemAcpiLinkAllocationRefused, NothingPublishedAndEntryFails) {
  const AllocationRefusal  &C = GetParam ();
  BreakpointCounter        Breakpoints;

  if (C.Status == 0) {
    // Occupies all but 64 pages, one short of the 65 needed, so the model's own allocator refuses
    // the request without an injected status.
    Fw.Occupy (Firmware::kMemoryBase, Firmware::kMemoryPages - kBlockPages + 1);
  } else {
    Fw.Inject (Service::AllocatePages, C.Status);
  }

  SetDebugPrintErrorLevel (C.DebugLevel);

  EXPECT_EQ (RunEntry (), EFI_LOAD_ERROR);
  EXPECT_EQ (Fw.Calls (Service::InstallProtocolInterface), 0u);
  EXPECT_EQ (Fw.CountOf (gAcpiSmmInterfaceProtocolGuid), 0u);
  // Just the loaded image protocol that the handle was created with.
  EXPECT_EQ (Fw.ProtocolsOn (Image).size (), 1u);
  EXPECT_EQ (mAcpiSmmInterface, 0u);
  EXPECT_TRUE (RecordIsZero ());
  // Covers the pages taken by Occupy as well, so the list need not be empty; it must merely hold
  // no ACPI NVS memory.
  for (const Allocation &A : Fw.Allocations ()) {
    EXPECT_NE (A.Type, EfiACPIMemoryNVS);
  }

  // The block's bytes were never touched.
  EXPECT_TRUE (AllBytesAre (Firmware::kMemoryBase + EFI_PAGES_TO_SIZE (Firmware::kMemoryPages - kBlockPages + 1), EFI_PAGES_TO_SIZE (kBlockPages - 1), Firmware::kResetFill));

  // With DEBUG_ERROR masked this is empty, and the whole console then has to be the assertion
  // report, which is expected at any level.
  std::string  Expected = C.Messages ? AllocationFailureLine (C.Name) + AssertStatusLine (C.Name) : "";

  // Fatal, because the substr below throws when its start lies beyond the end of the text.
  ASSERT_GE (Console ().size (), Expected.size ());
  EXPECT_EQ (Console ().substr (0, Expected.size ()), Expected);
  EXPECT_TRUE (IsAssertReport (Console ().substr (Expected.size ()))) << Console ();
  // The status line and the assertion report belong to one assertion, so together they may stop
  // the processor just once.
  EXPECT_EQ (Breakpoints.Count (), 1u);
}

// The unnamed status must print as eight hex digits, without the error bit at the top of the
// 64-bit value. The last function turns What into the test's name, so these strings have to be
// unique and free of spaces.
INSTANTIATE_TEST_SUITE_P (
  Refusals,
  PmemAcpiLinkAllocationRefused,
  ::testing::Values (
                AllocationRefusal { "MemoryFull",        0,                  "Out of Resources",  kNormalDebugLevel, true  },
                AllocationRefusal { "NotFound",          EFI_NOT_FOUND,      "Not Found",         kNormalDebugLevel, true  },
                AllocationRefusal { "UnnamedStatus",     ENCODE_ERROR (0x55), "00000055", kNormalDebugLevel, true  },
                AllocationRefusal { "ErrorLevelMasked",  EFI_OUT_OF_RESOURCES, "",                DEBUG_INFO,        false }
                ),
  [](const ::testing::TestParamInfo<AllocationRefusal> &Info) { return std::string (Info.param.What); }
  );

// One way for the installation to fail. Address and Failure are separate because the two kinds of
// line depend on different debug bits.
struct InstallationRefusal {
  const char    *What;
  EFI_STATUS    Status;  ///< injected; 0: the GUID is already on the image handle
  const char    *Name;
  UINT32        DebugLevel;
  bool          Address; ///< the address line is printed (DEBUG_INFO in the level)
  bool          Failure; ///< the failure and status lines are (DEBUG_ERROR in the level)
};

class PmemAcpiLinkInstallationRefused : public PmemAcpiLinkTest, public ::testing::WithParamInterface<InstallationRefusal> {};

TEST_P (PmemAcpiLinkInstallationRefused, BlockStaysAllocatedAndZeroed) {
  const InstallationRefusal  &C = GetParam ();
  BreakpointCounter          Breakpoints;
  // Its address serves as the interface of some other driver, recognisable later as not being the
  // module's record.
  int                        Foreign = 0;

  SetDebugPrintErrorLevel (C.DebugLevel);
  if (C.Status != 0) {
    Fw.Inject (Service::InstallProtocolInterface, C.Status);
  } else {
    // Puts the same GUID on the image handle before the entry runs, so that the entry's own
    // installation is refused as a duplicate, with Invalid Parameter.
    ASSERT_EQ (gBS->InstallProtocolInterface (&Image, &gAcpiSmmInterfaceProtocolGuid, EFI_NATIVE_INTERFACE, &Foreign), EFI_SUCCESS);
  }

  EXPECT_EQ (RunEntry (), EFI_LOAD_ERROR);

  auto  Blocks = Fw.Allocations ();

  // Unlike a refused allocation, this failure comes after the block was obtained and cleared, so
  // exactly one allocation must remain.
  ASSERT_EQ (Blocks.size (), 1u);
  EXPECT_EQ (Blocks[0].Type, EfiACPIMemoryNVS);
  EXPECT_EQ (Blocks[0].Pages, kBlockPages);
  EXPECT_EQ (Blocks[0].Address, mAcpiSmmInterface);
  EXPECT_TRUE (AllBytesAre (mAcpiSmmInterface, kBlockSize, 0));
  EXPECT_EQ (Fw.Calls (Service::FreePages), 0u);
  // The record keeps its values, but no other driver can find it.
  EXPECT_EQ (mAcpiSmmInterfaceProtocol.Version, ACPI_SMM_INTERFACE_PROTOCOL_VERSION);
  EXPECT_EQ (mAcpiSmmInterfaceProtocol.AcpiSmmInterface, mAcpiSmmInterface);
  // In the duplicate case the earlier interface must still be in place, neither replaced nor
  // removed by the failed entry.
  EXPECT_EQ (Fw.InterfaceOn (Image, gAcpiSmmInterfaceProtocolGuid), C.Status != 0 ? nullptr : &Foreign);
  EXPECT_EQ (Fw.CountOf (gAcpiSmmInterfaceProtocolGuid), C.Status != 0 ? 0u : 1u);

  // The address line comes first because it is printed before the installation is tried; the
  // failure line and the status line follow.
  std::string  Expected = (C.Address ? AddressLine (mAcpiSmmInterface) : "") +
                         (C.Failure ? InstallationFailureLine (C.Name) + AssertStatusLine (C.Name) : "");

  ASSERT_GE (Console ().size (), Expected.size ());
  EXPECT_EQ (Console ().substr (0, Expected.size ()), Expected);
  EXPECT_TRUE (IsAssertReport (Console ().substr (Expected.size ()))) << Console ();
  EXPECT_EQ (Breakpoints.Count (), 1u);
}

INSTANTIATE_TEST_SUITE_P (
  Refusals,
  PmemAcpiLinkInstallationRefused,
  ::testing::Values (
                InstallationRefusal { "Injected",        EFI_OUT_OF_RESOURCES, "Out of Resources",  kNormalDebugLevel, true,  true  },
                InstallationRefusal { "AlreadyThere",    0,                    "Invalid Parameter", kNormalDebugLevel, true,  true  },
                //
                // A level with one of the two bits tells the address line
                // (DEBUG_INFO) from the failure line (DEBUG_ERROR).
                //
                InstallationRefusal { "InfoLevelOnly",   EFI_OUT_OF_RESOURCES, "Out of Resources",  DEBUG_INFO,        true,  false },
                InstallationRefusal { "ErrorLevelOnly",  EFI_OUT_OF_RESOURCES, "Out of Resources",  DEBUG_ERROR,       false, true  }
                ),
  [](const ::testing::TestParamInfo<InstallationRefusal> &Info) { return std::string (Info.param.What); }
  );

TEST_F (PmemAcpiLinkTest, SetAcceptsOnlyTypeOneAndTwo) {
  ACPI_SMM_INTERFACE_PROTOCOL  *Record = Start ();

  ASSERT_NE (Record, nullptr);
  // The counter is wider than the UINT8 it is cast to: an 8-bit one would wrap from 0xFF to 0 and
  // the loop would not end.
  for (unsigned Value = 0; Value <= 0xFF; Value++) {
    SCOPED_TRACE (Hex (Value));
    const bool  Accepted = (Value == 1) || (Value == 2);

    // Cleared for every value, so that bits accepted earlier cannot hide what this call did.
    mNvdimmAcpiDriverType = 0;
    CaptureSerialPort::Clear ();
    EXPECT_EQ (Record->SetNvdimmAcpiDriverType (static_cast<UINT8>(Value)), Accepted ? EFI_SUCCESS : EFI_INVALID_PARAMETER);
    EXPECT_EQ (mNvdimmAcpiDriverType, Accepted ? Value : 0u);
    EXPECT_EQ (Console (), Accepted ? "" : "[PMX] ERROR: Unknown NVDIMM ACPI Driver type (" + Hex (Value) + ")\r\n");
  }
}

TEST_F (PmemAcpiLinkTest, TypeBitsAccumulateAndGetReportsThem) {
  struct Step {
    int           Set;       ///< value to set, or -1 for a get
    EFI_STATUS    Status;
    UINT8         Bits;      ///< the byte afterwards
    const char    *Console;
  };
  // Runs as one sequence on the same byte: 1, then 2 gives 1 | 2 = 3, and setting 1 again leaves
  // 3. A set to 3 is still refused, although 3 is a value the get may return, because a caller
  // names one type at a time.
  const Step  Steps[] = {
    { -1, EFI_SUCCESS,           0, "[PMX] Retrieve current NVDIMM ACPI Driver type (0x0)\r\n"   },
    { 1,  EFI_SUCCESS,           1, ""                                                         },
    { -1, EFI_SUCCESS,           1, "[PMX] Retrieve current NVDIMM ACPI Driver type (0x1)\r\n"   },
    { 2,  EFI_SUCCESS,           3, ""                                                         },
    { -1, EFI_SUCCESS,           3, "[PMX] Retrieve current NVDIMM ACPI Driver type (0x3)\r\n"   },
    { 1,  EFI_SUCCESS,           3, ""                                                         },
    { 3,  EFI_INVALID_PARAMETER, 3, "[PMX] ERROR: Unknown NVDIMM ACPI Driver type (0x3)\r\n"     },
    { 0,  EFI_INVALID_PARAMETER, 3, "[PMX] ERROR: Unknown NVDIMM ACPI Driver type (0x0)\r\n"     },
    { -1, EFI_SUCCESS,           3, "[PMX] Retrieve current NVDIMM ACPI Driver type (0x3)\r\n"   },
  };
  ACPI_SMM_INTERFACE_PROTOCOL  *Record = Start ();

  ASSERT_NE (Record, nullptr);
  for (std::size_t Index = 0; Index < std::size (Steps); Index++) {
    const Step  &S = Steps[Index];

    SCOPED_TRACE ("step " + std::to_string (Index));
    CaptureSerialPort::Clear ();
    // A negative Set marks a get, which returns the bits and no status, so the step's Status is
    // not looked at.
    if (S.Set < 0) {
      EXPECT_EQ (Record->GetNvdimmAcpiDriverType (), S.Bits);
    } else {
      EXPECT_EQ (Record->SetNvdimmAcpiDriverType (static_cast<UINT8>(S.Set)), S.Status);
    }

    EXPECT_EQ (mNvdimmAcpiDriverType, S.Bits);
    EXPECT_EQ (Console (), S.Console);
  }
}

TEST_F (PmemAcpiLinkTest, GetReturnsTheValueItPrintsWhileASetRuns) {
  // Before is the byte when the get starts, SetWhilePrinting the type set during its print, and
  // After the byte once both are done.
  struct Case {
    UINT8    Before;
    UINT8    SetWhilePrinting;
    UINT8    After;
  };
  const Case  Cases[] = {
    { 0, 1, 1 },
    { 1, 2, 3 },
  };
  ACPI_SMM_INTERFACE_PROTOCOL  *Record = Start ();

  ASSERT_NE (Record, nullptr);
  for (const Case &C : Cases) {
    SCOPED_TRACE (Hex (C.Before));
    mNvdimmAcpiDriverType = C.Before;
    CaptureSerialPort::Clear ();
    // Runs the set from inside the get's own console output, which stands in for an interruption
    // between reading the byte and returning. For the second case the byte goes from 1 to 3 during
    // the print, yet the get must print and return 1; reading the byte again after the print would
    // return 3.
    CaptureSerialPort::OnWrite ([&]() { EXPECT_EQ (Record->SetNvdimmAcpiDriverType (C.SetWhilePrinting), EFI_SUCCESS); });

    EXPECT_EQ (Record->GetNvdimmAcpiDriverType (), C.Before);
    EXPECT_EQ (Console (), "[PMX] Retrieve current NVDIMM ACPI Driver type (" + Hex (C.Before) + ")\r\n");
    // The set made during the print must not be lost either: the get may not write its older value
    // back.
    EXPECT_EQ (mNvdimmAcpiDriverType, C.After);
  }
}

TEST_F (PmemAcpiLinkTest, AccessorMessagesFollowTheDebugLevel) {
  struct Case {
    UINT32    Level;
    bool      Retrieve;  ///< the get prints
    bool      Rejected;  ///< the refused set prints
  };
  const Case  Cases[] = {
    { DEBUG_ERROR, false, true  },
    { DEBUG_INFO,  true,  false },
    { 0,           false, false },
  };
  ACPI_SMM_INTERFACE_PROTOCOL  *Record = Start ();

  ASSERT_NE (Record, nullptr);
  // Done once before the loop; the refused sets inside it leave the byte at 2 for all three
  // levels.
  ASSERT_EQ (Record->SetNvdimmAcpiDriverType (2), EFI_SUCCESS);
  for (const Case &C : Cases) {
    SCOPED_TRACE (Hex (C.Level));
    SetDebugPrintErrorLevel (C.Level);

    CaptureSerialPort::Clear ();
    EXPECT_EQ (Record->GetNvdimmAcpiDriverType (), 2);
    EXPECT_EQ (Console (), C.Retrieve ? "[PMX] Retrieve current NVDIMM ACPI Driver type (0x2)\r\n" : "");

    CaptureSerialPort::Clear ();
    // The debug level decides just whether the line is printed: the refusal and the unchanged byte
    // are the same with every message masked.
    EXPECT_EQ (Record->SetNvdimmAcpiDriverType (0x80), EFI_INVALID_PARAMETER);
    EXPECT_EQ (Console (), C.Rejected ? "[PMX] ERROR: Unknown NVDIMM ACPI Driver type (0x80)\r\n" : "");
    EXPECT_EQ (mNvdimmAcpiDriverType, 2);
  }
}

int
main (
  int   argc,
  char  *argv[]
  )
{
  // Removes the test framework's own options from argv before the tests run.
  testing::InitGoogleTest (&argc, argv);
  // The result becomes the exit code, nonzero if a test failed, which is how a build script learns
  // of it.
  return RUN_ALL_TESTS ();
}
