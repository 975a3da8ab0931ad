/** @file
  check and check-used: the interface definition against the published one,
  the installed record, its block, the memory map and the driver-type accessors.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "PmemAcpiLinkProbe.h"

//
// What a separately built consumer compiles in, written out here rather than
// taken from the package's header or DEC: the record's version, size and
// field offsets, and (below) the protocol GUID.
//
#define INTERFACE_VERSION      1
#define RECORD_SIZE            32
#define RECORD_VERSION_OFFSET  0
#define RECORD_ADDRESS_OFFSET  8
#define RECORD_GETTER_OFFSET   16
#define RECORD_SETTER_OFFSET   24

typedef struct {
  CONST CHAR8    *Name;
  UINT8          DriverType;
  EFI_STATUS     Status;
  UINT8          DriverTypeAfter;
} DRIVER_TYPE_STEP;

//
// Set and refused values in the order a consumer would meet them: the bits
// accumulate, a repeated bit is accepted, 3 and 0 are refused without change.
//
STATIC CONST DRIVER_TYPE_STEP  mDriverTypeSteps[] = {
  { "driver-type.set-1",       NVDIMM_ACPI_DRIVER_TYPE_1, EFI_SUCCESS,           1 },
  { "driver-type.set-2",       NVDIMM_ACPI_DRIVER_TYPE_2, EFI_SUCCESS,           3 },
  { "driver-type.set-1-again", NVDIMM_ACPI_DRIVER_TYPE_1, EFI_SUCCESS,           3 },
  { "driver-type.refuse-3",    3,                         EFI_INVALID_PARAMETER, 3 },
  { "driver-type.refuse-0",    0,                         EFI_INVALID_PARAMETER, 3 },
};

//
// A4C6FBAD-703A-401B-B185-9F1A3988833C as it lies in memory.
//
STATIC CONST UINT8  mPublishedGuidBytes[sizeof (EFI_GUID)] = {
  0xAD, 0xFB, 0xC6, 0xA4, 0x3A, 0x70, 0x1B, 0x40, 0xB1, 0x85, 0x9F, 0x1A, 0x39, 0x88, 0x83, 0x3C
};

STATIC CONST EFI_GUID  mHeaderGuid = ACPI_SMM_INTERFACE_PROTOCOL_GUID;

/**
  TRUE when Address lies within [Base, Base + Size).

  @param[in] Address  The address to test.
  @param[in] Base     The range's first byte.
  @param[in] Size     The range's length in bytes.

  @retval TRUE   The address is inside the range.
  @retval FALSE  It is outside.
**/
STATIC
BOOLEAN
IsWithin (
  IN UINT64  Address,
  IN UINT64  Base,
  IN UINT64  Size
  )
{
  return (Address >= Base) && (Address - Base < Size);
}

/**
  Check that the package's definition of the interface, which the driver is
  built from, is the one consumers compile in: the DEC's and the header's
  GUID, the version, and the record's size and field offsets.
**/
STATIC
VOID
CheckInterfaceDefinition (
  VOID
  )
{
  Check (
    "interface.guid",
    (CompareMem (&gAcpiSmmInterfaceProtocolGuid, mPublishedGuidBytes, sizeof (EFI_GUID)) == 0) &&
    (CompareMem (&mHeaderGuid, mPublishedGuidBytes, sizeof (EFI_GUID)) == 0),
    "DEC %g, header %g, published %g",
    &gAcpiSmmInterfaceProtocolGuid,
    &mHeaderGuid,
    mPublishedGuidBytes
    );
  Check ("interface.version", ACPI_SMM_INTERFACE_PROTOCOL_VERSION == INTERFACE_VERSION, "header %u", ACPI_SMM_INTERFACE_PROTOCOL_VERSION);
  Check (
    "interface.layout",
    (sizeof (ACPI_SMM_INTERFACE_PROTOCOL) == RECORD_SIZE) &&
    (OFFSET_OF (ACPI_SMM_INTERFACE_PROTOCOL, Version) == RECORD_VERSION_OFFSET) &&
    (OFFSET_OF (ACPI_SMM_INTERFACE_PROTOCOL, AcpiSmmInterface) == RECORD_ADDRESS_OFFSET) &&
    (OFFSET_OF (ACPI_SMM_INTERFACE_PROTOCOL, GetNvdimmAcpiDriverType) == RECORD_GETTER_OFFSET) &&
    (OFFSET_OF (ACPI_SMM_INTERFACE_PROTOCOL, SetNvdimmAcpiDriverType) == RECORD_SETTER_OFFSET),
    "header: size %lu, offsets %lu %lu %lu %lu",
    (UINT64)sizeof (ACPI_SMM_INTERFACE_PROTOCOL),
    (UINT64)OFFSET_OF (ACPI_SMM_INTERFACE_PROTOCOL, Version),
    (UINT64)OFFSET_OF (ACPI_SMM_INTERFACE_PROTOCOL, AcpiSmmInterface),
    (UINT64)OFFSET_OF (ACPI_SMM_INTERFACE_PROTOCOL, GetNvdimmAcpiDriverType),
    (UINT64)OFFSET_OF (ACPI_SMM_INTERFACE_PROTOCOL, SetNvdimmAcpiDriverType)
    );
}

/**
  Check that the record is found on the driver's handle under the published
  GUID itself, as a consumer that writes the GUID out looks it up.

  @param[in] Handle  The driver's handle.
  @param[in] Record  The record found there under the package's GUID.
**/
STATIC
VOID
CheckPublishedGuidLookup (
  IN EFI_HANDLE                         Handle,
  IN CONST ACPI_SMM_INTERFACE_PROTOCOL  *Record
  )
{
  EFI_STATUS  Status;
  EFI_GUID    PublishedGuid;
  VOID        *Interface;

  CopyMem (&PublishedGuid, mPublishedGuidBytes, sizeof (PublishedGuid));
  Interface = NULL;
  Status    = gBS->HandleProtocol (Handle, &PublishedGuid, &Interface);
  Check (
    "protocol.published-guid",
    !EFI_ERROR (Status) && (Interface == Record),
    "%r, 0x%lX",
    Status,
    (UINT64)(UINTN)Interface
    );
}

/**
  Check the 32 raw bytes of the installed record.

  @param[in]  Record     The installed record.
  @param[in]  Image      The driver's loaded image, to place the record and
                         the functions in it.
  @param[out] Address    The block address the record holds.

  @retval TRUE   The record holds a usable block address.
  @retval FALSE  It does not; the block cannot be examined.
**/
STATIC
BOOLEAN
CheckRecord (
  IN  CONST ACPI_SMM_INTERFACE_PROTOCOL  *Record,
  IN  CONST EFI_LOADED_IMAGE_PROTOCOL    *Image,
  OUT EFI_PHYSICAL_ADDRESS               *Address
  )
{
  UINT8    Raw[RECORD_SIZE];
  UINT64   Getter;
  UINT64   Setter;
  UINT64   ImageBase;
  UINTN    Index;
  BOOLEAN  GapZero;
  BOOLEAN  Usable;

  CopyMem (Raw, Record, sizeof (Raw));
  ImageBase = (UINT64)(UINTN)Image->ImageBase;
  *Address  = ReadUnaligned64 ((UINT64 *)&Raw[RECORD_ADDRESS_OFFSET]);
  Getter    = ReadUnaligned64 ((UINT64 *)&Raw[RECORD_GETTER_OFFSET]);
  Setter    = ReadUnaligned64 ((UINT64 *)&Raw[RECORD_SETTER_OFFSET]);

  ReportValue ("record", "%02x %02x%02x%02x%02x%02x%02x%02x 0x%lX 0x%lX 0x%lX", Raw[0], Raw[1], Raw[2], Raw[3], Raw[4], Raw[5], Raw[6], Raw[7], *Address, Getter, Setter);
  ReportValue ("address", "0x%lX", *Address);

  Check (
    "record.in-image",
    IsWithin ((UINT64)(UINTN)Record, ImageBase, Image->ImageSize) &&
    IsWithin ((UINT64)(UINTN)Record + RECORD_SIZE - 1, ImageBase, Image->ImageSize),
    "record at 0x%lX, image 0x%lX+0x%lX",
    (UINT64)(UINTN)Record,
    ImageBase,
    Image->ImageSize
    );
  Check ("record.version", Raw[RECORD_VERSION_OFFSET] == INTERFACE_VERSION, "byte 0 = %u", Raw[RECORD_VERSION_OFFSET]);

  GapZero = TRUE;
  for (Index = RECORD_VERSION_OFFSET + 1; Index < RECORD_ADDRESS_OFFSET; Index++) {
    GapZero = GapZero && (Raw[Index] == 0);
  }

  Check ("record.gap-zero", GapZero, "bytes 1-7");

  Usable = (*Address != 0) && ((*Address & EFI_PAGE_MASK) == 0) &&
           (*Address <= BLOCK_HIGHEST_ADDRESS - (ACPI_SMM_INTERFACE_SIZE - 1));
  Check ("record.address", Usable, "0x%lX, last byte 0x%lX", *Address, *Address + ACPI_SMM_INTERFACE_SIZE - 1);

  Check (
    "record.functions",
    IsWithin (Getter, ImageBase, Image->ImageSize) && IsWithin (Setter, ImageBase, Image->ImageSize),
    "get 0x%lX, set 0x%lX",
    Getter,
    Setter
    );
  return Usable;
}

/**
  Check that the first ACPI_SMM_INTERFACE_SIZE bytes of the block read zero.

  @param[in] Address  The block address.
**/
STATIC
VOID
CheckBlockZero (
  IN EFI_PHYSICAL_ADDRESS  Address
  )
{
  CONST volatile UINT8  *Block;
  UINTN                 Offset;

  Block = (CONST volatile UINT8 *)(UINTN)Address;
  for (Offset = 0; Offset < ACPI_SMM_INTERFACE_SIZE; Offset++) {
    if (Block[Offset] != 0) {
      break;
    }
  }

  Check ("block.zero", Offset == ACPI_SMM_INTERFACE_SIZE, "%lu of %u bytes zero from the start", (UINT64)Offset, ACPI_SMM_INTERFACE_SIZE);
}

/**
  Check that the memory map shows all 65 pages of the block as ACPI NVS. The
  firmware may report them within a larger NVS range, or split over adjacent
  NVS descriptors: every descriptor that covers part of the block is reported.

  @param[in] Address  The block address.
**/
STATIC
VOID
CheckMemoryMap (
  IN EFI_PHYSICAL_ADDRESS  Address
  )
{
  EFI_STATUS             Status;
  EFI_MEMORY_DESCRIPTOR  *Map;
  EFI_MEMORY_DESCRIPTOR  *Descriptor;
  UINTN                  MapSize;
  UINTN                  MapKey;
  UINTN                  DescriptorSize;
  UINT32                 DescriptorVersion;
  UINTN                  Offset;
  EFI_PHYSICAL_ADDRESS   Covered;
  EFI_PHYSICAL_ADDRESS   End;
  EFI_PHYSICAL_ADDRESS   DescriptorEnd;
  BOOLEAN                Advanced;

  Map     = NULL;
  MapSize = 0;
  do {
    Status = gBS->GetMemoryMap (&MapSize, Map, &MapKey, &DescriptorSize, &DescriptorVersion);
    if (Status == EFI_BUFFER_TOO_SMALL) {
      if (Map != NULL) {
        FreePool (Map);
      }

      //
      // The allocation itself can add descriptors.
      //
      MapSize += 8 * DescriptorSize;
      Map      = AllocatePool (MapSize);
      if (Map == NULL) {
        Status = EFI_OUT_OF_RESOURCES;
      }
    }
  } while (Status == EFI_BUFFER_TOO_SMALL);

  if (EFI_ERROR (Status)) {
    Check ("memmap.nvs", FALSE, "GetMemoryMap: %r", Status);
    if (Map != NULL) {
      FreePool (Map);
    }

    return;
  }

  Covered = Address;
  End     = Address + EFI_PAGES_TO_SIZE (BLOCK_PAGES);
  do {
    Advanced = FALSE;
    for (Offset = 0; Offset < MapSize; Offset += DescriptorSize) {
      Descriptor    = (EFI_MEMORY_DESCRIPTOR *)((UINT8 *)Map + Offset);
      DescriptorEnd = Descriptor->PhysicalStart + EFI_PAGES_TO_SIZE (Descriptor->NumberOfPages);
      if ((Descriptor->PhysicalStart <= Covered) && (Covered < DescriptorEnd)) {
        ReportValue (
          "descriptor",
          "type %u start 0x%lX pages 0x%lX attributes 0x%lX",
          Descriptor->Type,
          Descriptor->PhysicalStart,
          Descriptor->NumberOfPages,
          Descriptor->Attribute
          );
        if (Descriptor->Type == EfiACPIMemoryNVS) {
          Covered  = DescriptorEnd;
          Advanced = TRUE;
        }

        break;
      }
    }
  } while (Advanced && (Covered < End));

  Check (
    "memmap.nvs",
    Covered >= End,
    "0x%lX-0x%lX: ACPI NVS up to 0x%lX",
    Address,
    End - 1,
    Covered
    );
  FreePool (Map);
}

/**
  Exercise the two driver-type functions through the record.

  @param[in] Record  The installed record.
**/
STATIC
VOID
CheckDriverTypeAccessors (
  IN CONST ACPI_SMM_INTERFACE_PROTOCOL  *Record
  )
{
  CONST DRIVER_TYPE_STEP  *Step;
  EFI_STATUS              Status;
  UINT8                   DriverType;
  UINTN                   Index;

  DriverType = Record->GetNvdimmAcpiDriverType ();
  Check ("driver-type.initial", DriverType == 0, "get %u", DriverType);

  for (Index = 0; Index < ARRAY_SIZE (mDriverTypeSteps); Index++) {
    Step       = &mDriverTypeSteps[Index];
    Status     = Record->SetNvdimmAcpiDriverType (Step->DriverType);
    DriverType = Record->GetNvdimmAcpiDriverType ();
    Check (
      Step->Name,
      (Status == Step->Status) && (DriverType == Step->DriverTypeAfter),
      "set %u: %r, get %u",
      Step->DriverType,
      Status,
      DriverType
      );
  }
}

/**
  The default command: check what the driver published.

  @param[in] Fresh  No other driver has used the block yet: it must still be
                    zero, and the driver-type accessors are walked from 0.
                    Otherwise the record and the memory map are checked and
                    the recorded driver-type bits reported.
**/
VOID
RunPublicationChecks (
  IN BOOLEAN  Fresh
  )
{
  EFI_STATUS                   Status;
  EFI_HANDLE                   Handle;
  EFI_DEBUG_MASK_PROTOCOL      *DebugMask;
  EFI_LOADED_IMAGE_PROTOCOL    *Image;
  ACPI_SMM_INTERFACE_PROTOCOL  *Record;
  EFI_PHYSICAL_ADDRESS         Address;

  CheckInterfaceDefinition ();
  if (!FindInterfaceHandle (&Handle)) {
    return;
  }

  DebugMask = DebugMaskOn (Handle);
  if (DebugMask == NULL) {
    ReportVerdict ("debug-mask.on-handle", VerdictAbsent, "no debug-mask protocol on the driver's handle");
  } else {
    Check ("debug-mask.on-handle", DebugMask->Revision == EFI_DEBUG_MASK_REVISION, "revision 0x%lX", DebugMask->Revision);
  }

  Status = gBS->HandleProtocol (Handle, &gEfiLoadedImageProtocolGuid, (VOID **)&Image);
  if (!Check ("image.loaded-image", !EFI_ERROR (Status), "%r", Status)) {
    return;
  }

  ReportValue ("image", "base 0x%lX size 0x%lX", (UINT64)(UINTN)Image->ImageBase, Image->ImageSize);
  Check ("image.no-unload", Image->Unload == NULL, "Unload 0x%lX", (UINT64)(UINTN)Image->Unload);

  Status = gBS->HandleProtocol (Handle, &gAcpiSmmInterfaceProtocolGuid, (VOID **)&Record);
  if (!Check ("protocol.interface", !EFI_ERROR (Status) && (Record != NULL), "%r", Status)) {
    return;
  }

  CheckPublishedGuidLookup (Handle, Record);
  if (CheckRecord (Record, Image, &Address)) {
    if (Fresh) {
      CheckBlockZero (Address);
    }

    CheckMemoryMap (Address);
  }

  if (Fresh) {
    CheckDriverTypeAccessors (Record);
  } else {
    ReportValue ("driver-type", "%u", Record->GetNvdimmAcpiDriverType ());
  }
}
