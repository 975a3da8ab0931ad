/** @file
  Debug level policy of the module: decides the debug message level from the
  build setting, the debug-level HOB or the preset word, the "EFIDebug"
  variable and four RTC CMOS bytes (0x7A-0x7D by default), and publishes it
  through EFI_DEBUG_MASK_PROTOCOL on the image handle.

  The constructor runs before every other constructor of the image, before
  gBS and gRT exist and before the serial console is set up: the policy
  therefore reaches firmware only through the system table handed to the
  constructor, and it prints nothing.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cstddef>

extern "C" {
  #include <PiDxe.h>
  #include <Guid/DebugMask.h>
  #include <Guid/HobList.h>
  #include <Library/BaseMemoryLib.h>
  #include <Library/DebugPrintErrorLevelLib.h>
  #include <Library/IoLib.h>
  #include <Library/PcdLib.h>
}

#include "DebugLevelPolicyLibInternal.h"

namespace {
//
// RTC CMOS: the index byte goes to the index port, the data byte comes from
// the data port. The index is written exactly, with no NMI-mask bit.
//
constexpr UINTN  RTC_INDEX_PORT = 0x70;
constexpr UINTN  RTC_DATA_PORT  = 0x71;

//
// Four CMOS bytes hold a 32-bit level, least significant byte first, from
// the index the build gives (0x7A by default).
//
constexpr UINT8  CMOS_DEBUG_LEVEL_BYTES = 4;

//
// The preset word carries a level only when its top bit says so.
//
constexpr UINT64  PRESET_LEVEL_VALID = BIT63;

//
// Every HOB of a well-formed list is a multiple of 8 bytes long; a length
// that is not means the list is damaged from there on.
//
constexpr UINT16  HOB_LENGTH_ALIGNMENT = 8;

//
// The debug-level HOB: a GUID-extension HOB named gEfiGenericVariableGuid
// whose data is one UINT64 level word; bits 31..0 are the level.
//
struct DEBUG_LEVEL_HOB {
  EFI_HOB_GUID_TYPE    Guid;
  UINT64               LevelWord;
};

static_assert (offsetof (EFI_HOB_GUID_TYPE, Name) == 8, "HOB name at offset 8");
static_assert (offsetof (DEBUG_LEVEL_HOB, LevelWord) == 24, "level word at offset 24");
static_assert (sizeof (DEBUG_LEVEL_HOB) == 32, "a debug-level HOB is at least 32 bytes");

//
// UEFI variable names are UCS-2. The name is built at compile time from the
// wide literal of the debug-mask header so that it is UCS-2 whatever the
// width of wchar_t.
//
template<UINTN Length>
struct UCS2_NAME {
  CHAR16    Text[Length];
};

template<UINTN Length>
constexpr UCS2_NAME<Length>
ToUcs2Name (
  const wchar_t  (&Wide)[Length]
  )
{
  UCS2_NAME<Length>  Name {};

  for (UINTN Index = 0; Index < Length; Index++) {
    Name.Text[Index] = static_cast<CHAR16>(Wide[Index]);
  }

  return Name;
}

constexpr auto  kDebugMaskVariableName = ToUcs2Name (DEBUG_MASK_VARIABLE_NAME);

static_assert (sizeof (kDebugMaskVariableName.Text) == 9 * sizeof (CHAR16), "\"EFIDebug\" and its terminator");

UINT8
ReadCmos (
  IN UINT8  Index
  )
{
  IoWrite8 (RTC_INDEX_PORT, Index);
  return IoRead8 (RTC_DATA_PORT);
}

UINT32
ReadCmosDebugLevel (
  VOID
  )
{
  UINT32  Level;
  UINT8   First;

  Level = 0;
  First = PcdGet8 (PcdCmosDebugLevelIndex);
  for (UINT8 Byte = 0; Byte < CMOS_DEBUG_LEVEL_BYTES; Byte++) {
    Level |= static_cast<UINT32>(ReadCmos (static_cast<UINT8>(First + Byte))) << (8 * Byte);
  }

  return Level;
}

/**
  The HOB list that the firmware hands to the DXE phase: the first
  configuration-table entry named gEfiHobListGuid.
**/
CONST VOID *
FindHobList (
  IN CONST EFI_SYSTEM_TABLE  *SystemTable
  )
{
  for (UINTN Index = 0; Index < SystemTable->NumberOfTableEntries; Index++) {
    if (CompareGuid (&SystemTable->ConfigurationTable[Index].VendorGuid, &gEfiHobListGuid)) {
      return SystemTable->ConfigurationTable[Index].VendorTable;
    }
  }

  return NULL;
}

/**
  Whether a HOB, whose header has been checked, is a debug-level HOB. A HOB
  too short for the name and level word is no debug-level HOB, and its name
  is not read.
**/
BOOLEAN
IsDebugLevelHob (
  IN CONST EFI_HOB_GENERIC_HEADER  *Header
  )
{
  if ((Header->HobType != EFI_HOB_TYPE_GUID_EXTENSION) || (Header->HobLength < sizeof (DEBUG_LEVEL_HOB))) {
    return FALSE;
  }

  return CompareGuid (&reinterpret_cast<CONST EFI_HOB_GUID_TYPE *>(Header)->Name, &gEfiGenericVariableGuid);
}

/**
  Walk the HOB list for the first debug-level HOB. The walk stops at the
  end-of-list HOB and at a HOB whose length is 0 or not a multiple of 8,
  since nothing after such a HOB can be located. Nothing outside the HOB
  being examined is read.
**/
BOOLEAN
FindDebugLevelInHobList (
  IN  CONST VOID  *HobList,
  OUT UINT32      *Level
  )
{
  CONST UINT8  *Hob;

  Hob = static_cast<CONST UINT8 *>(HobList);
  while (TRUE) {
    CONST auto  *Header = reinterpret_cast<CONST EFI_HOB_GENERIC_HEADER *>(Hob);

    if (Header->HobType == EFI_HOB_TYPE_END_OF_HOB_LIST) {
      return FALSE;
    }

    if ((Header->HobLength == 0) || (Header->HobLength % HOB_LENGTH_ALIGNMENT != 0)) {
      return FALSE;
    }

    if (IsDebugLevelHob (Header)) {
      *Level = static_cast<UINT32>(reinterpret_cast<CONST DEBUG_LEVEL_HOB *>(Header)->LevelWord);
      return TRUE;
    }

    Hob += Header->HobLength;
  }
}

/**
  The level that the firmware hands over to the constructor: the debug-level
  HOB when the system table has configuration entries, else the preset word
  when its valid bit is set. A NULL system table has no configuration
  entries.
**/
BOOLEAN
FindHandoffDebugLevel (
  IN  CONST EFI_SYSTEM_TABLE  *SystemTable,
  IN  UINT64                  PresetWord,
  OUT UINT32                  *Level
  )
{
  CONST VOID  *HobList;

  if ((SystemTable != NULL) && (SystemTable->NumberOfTableEntries != 0)) {
    HobList = FindHobList (SystemTable);
    return (HobList != NULL) && FindDebugLevelInHobList (HobList, Level);
  }

  if ((PresetWord & PRESET_LEVEL_VALID) == 0) {
    return FALSE;
  }

  *Level = static_cast<UINT32>(PresetWord);
  return TRUE;
}

/**
  Whether the caller runs at or below TPL_CALLBACK, where the variable
  service and the CMOS ports may be used. The TPL is learnt by a momentary
  raise to TPL_HIGH_LEVEL, undone at once. Without boot services the TPL
  cannot be learnt, and the caller is treated as running too high.
**/
BOOLEAN
CallerMayReadFirmwareSources (
  IN EFI_BOOT_SERVICES  *BootServices
  )
{
  EFI_TPL  CallerTpl;

  if (BootServices == NULL) {
    return FALSE;
  }

  CallerTpl = BootServices->RaiseTPL (TPL_HIGH_LEVEL);
  BootServices->RestoreTPL (CallerTpl);
  return CallerTpl <= TPL_CALLBACK;
}

/**
  Read "EFIDebug" into an 8-byte buffer and give bits 31..0 of it. A
  variable of fewer than 8 bytes fills the low bytes of the zeroed buffer; a
  larger one fails with EFI_BUFFER_TOO_SMALL. Nothing beyond the buffer is
  read, whatever the service reports as the size.
**/
EFI_STATUS
ReadDebugMaskVariable (
  IN  EFI_RUNTIME_SERVICES  *RuntimeServices,
  OUT UINT32                *Level
  )
{
  EFI_STATUS  Status;
  UINT64      Value;
  UINTN       DataSize;

  Value    = 0;
  DataSize = sizeof (Value);
  Status   = RuntimeServices->GetVariable (
                                const_cast<CHAR16 *>(kDebugMaskVariableName.Text),
                                &gEfiGenericVariableGuid,
                                NULL,
                                &DataSize,
                                &Value
                                );
  *Level = static_cast<UINT32>(Value);
  return Status;
}
}  // namespace

extern "C" {
/**
  Report the module's current debug level through the debug-mask protocol.
  The policy is not run; the level is read as it stands.

  @param[in]  This              The protocol instance; not examined.
  @param[out] CurrentDebugMask  Receives the level, zero-extended.

  @retval EFI_SUCCESS            The level was stored.
  @retval EFI_INVALID_PARAMETER  CurrentDebugMask is NULL; nothing was written.
**/
EFI_STATUS
EFIAPI
GetDebugMask (
  IN EFI_DEBUG_MASK_PROTOCOL  *This,
  IN OUT UINTN                *CurrentDebugMask
  );

/**
  Replace the module's current debug level through the debug-mask protocol.
  The new level applies from the next message on; it is neither stored in a
  variable nor written to CMOS, and it does not settle the policy.

  @param[in] This          The protocol instance; not examined.
  @param[in] NewDebugMask  The new level; bits 31..0 are kept.

  @retval EFI_SUCCESS  The level was replaced.
**/
EFI_STATUS
EFIAPI
SetDebugMask (
  IN EFI_DEBUG_MASK_PROTOCOL  *This,
  IN UINTN                    NewDebugMask
  );

///
/// The module's current debug level, reported for every message.
///
UINT32  mCurrentDebugLevel;

///
/// TRUE once a source has fixed the level; never cleared.
///
BOOLEAN  mDebugLevelSettled;

///
/// The system table given to the constructor; NULL until the constructor has
/// run with one. The policy reaches firmware only through it.
///
EFI_SYSTEM_TABLE  *mDebugLevelSystemTable;

///
/// The build-time preset word, consulted only when the system table offers no
/// configuration table. A library's fixed build settings are link-time values,
/// not compile-time constants, so the constructor copies it from
/// PcdDebugLevelPreset before anything else; nothing else writes it.
///
UINT64  mPresetDebugLevel;

///
/// The debug-mask protocol instance installed on the image handle.
///
EFI_DEBUG_MASK_PROTOCOL  mDebugMaskInstance = {
  EFI_DEBUG_MASK_REVISION,
  GetDebugMask,
  SetDebugMask
};

EFI_STATUS
EFIAPI
GetDebugMask (
  IN EFI_DEBUG_MASK_PROTOCOL  *This,
  IN OUT UINTN                *CurrentDebugMask
  )
{
  if (CurrentDebugMask == NULL) {
    return EFI_INVALID_PARAMETER;
  }

  *CurrentDebugMask = mCurrentDebugLevel;
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
SetDebugMask (
  IN EFI_DEBUG_MASK_PROTOCOL  *This,
  IN UINTN                    NewDebugMask
  )
{
  mCurrentDebugLevel = static_cast<UINT32>(NewDebugMask);
  return EFI_SUCCESS;
}

/**
  Return the module's debug level for the next message.

  Once the policy has settled, this is the current level, with no firmware
  call and no port access. Before the constructor has run, or when it had no
  system table and no source applied, it is the build-time level. Otherwise,
  a query at or below TPL_CALLBACK reads "EFIDebug" and, while the level is
  0, the CMOS level bytes; a query above TPL_CALLBACK, or one whose saved
  table has no boot services to learn the TPL from, returns the current
  level and touches neither.

  @return  The module's debug level.
**/
UINT32
EFIAPI
GetDebugPrintErrorLevel (
  VOID
  )
{
  EFI_STATUS  Status;
  UINT32      Level;

  //
  // Only the constructor settles the policy without a saved table: when it
  // was given none, the build or preset level it found still applies.
  //
  if (mDebugLevelSettled) {
    return mCurrentDebugLevel;
  }

  if (mDebugLevelSystemTable == NULL) {
    return PcdGet32 (PcdDebugPrintErrorLevel);
  }

  if (!CallerMayReadFirmwareSources (mDebugLevelSystemTable->BootServices)) {
    return mCurrentDebugLevel;
  }

  //
  // A variable service that is not up yet leaves the policy unsettled, so
  // that a later query reads the variable again; any other result settles
  // it, and only a successful read gives a level.
  //
  Status = ReadDebugMaskVariable (mDebugLevelSystemTable->RuntimeServices, &Level);
  if (Status != EFI_NOT_AVAILABLE_YET) {
    mDebugLevelSettled = TRUE;
  }

  if (Status == EFI_SUCCESS) {
    mCurrentDebugLevel = Level;
  }

  if (mCurrentDebugLevel == 0) {
    mCurrentDebugLevel = ReadCmosDebugLevel ();
  }

  return mCurrentDebugLevel;
}

/**
  Set the module's debug level. The level is this module's own, as with
  SetDebugMask: it is neither stored in a variable nor written to CMOS, and
  it does not settle the policy.

  @param[in] ErrorLevel  The new level.

  @retval TRUE  The level was set.
**/
BOOLEAN
EFIAPI
SetDebugPrintErrorLevel (
  UINT32  ErrorLevel
  )
{
  mCurrentDebugLevel = ErrorLevel;
  return TRUE;
}

/**
  Decide the module's debug level and publish the debug-mask protocol on the
  image handle.

  The build-time level, then the debug-level HOB (or, without configuration
  entries, the preset word) may fix the level; the closing query then reads
  "EFIDebug" and CMOS if nothing has fixed it yet. The level is decided even
  when the protocol cannot be installed.

  @param[in] ImageHandle  The image's own handle.
  @param[in] SystemTable  The firmware's system table.

  @retval EFI_SUCCESS            The protocol is installed.
  @retval EFI_INVALID_PARAMETER  SystemTable or its BootServices is NULL;
                                 nothing was installed.
  @return                        The error of the installation.
**/
EFI_STATUS
EFIAPI
DebugLevelPolicyConstructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  EFI_STATUS  Status;
  UINT32      Level;

  mPresetDebugLevel  = PcdGet64 (PcdDebugLevelPreset);
  mCurrentDebugLevel = PcdGet32 (PcdDebugPrintErrorLevel);
  if (mCurrentDebugLevel != 0) {
    mDebugLevelSettled = TRUE;
  } else if (FindHandoffDebugLevel (SystemTable, mPresetDebugLevel, &Level)) {
    mCurrentDebugLevel = Level;
    mDebugLevelSettled = TRUE;
  }

  mDebugLevelSystemTable = SystemTable;
  if ((SystemTable == NULL) || (SystemTable->BootServices == NULL)) {
    Status = EFI_INVALID_PARAMETER;
  } else {
    Status = SystemTable->BootServices->InstallMultipleProtocolInterfaces (
                                          &ImageHandle,
                                          &gEfiDebugMaskProtocolGuid,
                                          &mDebugMaskInstance,
                                          NULL
                                          );
  }

  GetDebugPrintErrorLevel ();
  return Status;
}

/**
  Remove the debug-mask protocol from the image handle. The level, the
  settled flag and the saved system table keep their values.

  @param[in] ImageHandle  The image's own handle.
  @param[in] SystemTable  The firmware's system table.

  @retval EFI_SUCCESS            The protocol is removed.
  @retval EFI_INVALID_PARAMETER  SystemTable or its BootServices is NULL;
                                 nothing was removed.
  @return                        The error of the removal.
**/
EFI_STATUS
EFIAPI
DebugLevelPolicyDestructor (
  IN EFI_HANDLE        ImageHandle,
  IN EFI_SYSTEM_TABLE  *SystemTable
  )
{
  if ((SystemTable == NULL) || (SystemTable->BootServices == NULL)) {
    return EFI_INVALID_PARAMETER;
  }

  return SystemTable->BootServices->UninstallMultipleProtocolInterfaces (
                                      ImageHandle,
                                      &gEfiDebugMaskProtocolGuid,
                                      &mDebugMaskInstance,
                                      NULL
                                      );
}
}
