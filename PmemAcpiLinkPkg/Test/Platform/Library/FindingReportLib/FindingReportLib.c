/** @file
  The platform test consumers' findings on the platform's debug log.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Base.h>
#include <Library/DebugLib.h>
#include <Library/PrintLib.h>
#include <Library/FindingReportLib.h>

/**
  Print one finding.

  @param[in] Passed  Whether the check passed.
  @param[in] Name    The check's name.
  @param[in] Format  What was seen, a PrintLib format for the arguments that follow.

  @return Passed.
**/
BOOLEAN
EFIAPI
ReportFinding (
  IN BOOLEAN      Passed,
  IN CONST CHAR8  *Name,
  IN CONST CHAR8  *Format,
  ...
  )
{
  VA_LIST  Marker;
  CHAR8    Detail[200];

  VA_START (Marker, Format);
  AsciiVSPrint (Detail, sizeof (Detail), Format, Marker);
  VA_END (Marker);
  //
  // The checks of DEBUG (), written out: a RELEASE platform defines
  // MDEPKG_NDEBUG for every library, and the findings print there too.
  //
  if (DebugPrintEnabled () && DebugPrintLevelEnabled (DEBUG_INFO)) {
    DebugPrint (DEBUG_INFO, "%a %a %a: %a\n", gFindingReportTag, Passed ? "PASS" : "FAIL", Name, Detail);
  }

  return Passed;
}
