/** @file
  PmemAcpiLink: sets aside the ACPI<->SMM interface, a zero-filled block of
  ACPI NVS memory below 4 GiB shared by the platform's NVDIMM ACPI methods and
  its SMM code, and publishes its address together with the NVDIMM ACPI
  driver-type accessors on the driver's image handle.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cstddef>

extern "C" {
  #include <PiDxe.h>
  #include <Guid/AcpiSmmInterfaceBlockHob.h>
  #include <Guid/HobList.h>
  #include <Library/BaseMemoryLib.h>
  #include <Library/DebugLib.h>
  #include <Library/PcdLib.h>
  #include <Library/UefiBootServicesTableLib.h>
  #include <Protocol/AcpiSmmInterface.h>
}

#include "PmemAcpiLinkInternal.h"

static_assert (sizeof (ACPI_SMM_INTERFACE_PROTOCOL) == 32, "the record is a fixed 32-byte layout");
static_assert (offsetof (ACPI_SMM_INTERFACE_PROTOCOL, Version) == 0, "Version at offset 0");
static_assert (offsetof (ACPI_SMM_INTERFACE_PROTOCOL, AcpiSmmInterface) == 8, "block address at offset 8");
static_assert (offsetof (ACPI_SMM_INTERFACE_PROTOCOL, GetNvdimmAcpiDriverType) == 16, "getter at offset 16");
static_assert (offsetof (ACPI_SMM_INTERFACE_PROTOCOL, SetNvdimmAcpiDriverType) == 24, "setter at offset 24");

namespace {
//
// The block must lie entirely below 4 GiB: the ACPI methods and the SMM code
// address it with 32-bit pointers.
//
constexpr EFI_PHYSICAL_ADDRESS  kAcpiSmmInterfaceHighestAddress = 0xFFFFFFFF;
constexpr UINTN                 kAcpiSmmInterfacePages          = EFI_SIZE_TO_PAGES (ACPI_SMM_INTERFACE_SIZE);

static_assert (kAcpiSmmInterfacePages == 65, "the block spans 65 pages");
}

extern "C" {
EFI_PHYSICAL_ADDRESS         mAcpiSmmInterface;
UINT8                        mNvdimmAcpiDriverType;
ACPI_SMM_INTERFACE_PROTOCOL  mAcpiSmmInterfaceProtocol;

/**
  Report the NVDIMM ACPI driver-type bits recorded so far. The bits are read
  once; the value printed is the value returned.

  @return  The accumulated driver-type bits: 0, 1, 2 or 3.
**/
UINT8
EFIAPI
GetNvdimmAcpiDriverType (
  VOID
  )
{
  UINT8  DriverType;

  //
  // One read: a Set that runs while the message is printed must not make the
  // value returned differ from the value printed.
  //
  DriverType = mNvdimmAcpiDriverType;
  DEBUG ((DEBUG_INFO, "[PMX] Retrieve current NVDIMM ACPI Driver type (0x%x)\n", DriverType));
  return DriverType;
}

/**
  Record one NVDIMM ACPI driver-type bit. Bits accumulate and are never
  cleared.

  @param[in] DriverType  1 or 2.

  @retval EFI_SUCCESS            The bit is set.
  @retval EFI_INVALID_PARAMETER  DriverType is neither 1 nor 2; nothing changed.
**/
EFI_STATUS
EFIAPI
SetNvdimmAcpiDriverType (
  IN UINT8  DriverType
  )
{
  if ((DriverType != NVDIMM_ACPI_DRIVER_TYPE_1) && (DriverType != NVDIMM_ACPI_DRIVER_TYPE_2)) {
    DEBUG ((DEBUG_ERROR, "[PMX] ERROR: Unknown NVDIMM ACPI Driver type (0x%x)\n", DriverType));
    return EFI_INVALID_PARAMETER;
  }

  mNvdimmAcpiDriverType |= DriverType;
  return EFI_SUCCESS;
}

/**
  Allocate the block: 65 pages of ACPI NVS anywhere below 4 GiB.

  @param[out] Address  The block's physical address.

  @retval EFI_SUCCESS  The block is allocated.
  @return              AllocatePages' status; the failure is reported.
**/
static
EFI_STATUS
AllocateBlock (
  OUT EFI_PHYSICAL_ADDRESS  *Address
  )
{
  EFI_STATUS  Status;

  *Address = kAcpiSmmInterfaceHighestAddress;
  Status   = gBS->AllocatePages (AllocateMaxAddress, EfiACPIMemoryNVS, kAcpiSmmInterfacePages, Address);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "[PMX] ERROR: ACPI<->SMM memory allocation failed with status (%r)\n", Status));
  }

  return Status;
}

/**
  Find the block that AcpiSmmInterfacePei set aside after memory discovery:
  the first memory allocation HOB named gAcpiSmmInterfaceBlockHobGuid in the
  HOB list of the configuration table. It must be what the driver would
  allocate itself, 65 whole pages of ACPI NVS below 4 GiB; anything else is
  a platform fault, not a block to publish.

  @param[out] Address  The block's physical address.

  @retval EFI_SUCCESS    The block is there.
  @retval EFI_NOT_FOUND  No HOB list, or no HOB of that name; reported.
  @retval EFI_BAD_BUFFER_SIZE  The HOB describes another size, type or place;
                         reported.
**/
static
EFI_STATUS
FindBlockSetAsideInPei (
  OUT EFI_PHYSICAL_ADDRESS  *Address
  )
{
  CONST UINT8  *Hob;

  Hob = nullptr;
  for (UINTN Index = 0; Index < gST->NumberOfTableEntries; Index++) {
    if (CompareGuid (&gST->ConfigurationTable[Index].VendorGuid, &gEfiHobListGuid)) {
      Hob = static_cast<CONST UINT8 *>(gST->ConfigurationTable[Index].VendorTable);
      break;
    }
  }

  //
  // The DXE core's own list: it ends, and every HOB's length is a non-zero
  // multiple of 8 (a zero length would never end the walk).
  //
  while (Hob != nullptr) {
    CONST auto  *Header = reinterpret_cast<CONST EFI_HOB_GENERIC_HEADER *>(Hob);

    if ((Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) || (Header->HobLength == 0)) {
      break;
    }

    if ((Header->HobType == EFI_HOB_TYPE_MEMORY_ALLOCATION) && (Header->HobLength >= sizeof (EFI_HOB_MEMORY_ALLOCATION))) {
      CONST auto  &Descriptor = reinterpret_cast<CONST EFI_HOB_MEMORY_ALLOCATION *>(Hob)->AllocDescriptor;

      if (CompareGuid (&Descriptor.Name, &gAcpiSmmInterfaceBlockHobGuid)) {
        if ((Descriptor.MemoryType != EfiACPIMemoryNVS) ||
            (Descriptor.MemoryLength != EFI_PAGES_TO_SIZE (kAcpiSmmInterfacePages)) ||
            ((Descriptor.MemoryBaseAddress & EFI_PAGE_MASK) != 0) ||
            (Descriptor.MemoryBaseAddress > kAcpiSmmInterfaceHighestAddress - (Descriptor.MemoryLength - 1)))
        {
          DEBUG ((
            DEBUG_ERROR,
            "[PMX] ERROR: ACPI<->SMM memory set aside in PEI is 0x%llx bytes of type %u at 0x%llx, not 65 pages of ACPI NVS below 4 GiB\n",
            Descriptor.MemoryLength,
            Descriptor.MemoryType,
            Descriptor.MemoryBaseAddress
            ));
          return EFI_BAD_BUFFER_SIZE;
        }

        *Address = Descriptor.MemoryBaseAddress;
        return EFI_SUCCESS;
      }
    }

    Hob += Header->HobLength;
  }

  DEBUG ((DEBUG_ERROR, "[PMX] ERROR: No ACPI<->SMM memory set aside in PEI (memory allocation HOB %g)\n", &gAcpiSmmInterfaceBlockHobGuid));
  return EFI_NOT_FOUND;
}

/**
  Allocate and zero the ACPI<->SMM interface block, fill the protocol record
  and install it. With PcdBlockFromPeiHob the block is the one set aside in
  PEI, found rather than allocated.

  @param[in] ImageHandle  The handle the protocol is installed on; it is handed
                          to InstallProtocolInterface unchanged.

  @retval EFI_SUCCESS  The block is allocated and the protocol installed.
  @return              The status of the step that failed. The block is never
                       freed, also not when the installation fails.
**/
EFI_STATUS
InstallAcpiSmmInterface (
  IN EFI_HANDLE  *ImageHandle
  )
{
  EFI_PHYSICAL_ADDRESS  Address;
  EFI_STATUS            Status;

  //
  // The setting is fixed at build time: the default build allocates and
  // carries no trace of the other source.
  //
  if (FeaturePcdGet (PcdBlockFromPeiHob)) {
    Status = FindBlockSetAsideInPei (&Address);
  } else {
    Status = AllocateBlock (&Address);
  }

  if (EFI_ERROR (Status)) {
    return Status;
  }

  DEBUG ((DEBUG_INFO, "[PMX] ACPI<->SMM interface address: 0x%llx\n", Address));
  mAcpiSmmInterface = Address;
  ZeroMem (reinterpret_cast<VOID *>(static_cast<UINTN>(mAcpiSmmInterface)), ACPI_SMM_INTERFACE_SIZE);

  ZeroMem (&mAcpiSmmInterfaceProtocol, sizeof (mAcpiSmmInterfaceProtocol));
  mAcpiSmmInterfaceProtocol.Version                 = ACPI_SMM_INTERFACE_PROTOCOL_VERSION;
  mAcpiSmmInterfaceProtocol.AcpiSmmInterface        = mAcpiSmmInterface;
  mAcpiSmmInterfaceProtocol.GetNvdimmAcpiDriverType = GetNvdimmAcpiDriverType;
  mAcpiSmmInterfaceProtocol.SetNvdimmAcpiDriverType = SetNvdimmAcpiDriverType;

  Status = gBS->InstallProtocolInterface (
                  ImageHandle,
                  &gAcpiSmmInterfaceProtocolGuid,
                  EFI_NATIVE_INTERFACE,
                  &mAcpiSmmInterfaceProtocol
                  );
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "[PMX] ERROR: ACPI<->SMM interface protocol installation failed with status (%r)\n", Status));
  }

  return Status;
}

/**
  Module entry: publish the ACPI<->SMM interface.

  @param[in] ImageHandle  The driver's image handle.
  @param[in] SystemTable  The firmware's system table; not used, the boot
                          services are reached through gBS.

  @retval EFI_SUCCESS     The protocol is installed.
  @retval EFI_LOAD_ERROR  The block could not be allocated or the protocol not
                          installed.
**/
EFI_STATUS
EFIAPI
PmemAcpiLinkEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;

  Status = InstallAcpiSmmInterface (&ImageHandle);
  ASSERT_EFI_ERROR (Status);
  if (EFI_ERROR (Status)) {
    return EFI_LOAD_ERROR;
  }

  return EFI_SUCCESS;
}
}
