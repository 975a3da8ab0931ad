/** @file
  boot-os: an operating-system loader started with the block's address on its
  command line.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "PmemAcpiLinkProbe.h"

/**
  boot-os: start an operating-system loader (a Linux kernel's EFI stub) and
  hand it the block's address on its command line.

  @param[in] ImagePath  The loader's path on this application's volume.
  @param[in] Argc       The number of option words.
  @param[in] Argv       The option words.
**/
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
