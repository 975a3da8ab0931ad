/** @file
  What the test SMM consumer's two entry points share with its buffer
  check.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PMEM_ACPI_LINK_SMM_CONSUMER_H_
#define PMEM_ACPI_LINK_SMM_CONSUMER_H_

#include <PiMm.h>
#include <Library/AcpiSmmInterfaceMmLib.h>
#include <Library/BaseLib.h>
#include <Library/DebugLib.h>
#include <Library/FindingReportLib.h>
#include <Library/MmServicesTableLib.h>
#include <AcpiSmmExchange.h>
#include "../../../Samples/ExchangeConsumer/ExchangeConsumerMm.h"

/**
  Set up the sample consumer's MM part, then the buffer check's root SMI
  handler beside it, and report both as one finding.

  @retval EFI_SUCCESS  The sample's part is set up; the finding tells
                       whether the buffer check is too.
  @retval Other        The sample's error; nothing is left registered.
**/
EFI_STATUS
SmmConsumerInitialize (
  VOID
  );

#endif
