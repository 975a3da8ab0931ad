/** @file
  The sample consumer's entry point in traditional SMM: dispatched once the
  DXE part has published the hand-over, which the consumer kit reads here.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "ExchangeConsumerMm.h"

/**
  Take the block and register the exchange's handler.

  @param[in] ImageHandle  Not used.
  @param[in] SystemTable  Not used; the MM services are reached through gMmst.

  @retval EFI_SUCCESS  The handler answers the exchange.
  @retval Other        As ExchangeConsumerMmInitialize; nothing is set up.
**/
EFI_STATUS
EFIAPI
ExchangeConsumerSmmEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  return ExchangeConsumerMmInitialize ();
}
