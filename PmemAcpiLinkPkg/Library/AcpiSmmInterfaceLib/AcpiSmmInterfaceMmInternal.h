/** @file
  What the two MM instances of the consumer kit share, and what each leaves
  to its model: how the hand-over reaches MM and the buffer check.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ACPI_SMM_INTERFACE_MM_INTERNAL_H_
#define ACPI_SMM_INTERFACE_MM_INTERNAL_H_

#include <Library/AcpiSmmInterfaceMmLib.h>
#include "AcpiSmmInterfaceLibInternal.h"

/**
  Accept a hand-over in the MM instances: once, before the lock, from an
  MMRAM copy that the caller made and that only this checks and uses.

  @param[in] Copy  The MMRAM copy of the message.

  @return The hand-over's answer, as AcpiSmmInterfaceHandOver lists it.
**/
EFI_STATUS
AcpiSmmInterfaceAcceptHandOver (
  IN CONST ACPI_SMM_INTERFACE_HAND_OVER  *Copy
  );

/**
  Note the module's notification, for AcpiSmmInterfaceAcceptHandOver; the
  MM instances' AcpiSmmInterfaceMmRegister starts with it.

  @param[in] Captured  The module's notification.

  @retval EFI_SUCCESS            Noted.
  @retval EFI_INVALID_PARAMETER  Captured is NULL.
  @retval EFI_ALREADY_STARTED    A notification is noted already.
**/
EFI_STATUS
AcpiSmmInterfaceNoteCaptured (
  IN ACPI_SMM_INTERFACE_CAPTURED  Captured
  );

/**
  Forget the notification, when AcpiSmmInterfaceMmRegister fails.
**/
VOID
AcpiSmmInterfaceForgetCaptured (
  VOID
  );

#endif
