/** @file
  The test SMM consumer's entry point in traditional SMM: dispatched once the
  sample's DXE part has published the hand-over.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "PmemAcpiLinkSmmConsumer.h"

/**
  Set up the sample's MM part and the buffer check.

  @param[in] ImageHandle  Not used.
  @param[in] SystemTable  Not used.

  @retval EFI_SUCCESS  The sample's handler answers the exchange.
  @retval Other        As SmmConsumerInitialize; nothing is set up.
**/
EFI_STATUS
EFIAPI
PmemAcpiLinkSmmConsumerEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  return SmmConsumerInitialize ();
}
