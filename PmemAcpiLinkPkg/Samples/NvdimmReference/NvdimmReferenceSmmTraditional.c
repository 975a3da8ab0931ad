/** @file
  The NVDIMM reference's SMM part's entry point in traditional SMM, where
  the kit reads the DXE part's hand-over at once.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "NvdimmReferenceSmm.h"

/**
  Take over from the DXE part and set up the handler.

  @param[in] ImageHandle  Not used.
  @param[in] SystemTable  Not used.

  @retval EFI_SUCCESS  The handler answers the mailbox.
  @retval Other        As NvdimmReferenceSmmInitialize.
**/
EFI_STATUS
EFIAPI
NvdimmReferenceSmmEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;

  Status = NvdimmReferenceSmmInitialize ();
  if (!EFI_ERROR (Status)) {
    DEBUG ((DEBUG_INFO, "%a: root SMI handler registered for APM command 0x%x\n", gEfiCallerBaseName, NVDIMM_DSM_APM_COMMAND));
  }

  return Status;
}
