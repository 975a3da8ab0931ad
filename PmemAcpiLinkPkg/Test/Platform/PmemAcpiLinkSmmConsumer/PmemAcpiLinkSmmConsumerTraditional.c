/** @file
  The test SMM consumer's entry point in traditional SMM: set up, then tell
  the DXE test consumer in the UEFI protocol database, where it waits.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Library/UefiBootServicesTableLib.h>
#include "PmemAcpiLinkSmmConsumer.h"

/**
  Take the hand-over and set up the handler, then announce it.

  @param[in] ImageHandle  Not used.
  @param[in] SystemTable  Not used; the boot services are reached through gBS.

  @retval EFI_SUCCESS  The handler answers the exchange, whether or not the
                       DXE test consumer could be told so.
  @retval Other        As SmmConsumerInitialize; no handler is set up.
**/
EFI_STATUS
EFIAPI
PmemAcpiLinkSmmConsumerEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;
  EFI_HANDLE  Handle;

  Status = SmmConsumerInitialize ();
  if (EFI_ERROR (Status)) {
    return Status;
  }

  //
  // The handler stays registered either way, since it answers correctly.
  //
  Handle = NULL;
  Status = gBS->InstallProtocolInterface (&Handle, &gPmemAcpiLinkTestSmmHandlerReadyProtocolGuid, EFI_NATIVE_INTERFACE, NULL);
  ReportFinding (
    !EFI_ERROR (Status),
    "handler-registered",
    "root SMI handler for APM command 0x%x; announced to DXE (%r)",
    ACPI_SMM_EXCHANGE_APM_COMMAND,
    Status
    );
  return EFI_SUCCESS;
}
