/** @file
  What the probe's sources share: the driver's request as the probe checks it,
  the verdicts, the report functions, the lookups and one function per shell
  command (PmemAcpiLinkProbe.c lists the commands).

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PMEM_ACPI_LINK_PROBE_H_
#define PMEM_ACPI_LINK_PROBE_H_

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

#define LINE_LENGTH  256

typedef enum {
  VerdictPass,
  VerdictFail,
  VerdictAbsent
} PROBE_VERDICT;

//
// Report.c: the report lines and their counts.
//
VOID
EFIAPI
ReportVerdict (
  IN CONST CHAR8    *Name,
  IN PROBE_VERDICT  Verdict,
  IN CONST CHAR8    *Format,
  ...
  );

BOOLEAN
EFIAPI
Check (
  IN CONST CHAR8  *Name,
  IN BOOLEAN      Passed,
  IN CONST CHAR8  *Format,
  ...
  );

VOID
EFIAPI
ReportValue (
  IN CONST CHAR8  *Name,
  IN CONST CHAR8  *Format,
  ...
  );

EFI_STATUS
ReportSummary (
  VOID
  );

//
// Lookup.c: the protocols and images the commands look up.
//
BOOLEAN
FindInterfaceHandle (
  OUT EFI_HANDLE  *Handle
  );

EFI_DEBUG_MASK_PROTOCOL *
DebugMaskOn (
  IN EFI_HANDLE  Handle
  );

UINTN
CountDebugMaskHandles (
  VOID
  );

BOOLEAN
LoadFromVolume (
  IN  EFI_HANDLE    Device,
  IN  CONST CHAR16  *ImagePath,
  IN  CONST CHAR8   *PathCheck,
  IN  CONST CHAR8   *LoadCheck,
  OUT EFI_HANDLE    *Handle
  );

//
// Check.c: check and check-used.
//
VOID
RunPublicationChecks (
  IN BOOLEAN  Fresh
  );

//
// DebugMask.c: mask-get and mask-set.
//
VOID
RunMaskGet (
  VOID
  );

VOID
RunMaskSet (
  IN UINTN  NewMask
  );

//
// TypeGet.c: type-get.
//
VOID
RunTypeGet (
  VOID
  );

//
// PciRead.c: pci-read.
//
BOOLEAN
ParsePciAddress (
  IN  CHAR16  **Argv,
  OUT UINTN   *Numbers
  );

VOID
RunPciRead (
  IN UINTN  Bus,
  IN UINTN  Device,
  IN UINTN  Function,
  IN UINTN  Register
  );

//
// Exhaust.c: exhaust.
//
VOID
RunExhaust (
  IN CONST CHAR16  *ImagePath
  );

//
// BootOs.c: boot-os.
//
VOID
RunBootOs (
  IN CONST CHAR16  *ImagePath,
  IN UINTN         Argc,
  IN CHAR16        **Argv
  );

#endif
