/** @file
  AcpiSmmInterfacePei: sets the ACPI<->SMM interface block aside after
  memory discovery and unblocks it for MM.

  Under restricted memory access, Standalone MM maps only MMRAM, the MM
  communication buffers and the ranges unblocked in PEI: a block that DXE
  allocates is not mapped in MM at all. MmUnblockMemoryRequest accepts only
  ranges that runtime-data, ACPI NVS or reserved memory allocation HOBs
  cover, and only until the MM IPL has run; the block's allocation HOB,
  named so that the driver finds it, is one of those.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

extern "C" {
  #include <PiPei.h>
  #include <Guid/AcpiSmmInterfaceBlockHob.h>
  #include <Ppi/AcpiSmmInterfaceBlockReady.h>
  #include <Library/BaseMemoryLib.h>
  #include <Library/DebugLib.h>
  #include <Library/HobLib.h>
  #include <Library/MmUnblockMemoryLib.h>
  #include <Library/PeiServicesLib.h>
  #include <Protocol/AcpiSmmInterface.h>
}

namespace {
constexpr EFI_PHYSICAL_ADDRESS  kHighestAddress = 0xFFFFFFFF;
constexpr UINTN                 kBlockPages     = EFI_SIZE_TO_PAGES (ACPI_SMM_INTERFACE_SIZE);

static_assert (kBlockPages == 65, "the block spans 65 pages");
}

extern "C" {
static EFI_PEI_PPI_DESCRIPTOR  mBlockReadyPpi = {
  EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
  &gAcpiSmmInterfaceBlockReadyPpiGuid,
  nullptr
};

/**
  Give the memory allocation HOB that the PEI core built for the block its
  Name, by which the driver finds it in DXE.

  @param[in] Address  The block's address, as AllocatePages returned it.

  @retval EFI_SUCCESS    The HOB is named.
  @retval EFI_NOT_FOUND  No allocation HOB starts at Address.
**/
static
EFI_STATUS
NameBlockHob (
  IN EFI_PHYSICAL_ADDRESS  Address
  )
{
  for (VOID *Hob = GetFirstHob (EFI_HOB_TYPE_MEMORY_ALLOCATION); Hob != nullptr;
       Hob = GetNextHob (EFI_HOB_TYPE_MEMORY_ALLOCATION, GET_NEXT_HOB (Hob)))
  {
    auto  &Descriptor = static_cast<EFI_HOB_MEMORY_ALLOCATION *>(Hob)->AllocDescriptor;

    if ((Descriptor.MemoryBaseAddress == Address) && (Descriptor.MemoryType == EfiACPIMemoryNVS)) {
      CopyGuid (&Descriptor.Name, &gAcpiSmmInterfaceBlockHobGuid);
      return EFI_SUCCESS;
    }
  }

  return EFI_NOT_FOUND;
}

/**
  Module entry: set the block aside, name its HOB, unblock it for MM and
  announce it. On an S3 resume nothing is done: DXE does not run, and the
  block of the boot that suspended stays reserved where it was.

  @param[in] FileHandle   The PEIM's file; not used.
  @param[in] PeiServices  The PEI services table; reached through PeiServicesLib.

  @retval EFI_SUCCESS  The block is set aside and unblocked, or the boot is an
                       S3 resume.
  @return              The status of the step that failed; reported. The
                       driver then finds no block and fails in DXE.
**/
EFI_STATUS
EFIAPI
AcpiSmmInterfacePeiEntryPoint (
  IN       EFI_PEI_FILE_HANDLE  FileHandle,
  IN CONST EFI_PEI_SERVICES     **PeiServices
  )
{
  EFI_BOOT_MODE         BootMode;
  EFI_PHYSICAL_ADDRESS  Address;
  EFI_STATUS            Status;

  Status = PeiServicesGetBootMode (&BootMode);
  if (!EFI_ERROR (Status) && (BootMode == BOOT_ON_S3_RESUME)) {
    return EFI_SUCCESS;
  }

  //
  // PEI allocates from the permanent memory's top with no address limit:
  // check the limit instead of asking for it.
  //
  Status = PeiServicesAllocatePages (EfiACPIMemoryNVS, kBlockPages, &Address);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "[PMX] ERROR: ACPI<->SMM memory allocation in PEI failed with status (%r)\n", Status));
    return Status;
  }

  if (Address > kHighestAddress - (EFI_PAGES_TO_SIZE (kBlockPages) - 1)) {
    DEBUG ((DEBUG_ERROR, "[PMX] ERROR: ACPI<->SMM memory allocated in PEI at 0x%llx, above 4 GiB\n", Address));
    return EFI_OUT_OF_RESOURCES;
  }

  Status = NameBlockHob (Address);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "[PMX] ERROR: No memory allocation HOB for the ACPI<->SMM memory at 0x%llx\n", Address));
    return Status;
  }

  //
  // Refused once the MM IPL has run (AcpiSmmInterfaceBlockDependencyLib
  // keeps it waiting for this PEIM's PPI).
  //
  Status = MmUnblockMemoryRequest (Address, kBlockPages);
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "[PMX] ERROR: ACPI<->SMM memory at 0x%llx not unblocked for MM (%r)\n", Address, Status));
    return Status;
  }

  DEBUG ((DEBUG_INFO, "[PMX] ACPI<->SMM memory set aside in PEI at 0x%llx, unblocked for MM\n", Address));
  return PeiServicesInstallPpi (&mBlockReadyPpi);
}
}
