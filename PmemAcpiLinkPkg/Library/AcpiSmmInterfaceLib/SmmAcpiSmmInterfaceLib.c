/** @file
  The DXE_SMM_DRIVER instance of AcpiSmmInterfaceLib: capture the block at
  the entry, check it again at each SMI, and copy requests from it into
  SMRAM. AcpiSmmInterfaceLocate.c locates the record.

  Everything the handlers work from is kept in this module's SMRAM at the
  capture; nothing here calls out of SMRAM afterwards.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/BaseMemoryLib.h>
#include <Library/SmmMemLib.h>
#include "AcpiSmmInterfaceLibInternal.h"

STATIC EFI_PHYSICAL_ADDRESS  mBlock;
STATIC BOOLEAN               mCaptured;

/**
  Capture the block and the driver-type bits into SMRAM, for the SMI
  handlers of this module.

  DXE_SMM_DRIVER instance; call it from the entry point, while the boot
  services are there. It locates and checks the record as
  AcpiSmmInterfaceLocate does, copies it into SMRAM, has
  SmmIsBufferOutsideSmmValid accept the block's ACPI_SMM_INTERFACE_SIZE
  bytes, and reads the driver-type bits once through the copy. After this,
  nothing of this library calls out of SMRAM. A failed capture leaves
  nothing captured, even when an earlier one succeeded.

  @param[out] Block       The block's address.
  @param[out] DriverType  The NVDIMM ACPI driver-type bits, 0 to 3.

  @retval EFI_SUCCESS             Captured.
  @retval EFI_INVALID_PARAMETER   Block or DriverType is NULL.
  @retval EFI_SECURITY_VIOLATION  SmmIsBufferOutsideSmmValid refuses the
                                  block.
  @retval EFI_PROTOCOL_ERROR      As AcpiSmmInterfaceLocate, or the
                                  accessor reports bits other than 0 to 3.
  @retval Other                   As AcpiSmmInterfaceLocate.
**/
EFI_STATUS
EFIAPI
AcpiSmmInterfaceCapture (
  OUT EFI_PHYSICAL_ADDRESS  *Block,
  OUT UINT8                 *DriverType
  )
{
  ACPI_SMM_INTERFACE_PROTOCOL  *Interface;
  ACPI_SMM_INTERFACE_PROTOCOL  Record;
  EFI_STATUS                   Status;
  UINT8                        Bits;

  mCaptured = FALSE;
  mBlock    = 0;
  if ((Block == NULL) || (DriverType == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  Status = AcpiSmmInterfaceLocate (&Interface);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  CopyMem (&Record, Interface, sizeof (Record));
  if (!SmmIsBufferOutsideSmmValid (Record.AcpiSmmInterface, ACPI_SMM_INTERFACE_SIZE)) {
    return EFI_SECURITY_VIOLATION;
  }

  Bits = Record.GetNvdimmAcpiDriverType ();
  if ((Bits & ~DRIVER_TYPE_BITS) != 0) {
    return EFI_PROTOCOL_ERROR;
  }

  mBlock      = Record.AcpiSmmInterface;
  mCaptured   = TRUE;
  *Block      = mBlock;
  *DriverType = Bits;
  return EFI_SUCCESS;
}

/**
  Check the captured block again, as each SMI must before it touches it:
  after SmmReadyToLock, SmmIsBufferOutsideSmmValid also requires memory that
  stays reserved from the OS, which the block's ACPI NVS is.

  DXE_SMM_DRIVER instance. Necessary, not sufficient: after the lock the
  check accepts every reserved, runtime and ACPI NVS range, so a handler
  writes only at fixed offsets of the block, never where a request points.

  @retval TRUE   The block is captured and accepted now.
  @retval FALSE  Nothing is captured, or the block is refused now.
**/
BOOLEAN
EFIAPI
AcpiSmmInterfaceIsBlockValid (
  VOID
  )
{
  return mCaptured && SmmIsBufferOutsideSmmValid (mBlock, ACPI_SMM_INTERFACE_SIZE);
}

/**
  Copy Length bytes from Offset of the captured block into SMRAM, once; the
  handler then checks and uses only the copy, since other processors may
  change the block while it runs.

  DXE_SMM_DRIVER instance. The range is checked against the block without
  a sum that could wrap, and SmmIsBufferOutsideSmmValid must accept it now.
  Destination must be in SMRAM (the handler's own variables); this is not
  checked.

  @param[out] Destination  Where the copy goes, Length bytes.
  @param[in]  Offset       Where the bytes start in the block.
  @param[in]  Length       How many bytes; 0 copies nothing.

  @retval EFI_SUCCESS             Copied.
  @retval EFI_NOT_READY           Nothing is captured; nothing copied.
  @retval EFI_INVALID_PARAMETER   Destination is NULL, or the range does not
                                  lie inside the block; nothing copied.
  @retval EFI_SECURITY_VIOLATION  SmmIsBufferOutsideSmmValid refuses the
                                  range now; nothing copied.
**/
EFI_STATUS
EFIAPI
AcpiSmmInterfaceCopyToSmram (
  OUT VOID   *Destination,
  IN  UINTN  Offset,
  IN  UINTN  Length
  )
{
  if (!mCaptured) {
    return EFI_NOT_READY;
  }

  //
  // Each bound on its own, so that no sum can wrap.
  //
  if ((Destination == NULL) || (Length > ACPI_SMM_INTERFACE_SIZE) || (Offset > ACPI_SMM_INTERFACE_SIZE - Length)) {
    return EFI_INVALID_PARAMETER;
  }

  if (!SmmIsBufferOutsideSmmValid (mBlock + Offset, Length)) {
    return EFI_SECURITY_VIOLATION;
  }

  CopyMem (Destination, (CONST VOID *)(UINTN)(mBlock + Offset), Length);
  return EFI_SUCCESS;
}
