/** @file
  type-get: one read of the driver-type bits, as a consumer that only reads
  them makes it.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "PmemAcpiLinkProbe.h"

/**
  type-get: one read of the driver-type bits through the record, which the
  driver answers with its retrieve message at its current level.
**/
VOID
RunTypeGet (
  VOID
  )
{
  EFI_STATUS                   Status;
  EFI_HANDLE                   Handle;
  ACPI_SMM_INTERFACE_PROTOCOL  *Record;

  if (!FindInterfaceHandle (&Handle)) {
    return;
  }

  Status = gBS->HandleProtocol (Handle, &gAcpiSmmInterfaceProtocolGuid, (VOID **)&Record);
  if (!Check ("protocol.interface", !EFI_ERROR (Status) && (Record != NULL), "%r", Status)) {
    return;
  }

  ReportValue ("driver-type", "%u", Record->GetNvdimmAcpiDriverType ());
}
