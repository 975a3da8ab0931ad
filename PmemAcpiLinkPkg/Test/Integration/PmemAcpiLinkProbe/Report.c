/** @file
  The probe's report: one line per verdict and observed figure, counted for the
  summary line that ends the run.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "PmemAcpiLinkProbe.h"

STATIC UINTN  mPassed;
STATIC UINTN  mFailed;
STATIC UINTN  mAbsent;

/**
  Print one report line built from a prefix and a formatted text.

  @param[in] Prefix  The line's leading words.
  @param[in] Format  ASCII format of the rest of the line.
  @param[in] Marker  Arguments of Format.
**/
STATIC
VOID
EFIAPI
PrintReportLine (
  IN CONST CHAR8  *Prefix,
  IN CONST CHAR8  *Format,
  IN VA_LIST      Marker
  )
{
  CHAR8  Text[LINE_LENGTH];

  AsciiVSPrint (Text, sizeof (Text), Format, Marker);
  AsciiPrint ("%a %a\r\n", Prefix, Text);
}

/**
  Report the verdict of one check and count it.

  @param[in] Name     The check's name.
  @param[in] Verdict  Its verdict.
  @param[in] Format   ASCII format of the details.
  @param[in] ...      Arguments of Format.
**/
VOID
EFIAPI
ReportVerdict (
  IN CONST CHAR8    *Name,
  IN PROBE_VERDICT  Verdict,
  IN CONST CHAR8    *Format,
  ...
  )
{
  CHAR8    Prefix[LINE_LENGTH];
  VA_LIST  Marker;

  switch (Verdict) {
    case VerdictPass:
      mPassed++;
      AsciiSPrint (Prefix, sizeof (Prefix), "PROBE CHECK %a PASS", Name);
      break;
    case VerdictAbsent:
      mAbsent++;
      AsciiSPrint (Prefix, sizeof (Prefix), "PROBE CHECK %a ABSENT", Name);
      break;
    default:
      mFailed++;
      AsciiSPrint (Prefix, sizeof (Prefix), "PROBE CHECK %a FAIL", Name);
      break;
  }

  VA_START (Marker, Format);
  PrintReportLine (Prefix, Format, Marker);
  VA_END (Marker);
}

/**
  Report a pass or a failure.

  @param[in] Name    The check's name.
  @param[in] Passed  TRUE when the check passed.
  @param[in] Format  ASCII format of the details.
  @param[in] ...     Arguments of Format.

  @return  Passed.
**/
BOOLEAN
EFIAPI
Check (
  IN CONST CHAR8  *Name,
  IN BOOLEAN      Passed,
  IN CONST CHAR8  *Format,
  ...
  )
{
  CHAR8    Text[LINE_LENGTH];
  VA_LIST  Marker;

  VA_START (Marker, Format);
  AsciiVSPrint (Text, sizeof (Text), Format, Marker);
  VA_END (Marker);
  ReportVerdict (Name, Passed ? VerdictPass : VerdictFail, "%a", Text);
  return Passed;
}

/**
  Report an observed figure.

  @param[in] Name    The figure's name.
  @param[in] Format  ASCII format of its value.
  @param[in] ...     Arguments of Format.
**/
VOID
EFIAPI
ReportValue (
  IN CONST CHAR8  *Name,
  IN CONST CHAR8  *Format,
  ...
  )
{
  CHAR8    Prefix[LINE_LENGTH];
  VA_LIST  Marker;

  AsciiSPrint (Prefix, sizeof (Prefix), "PROBE VALUE %a", Name);
  VA_START (Marker, Format);
  PrintReportLine (Prefix, Format, Marker);
  VA_END (Marker);
}

/**
  Print the run's summary line.

  @retval EFI_SUCCESS  No check failed (ABSENT verdicts aside).
  @retval EFI_ABORTED  At least one check failed.
**/
EFI_STATUS
ReportSummary (
  VOID
  )
{
  AsciiPrint ("PROBE SUMMARY %lu passed %lu failed %lu absent\r\n", (UINT64)mPassed, (UINT64)mFailed, (UINT64)mAbsent);
  return (mFailed == 0) ? EFI_SUCCESS : EFI_ABORTED;
}
