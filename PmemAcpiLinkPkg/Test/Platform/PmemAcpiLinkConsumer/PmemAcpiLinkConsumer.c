/** @file
  Test consumer of the ACPI<->SMM interface in a platform build.

  Dispatched once the protocol is installed, it checks the record, the block
  and the memory map as a platform's NVDIMM driver depends on them, sets both
  driver-type bits, and writes an 8-byte signature at the first and at the
  last 8 bytes of the block, which the operating system later reads back at
  the same physical addresses. Every finding is one line on the platform's
  debug log:

    PMX-CONSUMER PASS|FAIL <check>: <detail>

  The driver always returns EFI_SUCCESS: a failed check is a finding, not a
  reason to stop the platform's boot.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/AcpiSmmInterface.h>

//
// What other drivers build against, written out here rather than taken from
// the header, so that a change of the header cannot hide a change of layout.
//
#define RECORD_SIZE            32
#define RECORD_VERSION         1
#define BLOCK_SIZE             0x400EC
#define BLOCK_PAGES            65
#define BLOCK_HIGHEST_ADDRESS  0xFFFFFFFFULL

//
// The two signatures, as bytes in memory.
//
STATIC CONST CHAR8  mHeadSignature[8] = { 'P', 'M', 'X', '-', 'H', 'E', 'A', 'D' };
STATIC CONST CHAR8  mTailSignature[8] = { 'P', 'M', 'X', '-', 'T', 'A', 'I', 'L' };

/**
  Print one finding.

  @param[in] Passed  Whether the check passed.
  @param[in] Name    The check's name.
  @param[in] Detail  What was seen.

  @return Passed.
**/
STATIC
BOOLEAN
Report (
  IN BOOLEAN      Passed,
  IN CONST CHAR8  *Name,
  IN CONST CHAR8  *Detail
  )
{
  DEBUG ((DEBUG_INFO, "PMX-CONSUMER %a %a: %a\n", Passed ? "PASS" : "FAIL", Name, Detail));
  return Passed;
}

/**
  Check the raw bytes of the record and the placement of the block.

  @param[in] Interface  The record found by the protocol lookup.
**/
STATIC
VOID
CheckRecord (
  IN CONST ACPI_SMM_INTERFACE_PROTOCOL  *Interface
  )
{
  CONST UINT8           *Bytes;
  EFI_PHYSICAL_ADDRESS  Address;
  UINT64                Functions[2];
  UINTN                 Index;
  BOOLEAN               GapZero;

  Bytes = (CONST UINT8 *)Interface;
  CopyMem (&Address, Bytes + 8, sizeof (Address));
  CopyMem (Functions, Bytes + 16, sizeof (Functions));
  GapZero = TRUE;
  for (Index = 1; Index < 8; Index++) {
    GapZero = GapZero && (Bytes[Index] == 0);
  }

  Report (Bytes[0] == RECORD_VERSION, "record-version", "byte 0 of the record is 1");
  Report (GapZero, "record-gap", "bytes 1-7 of the record are 0");
  Report (
    (Functions[0] == (UINT64)(UINTN)Interface->GetNvdimmAcpiDriverType) &&
    (Functions[1] == (UINT64)(UINTN)Interface->SetNvdimmAcpiDriverType) &&
    (Functions[0] != 0) && (Functions[1] != 0),
    "record-functions",
    "bytes 16-23 and 24-31 hold the two accessors"
    );
  Report ((Address & EFI_PAGE_MASK) == 0, "block-aligned", "the block starts on a 4 KiB page");
  Report (
    (Address != 0) && (Address + BLOCK_SIZE - 1 <= BLOCK_HIGHEST_ADDRESS),
    "block-below-4gib",
    "the block's last byte is at or below 0xFFFFFFFF"
    );
  DEBUG ((DEBUG_INFO, "PMX-CONSUMER address 0x%lx\n", Address));
}

/**
  Check that exactly one handle carries the protocol.
**/
STATIC
VOID
CheckSingleInstance (
  VOID
  )
{
  EFI_HANDLE  *Handles;
  UINTN       Count;
  EFI_STATUS  Status;

  Handles = NULL;
  Count   = 0;
  Status  = gBS->LocateHandleBuffer (ByProtocol, &gAcpiSmmInterfaceProtocolGuid, NULL, &Count, &Handles);
  Report (!EFI_ERROR (Status) && (Count == 1), "single-instance", "one handle carries the protocol");
  if (Handles != NULL) {
    FreePool (Handles);
  }
}

/**
  Check that the memory map holds the block as 65 pages of ACPI NVS.

  @param[in] Address  The block's address.
**/
STATIC
VOID
CheckMemoryMap (
  IN EFI_PHYSICAL_ADDRESS  Address
  )
{
  EFI_MEMORY_DESCRIPTOR  *Map;
  EFI_MEMORY_DESCRIPTOR  *Descriptor;
  UINTN                  MapSize;
  UINTN                  MapKey;
  UINTN                  DescriptorSize;
  UINT32                 DescriptorVersion;
  EFI_STATUS             Status;
  UINT8                  *Cursor;
  BOOLEAN                Inside;

  MapSize = 0;
  Map     = NULL;
  Status  = gBS->GetMemoryMap (&MapSize, NULL, &MapKey, &DescriptorSize, &DescriptorVersion);
  while (Status == EFI_BUFFER_TOO_SMALL) {
    //
    // Room for the descriptors that the pool allocation itself may add.
    //
    MapSize += 4 * sizeof (EFI_MEMORY_DESCRIPTOR);
    Map      = AllocatePool (MapSize);
    if (Map == NULL) {
      break;
    }

    Status = gBS->GetMemoryMap (&MapSize, Map, &MapKey, &DescriptorSize, &DescriptorVersion);
    if (EFI_ERROR (Status)) {
      FreePool (Map);
      Map = NULL;
    }
  }

  Inside = FALSE;
  if (Map != NULL) {
    for (Cursor = (UINT8 *)Map; Cursor < (UINT8 *)Map + MapSize; Cursor += DescriptorSize) {
      Descriptor = (EFI_MEMORY_DESCRIPTOR *)Cursor;
      if ((Descriptor->Type == EfiACPIMemoryNVS) && (Descriptor->PhysicalStart <= Address) &&
          (Address + EFI_PAGES_TO_SIZE (BLOCK_PAGES) <= Descriptor->PhysicalStart +
           EFI_PAGES_TO_SIZE (Descriptor->NumberOfPages)))
      {
        Inside = TRUE;
      }
    }

    FreePool (Map);
  }

  Report (Inside, "memory-map", "the 65 pages lie inside one EfiACPIMemoryNVS descriptor");
}

/**
  Check that the block is zero, as the driver leaves it.

  @param[in] Block  The block.
**/
STATIC
VOID
CheckBlockZero (
  IN CONST UINT8  *Block
  )
{
  UINTN  Index;

  for (Index = 0; Index < BLOCK_SIZE; Index++) {
    if (Block[Index] != 0) {
      break;
    }
  }

  Report (Index == BLOCK_SIZE, "block-zero", "all 262380 bytes of the block read 0");
}

/**
  Set both driver-type bits as the platform's NVDIMM drivers would, and check
  what the accessors report and refuse.

  @param[in] Interface  The record.
**/
STATIC
VOID
SetDriverTypes (
  IN CONST ACPI_SMM_INTERFACE_PROTOCOL  *Interface
  )
{
  UINT8       Before;
  EFI_STATUS  SetOne;
  EFI_STATUS  SetTwo;
  EFI_STATUS  SetThree;
  UINT8       After;

  Before   = Interface->GetNvdimmAcpiDriverType ();
  SetOne   = Interface->SetNvdimmAcpiDriverType (1);
  SetTwo   = Interface->SetNvdimmAcpiDriverType (2);
  SetThree = Interface->SetNvdimmAcpiDriverType (3);
  After    = Interface->GetNvdimmAcpiDriverType ();
  Report (Before == 0, "driver-type-initial", "no bit set before the first consumer");
  Report (
    (SetOne == EFI_SUCCESS) && (SetTwo == EFI_SUCCESS) && (SetThree == EFI_INVALID_PARAMETER),
    "driver-type-set",
    "1 and 2 accepted, 3 refused"
    );
  Report (After == 3, "driver-type-bits", "both bits recorded: 3");
}

/**
  Locate the interface, check it, and sign the block.

  @param[in] ImageHandle  Not used.
  @param[in] SystemTable  Not used; the boot services are reached through gBS.

  @retval EFI_SUCCESS  Always; the findings are on the debug log.
**/
EFI_STATUS
EFIAPI
PmemAcpiLinkConsumerEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  ACPI_SMM_INTERFACE_PROTOCOL  *Interface;
  EFI_STATUS                   Status;
  UINT8                        *Block;

  Interface = NULL;
  Status    = gBS->LocateProtocol (&gAcpiSmmInterfaceProtocolGuid, NULL, (VOID **)&Interface);
  if (!Report (!EFI_ERROR (Status) && (Interface != NULL), "protocol-located", "LocateProtocol found the record")) {
    return EFI_SUCCESS;
  }

  Report (sizeof (*Interface) == RECORD_SIZE, "record-size", "the record is 32 bytes");
  CheckRecord (Interface);
  CheckSingleInstance ();
  CheckMemoryMap (Interface->AcpiSmmInterface);
  Block = (UINT8 *)(UINTN)Interface->AcpiSmmInterface;
  CheckBlockZero (Block);
  SetDriverTypes (Interface);

  CopyMem (Block, mHeadSignature, sizeof (mHeadSignature));
  CopyMem (Block + BLOCK_SIZE - sizeof (mTailSignature), mTailSignature, sizeof (mTailSignature));
  DEBUG ((DEBUG_INFO, "PMX-CONSUMER signed 0x%lx and 0x%lx\n", (UINT64)(UINTN)Block, (UINT64)(UINTN)(Block + BLOCK_SIZE - 8)));
  return EFI_SUCCESS;
}
