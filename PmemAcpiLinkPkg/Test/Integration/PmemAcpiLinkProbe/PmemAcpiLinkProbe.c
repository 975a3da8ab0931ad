/** @file
  PmemAcpiLinkProbe: checks in running firmware what the PmemAcpiLink driver
  publishes, through the same lookups and calls as the platform's other drivers.

  Every check prints one line "PROBE CHECK <name> PASS|FAIL|ABSENT <details>",
  every observed figure one line "PROBE VALUE <name> <value>", and the run ends
  with "PROBE SUMMARY <n> passed <m> failed <k> absent". ABSENT marks a check
  of the debug-mask protocol that found no such protocol: whether that is
  acceptable is for the caller to decide. The application returns an error
  status when a check failed.

  Commands (the shell's command line, as its parameters protocol hands it over):
    check                 the interface definition against the published
                          one, the installed record, block, memory map and
                          driver-type accessors (the default)
    check-used            the record and memory map once other drivers have
                          used the block, and the driver-type bits they set
    mask-get              GetDebugMask through the driver's debug-mask protocol
    mask-set <hex>        SetDebugMask, then read the mask back
    type-get              one GetNvdimmAcpiDriverType call, as a consumer
                          that only reads the bits makes it
    pci-read <bus> <device> <function> <register>
                          one 32-bit PCI configuration read through ports
                          0xCF8/0xCFC, the mechanism the driver's platform
                          hook uses (all numbers hex)
    exhaust <file>        hold every 65-page range below 4 GiB, then load and
                          start the driver image <file> from this volume
    boot-os <file> <options...>
                          start the operating-system loader <file> from this
                          volume with the options and
                          "pmem_acpi_link=0x<block address>" as its command
                          line, so that the OS can find the block

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Guid/DebugMask.h>
#include <Protocol/AcpiSmmInterface.h>
#include <Protocol/Cpu.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/ShellParameters.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

//
// The driver's request: 65 pages of ACPI NVS whose last byte lies below 4 GiB.
//
#define BLOCK_PAGES            EFI_SIZE_TO_PAGES (ACPI_SMM_INTERFACE_SIZE)
#define BLOCK_HIGHEST_ADDRESS  0xFFFFFFFFULL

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

//
// PCI configuration mechanism 1.
//
#define PCI_CONFIG_ADDRESS_PORT  0xCF8
#define PCI_CONFIG_DATA_PORT     0xCFC
#define PCI_CONFIG_ENABLE        BIT31
#define PCI_MAX_BUS              0xFF
#define PCI_MAX_DEVICE           0x1F
#define PCI_MAX_FUNCTION         0x07
#define PCI_MAX_DWORD_REGISTER   0xFC

#define LINE_LENGTH  256

typedef enum {
  VerdictPass,
  VerdictFail,
  VerdictAbsent
} PROBE_VERDICT;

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

STATIC UINTN  mPassed;
STATIC UINTN  mFailed;
STATIC UINTN  mAbsent;

//
// Breakpoints taken while the driver starts under exhaustion: its assertion
// ends in INT3, which this application counts and steps over.
//
STATIC volatile UINTN  mBreakpoints;

/**
  Print one report line built from a prefix and a formatted text.

  @param[in] Prefix  The line's leading words.
  @param[in] Format  ASCII format of the rest of the line.
  @param[in] Marker  Arguments of Format.
**/
STATIC
VOID
EFIAPI
PrintReportLine (
  IN CONST CHAR8  *Prefix,
  IN CONST CHAR8  *Format,
  IN VA_LIST      Marker
  )
{
  CHAR8  Text[LINE_LENGTH];

  AsciiVSPrint (Text, sizeof (Text), Format, Marker);
  AsciiPrint ("%a %a\r\n", Prefix, Text);
}

/**
  Report the verdict of one check and count it.

  @param[in] Name     The check's name.
  @param[in] Verdict  Its verdict.
  @param[in] Format   ASCII format of the details.
  @param[in] ...      Arguments of Format.
**/
STATIC
VOID
EFIAPI
ReportVerdict (
  IN CONST CHAR8    *Name,
  IN PROBE_VERDICT  Verdict,
  IN CONST CHAR8    *Format,
  ...
  )
{
  CHAR8    Prefix[LINE_LENGTH];
  VA_LIST  Marker;

  switch (Verdict) {
    case VerdictPass:
      mPassed++;
      AsciiSPrint (Prefix, sizeof (Prefix), "PROBE CHECK %a PASS", Name);
      break;
    case VerdictAbsent:
      mAbsent++;
      AsciiSPrint (Prefix, sizeof (Prefix), "PROBE CHECK %a ABSENT", Name);
      break;
    default:
      mFailed++;
      AsciiSPrint (Prefix, sizeof (Prefix), "PROBE CHECK %a FAIL", Name);
      break;
  }

  VA_START (Marker, Format);
  PrintReportLine (Prefix, Format, Marker);
  VA_END (Marker);
}

/**
  Report a pass or a failure.

  @param[in] Name    The check's name.
  @param[in] Passed  TRUE when the check passed.
  @param[in] Format  ASCII format of the details.
  @param[in] ...     Arguments of Format.

  @return  Passed.
**/
STATIC
BOOLEAN
EFIAPI
Check (
  IN CONST CHAR8  *Name,
  IN BOOLEAN      Passed,
  IN CONST CHAR8  *Format,
  ...
  )
{
  CHAR8    Text[LINE_LENGTH];
  VA_LIST  Marker;

  VA_START (Marker, Format);
  AsciiVSPrint (Text, sizeof (Text), Format, Marker);
  VA_END (Marker);
  ReportVerdict (Name, Passed ? VerdictPass : VerdictFail, "%a", Text);
  return Passed;
}

/**
  Report an observed figure.

  @param[in] Name    The figure's name.
  @param[in] Format  ASCII format of its value.
  @param[in] ...     Arguments of Format.
**/
STATIC
VOID
EFIAPI
ReportValue (
  IN CONST CHAR8  *Name,
  IN CONST CHAR8  *Format,
  ...
  )
{
  CHAR8    Prefix[LINE_LENGTH];
  VA_LIST  Marker;

  AsciiSPrint (Prefix, sizeof (Prefix), "PROBE VALUE %a", Name);
  VA_START (Marker, Format);
  PrintReportLine (Prefix, Format, Marker);
  VA_END (Marker);
}

/**
  Find the one handle that carries the ACPI<->SMM interface protocol.

  @param[out] Handle  The handle, when exactly one was found.

  @retval TRUE   Exactly one handle carries the protocol.
  @retval FALSE  None or several do; the check is reported as failed.
**/
STATIC
BOOLEAN
FindInterfaceHandle (
  OUT EFI_HANDLE  *Handle
  )
{
  EFI_STATUS  Status;
  EFI_HANDLE  *Handles;
  UINTN       Count;
  BOOLEAN     Found;

  Handles = NULL;
  Count   = 0;
  Status  = gBS->LocateHandleBuffer (ByProtocol, &gAcpiSmmInterfaceProtocolGuid, NULL, &Count, &Handles);
  Found   = Check ("protocol.one-handle", !EFI_ERROR (Status) && (Count == 1), "%r, %lu handle(s)", Status, (UINT64)Count);
  if (Found) {
    *Handle = Handles[0];
  }

  if (Handles != NULL) {
    FreePool (Handles);
  }

  return Found;
}

/**
  Look up the debug-mask protocol on a handle.

  @param[in] Handle  The handle to look at.

  @return  The protocol, or NULL when the handle does not carry it.
**/
STATIC
EFI_DEBUG_MASK_PROTOCOL *
DebugMaskOn (
  IN EFI_HANDLE  Handle
  )
{
  EFI_DEBUG_MASK_PROTOCOL  *DebugMask;

  if (EFI_ERROR (gBS->HandleProtocol (Handle, &gEfiDebugMaskProtocolGuid, (VOID **)&DebugMask))) {
    return NULL;
  }

  return DebugMask;
}

/**
  Count the handles that carry the debug-mask protocol anywhere in the system.

  @return  The number of handles.
**/
STATIC
UINTN
CountDebugMaskHandles (
  VOID
  )
{
  EFI_HANDLE  *Handles;
  UINTN       Count;

  Handles = NULL;
  Count   = 0;
  if (EFI_ERROR (gBS->LocateHandleBuffer (ByProtocol, &gEfiDebugMaskProtocolGuid, NULL, &Count, &Handles))) {
    return 0;
  }

  FreePool (Handles);
  return Count;
}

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
STATIC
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

/**
  Find the debug-mask protocol on the driver's handle, reporting its absence.

  @param[in] Name  The check that needs it.

  @return  The protocol, or NULL when there is none.
**/
STATIC
EFI_DEBUG_MASK_PROTOCOL *
FindDriverDebugMask (
  IN CONST CHAR8  *Name
  )
{
  EFI_HANDLE               Handle;
  EFI_DEBUG_MASK_PROTOCOL  *DebugMask;

  if (!FindInterfaceHandle (&Handle)) {
    return NULL;
  }

  DebugMask = DebugMaskOn (Handle);
  if (DebugMask == NULL) {
    ReportVerdict (Name, VerdictAbsent, "no debug-mask protocol on the driver's handle");
  }

  return DebugMask;
}

/**
  mask-get: read the driver's debug mask, and check that a NULL result
  pointer is refused.
**/
STATIC
VOID
RunMaskGet (
  VOID
  )
{
  EFI_DEBUG_MASK_PROTOCOL  *DebugMask;
  EFI_STATUS               Status;
  UINTN                    Mask;

  DebugMask = FindDriverDebugMask ("debug-mask.get");
  if (DebugMask == NULL) {
    return;
  }

  Mask   = 0;
  Status = DebugMask->GetDebugMask (DebugMask, &Mask);
  Check ("debug-mask.get", !EFI_ERROR (Status), "%r", Status);
  ReportValue ("debug-mask", "0x%lX", (UINT64)Mask);

  Status = DebugMask->GetDebugMask (DebugMask, NULL);
  Check ("debug-mask.get-null", Status == EFI_INVALID_PARAMETER, "%r", Status);
}

/**
  mask-set: give the driver a new debug mask and read it back.

  @param[in] NewMask  The mask to set.
**/
STATIC
VOID
RunMaskSet (
  IN UINTN  NewMask
  )
{
  EFI_DEBUG_MASK_PROTOCOL  *DebugMask;
  EFI_STATUS               Status;
  UINTN                    Mask;

  DebugMask = FindDriverDebugMask ("debug-mask.set");
  if (DebugMask == NULL) {
    return;
  }

  Status = DebugMask->SetDebugMask (DebugMask, NewMask);
  Check ("debug-mask.set", !EFI_ERROR (Status), "0x%lX: %r", (UINT64)NewMask, Status);

  Mask   = 0;
  Status = DebugMask->GetDebugMask (DebugMask, &Mask);
  ReportValue ("debug-mask", "0x%lX", (UINT64)Mask);
  Check ("debug-mask.read-back", !EFI_ERROR (Status) && (Mask == (NewMask & MAX_UINT32)), "%r, 0x%lX", Status, (UINT64)Mask);
}

/**
  type-get: one read of the driver-type bits through the record, which the
  driver answers with its retrieve message at its current level.
**/
STATIC
VOID
RunTypeGet (
  VOID
  )
{
  EFI_STATUS                   Status;
  EFI_HANDLE                   Handle;
  ACPI_SMM_INTERFACE_PROTOCOL  *Record;

  if (!FindInterfaceHandle (&Handle)) {
    return;
  }

  Status = gBS->HandleProtocol (Handle, &gAcpiSmmInterfaceProtocolGuid, (VOID **)&Record);
  if (!Check ("protocol.interface", !EFI_ERROR (Status) && (Record != NULL), "%r", Status)) {
    return;
  }

  ReportValue ("driver-type", "%u", Record->GetNvdimmAcpiDriverType ());
}

/**
  pci-read: one 32-bit configuration read through the address and data
  ports. Interrupts stay masked between the two accesses so that no other
  user of the address port can come between them.

  @param[in] Bus       Bus number.
  @param[in] Device    Device number.
  @param[in] Function  Function number.
  @param[in] Register  Register offset, a multiple of 4.
**/
STATIC
VOID
RunPciRead (
  IN UINTN  Bus,
  IN UINTN  Device,
  IN UINTN  Function,
  IN UINTN  Register
  )
{
  EFI_TPL  OldTpl;
  UINT32   Value;

  OldTpl = gBS->RaiseTPL (TPL_HIGH_LEVEL);
  IoWrite32 (PCI_CONFIG_ADDRESS_PORT, PCI_CONFIG_ENABLE | (UINT32)((Bus << 16) | (Device << 11) | (Function << 8) | Register));
  Value = IoRead32 (PCI_CONFIG_DATA_PORT);
  gBS->RestoreTPL (OldTpl);

  ReportValue ("pci-config", "0x%08X", Value);
}

/**
  Parse the four hex numbers of pci-read and check their ranges.

  @param[in]  Argv     The four words.
  @param[out] Numbers  Bus, device, function and register.

  @retval TRUE   All four are valid.
  @retval FALSE  A word is not a hex number, or a number is out of range or
                 the register not a multiple of 4.
**/
STATIC
BOOLEAN
ParsePciAddress (
  IN  CHAR16  **Argv,
  OUT UINTN   *Numbers
  )
{
  STATIC CONST UINTN  Limits[] = { PCI_MAX_BUS, PCI_MAX_DEVICE, PCI_MAX_FUNCTION, PCI_MAX_DWORD_REGISTER };
  UINTN               Index;

  for (Index = 0; Index < ARRAY_SIZE (Limits); Index++) {
    if (EFI_ERROR (StrHexToUintnS (Argv[Index], NULL, &Numbers[Index])) || (Numbers[Index] > Limits[Index])) {
      return FALSE;
    }
  }

  return (Numbers[3] & 3) == 0;
}

/**
  Count a breakpoint and let execution go on after the INT3.

  @param[in] InterruptType  EXCEPT_X64_BREAKPOINT.
  @param[in] SystemContext  The interrupted context; not changed.
**/
STATIC
VOID
EFIAPI
CountBreakpoint (
  IN CONST EFI_EXCEPTION_TYPE  InterruptType,
  IN CONST EFI_SYSTEM_CONTEXT  SystemContext
  )
{
  mBreakpoints++;
}

/**
  Make the driver's request: 65 ACPI NVS pages at or below 4 GiB.

  @param[out] Address  The pages' address on success.

  @return  The status of AllocatePages.
**/
STATIC
EFI_STATUS
AllocateLikeTheDriver (
  OUT EFI_PHYSICAL_ADDRESS  *Address
  )
{
  *Address = BLOCK_HIGHEST_ADDRESS;
  return gBS->AllocatePages (AllocateMaxAddress, EfiACPIMemoryNVS, BLOCK_PAGES, Address);
}

/**
  Leave no 65-page range below 4 GiB free, but plenty of smaller ones for the
  image loader. Every 65-page block that the driver's own request can get is
  taken; of each, the first and the last page are kept and the 63 between them
  given back, so that no freed range can join a neighbour into 65 pages. The
  kept first pages chain the blocks.

  @param[out] Held  The chain's head: the first page of the last block taken,
                    0 when none was.

  @return  The number of blocks held.
**/
STATIC
UINTN
HoldEvery65PageRange (
  OUT EFI_PHYSICAL_ADDRESS  *Held
  )
{
  EFI_PHYSICAL_ADDRESS  Address;
  EFI_PHYSICAL_ADDRESS  Chunk;
  UINTN                 Count;

  *Held = 0;
  Count = 0;
  while (!EFI_ERROR (AllocateLikeTheDriver (&Address))) {
    *(EFI_PHYSICAL_ADDRESS *)(UINTN)Address = *Held;
    *Held                                   = Address;
    Count++;
  }

  for (Chunk = *Held; Chunk != 0; Chunk = *(EFI_PHYSICAL_ADDRESS *)(UINTN)Chunk) {
    gBS->FreePages (Chunk + EFI_PAGE_SIZE, BLOCK_PAGES - 2);
  }

  return Count;
}

/**
  Give back the pages that HoldEvery65PageRange kept.

  @param[in] Held  The chain's head.

  @retval TRUE   Every page was freed.
  @retval FALSE  At least one FreePages failed.
**/
STATIC
BOOLEAN
ReleaseHeldRanges (
  IN EFI_PHYSICAL_ADDRESS  Held
  )
{
  EFI_PHYSICAL_ADDRESS  Next;
  BOOLEAN               Freed;

  Freed = TRUE;
  while (Held != 0) {
    Next  = *(EFI_PHYSICAL_ADDRESS *)(UINTN)Held;
    Freed = !EFI_ERROR (gBS->FreePages (Held + EFI_PAGES_TO_SIZE (BLOCK_PAGES - 1), 1)) && Freed;
    Freed = !EFI_ERROR (gBS->FreePages (Held, 1)) && Freed;
    Held  = Next;
  }

  return Freed;
}

/**
  Load an image from a file of a volume, each step a check of its own.

  @param[in]  Device     The volume's handle.
  @param[in]  ImagePath  The file's path on the volume.
  @param[in]  PathCheck  The check that the file's device path was made.
  @param[in]  LoadCheck  The check that LoadImage succeeded.
  @param[out] Handle     The loaded image's handle.

  @retval TRUE   The image is loaded.
  @retval FALSE  A step failed and was reported.
**/
STATIC
BOOLEAN
LoadFromVolume (
  IN  EFI_HANDLE    Device,
  IN  CONST CHAR16  *ImagePath,
  IN  CONST CHAR8   *PathCheck,
  IN  CONST CHAR8   *LoadCheck,
  OUT EFI_HANDLE    *Handle
  )
{
  EFI_STATUS                Status;
  EFI_DEVICE_PATH_PROTOCOL  *FilePath;

  FilePath = FileDevicePath (Device, ImagePath);
  if (!Check (PathCheck, FilePath != NULL, "%s", ImagePath)) {
    return FALSE;
  }

  *Handle = NULL;
  Status  = gBS->LoadImage (FALSE, gImageHandle, FilePath, NULL, 0, Handle);
  FreePool (FilePath);
  return Check (LoadCheck, !EFI_ERROR (Status), "%s: %r", ImagePath, Status);
}

/**
  Load and start the driver image while no 65-page range is free, and check
  that it fails cleanly.

  @param[in] Device     The volume this application was loaded from.
  @param[in] ImagePath  The driver image's path on that volume.
**/
STATIC
VOID
StartDriverUnderExhaustion (
  IN EFI_HANDLE    Device,
  IN CONST CHAR16  *ImagePath
  )
{
  EFI_STATUS                Status;
  EFI_HANDLE                DriverHandle;
  EFI_HANDLE                *Handles;
  EFI_EVENT                 DebugMaskInstalled;
  VOID                      *Registration;
  UINTN                     Count;
  UINTN                     DebugMaskHandlesBefore;
  UINTN                     DebugMaskHandlesAfter;

  if (!LoadFromVolume (Device, ImagePath, "exhaust.file-path", "exhaust.load-image", &DriverHandle)) {
    return;
  }

  //
  // A plain event records any installation of the debug-mask protocol while
  // the driver starts: its policy installs it first and must remove it again.
  //
  DebugMaskInstalled = NULL;
  Status             = gBS->CreateEvent (0, TPL_CALLBACK, NULL, NULL, &DebugMaskInstalled);
  if (!EFI_ERROR (Status)) {
    Status = gBS->RegisterProtocolNotify (&gEfiDebugMaskProtocolGuid, DebugMaskInstalled, &Registration);
  }

  Check ("exhaust.watch-debug-mask", !EFI_ERROR (Status), "%r", Status);
  DebugMaskHandlesBefore = CountDebugMaskHandles ();

  mBreakpoints = 0;
  Status       = gBS->StartImage (DriverHandle, NULL, NULL);
  Check ("exhaust.start-image", Status == EFI_LOAD_ERROR, "%r", Status);
  Check ("exhaust.assert-breakpoint", mBreakpoints == 1, "%lu breakpoint(s)", (UINT64)mBreakpoints);

  Handles = NULL;
  Count   = 0;
  Status  = gBS->LocateHandleBuffer (ByProtocol, &gAcpiSmmInterfaceProtocolGuid, NULL, &Count, &Handles);
  Check ("exhaust.no-protocol", Status == EFI_NOT_FOUND, "%r, %lu handle(s)", Status, (UINT64)Count);
  if (Handles != NULL) {
    FreePool (Handles);
  }

  if ((DebugMaskInstalled != NULL) && !EFI_ERROR (gBS->CheckEvent (DebugMaskInstalled))) {
    ReportVerdict ("exhaust.debug-mask-installed", VerdictPass, "installed during the start");
  } else {
    ReportVerdict ("exhaust.debug-mask-installed", VerdictAbsent, "not installed during the start");
  }

  DebugMaskHandlesAfter = CountDebugMaskHandles ();
  Check (
    "exhaust.debug-mask-removed",
    (DebugMaskOn (DriverHandle) == NULL) && (DebugMaskHandlesAfter == DebugMaskHandlesBefore),
    "%lu handle(s) before, %lu after",
    (UINT64)DebugMaskHandlesBefore,
    (UINT64)DebugMaskHandlesAfter
    );

  if (DebugMaskInstalled != NULL) {
    gBS->CloseEvent (DebugMaskInstalled);
  }
}

/**
  exhaust: start the driver when no 65-page range below 4 GiB is free.

  @param[in] ImagePath  The driver image's path on this application's volume.
**/
STATIC
VOID
RunExhaust (
  IN CONST CHAR16  *ImagePath
  )
{
  EFI_STATUS                 Status;
  EFI_LOADED_IMAGE_PROTOCOL  *Self;
  EFI_CPU_ARCH_PROTOCOL      *Cpu;
  EFI_PHYSICAL_ADDRESS       Held;
  EFI_PHYSICAL_ADDRESS       Address;
  UINTN                      Blocks;

  Status = gBS->HandleProtocol (gImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Self);
  if (!Check ("exhaust.own-image", !EFI_ERROR (Status), "%r", Status)) {
    return;
  }

  //
  // The driver's failed start ends in an assertion breakpoint; without a
  // handler the firmware would stop there.
  //
  Status = gBS->LocateProtocol (&gEfiCpuArchProtocolGuid, NULL, (VOID **)&Cpu);
  if (!EFI_ERROR (Status)) {
    Status = Cpu->RegisterInterruptHandler (Cpu, EXCEPT_X64_BREAKPOINT, CountBreakpoint);
  }

  if (!Check ("exhaust.breakpoint-handler", !EFI_ERROR (Status), "%r", Status)) {
    return;
  }

  Blocks = HoldEvery65PageRange (&Held);
  Check ("exhaust.took-memory", Blocks > 0, "%lu block(s) of 65 pages held", (UINT64)Blocks);

  Status = AllocateLikeTheDriver (&Address);
  if (!Check ("exhaust.no-65-page-range", Status == EFI_OUT_OF_RESOURCES, "%r", Status)) {
    if (!EFI_ERROR (Status)) {
      gBS->FreePages (Address, BLOCK_PAGES);
    }
  } else {
    StartDriverUnderExhaustion (Self->DeviceHandle, ImagePath);
  }

  Check ("exhaust.released", ReleaseHeldRanges (Held), "%lu block(s)", (UINT64)Blocks);
  Status = AllocateLikeTheDriver (&Address);
  if (Check ("exhaust.range-free-again", !EFI_ERROR (Status), "%r", Status)) {
    gBS->FreePages (Address, BLOCK_PAGES);
  }

  Cpu->RegisterInterruptHandler (Cpu, EXCEPT_X64_BREAKPOINT, NULL);
}

/**
  A file argument as a path on this application's volume: a volume name is
  dropped and the path made rooted.

  @param[in]  Argument  The file as given on the command line.
  @param[out] Path      LINE_LENGTH characters for the path.

  @return Path.
**/
STATIC
CHAR16 *
VolumePath (
  IN  CONST CHAR16  *Argument,
  OUT CHAR16        *Path
  )
{
  CONST CHAR16  *Start;

  Start = StrStr (Argument, L":");
  Start = (Start != NULL) ? Start + 1 : Argument;
  UnicodeSPrint (Path, LINE_LENGTH * sizeof (CHAR16), (*Start == L'\\') ? L"%s" : L"\\%s", Start);
  return Path;
}

/**
  boot-os: start an operating-system loader (a Linux kernel's EFI stub) and
  hand it the block's address on its command line.

  @param[in] ImagePath  The loader's path on this application's volume.
  @param[in] Argc       The number of option words.
  @param[in] Argv       The option words.
**/
STATIC
VOID
RunBootOs (
  IN CONST CHAR16  *ImagePath,
  IN UINTN         Argc,
  IN CHAR16        **Argv
  )
{
  EFI_STATUS                   Status;
  EFI_HANDLE                   Handle;
  EFI_HANDLE                   OsHandle;
  EFI_LOADED_IMAGE_PROTOCOL    *Self;
  EFI_LOADED_IMAGE_PROTOCOL    *Os;
  ACPI_SMM_INTERFACE_PROTOCOL  *Interface;
  STATIC CHAR16                CommandLine[LINE_LENGTH];
  UINTN                        Length;
  UINTN                        Index;

  if (!FindInterfaceHandle (&Handle)) {
    return;
  }

  Status = gBS->HandleProtocol (Handle, &gAcpiSmmInterfaceProtocolGuid, (VOID **)&Interface);
  if (!Check ("boot-os.record", !EFI_ERROR (Status), "%r", Status)) {
    return;
  }

  CommandLine[0] = L'\0';
  Length         = 0;
  for (Index = 0; Index < Argc; Index++) {
    Length += UnicodeSPrint (CommandLine + Length, sizeof (CommandLine) - Length * sizeof (CHAR16), L"%s ", Argv[Index]);
  }

  Length += UnicodeSPrint (
              CommandLine + Length,
              sizeof (CommandLine) - Length * sizeof (CHAR16),
              L"pmem_acpi_link=0x%lx",
              Interface->AcpiSmmInterface
              );
  if (!Check ("boot-os.command-line", Length + 1 < LINE_LENGTH, "%lu characters", (UINT64)Length)) {
    return;
  }

  Status = gBS->HandleProtocol (gImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Self);
  if (!Check ("boot-os.own-image", !EFI_ERROR (Status), "%r", Status)) {
    return;
  }

  if (!LoadFromVolume (Self->DeviceHandle, ImagePath, "boot-os.file-path", "boot-os.load-image", &OsHandle)) {
    return;
  }

  Status = gBS->HandleProtocol (OsHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Os);
  if (!Check ("boot-os.os-image", !EFI_ERROR (Status), "%r", Status)) {
    return;
  }

  Os->LoadOptions     = CommandLine;
  Os->LoadOptionsSize = (UINT32)((Length + 1) * sizeof (CHAR16));
  ReportValue ("os-command-line", "%s", CommandLine);
  //
  // A kernel that starts does not come back; one that returns failed.
  //
  Status = gBS->StartImage (OsHandle, NULL, NULL);
  Check ("boot-os.start-image", FALSE, "returned %r", Status);
}

/**
  Entry point: run the command given on the shell's command line.

  @param[in] ImageHandle  This application's image handle.
  @param[in] SystemTable  The firmware's system table.

  @retval EFI_SUCCESS            Every check passed (ABSENT verdicts aside).
  @retval EFI_ABORTED            At least one check failed.
  @retval EFI_INVALID_PARAMETER  The command line was not understood.
**/
EFI_STATUS
EFIAPI
PmemAcpiLinkProbeMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS                     Status;
  EFI_SHELL_PARAMETERS_PROTOCOL  *Parameters;
  CHAR16                         ImagePath[LINE_LENGTH];
  CHAR16                         **Argv;
  UINTN                          Argc;
  UINTN                          NewMask;
  UINTN                          PciAddress[4];

  //
  // The shell installs the parsed command line on the image handle; the first
  // word names this application. Started outside the shell, the probe runs
  // its default command.
  //
  Argc   = 0;
  Argv   = NULL;
  Status = gBS->HandleProtocol (ImageHandle, &gEfiShellParametersProtocolGuid, (VOID **)&Parameters);
  if (!EFI_ERROR (Status)) {
    Argc = Parameters->Argc;
    Argv = Parameters->Argv;
  }

  if ((Argc <= 1) || (StrCmp (Argv[1], L"check") == 0)) {
    RunPublicationChecks (TRUE);
  } else if ((StrCmp (Argv[1], L"check-used") == 0) && (Argc == 2)) {
    RunPublicationChecks (FALSE);
  } else if (StrCmp (Argv[1], L"mask-get") == 0) {
    RunMaskGet ();
  } else if ((StrCmp (Argv[1], L"mask-set") == 0) && (Argc == 3) &&
             !EFI_ERROR (StrHexToUintnS (Argv[2], NULL, &NewMask)))
  {
    RunMaskSet (NewMask);
  } else if ((StrCmp (Argv[1], L"type-get") == 0) && (Argc == 2)) {
    RunTypeGet ();
  } else if ((StrCmp (Argv[1], L"pci-read") == 0) && (Argc == 6) && ParsePciAddress (&Argv[2], PciAddress)) {
    RunPciRead (PciAddress[0], PciAddress[1], PciAddress[2], PciAddress[3]);
  } else if ((StrCmp (Argv[1], L"exhaust") == 0) && (Argc == 3)) {
    RunExhaust (VolumePath (Argv[2], ImagePath));
  } else if ((StrCmp (Argv[1], L"boot-os") == 0) && (Argc >= 3)) {
    RunBootOs (VolumePath (Argv[2], ImagePath), Argc - 3, &Argv[3]);
  } else {
    AsciiPrint ("PROBE USAGE check | check-used | mask-get | mask-set <hex> | type-get | pci-read <bus> <device> <function> <register> | exhaust <file> | boot-os <file> <options...>\r\n");
    return EFI_INVALID_PARAMETER;
  }

  AsciiPrint ("PROBE SUMMARY %lu passed %lu failed %lu absent\r\n", (UINT64)mPassed, (UINT64)mFailed, (UINT64)mAbsent);
  return (mFailed == 0) ? EFI_SUCCESS : EFI_ABORTED;
}
