/** @file
  The consumer kit of the ACPI<->SMM interface: what a platform's NVDIMM
  drivers need to use PmemAcpiLink's block safely, in DXE and in SMM.

  One library class with one instance per module type:
    - DxeAcpiSmmInterfaceLib (DXE_DRIVER, DXE_RUNTIME_DRIVER, UEFI_DRIVER,
      UEFI_APPLICATION): AcpiSmmInterfaceLocate and
      AcpiSmmInterfaceInstallSsdt;
    - SmmAcpiSmmInterfaceLib (DXE_SMM_DRIVER): AcpiSmmInterfaceLocate,
      AcpiSmmInterfaceCapture, AcpiSmmInterfaceIsBlockValid and
      AcpiSmmInterfaceCopyToSmram.
  A module that calls a function its instance does not provide fails to
  link, so that no phase can call the other phase's code by mistake.

  The record and the block are checked the same way in both phases: exactly
  one handle carries the protocol; the record's Version is
  ACPI_SMM_INTERFACE_PROTOCOL_VERSION, its bytes 1-7 are zero and both
  accessors are set; the block's address is not zero, is 4 KiB aligned, and
  the whole 65 pages lie at or below 0xFFFFFFFF, computed so that no sum
  wraps around.

  The ASL side is AcpiSmmInterface.asi, which declares the Name PMXA holding
  ACPI_SMM_INTERFACE_AML_PLACEHOLDER and the SystemMemory OperationRegion
  PMXB over the block; AcpiSmmInterfaceInstallSsdt patches that placeholder.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ACPI_SMM_INTERFACE_LIB_H_
#define ACPI_SMM_INTERFACE_LIB_H_

#include <Protocol/AcpiSmmInterface.h>
#include <Protocol/AcpiTable.h>

#ifdef __cplusplus
extern "C" {
#endif

///
/// The DWORD that AcpiSmmInterface.asi gives PMXA in the compiled table, and
/// that AcpiSmmInterfaceInstallSsdt replaces by the block's address. No
/// other bytes of a table may repeat it.
///
#define ACPI_SMM_INTERFACE_AML_PLACEHOLDER  0xC0DEFA11

///
/// What AcpiSmmInterfaceInstallSsdt found in the table, for the caller's
/// report; filled whatever the outcome.
///
typedef struct {
  UINT32    Length;   ///< Bytes of the table, from its header (0 when Table is NULL)
  UINT32    Count;    ///< How often the placeholder's 4 bytes occur after the header
  UINT32    Offset;   ///< Offset of the last occurrence's first byte (0 when none)
  UINTN     TableKey; ///< The installed table's key, on EFI_SUCCESS only
} ACPI_SMM_INTERFACE_SSDT;

/**
  Locate the one ACPI<->SMM interface record and check it and the block's
  placement.

  Every instance. In SMM, call it from the entry point only, while the boot
  services are there; the record lies outside SMRAM, so an SMI handler must
  never use the pointer: AcpiSmmInterfaceCapture keeps what a handler needs.

  @param[out] Interface  The installed record; NULL on an error.

  @retval EFI_SUCCESS               One handle carries the protocol, and the
                                    record and the block pass the checks.
  @retval EFI_INVALID_PARAMETER     Interface is NULL.
  @retval EFI_NOT_FOUND             No handle carries the protocol.
  @retval EFI_ALREADY_STARTED       Several handles carry it: which block the
                                    OS uses cannot be told.
  @retval EFI_INCOMPATIBLE_VERSION  The record's Version is not
                                    ACPI_SMM_INTERFACE_PROTOCOL_VERSION.
  @retval EFI_PROTOCOL_ERROR        The interface is NULL, a reserved byte is
                                    not zero, or an accessor is NULL.
  @retval EFI_UNSUPPORTED           The block is at 0, not 4 KiB aligned, or
                                    not wholly below 4 GiB.
  @retval Other                     The boot services' error.
**/
EFI_STATUS
EFIAPI
AcpiSmmInterfaceLocate (
  OUT ACPI_SMM_INTERFACE_PROTOCOL  **Interface
  );

/**
  Install a copy of a compiled SSDT with the block's address in place of
  ACPI_SMM_INTERFACE_AML_PLACEHOLDER.

  DXE instance. The placeholder's 4 bytes must occur exactly once after the
  table's header, as a DwordConst (the AML prefix 0x0C before them), so that
  no other bytes are mistaken for it; otherwise nothing is installed, never
  a table with the placeholder left in it. Table is not changed: the
  protocol gets a patched copy and sets the checksum.

  @param[in]  AcpiTable  The ACPI table protocol.
  @param[in]  Table      The compiled table, starting with its header.
  @param[in]  Block      The block's address, from AcpiSmmInterfaceLocate.
  @param[out] Result     What was found, and the installed table's key.

  @retval EFI_SUCCESS            The patched copy is installed.
  @retval EFI_INVALID_PARAMETER  A pointer is NULL, the header's Length is
                                 below the header's size, or Block does not
                                 fit a DWORD; nothing installed.
  @retval EFI_NOT_FOUND          The placeholder occurs other than once
                                 (Result->Count); nothing installed.
  @retval EFI_UNSUPPORTED        It occurs once, but not as a DwordConst;
                                 nothing installed.
  @retval EFI_OUT_OF_RESOURCES   No pool for the copy; nothing installed.
  @retval Other                  InstallAcpiTable's error; nothing installed.
**/
EFI_STATUS
EFIAPI
AcpiSmmInterfaceInstallSsdt (
  IN  EFI_ACPI_TABLE_PROTOCOL  *AcpiTable,
  IN  CONST VOID               *Table,
  IN  EFI_PHYSICAL_ADDRESS     Block,
  OUT ACPI_SMM_INTERFACE_SSDT  *Result
  );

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
  );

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
  );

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
  );

#ifdef __cplusplus
}
#endif

#endif
