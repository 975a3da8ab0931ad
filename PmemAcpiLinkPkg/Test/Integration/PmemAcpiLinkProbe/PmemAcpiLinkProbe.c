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

#include "PmemAcpiLinkProbe.h"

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

  return ReportSummary ();
}
