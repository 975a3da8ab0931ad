/** @file
  The DXE instance of the consumer kit: install an SSDT with the block's
  address patched in, and hand the block to MM. AcpiSmmInterfaceLocate.c
  locates the record, AcpiSmmInterfaceCheck.c checks it.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <IndustryStandard/Acpi.h>
#include <IndustryStandard/AcpiAml.h>
#include <Library/AcpiSmmInterfaceDxeLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/MmCommunication2.h>
#include "AcpiSmmInterfaceLibInternal.h"

//
// What MM communication carries: its header, then the message.
//
#define HAND_OVER_HEADER_SIZE  OFFSET_OF (EFI_MM_COMMUNICATE_HEADER, Data)
#define HAND_OVER_BUFFER_SIZE  (HAND_OVER_HEADER_SIZE + sizeof (ACPI_SMM_INTERFACE_HAND_OVER))

//
// The message published for a DXE_SMM_DRIVER: it stays in the protocol
// database until that driver reads it, so it lives as long as the module.
//
STATIC ACPI_SMM_INTERFACE_HAND_OVER  mPublished;
STATIC EFI_HANDLE                    mPublishedHandle;

/**
  Count the placeholder's bytes after the table's header.

  @param[in]     Aml     The table.
  @param[in,out] Result  Length in; Count and Offset out.
**/
STATIC
VOID
FindPlaceholder (
  IN     CONST UINT8              *Aml,
  IN OUT ACPI_SMM_INTERFACE_SSDT  *Result
  )
{
  UINT32  Placeholder;
  UINT32  Index;

  Placeholder = ACPI_SMM_INTERFACE_AML_PLACEHOLDER;
  for (Index = sizeof (EFI_ACPI_DESCRIPTION_HEADER); Index + sizeof (Placeholder) <= Result->Length; Index++) {
    if (CompareMem (Aml + Index, &Placeholder, sizeof (Placeholder)) == 0) {
      Result->Offset = Index;
      Result->Count++;
    }
  }
}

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
  )
{
  CONST UINT8  *Aml;
  UINT8        *Copy;
  UINT32       Address;
  UINTN        TableKey;
  EFI_STATUS   Status;

  if (Result == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  ZeroMem (Result, sizeof (*Result));
  if ((AcpiTable == NULL) || (Table == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  //
  // A compiled table is a byte array: its Length need not be aligned.
  //
  Aml = Table;
  CopyMem (&Result->Length, Aml + OFFSET_OF (EFI_ACPI_DESCRIPTION_HEADER, Length), sizeof (Result->Length));
  if (Result->Length < sizeof (EFI_ACPI_DESCRIPTION_HEADER)) {
    return EFI_INVALID_PARAMETER;
  }

  //
  // Revision 1 AML holds 32-bit integers.
  //
  if (Block > MAX_UINT32) {
    return EFI_INVALID_PARAMETER;
  }

  FindPlaceholder (Aml, Result);
  if (Result->Count != 1) {
    return EFI_NOT_FOUND;
  }

  //
  // Bytes in a buffer, a string or a wider integer would be patched without
  // changing the DWORD the ASL names.
  //
  if ((Result->Offset == sizeof (EFI_ACPI_DESCRIPTION_HEADER)) || (Aml[Result->Offset - 1] != AML_DWORD_PREFIX)) {
    return EFI_UNSUPPORTED;
  }

  Status = gBS->AllocatePool (EfiBootServicesData, Result->Length, (VOID **)&Copy);
  if (EFI_ERROR (Status)) {
    return EFI_OUT_OF_RESOURCES;
  }

  CopyMem (Copy, Aml, Result->Length);
  Address = (UINT32)Block;
  CopyMem (Copy + Result->Offset, &Address, sizeof (Address));
  TableKey = 0;
  Status   = AcpiTable->InstallAcpiTable (AcpiTable, Copy, Result->Length, &TableKey);
  gBS->FreePool (Copy);
  if (!EFI_ERROR (Status)) {
    Result->TableKey = TableKey;
  }

  return Status;
}

/**
  Send the message to the MMI handler of gAcpiSmmInterfaceHandOverGuid.

  @param[in]     Communication  The MM communication protocol.
  @param[in,out] Message        The message; its Status is MM's answer on
                                EFI_SUCCESS.

  @retval EFI_SUCCESS    A handler took the message: Message->Status holds
                         its answer.
  @retval EFI_NOT_FOUND  No handler took it.
  @retval Other          The communication's or the pool's error.
**/
STATIC
EFI_STATUS
SendToMm (
  IN     EFI_MM_COMMUNICATION2_PROTOCOL  *Communication,
  IN OUT ACPI_SMM_INTERFACE_HAND_OVER    *Message
  )
{
  EFI_MM_COMMUNICATE_HEADER  *Header;
  UINTN                      Size;
  EFI_STATUS                 Status;

  //
  // MM communication copies the buffer into its own and back, so pool
  // memory will do; the size is the header plus MessageLength exactly.
  //
  Status = gBS->AllocatePool (EfiBootServicesData, HAND_OVER_BUFFER_SIZE, (VOID **)&Header);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  CopyGuid (&Header->HeaderGuid, &gAcpiSmmInterfaceHandOverGuid);
  Header->MessageLength = sizeof (*Message);
  CopyMem (Header->Data, Message, sizeof (*Message));
  Size   = HAND_OVER_BUFFER_SIZE;
  Status = Communication->Communicate (Communication, Header, Header, &Size);
  if (!EFI_ERROR (Status)) {
    CopyMem (Message, Header->Data, sizeof (*Message));
  }

  gBS->FreePool (Header);
  return Status;
}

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
  )
{
  EFI_MM_COMMUNICATION2_PROTOCOL  *Communication;
  ACPI_SMM_INTERFACE_HAND_OVER    Message;
  EFI_STATUS                      Status;

  if ((Interface == NULL) || ((Context == NULL) && (ContextSize != 0)) ||
      (ContextSize > ACPI_SMM_INTERFACE_HAND_OVER_CONTEXT_SIZE))
  {
    return EFI_INVALID_PARAMETER;
  }

  if (mPublishedHandle != NULL) {
    return EFI_ALREADY_STARTED;
  }

  Status = AcpiSmmInterfaceCheckRecord (Interface);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  //
  // Without MM there is no one to hand over to, and the bits are not read.
  //
  Status = gBS->LocateProtocol (&gEfiMmCommunication2ProtocolGuid, NULL, (VOID **)&Communication);
  if (EFI_ERROR (Status)) {
    return EFI_UNSUPPORTED;
  }

  ZeroMem (&Message, sizeof (Message));
  Message.Version     = ACPI_SMM_INTERFACE_HAND_OVER_VERSION;
  Message.ContextSize = ContextSize;
  Message.Block       = Interface->AcpiSmmInterface;
  Message.DriverType  = Interface->GetNvdimmAcpiDriverType ();
  Message.Status      = EFI_NOT_STARTED;
  if ((Message.DriverType & ~DRIVER_TYPE_BITS) != 0) {
    return EFI_PROTOCOL_ERROR;
  }

  if (ContextSize != 0) {
    CopyMem (Message.Context, Context, ContextSize);
  }

  Status = SendToMm (Communication, &Message);
  if (!EFI_ERROR (Status)) {
    return (EFI_STATUS)Message.Status;
  }

  if (Status != EFI_NOT_FOUND) {
    return Status;
  }

  //
  // No MMI handler of the GUID: a traditional SMM driver, dispatched later,
  // reads the message here at its entry.
  //
  CopyMem (&mPublished, &Message, sizeof (mPublished));
  Status = gBS->InstallProtocolInterface (&mPublishedHandle, &gAcpiSmmInterfaceHandOverGuid, EFI_NATIVE_INTERFACE, &mPublished);
  if (EFI_ERROR (Status)) {
    mPublishedHandle = NULL;
    return Status;
  }

  return EFI_NOT_STARTED;
}
