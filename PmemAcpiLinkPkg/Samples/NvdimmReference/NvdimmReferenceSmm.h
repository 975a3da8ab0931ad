/** @file
  What the NVDIMM reference's SMM part shares between its two entry points
  and its handler.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef NVDIMM_REFERENCE_SMM_H_
#define NVDIMM_REFERENCE_SMM_H_

#include <PiMm.h>
#include <Library/AcpiSmmInterfaceMmLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MmServicesTableLib.h>
#include "NvdimmDsmMailbox.h"

/**
  Set up the label area in SMRAM and the root SMI handler, then have the
  kit take the hand-over: at once in traditional SMM, when the DXE part
  sends it in Standalone MM.

  @retval EFI_SUCCESS  The handler is registered and the kit set up.
  @retval Other        SMRAM, a registration or the hand-over was refused,
                       logged; nothing is left allocated or registered.
**/
EFI_STATUS
NvdimmReferenceSmmInitialize (
  VOID
  );

#endif
