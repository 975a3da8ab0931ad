/** @file
  mask-get and mask-set: the driver's debug-mask protocol as the shell's tools
  use it.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "PmemAcpiLinkProbe.h"

/**
  Find the debug-mask protocol on the driver's handle, reporting its absence.

  @param[in] Name  The check that needs it.

  @return  The protocol, or NULL when there is none.
**/
STATIC
EFI_DEBUG_MASK_PROTOCOL *
FindDriverDebugMask (
  IN CONST CHAR8  *Name
  )
{
  EFI_HANDLE               Handle;
  EFI_DEBUG_MASK_PROTOCOL  *DebugMask;

  if (!FindInterfaceHandle (&Handle)) {
    return NULL;
  }

  DebugMask = DebugMaskOn (Handle);
  if (DebugMask == NULL) {
    ReportVerdict (Name, VerdictAbsent, "no debug-mask protocol on the driver's handle");
  }

  return DebugMask;
}

/**
  mask-get: read the driver's debug mask, and check that a NULL result
  pointer is refused.
**/
VOID
RunMaskGet (
  VOID
  )
{
  EFI_DEBUG_MASK_PROTOCOL  *DebugMask;
  EFI_STATUS               Status;
  UINTN                    Mask;

  DebugMask = FindDriverDebugMask ("debug-mask.get");
  if (DebugMask == NULL) {
    return;
  }

  Mask   = 0;
  Status = DebugMask->GetDebugMask (DebugMask, &Mask);
  Check ("debug-mask.get", !EFI_ERROR (Status), "%r", Status);
  ReportValue ("debug-mask", "0x%lX", (UINT64)Mask);

  Status = DebugMask->GetDebugMask (DebugMask, NULL);
  Check ("debug-mask.get-null", Status == EFI_INVALID_PARAMETER, "%r", Status);
}

/**
  mask-set: give the driver a new debug mask and read it back.

  @param[in] NewMask  The mask to set.
**/
VOID
RunMaskSet (
  IN UINTN  NewMask
  )
{
  EFI_DEBUG_MASK_PROTOCOL  *DebugMask;
  EFI_STATUS               Status;
  UINTN                    Mask;

  DebugMask = FindDriverDebugMask ("debug-mask.set");
  if (DebugMask == NULL) {
    return;
  }

  Status = DebugMask->SetDebugMask (DebugMask, NewMask);
  Check ("debug-mask.set", !EFI_ERROR (Status), "0x%lX: %r", (UINT64)NewMask, Status);

  Mask   = 0;
  Status = DebugMask->GetDebugMask (DebugMask, &Mask);
  ReportValue ("debug-mask", "0x%lX", (UINT64)Mask);
  Check ("debug-mask.read-back", !EFI_ERROR (Status) && (Mask == (NewMask & MAX_UINT32)), "%r, 0x%lX", Status, (UINT64)Mask);
}
