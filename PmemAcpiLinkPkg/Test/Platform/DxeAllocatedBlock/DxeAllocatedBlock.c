/** @file
  The block as the driver allocates it by default, handed to Standalone MM:
  under restricted memory access MM maps no memory that DXE allocates, and
  the consumer kit's MM instance answers the hand-over with its buffer
  check's refusal. Nothing reads the block in MM (a forced read would fault
  and hang the boot), and the published block is not touched.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Library/AcpiSmmInterfaceDxeLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/FindingReportLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Protocol/AcpiSmmInterface.h>

//
// The driver's default allocation, written out: 65 pages of ACPI NVS
// anywhere below 4 GiB.
//
#define DRIVER_BLOCK_PAGES            65
#define DRIVER_BLOCK_HIGHEST_ADDRESS  0xFFFFFFFF

///
/// The findings' tag on the platform log.
///
CONST CHAR8  gFindingReportTag[] = "PMX-DXE-BLOCK";

/**
  Allocate a block as the driver does by default, hand it to MM in a copy
  of the published record, and report MM's answer; then free the block.

  @param[in] ImageHandle  Not used.
  @param[in] SystemTable  Not used; the boot services are reached through gBS.

  @retval EFI_SUCCESS  Always; the findings are on the debug log.
**/
EFI_STATUS
EFIAPI
DxeAllocatedBlockEntryPoint (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  ACPI_SMM_INTERFACE_PROTOCOL  *Interface;
  ACPI_SMM_INTERFACE_PROTOCOL  Record;
  EFI_PHYSICAL_ADDRESS         Block;
  EFI_STATUS                   Status;

  Status = AcpiSmmInterfaceLocate (&Interface);
  if (!ReportFinding (!EFI_ERROR (Status), "protocol-located", "the published record (%r)", Status)) {
    return EFI_SUCCESS;
  }

  Block  = DRIVER_BLOCK_HIGHEST_ADDRESS;
  Status = gBS->AllocatePages (AllocateMaxAddress, EfiACPIMemoryNVS, DRIVER_BLOCK_PAGES, &Block);
  if (!ReportFinding (!EFI_ERROR (Status), "allocated-as-the-driver-does", "65 pages of ACPI NVS at 0x%lx (%r)", Block, Status)) {
    return EFI_SUCCESS;
  }

  ZeroMem ((VOID *)(UINTN)Block, ACPI_SMM_INTERFACE_SIZE);
  CopyMem (&Record, Interface, sizeof (Record));
  Record.AcpiSmmInterface = Block;

  //
  // Refused, the hand-over leaves MM free to take the published block from
  // the DXE test consumer next.
  //
  Status = AcpiSmmInterfaceHandOver (&Record, NULL, 0);
  ReportFinding (
    Status == EFI_SECURITY_VIOLATION,
    "refused-by-mm",
    "MM's buffer check %a the block allocated in DXE at 0x%lx (%r)",
    Status == EFI_SECURITY_VIOLATION ? "refuses" : "does not refuse",
    Block,
    Status
    );
  gBS->FreePages (Block, DRIVER_BLOCK_PAGES);
  return EFI_SUCCESS;
}
