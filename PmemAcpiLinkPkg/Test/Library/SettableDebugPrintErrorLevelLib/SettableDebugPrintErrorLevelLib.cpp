/** @file
  Host test double of the DebugPrintErrorLevelLib class: a debug level that
  the test sets directly.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

extern "C" {
  #include <Base.h>
  #include <Library/DebugPrintErrorLevelLib.h>
}

namespace {
//
// Every message passes until a test narrows the level.
//
UINT32  mDebugLevel = 0xFFFFFFFF;
}  // namespace

extern "C" {
/**
  Report the level last set.

  @return  The current debug level.
**/
UINT32
EFIAPI
GetDebugPrintErrorLevel (
  VOID
  )
{
  return mDebugLevel;
}

/**
  Replace the level.

  @param[in] ErrorLevel  The new debug level.

  @retval TRUE  Always.
**/
BOOLEAN
EFIAPI
SetDebugPrintErrorLevel (
  UINT32  ErrorLevel
  )
{
  mDebugLevel = ErrorLevel;
  return TRUE;
}
}
