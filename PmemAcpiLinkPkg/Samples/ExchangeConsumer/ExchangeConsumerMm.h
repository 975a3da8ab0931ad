/** @file
  The sample consumer's MM part, for both MM models: what its entry points
  (ExchangeConsumerSmm.c, ExchangeConsumerStandaloneMm.c) and the module's
  other MM code call.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef EXCHANGE_CONSUMER_MM_H_
#define EXCHANGE_CONSUMER_MM_H_

#include <PiMm.h>

/**
  Register the exchange's root MMI handler, then have the consumer kit take
  the block: at once in traditional SMM, when the DXE part hands it over in
  Standalone MM.

  @retval EFI_SUCCESS  The handler is registered and the kit set up.
  @retval Other        The MM core's error or the kit's refusal; nothing is
                       left registered, so the image may be unloaded.
**/
EFI_STATUS
ExchangeConsumerMmInitialize (
  VOID
  );

/**
  The block the kit captured, for the module's other mailboxes in it.

  @return The block's address, or 0 while nothing is captured.
**/
EFI_PHYSICAL_ADDRESS
ExchangeConsumerMmBlock (
  VOID
  );

#endif
