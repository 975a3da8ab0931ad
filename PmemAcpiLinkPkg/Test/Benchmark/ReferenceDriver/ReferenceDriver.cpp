/** @file
  Reference driver of the start-up and size benchmarks: allocates and zeroes
  the 65-page ACPI NVS block below 4 GiB the way PmemAcpiLink does, and
  nothing else.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

extern "C" {
  #include <Uefi.h>
  #include <Library/BaseMemoryLib.h>
  #include <Library/UefiBootServicesTableLib.h>
  #include <Protocol/AcpiSmmInterface.h>
}

namespace {
constexpr EFI_PHYSICAL_ADDRESS  kHighestAddress = 0xFFFFFFFF;
constexpr UINTN                 kBlockPages     = EFI_SIZE_TO_PAGES (ACPI_SMM_INTERFACE_SIZE);

static_assert (kBlockPages == 65, "the same 65-page block as the driver");
}

extern "C" {
/**
  Allocate and zero the block.

  @param[in] ImageHandle  Not used.
  @param[in] SystemTable  Not used; the boot services are reached through gBS.

  @retval EFI_SUCCESS     The block is allocated and zeroed.
  @retval EFI_LOAD_ERROR  The block could not be allocated.
**/
EFI_STATUS
EFIAPI
ReferenceDriverEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_PHYSICAL_ADDRESS  Address;

  Address = kHighestAddress;
  if (EFI_ERROR (gBS->AllocatePages (AllocateMaxAddress, EfiACPIMemoryNVS, kBlockPages, &Address))) {
    return EFI_LOAD_ERROR;
  }

  ZeroMem (reinterpret_cast<VOID *>(static_cast<UINTN>(Address)), ACPI_SMM_INTERFACE_SIZE);
  return EFI_SUCCESS;
}
}
