/** @file
  The NVDIMM reference's DXE part: a sample for platform teams of the ACPI
  side of an NVDIMM platform that uses PmemAcpiLink's block.

  It stands for one NVDIMM whose persistent memory is a 16 MiB range of RAM:
    1. reads which DSM interfaces to install (both by default; its setting
       "PmxNvdimmInterfaces", written before the OS runs, can ask for the
       health functions alone);
    2. reserves the persistent-memory range, 16 MiB aligned, the highest such
       range of free RAM above 4 GiB (the same range on every boot of the
       same machine), and the label store right below it, both
       EfiReservedMemoryType;
    3. installs the NFIT that describes the range and the DIMM, and the SSDT
       of NvdimmSsdt.asl with the block's address patched in by the consumer
       kit (AcpiSmmInterfaceDxeLib, which also locates and checks the block),
       through the ACPI table protocol;
    4. records through SetNvdimmAcpiDriverType which interfaces it installed
       (the meaning of the bits is beside the layout, in NvdimmDsmMailbox.h);
    5. hands the block, the bits and the ranges to the SMM part through the
       kit's hand-over (AcpiSmmInterfaceHandOver): taken at once by the
       Standalone MM part, published for the traditional SMM part, which
       depends on it.
  A real platform takes the ranges and the DIMM's identity from its memory
  controller and SPD instead of RAM and constants.

  Its lines on the debug log start with the module's name: DEBUG_INFO for
  what it set up, DEBUG_ERROR for a failure that stops it, DEBUG_WARN for a
  setting it does not honour.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <IndustryStandard/Acpi62.h>
#include <Library/AcpiSmmInterfaceDxeLib.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DebugLib.h>
#include <Library/HobLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiRuntimeServicesTableLib.h>
#include <Protocol/AcpiSmmInterface.h>
#include <Protocol/AcpiTable.h>
#include "NvdimmDsmMailbox.h"
#include "NvdimmReferenceRanges.h"
#include "NvdimmSsdt.h"

//
// The ASL lists the header fields one after the other from these offsets,
// and its payload offsets are written out as numbers.
//
STATIC_ASSERT (NVDIMM_DSM_REQUEST_VERSION_OFFSET == 0x00, "ASL field QVER");
STATIC_ASSERT (NVDIMM_DSM_REQUEST_SEQUENCE_OFFSET == 0x04, "ASL field QSEQ");
STATIC_ASSERT (NVDIMM_DSM_REQUEST_HANDLE_OFFSET == 0x08, "ASL field QHDL");
STATIC_ASSERT (NVDIMM_DSM_REQUEST_FUNCTION_OFFSET == 0x0C, "ASL field QFUN");
STATIC_ASSERT (NVDIMM_DSM_REQUEST_REVISION_OFFSET == 0x10, "ASL field QREV");
STATIC_ASSERT (NVDIMM_DSM_REQUEST_INPUT_LENGTH_OFFSET == 0x14, "ASL field QLEN");
STATIC_ASSERT (NVDIMM_DSM_REQUEST_INPUT_ABSOLUTE == NVDIMM_DSM_REQUEST_OFFSET + NVDIMM_DSM_REQUEST_INPUT_OFFSET, "ASL field QBUF");
STATIC_ASSERT (NVDIMM_DSM_RESPONSE_STATE_OFFSET == 0x00, "ASL field RSTA");
STATIC_ASSERT (NVDIMM_DSM_RESPONSE_SEQUENCE_OFFSET == 0x04, "ASL field RSEQ");
STATIC_ASSERT (NVDIMM_DSM_RESPONSE_DSM_STATUS_OFFSET == 0x08, "ASL field RDSM");
STATIC_ASSERT (NVDIMM_DSM_RESPONSE_OUTPUT_LENGTH_OFFSET == 0x0C, "ASL field RLEN");
STATIC_ASSERT (NVDIMM_DSM_RESPONSE_OUTPUT_ABSOLUTE == NVDIMM_DSM_RESPONSE_OFFSET + NVDIMM_DSM_RESPONSE_OUTPUT_OFFSET, "ASL field RBUF");
STATIC_ASSERT (NVDIMM_DSM_MAILBOX_END <= ACPI_SMM_INTERFACE_SIZE, "the mailbox inside the block");

//
// The DIMM's identity in the control region. Linux reads the vendor,
// device, revision and serial fields big-endian: these are the values it
// shows.
//
#define DIMM_VENDOR_ID       0x504D       // "PM"
#define DIMM_DEVICE_ID       0x4E56       // "NV"
#define DIMM_REVISION_ID     0x0001
#define DIMM_SERIAL_NUMBER   0x50584E31   // "PXN1"
#define DIMM_INTERFACE_CODE  0x0201

//
// Index 0 means "none" in the NFIT: Linux ignores an SPA range of index 0.
//
#define SPA_RANGE_INDEX       1
#define CONTROL_REGION_INDEX  1

//
// The setting: one byte, the driver-type bits of the interfaces to
// install (1, 2 or 3); without it, both. It is written before the OS runs,
// without runtime access (the shell's setvar -nv -bs): a variable of the
// same name that the OS creates has EFI_VARIABLE_RUNTIME_ACCESS, and is not
// honoured.
//
#define INTERFACES_VARIABLE    L"PmxNvdimmInterfaces"
#define INTERFACES_ATTRIBUTES  (EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS)
#define ALL_INTERFACES       (NVDIMM_REFERENCE_DRIVER_TYPE_HEALTH | NVDIMM_REFERENCE_DRIVER_TYPE_LABELS)

//
// The compiled table, as the build's AmlToC step names it.
//
extern UINT8  nvdimmssdt_aml_code[];

//
// ACPI 6.2's structures: its SPA range structure is the 56 bytes without the
// location cookie of later revisions, which Linux reads when the cookie's
// flag is clear.
//
#pragma pack(1)
typedef struct {
  EFI_ACPI_6_2_NVDIMM_FIRMWARE_INTERFACE_TABLE                 Header;
  EFI_ACPI_6_2_NFIT_SYSTEM_PHYSICAL_ADDRESS_RANGE_STRUCTURE    Spa;
  EFI_ACPI_6_2_NFIT_NVDIMM_REGION_MAPPING_STRUCTURE            Map;
  EFI_ACPI_6_2_NFIT_NVDIMM_CONTROL_REGION_STRUCTURE            Control;
} REFERENCE_NFIT;
#pragma pack()

STATIC_ASSERT (sizeof (EFI_ACPI_6_2_NFIT_SYSTEM_PHYSICAL_ADDRESS_RANGE_STRUCTURE) == 56, "SPA range structure");
STATIC_ASSERT (sizeof (EFI_ACPI_6_2_NFIT_NVDIMM_REGION_MAPPING_STRUCTURE) == 48, "memory device to SPA map");
STATIC_ASSERT (sizeof (EFI_ACPI_6_2_NFIT_NVDIMM_CONTROL_REGION_STRUCTURE) == 80, "control region");

STATIC CONST EFI_GUID  mPersistentMemoryGuid = EFI_ACPI_6_2_NFIT_GUID_BYTE_ADDRESSABLE_PERSISTENT_MEMORY_REGION;

//
// What the SMM part is handed; it copies it at its entry.
//
STATIC NVDIMM_REFERENCE_READY  mReady;

/**
  Read the setting.

  @return The driver-type bits of the interfaces to install: the variable's
          byte when it is 1, 2 or 3 and has INTERFACES_ATTRIBUTES, else both.
**/
STATIC
UINT8
ChooseInterfaces (
  VOID
  )
{
  UINT8       Value;
  UINTN       Size;
  UINT32      Attributes;
  EFI_STATUS  Status;

  Size       = sizeof (Value);
  Attributes = 0;
  Status     = gRT->GetVariable (INTERFACES_VARIABLE, &gPmemAcpiLinkNvdimmReferenceSettingsGuid, &Attributes, &Size, &Value);
  if (Status == EFI_NOT_FOUND) {
    DEBUG ((DEBUG_INFO, "%a: DSM interfaces 0x%x: no %s variable, both\n", gEfiCallerBaseName, ALL_INTERFACES, INTERFACES_VARIABLE));
    return ALL_INTERFACES;
  }

  if (!EFI_ERROR (Status) && (Attributes != INTERFACES_ATTRIBUTES)) {
    DEBUG ((DEBUG_WARN, "%a: DSM interfaces 0x%x: %s has attributes 0x%x, not 0x%x: not honoured, both\n", gEfiCallerBaseName, ALL_INTERFACES, INTERFACES_VARIABLE, Attributes, INTERFACES_ATTRIBUTES));
    return ALL_INTERFACES;
  }

  if (EFI_ERROR (Status) || (Size != sizeof (Value)) || (Value == 0) || ((Value & ~ALL_INTERFACES) != 0)) {
    DEBUG ((DEBUG_WARN, "%a: DSM interfaces 0x%x: %s is not one byte of 1, 2 or 3 (%r): not honoured, both\n", gEfiCallerBaseName, ALL_INTERFACES, INTERFACES_VARIABLE, Status));
    return ALL_INTERFACES;
  }

  DEBUG ((DEBUG_INFO, "%a: DSM interfaces 0x%x, as %s asks\n", gEfiCallerBaseName, Value, INTERFACES_VARIABLE));
  return Value;
}

/**
  Find the highest 16 MiB-aligned range of free RAM above 4 GiB with room
  for the label store right below it.

  @param[out] Base  The persistent-memory range's base.

  @retval EFI_SUCCESS    Found.
  @retval EFI_NOT_FOUND  No free RAM above 4 GiB holds both.
  @retval Other          The memory map could not be read.
**/
STATIC
EFI_STATUS
FindPmemRange (
  OUT EFI_PHYSICAL_ADDRESS  *Base
  )
{
  EFI_MEMORY_DESCRIPTOR  *Map;
  EFI_MEMORY_DESCRIPTOR  *Entry;
  UINTN                  MapSize;
  UINTN                  MapKey;
  UINTN                  DescriptorSize;
  UINT32                 DescriptorVersion;
  EFI_STATUS             Status;
  UINT64                 Start;
  UINT64                 End;
  UINT64                 Candidate;

  MapSize = 0;
  Map     = NULL;
  Status  = gBS->GetMemoryMap (&MapSize, NULL, &MapKey, &DescriptorSize, &DescriptorVersion);
  while (Status == EFI_BUFFER_TOO_SMALL) {
    //
    // Room for the descriptors that the allocation itself may add.
    //
    MapSize += 4 * DescriptorSize;
    Map      = AllocatePool (MapSize);
    if (Map == NULL) {
      return EFI_OUT_OF_RESOURCES;
    }

    Status = gBS->GetMemoryMap (&MapSize, Map, &MapKey, &DescriptorSize, &DescriptorVersion);
    if (EFI_ERROR (Status)) {
      FreePool (Map);
      Map = NULL;
    }
  }

  if (EFI_ERROR (Status)) {
    return Status;
  }

  *Base = 0;
  for (Entry = Map; (UINT8 *)Entry < (UINT8 *)Map + MapSize; Entry = (EFI_MEMORY_DESCRIPTOR *)((UINT8 *)Entry + DescriptorSize)) {
    if (Entry->Type != EfiConventionalMemory) {
      continue;
    }

    Start = MAX (Entry->PhysicalStart, SIZE_4GB);
    End   = Entry->PhysicalStart + EFI_PAGES_TO_SIZE (Entry->NumberOfPages);
    if (End < Start + PMEM_SIZE + NVDIMM_LABEL_STORE_SIZE) {
      continue;
    }

    Candidate = (End - PMEM_SIZE) & ~((UINT64)PMEM_ALIGNMENT - 1);
    if ((Candidate >= Start + NVDIMM_LABEL_STORE_SIZE) && (Candidate > *Base)) {
      *Base = Candidate;
    }
  }

  FreePool (Map);
  return (*Base == 0) ? EFI_NOT_FOUND : EFI_SUCCESS;
}

/**
  Reserve the persistent-memory range and the label store below it, or take
  them from the PEI part, which set them aside where Standalone MM reaches
  the store.

  @retval TRUE   Both are reserved; mReady holds them.
  @retval FALSE  Nothing is reserved.
**/
STATIC
BOOLEAN
ReserveRanges (
  VOID
  )
{
  EFI_PHYSICAL_ADDRESS           Base;
  EFI_PHYSICAL_ADDRESS           Store;
  EFI_STATUS                     Status;
  EFI_HOB_GUID_TYPE              *Hob;
  CONST NVDIMM_REFERENCE_RANGES  *Ranges;

  mReady.Version        = NVDIMM_REFERENCE_READY_VERSION;
  mReady.Handle         = NVDIMM_DSM_HANDLE;
  mReady.PmemSize       = PMEM_SIZE;
  mReady.LabelStoreSize = NVDIMM_LABEL_STORE_SIZE;
  Hob                   = GetFirstGuidHob (&gPmemAcpiLinkNvdimmReferenceRangesGuid);
  if (Hob != NULL) {
    Ranges                = GET_GUID_HOB_DATA (Hob);
    mReady.PmemBase       = Ranges->PmemBase;
    mReady.LabelStoreBase = Ranges->LabelStoreBase;
    DEBUG ((
      DEBUG_INFO,
      "%a: persistent memory 0x%lx-0x%lx and label store 0x%lx-0x%lx, reserved and unblocked for MM in PEI\n",
      gEfiCallerBaseName,
      mReady.PmemBase,
      mReady.PmemBase + PMEM_SIZE - 1,
      mReady.LabelStoreBase,
      mReady.PmemBase - 1
      ));
    return TRUE;
  }

  Status = FindPmemRange (&Base);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "%a: no 16 MiB-aligned free range above 4 GiB with room for the label store (%r)\n", gEfiCallerBaseName, Status));
    return FALSE;
  }

  Status = gBS->AllocatePages (AllocateAddress, EfiReservedMemoryType, EFI_SIZE_TO_PAGES (PMEM_SIZE), &Base);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "%a: persistent memory at 0x%lx not reserved (%r)\n", gEfiCallerBaseName, Base, Status));
    return FALSE;
  }

  Store  = Base - NVDIMM_LABEL_STORE_SIZE;
  Status = gBS->AllocatePages (AllocateAddress, EfiReservedMemoryType, EFI_SIZE_TO_PAGES (NVDIMM_LABEL_STORE_SIZE), &Store);
  if (EFI_ERROR (Status)) {
    gBS->FreePages (Base, EFI_SIZE_TO_PAGES (PMEM_SIZE));
    DEBUG ((DEBUG_ERROR, "%a: label store at 0x%lx not reserved (%r)\n", gEfiCallerBaseName, Store, Status));
    return FALSE;
  }

  mReady.PmemBase       = Base;
  mReady.LabelStoreBase = Store;
  DEBUG ((
    DEBUG_INFO,
    "%a: persistent memory 0x%lx-0x%lx, the highest aligned free range, and label store 0x%lx-0x%lx, reserved\n",
    gEfiCallerBaseName,
    Base,
    Base + PMEM_SIZE - 1,
    Store,
    Base - 1
    ));
  return TRUE;
}

/**
  Fill an ACPI table header of the reference's OEM fields.

  @param[out] Header     The header.
  @param[in]  Signature  The table's signature.
  @param[in]  Length     The table's length.
  @param[in]  Revision   The table's revision.
**/
STATIC
VOID
FillHeader (
  OUT EFI_ACPI_DESCRIPTION_HEADER  *Header,
  IN  UINT32                       Signature,
  IN  UINT32                       Length,
  IN  UINT8                        Revision
  )
{
  UINT64  TableId;

  Header->Signature = Signature;
  Header->Length    = Length;
  Header->Revision  = Revision;
  CopyMem (Header->OemId, NVDIMM_SSDT_OEM_ID, sizeof (Header->OemId));
  TableId = 0;
  CopyMem (&TableId, NVDIMM_SSDT_OEM_TABLE_ID, sizeof (TableId));
  Header->OemTableId      = TableId;
  Header->OemRevision     = NVDIMM_SSDT_OEM_REVISION;
  Header->CreatorId       = SIGNATURE_32 ('P', 'M', 'X', 'L');
  Header->CreatorRevision = 1;
}

/**
  Build the NFIT of the persistent-memory range and the one DIMM, and
  install it.

  @param[in]  AcpiTable  The ACPI table protocol.
  @param[out] TableKey   The installed table's key.

  @retval TRUE   Installed.
  @retval FALSE  Not installed.
**/
STATIC
BOOLEAN
InstallNfit (
  IN  EFI_ACPI_TABLE_PROTOCOL  *AcpiTable,
  OUT UINTN                    *TableKey
  )
{
  REFERENCE_NFIT  Nfit;
  UINT32          Handle;
  EFI_STATUS      Status;

  ZeroMem (&Nfit, sizeof (Nfit));
  FillHeader (
    &Nfit.Header.Header,
    EFI_ACPI_6_2_NVDIMM_FIRMWARE_INTERFACE_TABLE_STRUCTURE_SIGNATURE,
    sizeof (Nfit),
    EFI_ACPI_6_2_NVDIMM_FIRMWARE_INTERFACE_TABLE_REVISION
    );

  Nfit.Spa.Type                               = EFI_ACPI_6_2_NFIT_SYSTEM_PHYSICAL_ADDRESS_RANGE_STRUCTURE_TYPE;
  Nfit.Spa.Length                             = sizeof (Nfit.Spa);
  Nfit.Spa.SPARangeStructureIndex             = SPA_RANGE_INDEX;
  Nfit.Spa.SystemPhysicalAddressRangeBase     = mReady.PmemBase;
  Nfit.Spa.SystemPhysicalAddressRangeLength   = mReady.PmemSize;
  Nfit.Spa.AddressRangeMemoryMappingAttribute = EFI_MEMORY_WB | EFI_MEMORY_NV;
  CopyGuid (&Nfit.Spa.AddressRangeTypeGUID, &mPersistentMemoryGuid);

  //
  // The whole range is the one DIMM's, not interleaved.
  //
  Nfit.Map.Type   = EFI_ACPI_6_2_NFIT_NVDIMM_REGION_MAPPING_STRUCTURE_TYPE;
  Nfit.Map.Length = sizeof (Nfit.Map);
  Handle          = mReady.Handle;
  CopyMem (&Nfit.Map.NFITDeviceHandle, &Handle, sizeof (Handle));
  Nfit.Map.SPARangeStructureIndex            = SPA_RANGE_INDEX;
  Nfit.Map.NVDIMMControlRegionStructureIndex = CONTROL_REGION_INDEX;
  Nfit.Map.NVDIMMRegionSize                  = mReady.PmemSize;
  Nfit.Map.InterleaveWays                    = 1;

  //
  // Without a control region Linux refuses the range. No block control
  // windows: the DIMM is byte-addressable only.
  //
  Nfit.Control.Type                              = EFI_ACPI_6_2_NFIT_NVDIMM_CONTROL_REGION_STRUCTURE_TYPE;
  Nfit.Control.Length                            = sizeof (Nfit.Control);
  Nfit.Control.NVDIMMControlRegionStructureIndex = CONTROL_REGION_INDEX;
  Nfit.Control.VendorID                          = SwapBytes16 (DIMM_VENDOR_ID);
  Nfit.Control.DeviceID                          = SwapBytes16 (DIMM_DEVICE_ID);
  Nfit.Control.RevisionID                        = SwapBytes16 (DIMM_REVISION_ID);
  Nfit.Control.SerialNumber                      = SwapBytes32 (DIMM_SERIAL_NUMBER);
  Nfit.Control.RegionFormatInterfaceCode         = DIMM_INTERFACE_CODE;

  Status = AcpiTable->InstallAcpiTable (AcpiTable, &Nfit, sizeof (Nfit), TableKey);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "%a: NFIT not installed (%r)\n", gEfiCallerBaseName, Status));
    return FALSE;
  }

  DEBUG ((
    DEBUG_INFO,
    "%a: NFIT installed, %u bytes: SPA range %u (persistent memory), map of handle 0x%x, control region %u of interface code 0x%04x\n",
    gEfiCallerBaseName,
    (UINT32)sizeof (Nfit),
    SPA_RANGE_INDEX,
    Handle,
    CONTROL_REGION_INDEX,
    DIMM_INTERFACE_CODE
    ));
  return TRUE;
}

/**
  Patch the SSDT with the block's address and install it.

  @param[in] AcpiTable  The ACPI table protocol.
  @param[in] Block      The block's address.

  @retval TRUE   Installed.
  @retval FALSE  Not installed: never a table whose address was not patched.
**/
STATIC
BOOLEAN
InstallSsdt (
  IN EFI_ACPI_TABLE_PROTOCOL  *AcpiTable,
  IN EFI_PHYSICAL_ADDRESS     Block
  )
{
  ACPI_SMM_INTERFACE_SSDT  Result;
  EFI_STATUS               Status;

  Status = AcpiSmmInterfaceInstallSsdt (AcpiTable, nvdimmssdt_aml_code, Block, &Result);
  if (EFI_ERROR (Status)) {
    DEBUG ((
      DEBUG_ERROR,
      "%a: SSDT not installed: placeholder 0x%x found %u time(s) in %u bytes (%r)\n",
      gEfiCallerBaseName,
      ACPI_SMM_INTERFACE_AML_PLACEHOLDER,
      Result.Count,
      Result.Length,
      Status
      ));
    return FALSE;
  }

  DEBUG ((
    DEBUG_INFO,
    "%a: SSDT installed, %u bytes, the block's address 0x%lx patched in at offset 0x%x\n",
    gEfiCallerBaseName,
    Result.Length,
    Block,
    Result.Offset
    ));
  return TRUE;
}

/**
  Record the installed interfaces' driver-type bits.

  @param[in] Interface   The ACPI<->SMM interface protocol.
  @param[in] Interfaces  The bits of the interfaces installed.

  @retval TRUE   The protocol reports exactly these bits.
  @retval FALSE  A bit was refused, or another driver set one.
**/
STATIC
BOOLEAN
SetDriverType (
  IN ACPI_SMM_INTERFACE_PROTOCOL  *Interface,
  IN UINT8                        Interfaces
  )
{
  EFI_STATUS  Health;
  EFI_STATUS  Labels;
  UINT8       Recorded;

  Health = EFI_SUCCESS;
  Labels = EFI_SUCCESS;
  if ((Interfaces & NVDIMM_REFERENCE_DRIVER_TYPE_HEALTH) != 0) {
    Health = Interface->SetNvdimmAcpiDriverType (NVDIMM_REFERENCE_DRIVER_TYPE_HEALTH);
  }

  if ((Interfaces & NVDIMM_REFERENCE_DRIVER_TYPE_LABELS) != 0) {
    Labels = Interface->SetNvdimmAcpiDriverType (NVDIMM_REFERENCE_DRIVER_TYPE_LABELS);
  }

  Recorded = Interface->GetNvdimmAcpiDriverType ();
  if (EFI_ERROR (Health) || EFI_ERROR (Labels) || (Recorded != Interfaces)) {
    DEBUG ((DEBUG_ERROR, "%a: driver-type bits 0x%x recorded for 0x%x installed (health %r, labels %r)\n", gEfiCallerBaseName, Recorded, Interfaces, Health, Labels));
    return FALSE;
  }

  DEBUG ((DEBUG_INFO, "%a: driver-type bits 0x%x set for the interfaces installed\n", gEfiCallerBaseName, Recorded));
  return TRUE;
}

/**
  Set the reference up.

  @param[in] ImageHandle  Not used.
  @param[in] SystemTable  Not used; the services are reached through gBS and gRT.

  @retval EFI_SUCCESS  The reference is installed, or it logged why not;
                       the ranges stay reserved once the tables may point at them.
  @retval Other        A protocol the reference needs is missing.
**/
EFI_STATUS
EFIAPI
NvdimmReferenceDxeEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  ACPI_SMM_INTERFACE_PROTOCOL  *Interface;
  EFI_ACPI_TABLE_PROTOCOL      *AcpiTable;
  EFI_STATUS                   Status;
  UINT8                        Interfaces;
  UINTN                        NfitKey;

  AcpiTable = NULL;
  Status    = AcpiSmmInterfaceLocate (&Interface);
  if (!EFI_ERROR (Status)) {
    Status = gBS->LocateProtocol (&gEfiAcpiTableProtocolGuid, NULL, (VOID **)&AcpiTable);
  }

  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "%a: no usable ACPI<->SMM interface, or no ACPI table protocol (%r)\n", gEfiCallerBaseName, Status));
    return Status;
  }

  Interfaces = ChooseInterfaces ();
  if (!ReserveRanges ()) {
    return EFI_SUCCESS;
  }

  NfitKey = 0;
  if (!InstallNfit (AcpiTable, &NfitKey)) {
    return EFI_SUCCESS;
  }

  if (!InstallSsdt (AcpiTable, Interface->AcpiSmmInterface)) {
    //
    // An NFIT whose DIMM has no ACPI device makes the OS complain.
    //
    AcpiTable->UninstallAcpiTable (AcpiTable, NfitKey);
    return EFI_SUCCESS;
  }

  if (!SetDriverType (Interface, Interfaces)) {
    return EFI_SUCCESS;
  }

  //
  // Taken now in Standalone MM; published for the traditional SMM part,
  // which starts after this driver.
  //
  Status = AcpiSmmInterfaceHandOver (Interface, &mReady, sizeof (mReady));
  if (EFI_ERROR (Status) && (Status != EFI_NOT_STARTED)) {
    DEBUG ((DEBUG_ERROR, "%a: the block and the ranges not handed over to MM (%r)\n", gEfiCallerBaseName, Status));
    return EFI_SUCCESS;
  }

  DEBUG ((
    DEBUG_INFO,
    "%a: the ranges handed over with the block at 0x%lx, mailbox at +0x%x, APM command 0x%x: %a\n",
    gEfiCallerBaseName,
    Interface->AcpiSmmInterface,
    NVDIMM_DSM_REQUEST_OFFSET,
    NVDIMM_DSM_APM_COMMAND,
    (Status == EFI_NOT_STARTED) ? "published for the SMM part" : "taken by MM"
    ));
  return EFI_SUCCESS;
}
