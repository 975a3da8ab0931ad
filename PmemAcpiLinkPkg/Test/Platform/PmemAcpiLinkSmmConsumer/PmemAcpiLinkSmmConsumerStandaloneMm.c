/** @file
  The test SMM consumer's entry point in Standalone MM: set up before DXE
  runs; the block comes with the sample's DXE part's hand-over.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "PmemAcpiLinkSmmConsumer.h"

/**
  Set up the sample's MM part and the buffer check.

  @param[in] ImageHandle    Not used.
  @param[in] MmSystemTable  Not used.

  @retval EFI_SUCCESS  The sample's handlers are registered.
  @retval Other        As SmmConsumerInitialize; nothing is set up.
**/
EFI_STATUS
EFIAPI
PmemAcpiLinkStandaloneMmConsumerEntryPoint (
  IN EFI_HANDLE           ImageHandle,
  IN EFI_MM_SYSTEM_TABLE  *MmSystemTable
  )
{
  return SmmConsumerInitialize ();
}
