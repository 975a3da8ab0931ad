/** @file
  The NVDIMM reference's SMM part's entry point in Standalone MM, which the
  MM core dispatches before DXE runs: the DXE part's hand-over comes later.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "NvdimmReferenceSmm.h"

/**
  Set up the handler and the kit's hand-over handler.

  @param[in] ImageHandle    Not used.
  @param[in] MmSystemTable  Not used; the MM services are reached through gMmst.

  @retval EFI_SUCCESS  Both handlers are registered.
  @retval Other        As NvdimmReferenceSmmInitialize.
**/
EFI_STATUS
EFIAPI
NvdimmReferenceStandaloneMmEntryPoint (
  IN EFI_HANDLE           ImageHandle,
  IN EFI_MM_SYSTEM_TABLE  *MmSystemTable
  )
{
  EFI_STATUS  Status;

  Status = NvdimmReferenceSmmInitialize ();
  if (!EFI_ERROR (Status)) {
    DEBUG ((DEBUG_INFO, "%a: root SMI handler registered for APM command 0x%x; the hand-over follows from DXE\n", gEfiCallerBaseName, NVDIMM_DSM_APM_COMMAND));
  }

  return Status;
}
