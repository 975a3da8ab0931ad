/** @file
  Fixture of the debug level policy tests: firmware, bus and CMOS models
  reset for every test, the policy's module state back to its load values,
  and helpers that arrange the level sources and observe what was read.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DEBUG_LEVEL_POLICY_LIB_TEST_H_
#define DEBUG_LEVEL_POLICY_LIB_TEST_H_

#include <cstdint>
#include <vector>

#include <gtest/gtest.h>
#include <PlatformModel/Bus.h>
#include <PlatformModel/Cmos.h>
#include <PlatformModel/Firmware.h>

extern "C" {
  #include <PiDxe.h>
  #include <Guid/DebugMask.h>
  #include <Guid/DxeServices.h>
  #include <Guid/HobList.h>
  #include <Library/DebugLib.h>
  #include <Library/DebugPrintErrorLevelLib.h>
  #include <Library/PcdLib.h>
}

#include <Library/DebugLevelPolicyLib/DebugLevelPolicyLibInternal.h>

namespace DebugLevelPolicyTest {
using namespace PlatformModel;

/// What the CMOS level bytes hold unless a test says otherwise: a level no
/// other source of the tests uses, so a level that came from CMOS shows.
constexpr UINT32  kCmosLevel = DEBUG_WARN;

/// Accesses of one full read of the four CMOS level bytes.
constexpr std::size_t  kCmosLevelReadAccesses = 8;

/// The bytes of a little-endian UINT64, as a variable or HOB payload.
inline std::vector<std::uint8_t>
LittleEndian64 (
  UINT64  Value
  )
{
  std::vector<std::uint8_t>  Bytes;

  for (unsigned Byte = 0; Byte < 8; Byte++) {
    Bytes.push_back (static_cast<std::uint8_t>(Value >> (8 * Byte)));
  }

  return Bytes;
}

/// Store "EFIDebug" as the firmware's variable service holds it.
inline void
SetEfiDebug (
  Firmware                         &Fw,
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

/// Resets the bus before the fixture's devices claim their ports.
struct FreshBus {
  FreshBus (
    )
  {
    TheBus ().Reset ();
  }
};

class DebugLevelPolicyFixture : public ::testing::Test {
protected:
  void
  SetUp (
    ) override
  {
    Fw.Reset ();
    mCurrentDebugLevel     = 0;
    mDebugLevelSettled     = FALSE;
    mDebugLevelSystemTable = nullptr;
    Image                  = Fw.CreateImageHandle ();
    SetCmosLevel (kCmosLevel);
    TheBus ().ClearLog ();
  }

  /// The image's constructor call, with the model's system table by default.
  EFI_STATUS
  Start (
    EFI_SYSTEM_TABLE  *SystemTable
    )
  {
    return DebugLevelPolicyConstructor (Image, SystemTable);
  }

  EFI_STATUS
  Start (
    )
  {
    return Start (Fw.SystemTable ());
  }

  /// Hand a HOB list to the DXE phase through the configuration table.
  void
  PublishHobList (
    HobList  &Hobs
    )
  {
    Fw.AddConfigurationTable (gEfiHobListGuid, Hobs.Data ());
  }

  /// A configuration table with an entry, but none for the HOB list.
  void
  PublishDxeServicesOnly (
    )
  {
    Fw.AddConfigurationTable (gEfiDxeServicesTableGuid, Fw.DxeServices ());
  }

  void
  SetCmosLevel (
    UINT32  Level
    )
  {
    for (unsigned Byte = 0; Byte < 4; Byte++) {
      Rtc[static_cast<std::uint8_t>(0x7A + Byte)] = static_cast<std::uint8_t>(Level >> (8 * Byte));
    }
  }

  /// Every access of the RTC index and data ports since the last ClearLog.
  std::vector<Access>
  CmosAccesses (
    ) const
  {
    return TheBus ().LogFor (Space::Io, Cmos::kIndexPort, 2);
  }

  std::size_t
  VariableReads (
    ) const
  {
    return Fw.Calls (Service::GetVariable);
  }

  Firmware    &Fw = TheFirmware ();
  FreshBus    BusReset;
  Cmos        Rtc;
  EFI_HANDLE  Image = nullptr;
};
}  // namespace DebugLevelPolicyTest

#endif
