/** @file
  exhaust: the driver started while no 65-page range below 4 GiB is free.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "PmemAcpiLinkProbe.h"

//
// Breakpoints taken while the driver starts under exhaustion: its assertion
// ends in INT3, which this application counts and steps over.
//
STATIC volatile UINTN  mBreakpoints;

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
