/** @file
  StartupTimer: times LoadImage plus StartImage of the PmemAcpiLink driver,
  with the debug level 0 and with DEBUG_ERROR | DEBUG_INFO, and of a
  reference driver, with the time-stamp counter.

  Command line: StartupTimer <driver file> <reference file> <loads>

  Both images are read from this application's volume into memory once, so
  that the figures leave out the disk. Each round loads and starts one new
  image of each kind, in turn, so that drift over the boot falls on all three
  alike; every load is a new image with a block of its own. The driver takes
  its debug level from RTC CMOS bytes 0x7A-0x7D, which this application sets
  before each load and restores at the end.

  One line per kind:
    STARTUP RESULT <kind> loads=<n> failed=<n> load=<median> start=<median>
            total=<median> min=<least total> max=<largest total>
  in time-stamp counter ticks, then the counter's rate against the firmware's
  Stall, "STARTUP TSC ticks_per_ms=<n>", the cost of one port read,
  "STARTUP PORT ticks_per_access=<n>", and "STARTUP DONE".

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <Uefi.h>
#include <Guid/FileInfo.h>
#include <Protocol/LoadedImage.h>
#include <Protocol/ShellParameters.h>
#include <Protocol/SimpleFileSystem.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/DevicePathLib.h>
#include <Library/IoLib.h>
#include <Library/MemoryAllocationLib.h>
#include <Library/PrintLib.h>
#include <Library/UefiBootServicesTableLib.h>
#include <Library/UefiLib.h>

#define MAX_LOADS  32

//
// Long enough for the firmware's timer to give the counter's rate to a
// fraction of a percent.
//
#define CALIBRATION_US  100000

#define PORT_READS      1000

#define CMOS_INDEX_PORT   0x70
#define CMOS_DATA_PORT    0x71
#define CMOS_LEVEL_FIRST  0x7A
#define CMOS_LEVEL_BYTES  4

typedef struct {
  CONST CHAR8                 *Name;
  UINTN                       Image;      // 0: the driver, 1: the reference
  UINT32                      Level;      // CMOS debug level for the load
  UINT64                      Load[MAX_LOADS];
  UINT64                      Start[MAX_LOADS];
  UINT64                      Total[MAX_LOADS];
  UINTN                       Loads;
  UINTN                       Failed;
} STARTUP_KIND;

typedef struct {
  VOID                        *Buffer;
  UINTN                       Size;
  EFI_DEVICE_PATH_PROTOCOL    *FilePath;
} IMAGE_FILE;

STATIC STARTUP_KIND  mKinds[] = {
  { "driver-level-0",        0, 0x00000000 },
  { "driver-level-80000040", 0, 0x80000040 },
  { "reference",             1, 0x00000000 },
};

/**
  Write the four CMOS bytes of the driver's debug level, least significant
  first.

  @param[in] Level  The level.
**/
STATIC
VOID
SetCmosLevel (
  IN UINT32  Level
  )
{
  UINTN  Index;

  for (Index = 0; Index < CMOS_LEVEL_BYTES; Index++) {
    IoWrite8 (CMOS_INDEX_PORT, (UINT8)(CMOS_LEVEL_FIRST + Index));
    IoWrite8 (CMOS_DATA_PORT, (UINT8)(Level >> (8 * Index)));
  }
}

/**
  Read the four CMOS bytes of the driver's debug level.

  @return  The level they hold.
**/
STATIC
UINT32
GetCmosLevel (
  VOID
  )
{
  UINTN   Index;
  UINT32  Level;

  Level = 0;
  for (Index = 0; Index < CMOS_LEVEL_BYTES; Index++) {
    IoWrite8 (CMOS_INDEX_PORT, (UINT8)(CMOS_LEVEL_FIRST + Index));
    Level |= (UINT32)IoRead8 (CMOS_DATA_PORT) << (8 * Index);
  }

  return Level;
}

/**
  Read a file of this application's volume into pool memory.

  @param[in]  Device  The volume.
  @param[in]  Path    The file's path on it.
  @param[out] Image   The file's bytes, size and device path.

  @retval EFI_SUCCESS  The file is in memory.
  @return              The status of the file access that failed.
**/
STATIC
EFI_STATUS
ReadImageFile (
  IN  EFI_HANDLE    Device,
  IN  CONST CHAR16  *Path,
  OUT IMAGE_FILE    *Image
  )
{
  EFI_STATUS                       Status;
  EFI_SIMPLE_FILE_SYSTEM_PROTOCOL  *FileSystem;
  EFI_FILE_PROTOCOL                *Root;
  EFI_FILE_PROTOCOL                *File;
  EFI_FILE_INFO                    *Info;
  UINTN                            InfoSize;

  ZeroMem (Image, sizeof (*Image));
  Status = gBS->HandleProtocol (Device, &gEfiSimpleFileSystemProtocolGuid, (VOID **)&FileSystem);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = FileSystem->OpenVolume (FileSystem, &Root);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  Status = Root->Open (Root, &File, (CHAR16 *)Path, EFI_FILE_MODE_READ, 0);
  Root->Close (Root);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  InfoSize = 0;
  Info     = NULL;
  Status   = File->GetInfo (File, &gEfiFileInfoGuid, &InfoSize, NULL);
  if (Status == EFI_BUFFER_TOO_SMALL) {
    Info   = AllocatePool (InfoSize);
    Status = (Info == NULL) ? EFI_OUT_OF_RESOURCES : File->GetInfo (File, &gEfiFileInfoGuid, &InfoSize, Info);
  }

  if (!EFI_ERROR (Status)) {
    Image->Size   = (UINTN)Info->FileSize;
    Image->Buffer = AllocatePool (Image->Size);
    Status        = (Image->Buffer == NULL) ? EFI_OUT_OF_RESOURCES : File->Read (File, &Image->Size, Image->Buffer);
  }

  if (Info != NULL) {
    FreePool (Info);
  }

  File->Close (File);
  if (!EFI_ERROR (Status)) {
    Image->FilePath = FileDevicePath (Device, Path);
    if (Image->FilePath == NULL) {
      Status = EFI_OUT_OF_RESOURCES;
    }
  }

  return Status;
}

/**
  Load and start one new image of a kind, and record its times.

  @param[in]     Image  The image file of the kind.
  @param[in,out] Kind   The kind; its next sample is filled.
**/
STATIC
VOID
TimeOneLoad (
  IN     CONST IMAGE_FILE  *Image,
  IN OUT STARTUP_KIND      *Kind
  )
{
  EFI_STATUS  Status;
  EFI_HANDLE  Handle;
  UINT64      Before;
  UINT64      Loaded;
  UINT64      Started;

  SetCmosLevel (Kind->Level);
  Handle  = NULL;
  Before  = AsmReadTsc ();
  Status  = gBS->LoadImage (FALSE, gImageHandle, Image->FilePath, Image->Buffer, Image->Size, &Handle);
  Loaded  = AsmReadTsc ();
  Started = Loaded;
  if (!EFI_ERROR (Status)) {
    Status  = gBS->StartImage (Handle, NULL, NULL);
    Started = AsmReadTsc ();
  }

  if (EFI_ERROR (Status)) {
    Kind->Failed++;
    AsciiPrint ("STARTUP FAILED %a %r\r\n", Kind->Name, Status);
    return;
  }

  Kind->Load[Kind->Loads]  = Loaded - Before;
  Kind->Start[Kind->Loads] = Started - Loaded;
  Kind->Total[Kind->Loads] = Started - Before;
  Kind->Loads++;
}

/**
  Sort samples in place, ascending.

  @param[in,out] Samples  The samples.
  @param[in]     Count    Their number.
**/
STATIC
VOID
SortSamples (
  IN OUT UINT64  *Samples,
  IN     UINTN   Count
  )
{
  UINTN   Index;
  UINTN   Slot;
  UINT64  Sample;

  for (Index = 1; Index < Count; Index++) {
    Sample = Samples[Index];
    for (Slot = Index; Slot > 0 && Samples[Slot - 1] > Sample; Slot--) {
      Samples[Slot] = Samples[Slot - 1];
    }

    Samples[Slot] = Sample;
  }
}

/**
  The median of samples; they are sorted on return. With an even count it is
  the lower of the two middle samples, so that it is always a measured one.

  @param[in,out] Samples  The samples.
  @param[in]     Count    Their number; at least one.

  @return  The median.
**/
STATIC
UINT64
Median (
  IN OUT UINT64  *Samples,
  IN     UINTN   Count
  )
{
  SortSamples (Samples, Count);
  return Samples[(Count - 1) / 2];
}

/**
  Print the result line of a kind.

  @param[in,out] Kind  The kind; its samples are sorted.
**/
STATIC
VOID
ReportKind (
  IN OUT STARTUP_KIND  *Kind
  )
{
  UINT64  Load;
  UINT64  Start;
  UINT64  Total;

  if (Kind->Loads == 0) {
    AsciiPrint ("STARTUP RESULT %a loads=0 failed=%lu\r\n", Kind->Name, (UINT64)Kind->Failed);
    return;
  }

  Load  = Median (Kind->Load, Kind->Loads);
  Start = Median (Kind->Start, Kind->Loads);
  Total = Median (Kind->Total, Kind->Loads);
  AsciiPrint (
    "STARTUP RESULT %a loads=%lu failed=%lu load=%lu start=%lu total=%lu min=%lu max=%lu\r\n",
    Kind->Name,
    (UINT64)Kind->Loads,
    (UINT64)Kind->Failed,
    Load,
    Start,
    Total,
    Kind->Total[0],
    Kind->Total[Kind->Loads - 1]
    );
}

/**
  Entry point: read both images, time the loads, report the medians.

  @param[in] ImageHandle  This application's image handle.
  @param[in] SystemTable  The firmware's system table.

  @retval EFI_SUCCESS            Every load started.
  @retval EFI_ABORTED            An image could not be read, or a load failed.
  @retval EFI_INVALID_PARAMETER  The command line was not understood.
**/
EFI_STATUS
EFIAPI
StartupTimerMain (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS                     Status;
  EFI_LOADED_IMAGE_PROTOCOL      *Self;
  EFI_SHELL_PARAMETERS_PROTOCOL  *Parameters;
  CHAR16                         **Argv;
  IMAGE_FILE                     Images[2];
  UINTN                          Argc;
  UINTN                          Loads;
  UINTN                          Round;
  UINTN                          Index;
  UINTN                          Failed;
  UINT32                         SavedLevel;
  UINT64                         Before;
  UINT64                         After;

  Status = gBS->HandleProtocol (ImageHandle, &gEfiLoadedImageProtocolGuid, (VOID **)&Self);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  //
  // The shell installs the parsed command line on the image handle; the first
  // word names this application.
  //
  Argc   = 0;
  Argv   = NULL;
  Status = gBS->HandleProtocol (ImageHandle, &gEfiShellParametersProtocolGuid, (VOID **)&Parameters);
  if (!EFI_ERROR (Status)) {
    Argc = Parameters->Argc;
    Argv = Parameters->Argv;
  }

  if ((Argc != 4) || EFI_ERROR (StrDecimalToUintnS (Argv[3], NULL, &Loads)) || (Loads == 0) || (Loads > MAX_LOADS)) {
    AsciiPrint ("STARTUP USAGE StartupTimer <driver> <reference> <loads 1-%u>\r\n", MAX_LOADS);
    return EFI_INVALID_PARAMETER;
  }

  for (Index = 0; Index < ARRAY_SIZE (Images); Index++) {
    Status = ReadImageFile (Self->DeviceHandle, Argv[1 + Index], &Images[Index]);
    if (EFI_ERROR (Status)) {
      AsciiPrint ("STARTUP FAILED read %s %r\r\n", Argv[1 + Index], Status);
      return EFI_ABORTED;
    }
  }

  SavedLevel = GetCmosLevel ();
  for (Round = 0; Round < Loads; Round++) {
    for (Index = 0; Index < ARRAY_SIZE (mKinds); Index++) {
      TimeOneLoad (&Images[mKinds[Index].Image], &mKinds[Index]);
    }
  }

  SetCmosLevel (SavedLevel);
  for (Index = 0; Index < ARRAY_SIZE (Images); Index++) {
    FreePool (Images[Index].Buffer);
    FreePool (Images[Index].FilePath);
  }

  Failed = 0;
  for (Index = 0; Index < ARRAY_SIZE (mKinds); Index++) {
    ReportKind (&mKinds[Index]);
    Failed += mKinds[Index].Failed;
  }

  Before = AsmReadTsc ();
  gBS->Stall (CALIBRATION_US);
  After = AsmReadTsc ();
  AsciiPrint ("STARTUP TSC ticks_per_ms=%lu\r\n", DivU64x32 (After - Before, CALIBRATION_US / 1000));

  //
  // What one port access costs on this platform: the unit in which the
  // console's and the platform hook's work is paid.
  //
  IoWrite8 (CMOS_INDEX_PORT, CMOS_LEVEL_FIRST);
  Before = AsmReadTsc ();
  for (Index = 0; Index < PORT_READS; Index++) {
    IoRead8 (CMOS_DATA_PORT);
  }

  After = AsmReadTsc ();
  AsciiPrint ("STARTUP PORT ticks_per_access=%lu\r\n", DivU64x32 (After - Before, PORT_READS));
  AsciiPrint ("STARTUP DONE\r\n");
  return (Failed == 0) ? EFI_SUCCESS : EFI_ABORTED;
}
