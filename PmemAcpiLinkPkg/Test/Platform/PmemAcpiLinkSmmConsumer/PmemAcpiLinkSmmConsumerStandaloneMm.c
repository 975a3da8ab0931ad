/** @file
  The test SMM consumer's entry point in Standalone MM: set up before DXE
  runs; the DXE test consumer learns that the handler is there from the
  kit's answer to its hand-over.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "PmemAcpiLinkSmmConsumer.h"

/**
  Set up the handler and the kit's hand-over handler.

  @param[in] ImageHandle  Not used.
  @param[in] MmSystemTable  Not used; the MM services are reached through gMmst.

  @retval EFI_SUCCESS  Both handlers are registered.
  @retval Other        As SmmConsumerInitialize; no handler is set up.
**/
EFI_STATUS
EFIAPI
PmemAcpiLinkStandaloneMmConsumerEntryPoint (
  IN EFI_HANDLE           ImageHandle,
  IN EFI_MM_SYSTEM_TABLE  *MmSystemTable
  )
{
  EFI_STATUS  Status;

  Status = SmmConsumerInitialize ();
  if (!EFI_ERROR (Status)) {
    ReportFinding (TRUE, "handler-registered", "root SMI handler for APM command 0x%x; the hand-over answers DXE", ACPI_SMM_EXCHANGE_APM_COMMAND);
  }

  return Status;
}
