/** @file
  The consumer kit of the ACPI<->SMM interface, DXE side: what a platform's
  NVDIMM DXE drivers need to use PmemAcpiLink's block safely and to hand it
  to their MM part.

  The library class AcpiSmmInterfaceDxeLib, one instance,
  DxeAcpiSmmInterfaceLib (DXE_DRIVER, DXE_RUNTIME_DRIVER, UEFI_DRIVER,
  UEFI_APPLICATION). The MM side is AcpiSmmInterfaceMmLib.h.

  The record and the block are checked the same way wherever the kit meets
  them: exactly one handle carries the protocol; the record's Version is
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

#ifndef ACPI_SMM_INTERFACE_DXE_LIB_H_
#define ACPI_SMM_INTERFACE_DXE_LIB_H_

#include <Protocol/AcpiSmmInterface.h>
#include <Protocol/AcpiTable.h>
#include <Guid/AcpiSmmInterfaceHandOver.h>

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

  MM code never uses the record: AcpiSmmInterfaceHandOver gives its MM part
  what it needs.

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

  The placeholder's 4 bytes must occur exactly once after the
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
  Hand the block's address and the driver-type bits, with Context, to the
  MM part of the caller's platform, which has no boot services to locate the
  record with; see Guid/AcpiSmmInterfaceHandOver.h. Call it once, after the
  bits are set and before EndOfDxe: MM accepts one hand-over, before the lock.

  The record is checked again as AcpiSmmInterfaceLocate checks it, and the
  bits are read once through it. Where an MM handler takes the message
  (Standalone MM) its answer is returned; where none does (traditional SMM,
  whose MM part starts later), the message is published in the UEFI
  protocol database for the DXE_SMM_DRIVER instance to read at its entry.

  @param[in] Interface    The record, from AcpiSmmInterfaceLocate.
  @param[in] Context      Bytes for the MM part; NULL when ContextSize is 0.
  @param[in] ContextSize  At most ACPI_SMM_INTERFACE_HAND_OVER_CONTEXT_SIZE.

  @retval EFI_SUCCESS             The MM handler accepted the hand-over now.
  @retval EFI_NOT_STARTED         No MM handler took it; it is published for
                                  a DXE_SMM_DRIVER that starts later.
  @retval EFI_UNSUPPORTED         The platform has no MM communication;
                                  nothing read, sent or published.
  @retval EFI_INVALID_PARAMETER   Interface is NULL, Context is NULL with a
                                  size, or ContextSize is too large.
  @retval EFI_ALREADY_STARTED     A hand-over was published before, or MM
                                  has accepted one already.
  @retval EFI_ACCESS_DENIED       MM refused it: it came after the lock.
  @retval EFI_SECURITY_VIOLATION  MM's buffer check refuses the block.
  @retval EFI_PROTOCOL_ERROR      The bits are other than 0 to 3, or MM
                                  found the message malformed.
  @retval Other                   As AcpiSmmInterfaceLocate's checks, or the
                                  MM communication's or the boot services'
                                  error.
**/
EFI_STATUS
EFIAPI
AcpiSmmInterfaceHandOver (
  IN CONST ACPI_SMM_INTERFACE_PROTOCOL  *Interface,
  IN CONST VOID                         *Context OPTIONAL,
  IN UINT32                             ContextSize
  );

#ifdef __cplusplus
}
#endif

#endif
