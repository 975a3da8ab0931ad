/** @file
  The sample consumer's entry point in Standalone MM: dispatched before DXE
  runs; the block comes later, when the DXE part hands it over through MM
  communication.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "ExchangeConsumerMm.h"

/**
  Register the exchange's handler and the kit's hand-over handler.

  @param[in] ImageHandle    Not used.
  @param[in] MmSystemTable  Not used; the MM services are reached through gMmst.

  @retval EFI_SUCCESS  Both handlers are registered.
  @retval Other        As ExchangeConsumerMmInitialize; nothing is set up.
**/
EFI_STATUS
EFIAPI
ExchangeConsumerStandaloneMmEntryPoint (
  IN EFI_HANDLE           ImageHandle,
  IN EFI_MM_SYSTEM_TABLE  *MmSystemTable
  )
{
  return ExchangeConsumerMmInitialize ();
}
