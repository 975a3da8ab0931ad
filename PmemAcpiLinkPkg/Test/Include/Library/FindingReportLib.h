/** @file
  The findings of the platform build's test consumers: one line each on the
  platform's debug log (DEBUG_INFO), which the platform harness matches:

    <Tag> PASS|FAIL <Name>: <Detail>

  Every module that links this library defines gFindingReportTag, the tag
  that starts its lines, so that its call sites name only the finding.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef FINDING_REPORT_LIB_H_
#define FINDING_REPORT_LIB_H_

///
/// The module's tag, such as "PMX-CONSUMER"; defined by the module.
///
extern CONST CHAR8  gFindingReportTag[];

/**
  Print one finding.

  A detail longer than 199 characters is cut there.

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
  );

#endif
