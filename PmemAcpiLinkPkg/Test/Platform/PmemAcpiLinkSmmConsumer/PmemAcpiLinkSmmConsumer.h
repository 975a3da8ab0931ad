/** @file
  What the test SMM consumer's two entry points share with its handler.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PMEM_ACPI_LINK_SMM_CONSUMER_H_
#define PMEM_ACPI_LINK_SMM_CONSUMER_H_

#include <PiMm.h>
#include <Library/AcpiSmmInterfaceMmLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/FindingReportLib.h>
#include <Library/MmServicesTableLib.h>
#include <AcpiSmmExchange.h>

/**
  Register the root SMI handler, then have the kit take the hand-over: at
  once in traditional SMM, when it comes in Standalone MM.

  @retval EFI_SUCCESS  The handler is registered and the kit set up.
  @retval Other        The MM core's error or the kit's refusal, reported;
                       nothing is left registered.
**/
EFI_STATUS
SmmConsumerInitialize (
  VOID
  );

#endif
