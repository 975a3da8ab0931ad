/** @file
  EDK II's stock debug console under measurement, as a platform would use it
  instead: the build-time debug level and the 16550 console on one UART.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "ConsoleBench.h"

extern "C" {
  #include <Library/DebugPrintErrorLevelLib.h>
}

namespace ConsoleBench {
const ConsoleVariant  kConsole = { "stock", 1 };

bool
SettleDebugLevel (
  UINT32  Level
  )
{
  //
  // The stock level is fixed at build time; nothing settles at run time.
  //
  return GetDebugPrintErrorLevel () == Level;
}
}  // namespace ConsoleBench
