/** @file
  Fuzz target of the debug level policy: random system tables, configuration
  tables and HOB lists for DebugLevelPolicyConstructor, random firmware
  answers (caller TPL, protocol installation, "EFIDebug" variable) and random
  CMOS bytes for the level queries that follow.

  The HOB list sits at the end of a heap block of exactly its size and every
  configuration table that the policy must not read is poisoned, so that
  AddressSanitizer reports any read outside what the policy may examine.

  Input, read from the front; once it is used up every byte reads 0:
    flags         bit 0: no system table; bits 3..1: configuration entries;
                  bit 4: a UINT32 build-time level follows; bit 5: a UINT64
                  preset word follows; bit 6: one query before the constructor
    entries       one byte each, bits 1..0: 0 the HOB list, 1 the DXE services
                  table, 2 the ACPI 2.0 table, 3 a vendor GUID (16 bytes follow)
    HOB records   UINT16 HobType, UINT16 HobLength, one byte whose bit 0 names
                  the HOB gEfiGenericVariableGuid, then the HOB's other bytes.
                  Type 0xFFFF, or a length of 0 or not a multiple of 8, ends the
                  list with that 8-byte header; so does the input's end or the
                  32nd record, with an end-of-list HOB.
    answers       in the order the firmware is asked: the caller's TPL (bits
                  4..0) for each RaiseTPL, a status selector for each protocol
                  (un)installation, a status selector, a size and the bytes of
                  each "EFIDebug" read, a byte for each CMOS data read, and,
                  after the constructor, one plan byte: bits 1..0 further
                  queries, bit 2 a SetDebugMask (UINT64 follows), bit 3 the
                  destructor.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FuzzPlatform.h"

#include <sanitizer/asan_interface.h>

#include <cstring>
#include <memory>
#include <optional>

extern "C" {
  #include <PiDxe.h>
  #include <Guid/Acpi.h>
  #include <Guid/DebugMask.h>
  #include <Guid/DxeServices.h>
  #include <Guid/HobList.h>
  #include <Library/DebugPrintErrorLevelLib.h>

  EFI_STATUS EFIAPI DebugLevelPolicyConstructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);
  EFI_STATUS EFIAPI DebugLevelPolicyDestructor (IN EFI_HANDLE ImageHandle, IN EFI_SYSTEM_TABLE *SystemTable);

  extern UINT32            mCurrentDebugLevel;
  extern BOOLEAN           mDebugLevelSettled;
  extern EFI_SYSTEM_TABLE  *mDebugLevelSystemTable;
  extern UINT64            mPresetDebugLevel;
}

using Fuzz::Access;
using Fuzz::Space;
using Fuzz::TheBus;
using Fuzz::TheResponses;

namespace {
constexpr uint8_t   kRtcIndexPort        = 0x70;
constexpr uint8_t   kRtcDataPort         = 0x71;
constexpr uint8_t   kCmosDebugLevelIndex = 0x7A;
constexpr uint64_t  kPresetLevelValid    = 1ULL << 63;
constexpr unsigned  kMaxHobRecords       = 32;
constexpr unsigned  kMaxVariableSize     = 16;

EFI_GUID  kDxeServicesTableGuid = DXE_SERVICES_TABLE_GUID;
EFI_GUID  kAcpi20TableGuid      = EFI_ACPI_20_TABLE_GUID;

const EFI_HANDLE  kImageHandle = reinterpret_cast<EFI_HANDLE>(0x1000);

//
// Tables the policy has no business reading: any access is reported.
//
alignas (16) uint8_t  mForbiddenTable[64];

uint8_t
Byte (
  )
{
  return TheResponses ().Byte ();
}

bool
IsSameGuid (
  const EFI_GUID  *Left,
  const EFI_GUID  *Right
  )
{
  return memcmp (Left, Right, sizeof (EFI_GUID)) == 0;
}

//
// What the firmware was asked, for the checks after each call.
//
struct FirmwareRecord {
  bool                       TplRaised;
  EFI_TPL                    CallerTpl;
  unsigned                   RaiseCalls;
  unsigned                   VariableCalls;
  EFI_STATUS                 VariableStatus;
  unsigned                   InstallCalls;
  EFI_STATUS                 InstallStatus;
  EFI_DEBUG_MASK_PROTOCOL    *Installed;
  EFI_STATUS                 UninstallStatus;
};

FirmwareRecord  mFirmware;

EFI_STATUS
ProtocolStatus (
  )
{
  static constexpr EFI_STATUS  kStatuses[] = { EFI_SUCCESS, EFI_OUT_OF_RESOURCES, EFI_INVALID_PARAMETER, EFI_ALREADY_STARTED };

  return kStatuses[Byte () % 4];
}

VOID
CheckTplNotRaised (
  const char  *Service
  )
{
  FUZZ_CHECK (!mFirmware.TplRaised, "%s called with the TPL still raised to TPL_HIGH_LEVEL", Service);
}

EFI_TPL
EFIAPI
FuzzRaiseTpl (
  IN EFI_TPL  NewTpl
  )
{
  CheckTplNotRaised ("RaiseTPL");
  FUZZ_CHECK (NewTpl == TPL_HIGH_LEVEL, "RaiseTPL to %llu, not TPL_HIGH_LEVEL", static_cast<unsigned long long>(NewTpl));
  mFirmware.TplRaised = true;
  mFirmware.CallerTpl = Byte () & 0x1F;
  mFirmware.RaiseCalls++;
  return mFirmware.CallerTpl;
}

VOID
EFIAPI
FuzzRestoreTpl (
  IN EFI_TPL  OldTpl
  )
{
  FUZZ_CHECK (mFirmware.TplRaised, "RestoreTPL without a RaiseTPL");
  FUZZ_CHECK (OldTpl == mFirmware.CallerTpl, "RestoreTPL to %llu, not the caller's %llu", static_cast<unsigned long long>(OldTpl), static_cast<unsigned long long>(mFirmware.CallerTpl));
  mFirmware.TplRaised = false;
}

//
// The one pair the policy passes: gEfiDebugMaskProtocolGuid and its record.
//
EFI_DEBUG_MASK_PROTOCOL *
TakeDebugMaskPair (
  VA_LIST     Args,
  const char  *Service
  )
{
  auto  *Guid      = VA_ARG (Args, EFI_GUID *);
  auto  *Interface = VA_ARG (Args, EFI_DEBUG_MASK_PROTOCOL *);

  FUZZ_CHECK ((Guid != nullptr) && IsSameGuid (Guid, &gEfiDebugMaskProtocolGuid), "%s of a protocol other than the debug mask", Service);
  FUZZ_CHECK (
    (Interface != nullptr) && (Interface->Revision == EFI_DEBUG_MASK_REVISION) && (Interface->GetDebugMask != nullptr) && (Interface->SetDebugMask != nullptr),
    "%s of an incomplete debug-mask record",
    Service
    );
  FUZZ_CHECK (VA_ARG (Args, EFI_GUID *) == nullptr, "%s with more than one protocol", Service);
  return Interface;
}

EFI_STATUS
EFIAPI
FuzzInstallMultipleProtocolInterfaces (
  IN OUT EFI_HANDLE  *Handle,
  ...
  )
{
  VA_LIST  Args;

  CheckTplNotRaised ("InstallMultipleProtocolInterfaces");
  FUZZ_CHECK ((Handle != nullptr) && (*Handle == kImageHandle), "protocol installed on a handle other than the image's");
  VA_START (Args, Handle);
  mFirmware.Installed = TakeDebugMaskPair (Args, "InstallMultipleProtocolInterfaces");
  VA_END (Args);
  mFirmware.InstallCalls++;
  mFirmware.InstallStatus = ProtocolStatus ();
  return mFirmware.InstallStatus;
}

EFI_STATUS
EFIAPI
FuzzUninstallMultipleProtocolInterfaces (
  IN EFI_HANDLE  Handle,
  ...
  )
{
  VA_LIST  Args;

  CheckTplNotRaised ("UninstallMultipleProtocolInterfaces");
  FUZZ_CHECK (Handle == kImageHandle, "protocol removed from a handle other than the image's");
  VA_START (Args, Handle);
  TakeDebugMaskPair (Args, "UninstallMultipleProtocolInterfaces");
  VA_END (Args);
  mFirmware.UninstallStatus = ProtocolStatus ();
  return mFirmware.UninstallStatus;
}

//
// A variable service that honours DataSize: a variable larger than the
// buffer is reported with EFI_BUFFER_TOO_SMALL and its size, and nothing is
// written; a read that fits writes exactly the variable's bytes.
//
EFI_STATUS
EFIAPI
FuzzGetVariable (
  IN     CHAR16    *VariableName,
  IN     EFI_GUID  *VendorGuid,
  OUT    UINT32    *Attributes OPTIONAL,
  IN OUT UINTN     *DataSize,
  OUT    VOID      *Data OPTIONAL
  )
{
  static constexpr EFI_STATUS  kStatuses[] = {
    EFI_SUCCESS,      EFI_NOT_FOUND,          EFI_BUFFER_TOO_SMALL,  EFI_NOT_AVAILABLE_YET,
    EFI_DEVICE_ERROR, EFI_SECURITY_VIOLATION, EFI_INVALID_PARAMETER, EFI_SUCCESS
  };
  static constexpr char16_t  kName[] = u"EFIDebug";
  EFI_STATUS               Status;
  UINTN                    Size;

  CheckTplNotRaised ("GetVariable");
  for (size_t Index = 0; Index < sizeof (kName) / sizeof (kName[0]); Index++) {
    FUZZ_CHECK ((VariableName != nullptr) && (VariableName[Index] == kName[Index]), "GetVariable of a variable other than \"EFIDebug\"");
  }

  FUZZ_CHECK ((VendorGuid != nullptr) && IsSameGuid (VendorGuid, &gEfiGenericVariableGuid), "GetVariable with a vendor GUID other than gEfiGenericVariableGuid");
  FUZZ_CHECK ((DataSize != nullptr) && (Data != nullptr), "GetVariable without a data buffer");

  Status = kStatuses[Byte () % 8];
  Size   = Byte () % (kMaxVariableSize + 1);
  if ((Status == EFI_SUCCESS) && (Size > *DataSize)) {
    Status = EFI_BUFFER_TOO_SMALL;
  }

  if (Status == EFI_SUCCESS) {
    for (UINTN Index = 0; Index < Size; Index++) {
      static_cast<uint8_t *>(Data)[Index] = Byte ();
    }
  }

  if ((Status == EFI_SUCCESS) || (Status == EFI_BUFFER_TOO_SMALL)) {
    *DataSize = Size;
  }

  if ((Attributes != nullptr) && (Status == EFI_SUCCESS)) {
    *Attributes = EFI_VARIABLE_NON_VOLATILE | EFI_VARIABLE_BOOTSERVICE_ACCESS | EFI_VARIABLE_RUNTIME_ACCESS;
  }

  mFirmware.VariableCalls++;
  mFirmware.VariableStatus = Status;
  return Status;
}

//
// Only the RTC index and data ports answer.
//
bool
IsCmosAccess (
  const Access  &Entry
  )
{
  return (Entry.Width == 1) && (Entry.IsWrite ? Entry.Address == kRtcIndexPort : Entry.Address == kRtcDataPort);
}

/**
  A HOB list laid out from the input, and the level of its first debug-level
  HOB if it has one.
**/
struct HobList {
  std::unique_ptr<uint8_t[]>    Bytes;
  std::optional<UINT32>         Level;
};

HobList
BuildHobList (
  )
{
  std::vector<uint8_t>   Layout;
  std::optional<UINT32>  Level;
  bool                   Ended = false;

  for (unsigned Record = 0; Record < kMaxHobRecords && !Ended; Record++) {
    const auto  Type   = static_cast<UINT16>(TheResponses ().Bytes (2));
    const auto  Length = static_cast<UINT16>(TheResponses ().Bytes (2));
    const bool  Named  = (Byte () & 1) != 0;
    const size_t  Start  = Layout.size ();

    Ended = (Type == EFI_HOB_TYPE_END_OF_HOB_LIST) || (Length == 0) || (Length % 8 != 0);
    Layout.resize (Start + (Ended ? sizeof (EFI_HOB_GENERIC_HEADER) : Length));
    memcpy (&Layout[Start], &Type, sizeof (Type));
    memcpy (&Layout[Start + 2], &Length, sizeof (Length));
    if (Ended) {
      break;
    }

    for (size_t Offset = sizeof (EFI_HOB_GENERIC_HEADER); Offset < Length; Offset++) {
      const size_t  NameOffset = Offset - sizeof (EFI_HOB_GENERIC_HEADER);

      Layout[Start + Offset] = (Named && (NameOffset < sizeof (EFI_GUID))) ? reinterpret_cast<const uint8_t *>(&gEfiGenericVariableGuid)[NameOffset] : Byte ();
    }

    if (!Level && (Type == EFI_HOB_TYPE_GUID_EXTENSION) && (Length >= 32) && (memcmp (&Layout[Start + 8], &gEfiGenericVariableGuid, sizeof (EFI_GUID)) == 0)) {
      UINT64  Word;

      memcpy (&Word, &Layout[Start + 24], sizeof (Word));
      Level = static_cast<UINT32>(Word);
    }
  }

  if (!Ended) {
    const EFI_HOB_GENERIC_HEADER  End = { EFI_HOB_TYPE_END_OF_HOB_LIST, sizeof (EFI_HOB_GENERIC_HEADER), 0 };

    Layout.resize (Layout.size () + sizeof (End));
    memcpy (&Layout[Layout.size () - sizeof (End)], &End, sizeof (End));
  }

  HobList  List = { std::make_unique<uint8_t[]>(Layout.size ()), Level };

  memcpy (List.Bytes.get (), Layout.data (), Layout.size ());
  return List;
}

/**
  The policy's state when a level query starts, and what the firmware and
  the bus had seen by then.
**/
struct QueryStart {
  bool                Settled;
  EFI_SYSTEM_TABLE    *Table;
  UINT32              Level;
  UINT32              BuildLevel;
  unsigned            RaiseCalls;
  unsigned            VariableCalls;
  size_t              BusEntries;
};

QueryStart
StartQuery (
  )
{
  return {
           mDebugLevelSettled != FALSE, mDebugLevelSystemTable, mCurrentDebugLevel,
           _gPcd_FixedAtBuild_PcdDebugPrintErrorLevel, mFirmware.RaiseCalls, mFirmware.VariableCalls, TheBus ().Log ().size ()
  };
}

/**
  Whether the bus entries of a query are one read of the four CMOS level
  bytes, 0x7A first; if so, the level they make.
**/
std::optional<UINT32>
CmosLevelRead (
  const QueryStart  &Start
  )
{
  const auto  &Log   = TheBus ().Log ();
  UINT32      Level  = 0;
  size_t      Entry  = Start.BusEntries;

  if (Log.size () == Entry) {
    return std::nullopt;
  }

  FUZZ_CHECK (Log.size () - Entry == 8, "CMOS touched with %zu accesses, not the four index writes and data reads", Log.size () - Entry);
  for (unsigned Byte = 0; Byte < 4; Byte++, Entry += 2) {
    const Access  &Index = Log[Entry];
    const Access  &Data  = Log[Entry + 1];

    FUZZ_CHECK (Index.IsWrite && (Index.Value == kCmosDebugLevelIndex + Byte), "CMOS debug-level byte %u not selected by index 0x%X", Byte, kCmosDebugLevelIndex + Byte);
    FUZZ_CHECK (!Data.IsWrite && (Data.Repeats == 1), "CMOS debug-level byte %u not read exactly once after its index", Byte);
    Level |= static_cast<UINT32>(Data.Value) << (8 * Byte);
  }

  return Level;
}

/**
  Check what a level query did against the state it started from. Checks
  that hold whatever the policy makes of the "EFIDebug" result.
**/
VOID
CheckQuery (
  const QueryStart  &Start,
  UINT32            Result
  )
{
  const bool  Called = (mFirmware.RaiseCalls != Start.RaiseCalls) || (mFirmware.VariableCalls != Start.VariableCalls) || (TheBus ().Log ().size () != Start.BusEntries);

  FUZZ_CHECK (!mFirmware.TplRaised, "level query left the TPL raised");
  if (Start.Settled || (Start.Table == nullptr)) {
    const UINT32  Expected = Start.Settled ? Start.Level : Start.BuildLevel;

    FUZZ_CHECK (!Called, "level query of a %s policy called firmware or touched a port", Start.Settled ? "settled" : "not started");
    FUZZ_CHECK (Result == Expected, "level query returned 0x%X, not 0x%X", Result, Expected);
    FUZZ_CHECK ((mDebugLevelSettled != FALSE) == Start.Settled && mCurrentDebugLevel == Start.Level, "level query of a %s policy changed its state", Start.Settled ? "settled" : "not started");
    return;
  }

  FUZZ_CHECK (mFirmware.RaiseCalls == Start.RaiseCalls + 1, "unsettled level query did not learn the TPL exactly once");
  if (mFirmware.CallerTpl > TPL_CALLBACK) {
    FUZZ_CHECK (mFirmware.VariableCalls == Start.VariableCalls && TheBus ().Log ().size () == Start.BusEntries, "query at TPL %llu read the variable or CMOS", static_cast<unsigned long long>(mFirmware.CallerTpl));
    FUZZ_CHECK (Result == Start.Level && !mDebugLevelSettled, "query at TPL %llu changed the level or settled the policy", static_cast<unsigned long long>(mFirmware.CallerTpl));
    return;
  }

  FUZZ_CHECK (mFirmware.VariableCalls == Start.VariableCalls + 1, "query at TPL %llu did not read \"EFIDebug\" exactly once", static_cast<unsigned long long>(mFirmware.CallerTpl));
  FUZZ_CHECK (Result == mCurrentDebugLevel, "query returned 0x%X while the current level is 0x%X", Result, mCurrentDebugLevel);
  if (mFirmware.VariableStatus != EFI_NOT_AVAILABLE_YET) {
    FUZZ_CHECK (mDebugLevelSettled, "query that read \"EFIDebug\" (status 0x%llx) left the policy unsettled", static_cast<unsigned long long>(mFirmware.VariableStatus));
  }

  const std::optional<UINT32>  Cmos = CmosLevelRead (Start);

  FUZZ_CHECK (!Cmos || (Start.Level == 0) || (mFirmware.VariableStatus == EFI_SUCCESS), "CMOS read although the level was already 0x%X and \"EFIDebug\" gave nothing", Start.Level);
  if (Cmos) {
    FUZZ_CHECK (Result == *Cmos, "level 0x%X after CMOS bytes that make 0x%X", Result, *Cmos);
  } else if (mFirmware.VariableStatus != EFI_SUCCESS) {
    FUZZ_CHECK (Start.Level != 0, "level 0 with no variable value and CMOS left unread");
    FUZZ_CHECK (Result == Start.Level, "level 0x%X changed to 0x%X with no source", Start.Level, Result);
  }
}

UINT32
Query (
  )
{
  const QueryStart  Start  = StartQuery ();
  const UINT32      Result = GetDebugPrintErrorLevel ();

  CheckQuery (Start, Result);
  return Result;
}

VOID
ExerciseDebugMaskProtocol (
  EFI_DEBUG_MASK_PROTOCOL  *Protocol,
  UINT64                   NewMask
  )
{
  UINTN  Mask = 0;

  FUZZ_CHECK (Protocol->GetDebugMask (Protocol, nullptr) == EFI_INVALID_PARAMETER, "GetDebugMask accepted a NULL result pointer");
  FUZZ_CHECK (Protocol->SetDebugMask (Protocol, NewMask) == EFI_SUCCESS, "SetDebugMask failed");
  FUZZ_CHECK (Protocol->GetDebugMask (Protocol, &Mask) == EFI_SUCCESS && Mask == static_cast<UINT32>(NewMask), "GetDebugMask after SetDebugMask (0x%llx) gave 0x%llx", static_cast<unsigned long long>(NewMask), static_cast<unsigned long long>(Mask));
}
}  // namespace

extern "C" int
LLVMFuzzerInitialize (
  int   *Argc,
  char  ***Argv
  )
{
  ASAN_POISON_MEMORY_REGION (mForbiddenTable, sizeof (mForbiddenTable));
  return 0;
}

extern "C" int
LLVMFuzzerTestOneInput (
  const uint8_t  *Data,
  size_t         Size
  )
{
  TheResponses ().Reset (Data, Size, 0x00);
  TheBus ().Reset (IsCmosAccess);
  mFirmware              = {};
  mCurrentDebugLevel     = 0;
  mDebugLevelSettled     = FALSE;
  mDebugLevelSystemTable = nullptr;
  mPresetDebugLevel      = 0;

  const uint8_t   Flags   = Byte ();
  const bool      NoTable = (Flags & 0x01) != 0;
  const unsigned  Entries = (Flags >> 1) & 0x07;

  _gPcd_FixedAtBuild_PcdDebugPrintErrorLevel = (Flags & 0x10) != 0 ? static_cast<UINT32>(TheResponses ().Bytes (4)) : 0;
  _gPcd_FixedAtBuild_PcdDebugLevelPreset     = (Flags & 0x20) != 0 ? TheResponses ().Bytes (8) : 0;

  auto  ConfigurationTable = std::make_unique<EFI_CONFIGURATION_TABLE[]>(Entries);
  bool  HobListPlaced      = false;

  for (unsigned Index = 0; Index < Entries; Index++) {
    EFI_CONFIGURATION_TABLE  &Entry = ConfigurationTable[Index];

    switch (Byte () % 4) {
      case 0:  Entry.VendorGuid = gEfiHobListGuid;
        break;
      case 1:  Entry.VendorGuid = kDxeServicesTableGuid;
        break;
      case 2:  Entry.VendorGuid = kAcpi20TableGuid;
        break;
      default:
        for (size_t Offset = 0; Offset < sizeof (EFI_GUID); Offset++) {
          reinterpret_cast<uint8_t *>(&Entry.VendorGuid)[Offset] = Byte ();
        }
    }

    Entry.VendorTable = mForbiddenTable;
    if (!HobListPlaced && IsSameGuid (&Entry.VendorGuid, &gEfiHobListGuid)) {
      HobListPlaced = true;
      Entry.VendorTable = nullptr;
    }
  }

  HobList  Hobs = BuildHobList ();

  for (unsigned Index = 0; Index < Entries; Index++) {
    if (ConfigurationTable[Index].VendorTable == nullptr) {
      ConfigurationTable[Index].VendorTable = Hobs.Bytes.get ();
    }
  }

  EFI_BOOT_SERVICES     BootServices    = {};
  EFI_RUNTIME_SERVICES  RuntimeServices = {};
  auto                  SystemTable     = std::make_unique<EFI_SYSTEM_TABLE>();

  BootServices.RaiseTPL                            = FuzzRaiseTpl;
  BootServices.RestoreTPL                          = FuzzRestoreTpl;
  BootServices.InstallMultipleProtocolInterfaces   = FuzzInstallMultipleProtocolInterfaces;
  BootServices.UninstallMultipleProtocolInterfaces = FuzzUninstallMultipleProtocolInterfaces;
  RuntimeServices.GetVariable                      = FuzzGetVariable;
  SystemTable->BootServices                        = &BootServices;
  SystemTable->RuntimeServices                     = &RuntimeServices;
  SystemTable->NumberOfTableEntries                = Entries;
  SystemTable->ConfigurationTable                  = ConfigurationTable.get ();

  EFI_SYSTEM_TABLE  *Table = NoTable ? nullptr : SystemTable.get ();

  //
  // The level the build, the HOB or the preset word fixes in the
  // constructor, before any firmware call.
  //
  std::optional<UINT32>  Fixed;

  if (_gPcd_FixedAtBuild_PcdDebugPrintErrorLevel != 0) {
    Fixed = _gPcd_FixedAtBuild_PcdDebugPrintErrorLevel;
  } else if ((Table != nullptr) && (Entries != 0)) {
    Fixed = HobListPlaced ? Hobs.Level : std::nullopt;
  } else if ((_gPcd_FixedAtBuild_PcdDebugLevelPreset & kPresetLevelValid) != 0) {
    Fixed = static_cast<UINT32>(_gPcd_FixedAtBuild_PcdDebugLevelPreset);
  }

  if ((Flags & 0x40) != 0) {
    Query ();
  }

  QueryStart  Start = StartQuery ();

  Start.Settled = Fixed.has_value ();
  Start.Table   = Table;
  Start.Level   = Fixed.value_or (_gPcd_FixedAtBuild_PcdDebugPrintErrorLevel);

  const EFI_STATUS  Status = DebugLevelPolicyConstructor (kImageHandle, Table);

  CheckQuery (Start, mCurrentDebugLevel);
  FUZZ_CHECK (mDebugLevelSystemTable == Table, "constructor did not keep the system table it was given");
  if (Table != nullptr) {
    FUZZ_CHECK (mFirmware.InstallCalls == 1, "constructor installed the debug-mask protocol %u times", mFirmware.InstallCalls);
    FUZZ_CHECK (Status == mFirmware.InstallStatus, "constructor returned 0x%llx, not the installation's 0x%llx", static_cast<unsigned long long>(Status), static_cast<unsigned long long>(mFirmware.InstallStatus));
  }

  const uint8_t  Plan = Byte ();

  for (unsigned Index = 0; Index < (Plan & 0x03); Index++) {
    Query ();
  }

  if (((Plan & 0x04) != 0) && (mFirmware.Installed != nullptr)) {
    ExerciseDebugMaskProtocol (mFirmware.Installed, TheResponses ().Bytes (8));
    Query ();
  }

  if (((Plan & 0x08) != 0) && (Table != nullptr)) {
    const EFI_STATUS  Removed = DebugLevelPolicyDestructor (kImageHandle, Table);

    FUZZ_CHECK (Removed == mFirmware.UninstallStatus, "destructor returned 0x%llx, not the removal's 0x%llx", static_cast<unsigned long long>(Removed), static_cast<unsigned long long>(mFirmware.UninstallStatus));
  }

  return 0;
}
