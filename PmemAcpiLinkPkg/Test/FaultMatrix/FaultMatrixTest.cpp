/** @file
  Fault matrix of the driver image: every firmware call the image makes is
  made to fail in turn and every hardware oddity it may meet is presented,
  one per row, on an otherwise healthy modelled platform.

  Each row runs the image's whole start-up (level policy, serial debug
  library with the real console and platform hook, table pointers, module
  entry, destructor on failure) through the real BaseDebugLibSerialPort and
  BasePrintLib, and then checks the image's status, the statuses and
  breakpoints reported, the protocols on the image handle, the module data,
  that no memory outside the block and no register outside the chipset
  window was written, the end state of every modelled device, and the text
  each healthy UART carries.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <PlatformModel/Breakpoint.h>
#include <PlatformModel/Bus.h>
#include <PlatformModel/ChipsetWindow.h>
#include <PlatformModel/Cmos.h>
#include <PlatformModel/Firmware.h>
#include <PlatformModel/PciConfig.h>
#include <PlatformModel/SuperIo.h>
#include <PlatformModel/Uart16550.h>
#include "../PmemAcpiLink/PmemAcpiLinkMessages.h"

extern "C" {
  #include <PiDxe.h>
  #include <Guid/DebugMask.h>
  #include <Guid/HobList.h>
  #include <Library/BaseMemoryLib.h>
  #include <Library/DebugLib.h>
  #include <Library/DxeServicesTableLib.h>
  #include <Library/SerialPortLib.h>
  #include <Library/UefiBootServicesTableLib.h>
  #include <Library/UefiRuntimeServicesTableLib.h>
  #include <Protocol/AcpiSmmInterface.h>

  //
  // The host build links no runtime-services or DXE-services table library;
  // the image's table pointers they own live here. gImageHandle, gST and gBS
  // come from the host boot-services table library.
  //
  EFI_RUNTIME_SERVICES  *gRT;
  EFI_DXE_SERVICES      *gDS;

  RETURN_STATUS
  EFIAPI
  BaseDebugLibSerialPortConstructor (
    VOID
    );
}

#include <Dxe/PmemAcpiLink/PmemAcpiLinkInternal.h>
#include <Library/DebugLevelPolicyLib/DebugLevelPolicyLibInternal.h>

using namespace PlatformModel;
using namespace PmemAcpiLinkMessages;

namespace {
//
// What one run of the image's start-up reported at each step.
//
struct ImageRun {
  EFI_STATUS                   Policy;               ///< step 1, the level policy's constructor
  BOOLEAN                      SettledByPolicy;      ///< the policy's state when step 1 returned
  RETURN_STATUS                Serial;               ///< step 2, the serial debug library's constructor
  EFI_STATUS                   DxeLookup;            ///< step 6, the DXE services table lookup
  EFI_STATUS                   Image;                ///< the module entry's status, which the image returns
  std::optional<EFI_STATUS>    Destructor;           ///< the destructor's status, when it ran
};

//
// The DXE services table library's constructor: the first configuration
// table entry of the GUID, its status and the pointer checked.
//
EFI_STATUS
LookUpDxeServices (
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;

  gDS    = NULL;
  Status = EFI_NOT_FOUND;
  for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
    if (CompareGuid (&gEfiDxeServicesTableGuid, &SystemTable->ConfigurationTable[Index].VendorGuid)) {
      gDS    = static_cast<EFI_DXE_SERVICES *>(SystemTable->ConfigurationTable[Index].VendorTable);
      Status = EFI_SUCCESS;
      break;
    }
  }

  ASSERT_EFI_ERROR (Status);
  ASSERT (gDS != NULL);
  return Status;
}

//
// The image as the DXE dispatcher starts it. This mirrors the constructor,
// entry and destructor lists that the build generates for the driver (their
// order is checked on the built image): each library step's status goes
// through the same check the generated list makes, and start-up goes on
// whatever it was. PolicySystemTable is what the level policy's constructor
// is handed: the firmware's table, except in the row that hands it none.
//
ImageRun
RunImage (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable,
  IN EFI_SYSTEM_TABLE  *PolicySystemTable
  )
{
  ImageRun    Run {};
  EFI_STATUS  Status;

  Run.Policy = DebugLevelPolicyConstructor (ImageHandle, PolicySystemTable);
  ASSERT_EFI_ERROR (Run.Policy);
  Run.SettledByPolicy = mDebugLevelSettled;

  Run.Serial = BaseDebugLibSerialPortConstructor ();
  ASSERT_RETURN_ERROR (Run.Serial);

  gImageHandle = ImageHandle;
  ASSERT (gImageHandle != NULL);
  gST = SystemTable;
  ASSERT (gST != NULL);
  gBS = SystemTable->BootServices;
  ASSERT (gBS != NULL);

  gRT = SystemTable->RuntimeServices;
  ASSERT (gRT != NULL);

  Run.DxeLookup = LookUpDxeServices (SystemTable);
  ASSERT_EFI_ERROR (Run.DxeLookup);

  Run.Image = PmemAcpiLinkEntryPoint (ImageHandle, SystemTable);
  if (EFI_ERROR (Run.Image)) {
    Status = DebugLevelPolicyDestructor (ImageHandle, SystemTable);
    ASSERT_EFI_ERROR (Status);
    Run.Destructor = Status;
  }

  return Run;
}

constexpr UINT16  kPrimaryUart   = 0x3F8;
constexpr UINT16  kSecondaryUart = 0x2F8;
constexpr UINTN   kBlockSize     = ACPI_SMM_INTERFACE_SIZE;
constexpr UINTN   kBlockPages    = 65;

//
// Levels of the sources, each different so that a row shows which decided:
// CMOS 0x7A-0x7D read 40 00 00 80.
//
constexpr UINT32  kCmosLevel     = DEBUG_ERROR | DEBUG_INFO;
constexpr UINT32  kHobLevel      = DEBUG_ERROR | DEBUG_INFO | DEBUG_WARN;
constexpr UINT32  kVariableLevel = DEBUG_ERROR | DEBUG_INFO | DEBUG_LOAD;

//
// Bus 0 device 31 function 1: BAR 0 with a prefetchable flag in its low
// byte, and the chipset window's two decode registers at it.
//
constexpr UINT32  kWindowBase         = 0xFD000000;
constexpr UINT32  kWindowBar          = kWindowBase | 0x08;
constexpr UINT32  kIoRangesOffset     = 0xEF2770;
constexpr UINT32  kIoEnablesOffset    = 0xEF2774;
constexpr UINT32  kIoRangesFound      = 0xFFFF0000;
constexpr UINT32  kIoEnablesFound     = 0x000000F0;
constexpr UINT32  kIoRangesDecoded    = 0xFFFF1010;
constexpr UINT32  kIoEnablesDecoded   = 0x000000FB;
constexpr UINT32  kLpcIoDecodeValue   = 0x340B1010;

//
// Simulated memory is filled with this before a row runs: a byte that no
// code of the image writes.
//
constexpr std::uint8_t  kMemoryFill = 0x3C;

const std::string  kProbe = "[probe]\r\n";

//
// The end state of a modelled device after the start-up.
//
enum class UartEnd : std::uint8_t {
  Programmed,  ///< 8N1 at 115200 bit/s, FIFO on, MCR 0; carries the text
  Stuck,       ///< its transmitter never empties: given up, no byte handed to it
  Absent       ///< its ports float; nothing reaches it
};

enum class SioEnd : std::uint8_t {
  Configured,         ///< devices 3 and 2 at 0x3F8/IRQ 4 and 0x2F8/IRQ 3, both active
  LeftAsFound,        ///< one device was active: only the two selections and activate reads
  TableWrittenToVoid  ///< absent chip: the table goes out, nothing answers
};

//
// One line of console text. A report is matched by the file of the check that
// made it; its line number is not part of the matrix.
//
struct Line {
  enum class Kind : std::uint8_t {
    Address,
    AllocationFailed,
    InstallationFailed,
    AssertStatus,
    Report
  };

  Kind          What;
  const char    *Argument = "";
};

Line
Address (
  )
{
  return { Line::Kind::Address };
}

Line
AllocationFailed (
  const char  *Status
  )
{
  return { Line::Kind::AllocationFailed, Status };
}

Line
InstallationFailed (
  const char  *Status
  )
{
  return { Line::Kind::InstallationFailed, Status };
}

Line
AssertStatus (
  const char  *Status
  )
{
  return { Line::Kind::AssertStatus, Status };
}

Line
DriverReport (
  )
{
  return { Line::Kind::Report, "PmemAcpiLink.cpp" };
}

Line
StartUpReport (
  )
{
  return { Line::Kind::Report, "FaultMatrixTest.cpp" };
}

//
// What a row expects. The defaults are the healthy platform's outcome; a row
// names only what its fault changes.
//
struct Expected {
  EFI_STATUS                   Image           = EFI_SUCCESS;
  EFI_STATUS                   Policy          = EFI_SUCCESS;
  EFI_STATUS                   DxeLookup       = EFI_SUCCESS;
  std::optional<EFI_STATUS>    Destructor      = std::nullopt;
  std::size_t                  Breakpoints     = 0;
  bool                         DebugMask       = true;  ///< EFI_DEBUG_MASK_PROTOCOL on the image handle afterwards
  bool                         Block           = true;  ///< the 65 pages are allocated
  bool                         AcpiSmm         = true;  ///< the ACPI-SMM interface protocol on the image handle
  UINT32                       Level           = kCmosLevel;
  bool                         SettledByPolicy = true;
  bool                         Settled         = true;
  std::size_t                  VariableReads   = 1;
  std::size_t                  CmosLevelReads  = 1;  ///< reads of the four level bytes
  UartEnd                      Primary         = UartEnd::Programmed;
  UartEnd                      Secondary       = UartEnd::Programmed;
  bool                         Window          = true;  ///< the window's decode registers programmed
  SioEnd                       Sio             = SioEnd::Configured;
  std::vector<Line>            Wire            = { Address () };
};

struct Platform;

struct FaultRow {
  const char    *Name;
  bool          LevelHob = false;    ///< the HOB list carries a debug-level HOB
  void          (*Fault)(Platform &) = nullptr;
  Expected      Expect;
};

void
PrintTo (
  const FaultRow  &Row,
  std::ostream    *Os
  )
{
  *Os << Row.Name;
}

//
// A healthy platform: CMOS level bytes 40 00 00 80 and speed byte 0, both
// UARTs present and cold, the host bridge, the LPC bridge and function 1
// with the chipset window at its memory BAR, a Super I/O with both serial
// devices inactive, a HOB list and the DXE services table in the
// configuration table, and no "EFIDebug" variable.
//
struct Platform {
  Firmware          &Fw = TheFirmware ();
  Cmos              Rtc;
  PciConfig         Pci;
  SuperIo           Sio;
  Uart16550         Primary { kPrimaryUart };
  Uart16550         Secondary { kSecondaryUart };
  ChipsetWindow     Window { kWindowBase };
  HobList           Hobs;
  EFI_HANDLE        Image        = nullptr;
  EFI_SYSTEM_TABLE  *PolicyTable = nullptr;

  explicit Platform (
    bool  LevelHob
    )
  {
    const UINT8  LevelBytes[] = { 0x40, 0x00, 0x00, 0x80 };

    for (UINT8 Index = 0; Index < 4; Index++) {
      Rtc[0x7A + Index] = LevelBytes[Index];
    }

    Pci.AddFunction (0, 0, 0);
    Pci.AddFunction (0, 31, 0);
    Pci.AddFunction (0, 31, 1);
    Pci.Write32 (0, 31, 1, 0x10, kWindowBar);
    Window.Write32 (kIoRangesOffset, kIoRangesFound);
    Window.Write32 (kIoEnablesOffset, kIoEnablesFound);

    //
    // A memory-allocation HOB and, where the row asks, the debug-level HOB
    // after it.
    //
    Hobs.Other (EFI_HOB_TYPE_MEMORY_ALLOCATION, std::vector<std::uint8_t>(40, 0));
    if (LevelHob) {
      Hobs.Guid (gEfiGenericVariableGuid, UINT64 (kHobLevel));
    }

    Hobs.End ();
    Fw.AddConfigurationTable (gEfiHobListGuid, Hobs.Data ());
    Fw.AddConfigurationTable (gEfiDxeServicesTableGuid, Fw.DxeServices ());
    Image       = Fw.CreateImageHandle ();
    PolicyTable = Fw.SystemTable ();
  }

  void
  StoreDebugVariable (
    const std::vector<std::uint8_t>  &Data
    )
  {
    Fw.SetVariable (
         u"EFIDebug",
         gEfiGenericVariableGuid,
         EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS,
         Data
         );
  }

  /// The 8-byte little-endian "EFIDebug" holding kVariableLevel.
  void
  StoreDebugLevelVariable (
    )
  {
    StoreDebugVariable ({ 0x44, 0x00, 0x00, 0x80, 0x00, 0x00, 0x00, 0x00 });
  }
};

const FaultRow  kRows[] = {
  {
    .Name = "Healthy",
  },
  {
    .Name     = "HealthyLevelFromHob",
    .LevelHob = true,
    .Expect   = { .Level = kHobLevel, .VariableReads = 0, .CmosLevelReads = 0 },
  },
  //
  // Firmware services.
  //
  {
    .Name  = "AllocatePagesFails",
    .Fault = [](Platform &P) { P.Fw.Inject (Service::AllocatePages, EFI_OUT_OF_RESOURCES); },
    .Expect = {
      .Image       = EFI_LOAD_ERROR,
      .Destructor  = EFI_SUCCESS,
      .Breakpoints = 1,
      .DebugMask   = false,
      .Block       = false,
      .AcpiSmm     = false,
      .Wire        = { AllocationFailed ("Out of Resources"), AssertStatus ("Out of Resources"), DriverReport () },
    },
  },
  {
    .Name  = "InstallProtocolInterfaceFails",
    .Fault = [](Platform &P) { P.Fw.Inject (Service::InstallProtocolInterface, EFI_OUT_OF_RESOURCES); },
    .Expect = {
      .Image       = EFI_LOAD_ERROR,
      .Destructor  = EFI_SUCCESS,
      .Breakpoints = 1,
      .DebugMask   = false,
      .AcpiSmm     = false,
      .Wire        = { Address (), InstallationFailed ("Out of Resources"), AssertStatus ("Out of Resources"), DriverReport () },
    },
  },
  {
    //
    // The policy's report is made before the console is set up: a cold UART
    // has its FIFO off, so the report reaches neither UART.
    //
    .Name  = "InstallMultipleProtocolInterfacesFails",
    .Fault = [](Platform &P) { P.Fw.Inject (Service::InstallMultipleProtocolInterfaces, EFI_OUT_OF_RESOURCES); },
    .Expect = { .Policy = EFI_OUT_OF_RESOURCES, .Breakpoints = 1, .DebugMask = false },
  },
  {
    .Name  = "UninstallMultipleProtocolInterfacesFailsAfterFailedEntry",
    .Fault = [](Platform &P) {
               P.Fw.Inject (Service::AllocatePages, EFI_OUT_OF_RESOURCES);
               P.Fw.Inject (Service::UninstallMultipleProtocolInterfaces, EFI_ACCESS_DENIED);
             },
    .Expect = {
      .Image       = EFI_LOAD_ERROR,
      .Destructor  = EFI_ACCESS_DENIED,
      .Breakpoints = 2,
      .Block       = false,
      .AcpiSmm     = false,
      .Wire        = {
        AllocationFailed ("Out of Resources"), AssertStatus ("Out of Resources"), DriverReport (),
        AssertStatus ("Access Denied"),        StartUpReport ()
      },
    },
  },
  {
    .Name  = "GetVariableSucceeds",
    .Fault = [](Platform &P) { P.StoreDebugLevelVariable (); },
    .Expect = { .Level = kVariableLevel, .CmosLevelReads = 0 },
  },
  {
    .Name  = "GetVariableNotFound",
    .Fault = [](Platform &P) {
               P.StoreDebugLevelVariable ();
               P.Fw.Inject (Service::GetVariable, EFI_NOT_FOUND);
             },
  },
  {
    //
    // The variable service comes up after the policy's closing query: the
    // query made for the entry's first message reads the variable again,
    // finds it and settles on its level.
    //
    .Name  = "GetVariableNotAvailableYet",
    .Fault = [](Platform &P) {
               P.StoreDebugLevelVariable ();
               P.Fw.Inject (Service::GetVariable, EFI_NOT_AVAILABLE_YET);
             },
    .Expect = { .Level = kVariableLevel, .SettledByPolicy = false, .VariableReads = 2 },
  },
  {
    .Name  = "GetVariableNeverAvailable",
    .Fault = [](Platform &P) {
               P.StoreDebugLevelVariable ();
               P.Fw.Inject (Service::GetVariable, EFI_NOT_AVAILABLE_YET, Firmware::kAlways);
             },
    .Expect = { .SettledByPolicy = false, .Settled = false, .VariableReads = 2 },
  },
  {
    .Name  = "GetVariableDeviceError",
    .Fault = [](Platform &P) {
               P.StoreDebugLevelVariable ();
               P.Fw.Inject (Service::GetVariable, EFI_DEVICE_ERROR);
             },
  },
  {
    //
    // A 16-byte "EFIDebug" does not fit the 8-byte buffer; its first bytes
    // would give kVariableLevel, and none of them is taken.
    //
    .Name  = "GetVariableBufferTooSmall",
    .Fault = [](Platform &P) {
               P.StoreDebugVariable ({ 0x44, 0x00, 0x00, 0x80, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0 });
             },
  },
  {
    .Name     = "NoHobList",
    .LevelHob = true,
    .Fault    = [](Platform &P) { P.Fw.RemoveConfigurationTable (gEfiHobListGuid); },
  },
  {
    //
    // The lookup's status, the NULL pointer and the list's check of the
    // status each report; the driver does not use gDS.
    //
    .Name  = "NoDxeServicesTable",
    .Fault = [](Platform &P) { P.Fw.RemoveConfigurationTable (gEfiDxeServicesTableGuid); },
    .Expect = {
      .DxeLookup   = EFI_NOT_FOUND,
      .Breakpoints = 3,
      .Wire        = {
        AssertStatus ("Not Found"), StartUpReport (), StartUpReport (),
        AssertStatus ("Not Found"), StartUpReport (), Address ()
      },
    },
  },
  {
    //
    // Without a table the policy installs nothing and never settles: every
    // query answers the build-time level 0, so no message is printed and
    // only the report, made on cold UARTs, is attempted.
    //
    .Name  = "NullSystemTableForLevelPolicy",
    .Fault = [](Platform &P) { P.PolicyTable = nullptr; },
    .Expect = {
      .Policy          = EFI_INVALID_PARAMETER,
      .Breakpoints     = 1,
      .DebugMask       = false,
      .Level           = 0,
      .SettledByPolicy = false,
      .Settled         = false,
      .VariableReads   = 0,
      .CmosLevelReads  = 0,
      .Wire            = {},
    },
  },
  //
  // Hardware.
  //
  {
    //
    // The secondary is healthy and programmed: giving up the primary at
    // set-up must not silence it.
    //
    .Name   = "PrimaryUartStuck",
    .Fault  = [](Platform &P) { P.Primary.SetStuckLsr (0x00); },
    .Expect = { .Primary = UartEnd::Stuck },
  },
  {
    .Name   = "SecondaryUartStuck",
    .Fault  = [](Platform &P) { P.Secondary.SetStuckLsr (0x00); },
    .Expect = { .Secondary = UartEnd::Stuck },
  },
  {
    .Name   = "PrimaryUartAbsent",
    .Fault  = [](Platform &P) { P.Primary.SetPresent (false); },
    .Expect = { .Primary = UartEnd::Absent },
  },
  {
    .Name   = "SecondaryUartAbsent",
    .Fault  = [](Platform &P) { P.Secondary.SetPresent (false); },
    .Expect = { .Secondary = UartEnd::Absent },
  },
  {
    .Name   = "Bar0AllOnesFunctionAbsent",
    .Fault  = [](Platform &P) { P.Pci.RemoveFunction (0, 31, 1); },
    .Expect = { .Window = false },
  },
  {
    .Name   = "Bar0Unassigned",
    .Fault  = [](Platform &P) { P.Pci.Write32 (0, 31, 1, 0x10, 0x00000000); },
    .Expect = { .Window = false },
  },
  {
    .Name   = "Bar0IoSpace",
    .Fault  = [](Platform &P) { P.Pci.Write32 (0, 31, 1, 0x10, 0x0000F001); },
    .Expect = { .Window = false },
  },
  {
    .Name   = "SuperIoAbsent",
    .Fault  = [](Platform &P) { P.Sio.SetPresent (false); },
    .Expect = { .Sio = SioEnd::TableWrittenToVoid },
  },
  {
    //
    // An earlier stage activated device 3 at 0x3F8 and left device 2 off:
    // the hook leaves both alone, so 0x2F8 is not decoded and floats, and
    // the primary alone carries the text.
    //
    .Name  = "SuperIoOneDeviceActive",
    .Fault = [](Platform &P) {
               P.Sio.Device (3, SuperIo::kIoBaseHigh) = 0x03;
               P.Sio.Device (3, SuperIo::kIoBaseLow)  = 0xF8;
               P.Sio.Device (3, SuperIo::kIrqLevel)   = 0x04;
               P.Sio.Device (3, SuperIo::kActivate)   = 0x01;
               P.Secondary.SetPresent (false);
             },
    .Expect = { .Secondary = UartEnd::Absent, .Sio = SioEnd::LeftAsFound },
  },
};

std::string
Render (
  const std::vector<Line>  &Lines,
  EFI_PHYSICAL_ADDRESS     Block
  )
{
  std::string  Text;

  for (const Line &L : Lines) {
    switch (L.What) {
      case Line::Kind::Address:
        Text += AddressLine (Block);
        break;
      case Line::Kind::AllocationFailed:
        Text += AllocationFailureLine (L.Argument);
        break;
      case Line::Kind::InstallationFailed:
        Text += InstallationFailureLine (L.Argument);
        break;
      case Line::Kind::AssertStatus:
        Text += AssertStatusLine (L.Argument);
        break;
      case Line::Kind::Report:
        Text += std::string ("<report from ") + L.Argument + ">";
        break;
    }
  }

  return Text;
}

//
// Assertion reports with their line numbers folded into "<report from
// File>", after checking that they carry the module's name and the checked
// expression.
//
std::string
FoldReports (
  const std::string  &Wire
  )
{
  static const std::regex  Report (
                             std::string ("ASSERT \\[") + gEfiCallerBaseName +
                             "\\] (?:[^ ]*/)?([^ /]+)\\([0-9]+\\): !EFI_ERROR \\(Status\\)\r\n"
                             );

  return std::regex_replace (Wire, Report, "<report from $1>");
}

std::size_t
CountWrites (
  const std::vector<Access>  &Log,
  Space                      Where,
  std::uint64_t              Address,
  std::optional<std::uint64_t>  Value = std::nullopt
  )
{
  return std::count_if (
           Log.begin (),
           Log.end (),
           [&](const Access &A) {
    return A.space == Where && A.direction == Direction::Write && A.address == Address &&
           (!Value || A.value == *Value);
  }
           );
}

//
// The ports the image may reach: RTC CMOS (index written, data read), PCI
// configuration, the Super I/O pair and the two UARTs.
//
bool
IsImagePort (
  const Access  &A
  )
{
  const std::uint64_t  Port = A.address;

  if (Port == Cmos::kIndexPort) {
    return A.direction == Direction::Write;
  }

  if (Port == Cmos::kDataPort) {
    return A.direction == Direction::Read;
  }

  return Port == PciConfig::kAddressPort || (Port >= PciConfig::kDataPort && Port < PciConfig::kDataPort + 4) ||
         Port == SuperIo::kIndexPort || Port == SuperIo::kDataPort ||
         (Port >= kPrimaryUart && Port < kPrimaryUart + 8) || (Port >= kSecondaryUart && Port < kSecondaryUart + 8);
}

class FaultMatrixTest : public ::testing::TestWithParam<FaultRow> {
protected:
  void
  SetUp (
    ) override
  {
    TheBus ().Reset ();
    TheFirmware ().Reset ();

    //
    // The image as loaded: module data and table pointers zero.
    //
    mAcpiSmmInterface     = 0;
    mNvdimmAcpiDriverType = 0;
    std::memset (&mAcpiSmmInterfaceProtocol, 0, sizeof (mAcpiSmmInterfaceProtocol));
    mCurrentDebugLevel     = 0;
    mDebugLevelSettled     = FALSE;
    mDebugLevelSystemTable = nullptr;
    mPresetDebugLevel      = 0;
    gImageHandle           = nullptr;
    gST                    = nullptr;
    gBS                    = nullptr;
    gRT                    = nullptr;
    gDS                    = nullptr;

    mPlatform = std::make_unique<Platform>(GetParam ().LevelHob);
    if (GetParam ().Fault != nullptr) {
      GetParam ().Fault (*mPlatform);
    }

    for (UINT8 Device : { 3, 2 }) {
      for (UINT8 Register : { SuperIo::kActivate, SuperIo::kIoBaseHigh, SuperIo::kIoBaseLow, SuperIo::kIrqLevel }) {
        mSioFound.push_back (mPlatform->Sio.Device (Device, Register));
      }
    }

    TheFirmware ().FillMemory (kMemoryFill);
  }

  void
  TearDown (
    ) override
  {
    mPlatform.reset ();
    TheBus ().Reset ();
  }

  void
  ExpectUart (
    Uart16550           &Uart,
    UartEnd             End,
    const std::string   &Text
    )
  {
    SCOPED_TRACE (Hex (Uart.Base ()));
    switch (End) {
      case UartEnd::Programmed:
        EXPECT_EQ (Uart.Lcr (), 0x03);
        EXPECT_EQ (Uart.Divisor (), 1);
        EXPECT_TRUE (Uart.FifoEnabled ());
        EXPECT_EQ (Uart.Mcr (), 0x00);
        EXPECT_EQ (Uart.FcrWrites (), (std::vector<std::uint8_t> { 0x00, 0x01 }));
        EXPECT_EQ (FoldReports (Uart.SentText ()), Text + kProbe);
        break;
      case UartEnd::Stuck:
        EXPECT_TRUE (Uart.Sent ().empty ());
        break;
      case UartEnd::Absent:
        EXPECT_EQ (Uart.Lcr (), 0x00);
        EXPECT_EQ (Uart.Divisor (), 0);
        EXPECT_TRUE (Uart.FcrWrites ().empty ());
        EXPECT_TRUE (Uart.Sent ().empty ());
        break;
    }
  }

  std::unique_ptr<Platform>    mPlatform;
  std::vector<std::uint8_t>    mSioFound;
};

TEST_P (FaultMatrixTest, ImageEndsAsDocumented) {
  const Expected     &E  = GetParam ().Expect;
  Platform           &P  = *mPlatform;
  Firmware           &Fw = P.Fw;
  BreakpointCounter  Breakpoints;
  ImageRun           Run;

  Run = RunImage (P.Image, Fw.SystemTable (), P.PolicyTable);
  EXPECT_EQ (SerialPortWrite (reinterpret_cast<UINT8 *>(const_cast<char *>(kProbe.data ())), kProbe.size ()), kProbe.size ())
    << "the console still writes after the start-up";

  //
  // Statuses and reports.
  //
  EXPECT_EQ (Run.Image, E.Image);
  EXPECT_EQ (Run.Policy, E.Policy);
  EXPECT_EQ (Run.Serial, RETURN_SUCCESS);
  EXPECT_EQ (Run.DxeLookup, E.DxeLookup);
  EXPECT_EQ (Run.Destructor, E.Destructor);
  EXPECT_EQ (Breakpoints.Count (), E.Breakpoints);

  //
  // The image handle: the loaded image, then what start-up left installed.
  //
  std::vector<ProtocolEntry>  Installed = { { gEfiLoadedImageProtocolGuid, Fw.LoadedImage (P.Image) } };

  if (E.DebugMask) {
    Installed.push_back ({ gEfiDebugMaskProtocolGuid, &mDebugMaskInstance });
  }

  if (E.AcpiSmm) {
    Installed.push_back ({ gAcpiSmmInterfaceProtocolGuid, &mAcpiSmmInterfaceProtocol });
  }

  auto  OnImage = Fw.ProtocolsOn (P.Image);

  ASSERT_EQ (OnImage.size (), Installed.size ());
  for (std::size_t Index = 0; Index < Installed.size (); Index++) {
    EXPECT_EQ (OnImage[Index].Guid, Installed[Index].Guid) << Index;
    EXPECT_EQ (OnImage[Index].Interface, Installed[Index].Interface) << Index;
  }

  EXPECT_EQ (Fw.Handles ().size (), 1u);
  EXPECT_EQ (Fw.Calls (Service::UninstallMultipleProtocolInterfaces), E.Destructor ? 1u : 0u);
  EXPECT_EQ (Fw.Calls (Service::FreePages), 0u);
  EXPECT_EQ (Fw.Tpl (), static_cast<EFI_TPL>(TPL_APPLICATION));
  EXPECT_EQ (Fw.TplViolations (), 0u);

  //
  // Table pointers and module data.
  //
  EXPECT_EQ (gImageHandle, P.Image);
  EXPECT_EQ (gST, Fw.SystemTable ());
  EXPECT_EQ (gBS, Fw.BootServices ());
  EXPECT_EQ (gRT, Fw.RuntimeServices ());
  EXPECT_EQ (gDS, E.DxeLookup == EFI_SUCCESS ? Fw.DxeServices () : nullptr);
  EXPECT_EQ (mDebugLevelSystemTable, P.PolicyTable);
  EXPECT_EQ (mCurrentDebugLevel, E.Level);
  EXPECT_EQ (Run.SettledByPolicy, E.SettledByPolicy);
  EXPECT_EQ (mDebugLevelSettled, E.Settled);
  EXPECT_EQ (Fw.Calls (Service::GetVariable), E.VariableReads);
  EXPECT_EQ (CountWrites (TheBus ().Log (), Space::Io, Cmos::kIndexPort, 0x7A), E.CmosLevelReads);
  EXPECT_EQ (mNvdimmAcpiDriverType, 0);

  const auto  Blocks = Fw.Allocations ();

  if (E.Block) {
    ASSERT_EQ (Blocks.size (), 1u);
    EXPECT_EQ (Blocks[0].Address, mAcpiSmmInterface);
    EXPECT_EQ (Blocks[0].Pages, kBlockPages);
    EXPECT_EQ (Blocks[0].Type, EfiACPIMemoryNVS);
    EXPECT_LE (mAcpiSmmInterface + kBlockSize - 1, 0xFFFFFFFFu);
    EXPECT_EQ (mAcpiSmmInterfaceProtocol.Version, ACPI_SMM_INTERFACE_PROTOCOL_VERSION);
    EXPECT_EQ (mAcpiSmmInterfaceProtocol.AcpiSmmInterface, mAcpiSmmInterface);
    EXPECT_NE (mAcpiSmmInterfaceProtocol.GetNvdimmAcpiDriverType, nullptr);
    EXPECT_NE (mAcpiSmmInterfaceProtocol.SetNvdimmAcpiDriverType, nullptr);

    const std::uint8_t  *Bytes = Firmware::At (mAcpiSmmInterface);

    EXPECT_TRUE (std::all_of (Bytes, Bytes + kBlockSize, [](std::uint8_t B) { return B == 0; }));
  } else {
    EXPECT_TRUE (Blocks.empty ());
    EXPECT_EQ (mAcpiSmmInterface, 0u);

    const auto  *Record = reinterpret_cast<const std::uint8_t *>(&mAcpiSmmInterfaceProtocol);

    EXPECT_TRUE (std::all_of (Record, Record + sizeof (mAcpiSmmInterfaceProtocol), [](std::uint8_t B) { return B == 0; }));
  }

  //
  // No byte of memory outside the block changed, the tail of its last page
  // included.
  //
  const std::uint8_t  *Memory     = Firmware::At (Firmware::kMemoryBase);
  const std::uint8_t  *MemoryEnd  = Memory + Firmware::kMemorySize;
  const std::uint8_t  *BlockStart = E.Block ? Firmware::At (mAcpiSmmInterface) : MemoryEnd;
  const std::uint8_t  *BlockEnd   = E.Block ? BlockStart + kBlockSize : MemoryEnd;
  auto                IsForeign   = [](std::uint8_t B) { return B != kMemoryFill; };
  const std::uint8_t  *Written    = std::find_if (Memory, BlockStart, IsForeign);

  if (Written == BlockStart) {
    Written = std::find_if (BlockEnd, MemoryEnd, IsForeign);
  }

  EXPECT_EQ (Written, MemoryEnd) << "memory written at " << Hex (reinterpret_cast<std::uintptr_t>(Written));

  //
  // Bus traffic: only the image's ports, no CMOS byte written, and MMIO only
  // at the window's two decode registers, and only when the BAR is sound.
  //
  std::set<std::uint64_t>  MmioTouched;

  for (const Access &A : TheBus ().Log ()) {
    if (A.space == Space::Mmio) {
      MmioTouched.insert (A.address);
    } else {
      EXPECT_TRUE (IsImagePort (A)) << A;
    }
  }

  if (E.Window) {
    EXPECT_EQ (MmioTouched, (std::set<std::uint64_t> { kWindowBase + kIoRangesOffset, kWindowBase + kIoEnablesOffset }));
    EXPECT_EQ (P.Window.Read32 (kIoRangesOffset), kIoRangesDecoded);
    EXPECT_EQ (P.Window.Read32 (kIoEnablesOffset), kIoEnablesDecoded);
  } else {
    EXPECT_TRUE (MmioTouched.empty ());
    EXPECT_EQ (P.Window.Read32 (kIoRangesOffset), kIoRangesFound);
    EXPECT_EQ (P.Window.Read32 (kIoEnablesOffset), kIoEnablesFound);
  }

  //
  // Devices.
  //
  EXPECT_EQ (P.Pci.Read32 (0, 31, 0, 0x80), kLpcIoDecodeValue);

  std::vector<std::uint8_t>  SioNow;

  for (UINT8 Device : { 3, 2 }) {
    for (UINT8 Register : { SuperIo::kActivate, SuperIo::kIoBaseHigh, SuperIo::kIoBaseLow, SuperIo::kIrqLevel }) {
      SioNow.push_back (P.Sio.Device (Device, Register));
    }
  }

  const std::size_t  SioDataWrites = CountWrites (TheBus ().Log (), Space::Io, SuperIo::kDataPort);

  switch (E.Sio) {
    case SioEnd::Configured:
      EXPECT_EQ (SioNow, (std::vector<std::uint8_t> { 0x01, 0x03, 0xF8, 0x04, 0x01, 0x02, 0xF8, 0x03 }));
      EXPECT_EQ (SioDataWrites, 12u) << "two device selections, then the ten pairs";
      break;
    case SioEnd::LeftAsFound:
      EXPECT_EQ (SioNow, mSioFound);
      EXPECT_EQ (P.Sio.SelectedDevice (), 2);
      EXPECT_EQ (SioDataWrites, 2u) << "only the two device selections";
      break;
    case SioEnd::TableWrittenToVoid:
      EXPECT_EQ (SioNow, mSioFound);
      EXPECT_EQ (SioDataWrites, 12u);
      break;
  }

  const std::string  Text = Render (E.Wire, mAcpiSmmInterface);

  ExpectUart (P.Primary, E.Primary, Text);
  ExpectUart (P.Secondary, E.Secondary, Text);
}

INSTANTIATE_TEST_SUITE_P (
  Rows,
  FaultMatrixTest,
  ::testing::ValuesIn (kRows),
  [](const ::testing::TestParamInfo<FaultRow> &Info) { return std::string (Info.param.Name); }
  );
}  // namespace

int
main (
  int   argc,
  char  *argv[]
  )
{
  //
  // A watchdog, not a timing: every wait of the image on a device is bounded,
  // and a wait that is not would otherwise hang CI. If the suite is still
  // running after two minutes, SIGALRM ends the process and the run fails.
  //
  alarm (120);
  testing::InitGoogleTest (&argc, argv);
  return RUN_ALL_TESTS ();
}
