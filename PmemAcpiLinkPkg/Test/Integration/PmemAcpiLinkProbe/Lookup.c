/** @file
  What the probe's commands look up as the platform's other drivers would: the
  interface's handle, the debug-mask protocol, an image on this volume.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "PmemAcpiLinkProbe.h"

/**
  Find the one handle that carries the ACPI<->SMM interface protocol.

  @param[out] Handle  The handle, when exactly one was found.

  @retval TRUE   Exactly one handle carries the protocol.
  @retval FALSE  None or several do; the check is reported as failed.
**/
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
  Load an image from a file of a volume, each step a check of its own.

  @param[in]  Device     The volume's handle.
  @param[in]  ImagePath  The file's path on the volume.
  @param[in]  PathCheck  The check that the file's device path was made.
  @param[in]  LoadCheck  The check that LoadImage succeeded.
  @param[out] Handle     The loaded image's handle.

  @retval TRUE   The image is loaded.
  @retval FALSE  A step failed and was reported.
**/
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
