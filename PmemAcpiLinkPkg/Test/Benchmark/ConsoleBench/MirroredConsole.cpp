/** @file
  The module's own debug console under measurement: the debug level policy,
  settled from a debug-level HOB, and the mirrored 16550 console on two UARTs.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "ConsoleBench.h"

#include <PlatformModel/Firmware.h>

extern "C" {
  #include <Guid/HobList.h>
  #include <Library/DebugPrintErrorLevelLib.h>
}

#include <Library/DebugLevelPolicyLib/DebugLevelPolicyLibInternal.h>

namespace ConsoleBench {
const ConsoleVariant  kConsole = { "mirrored", 2 };

bool
SettleDebugLevel (
  UINT32  Level
  )
{
  static PlatformModel::HobList  Hobs;
  PlatformModel::Firmware        &Fw = PlatformModel::TheFirmware ();

  //
  // The policy is settled once per load of the driver; the benchmark process
  // is one load, so the level is set where a platform would set it, in the
  // HOB, before the constructor runs.
  //
  Fw.Reset ();
  Hobs = PlatformModel::HobList ();
  Hobs.Guid (gEfiGenericVariableGuid, UINT64 (Level)).End ();
  Fw.AddConfigurationTable (gEfiHobListGuid, Hobs.Data ());
  if (EFI_ERROR (DebugLevelPolicyConstructor (Fw.CreateImageHandle (), Fw.SystemTable ()))) {
    return false;
  }

  return GetDebugPrintErrorLevel () == Level;
}
}  // namespace ConsoleBench
