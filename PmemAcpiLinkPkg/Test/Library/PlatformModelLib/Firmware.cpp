/** @file
  Host model of the UEFI firmware: tables, simulated physical memory, handle
  and protocol database, TPL, variable store and failure injection.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PlatformModel/Firmware.h>

#include <sys/mman.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

// Defined at global scope, where EFI_GUID lives, so that argument-dependent lookup finds it from
// inside PlatformModel and from standard algorithms. Comparing raw bytes works because the
// structure has no padding.
bool
operator== (
  const EFI_GUID  &A,
  const EFI_GUID  &B
  )
{
  return std::memcmp (&A, &B, sizeof (EFI_GUID)) == 0;
}

namespace PlatformModel {
//
// Fills the service slots the model implements (FirmwareServices.cpp).
//
void
SetServiceEntryPoints (
  EFI_BOOT_SERVICES     &BootServices,
  EFI_RUNTIME_SERVICES  &RuntimeServices
  );

namespace {
//
// CHAR16 is a 16-bit unsigned integer in EDK II; char16_t has the same layout.
//
char16_t  mFirmwareVendor[] = u"PmemAcpiLink host firmware model";

// A template because the tables share only the Hdr member, while HeaderSize has to be the size of
// the whole table. CRC32 stays 0; no checksum is calculated.
template <typename Table>
void
SetHeader (
  Table   &T,
  UINT64  Signature,
  UINT32  Revision
  )
{
  T.Hdr.Signature  = Signature;
  T.Hdr.Revision   = Revision;
  T.Hdr.HeaderSize = sizeof (Table);
  T.Hdr.CRC32      = 0;
}
}  // namespace

const char *
ToString (
  Service  S
  )
{
  static const char *const  Names[] = {
    "AllocatePages",  "FreePages",                         "GetMemoryMap",                        "AllocatePool",
    "FreePool",       "InstallProtocolInterface",          "InstallMultipleProtocolInterfaces",
    "UninstallMultipleProtocolInterfaces",                 "HandleProtocol",                      "LocateProtocol",
    "LocateHandleBuffer",                                  "RaiseTPL",                            "RestoreTPL",
    "GetVariable"
  };

  // Names is indexed by the enumerator's value, so its order must follow Service. This check
  // catches a missing or extra name, but not two that are swapped.
  static_assert (sizeof (Names) / sizeof (Names[0]) == static_cast<std::size_t>(Service::Count));
  return S < Service::Count ? Names[static_cast<std::size_t>(S)] : "?";
}

Firmware::Firmware (
  )
{
  void  *Base;

  //
  // Identity-map the simulated range so physical address == host pointer. The
  // address sanitizer keeps this low region as ordinary application memory.
  //
  Base = mmap (
           reinterpret_cast<void *>(static_cast<std::uintptr_t>(kMemoryBase)),
           kMemorySize,
           PROT_READ | PROT_WRITE,
           MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE,
           -1,
           0
           );
  // Kernels that do not know MAP_FIXED_NOREPLACE treat the address as a hint and may map
  // elsewhere. Comparing with the wanted address catches that case as well as MAP_FAILED.
  if (Base != reinterpret_cast<void *>(static_cast<std::uintptr_t>(kMemoryBase))) {
    std::fprintf (stderr, "Firmware model: cannot map simulated memory at 0x%llx\n", (unsigned long long)kMemoryBase);
    std::abort ();
  }

  // The service slots and the system table's pointers are set just once here; Reset rewrites only
  // the headers of these tables and the configuration table fields, so the wiring survives it.
  SetServiceEntryPoints (mBootServices, mRuntimeServices);
  SetHeader (mDxeServices, DXE_SERVICES_SIGNATURE, DXE_SERVICES_REVISION);
  mSystemTable.FirmwareVendor   = reinterpret_cast<CHAR16 *>(mFirmwareVendor);
  mSystemTable.FirmwareRevision = 0x00010000;
  mSystemTable.BootServices     = &mBootServices;
  mSystemTable.RuntimeServices  = &mRuntimeServices;
  // This must come after the mapping, because Reset fills the whole simulated range.
  Reset ();
}

void
Firmware::Reset (
  )
{
  SetRevision (EFI_2_70_SYSTEM_TABLE_REVISION);
  mConfigurationTable.clear ();
  SyncConfigurationTable ();
  mAllocations.clear ();
  mAllocateRequests.clear ();
  FillMemory (kResetFill);
  // Pool blocks still outstanding are released here, so pool pointers obtained before a Reset must
  // not be used after it.
  for (VOID *Pool : mPools) {
    std::free (Pool);
  }

  mPools.clear ();
  // Handles are the addresses of these records, so clearing them invalidates every handle given
  // out, along with the loaded images the records own.
  mHandles.clear ();
  mTpl = TPL_APPLICATION;
  mTplCalls.clear ();
  mTplViolations = 0;
  mVariables.clear ();
  mVariableCalls.clear ();
  ClearInjections ();
  std::fill (std::begin (mCalls), std::end (mCalls), 0);
  mCallLog.clear ();
  // The key moves on instead of restarting, so a map key obtained before the Reset does not match
  // the new state.
  mMapKey++;
}

void
Firmware::SetRevision (
  UINT32  Revision
  )
{
  SetHeader (mSystemTable, EFI_SYSTEM_TABLE_SIGNATURE, Revision);
  SetHeader (mBootServices, EFI_BOOT_SERVICES_SIGNATURE, Revision);
  SetHeader (mRuntimeServices, EFI_RUNTIME_SERVICES_SIGNATURE, Revision);
}

void
Firmware::AddConfigurationTable (
  const EFI_GUID  &Guid,
  VOID            *Table
  )
{
  mConfigurationTable.push_back ({ Guid, Table });
  // push_back may have moved the array, which would leave the system table pointing at freed
  // storage without this call. A GUID that is already present gets a second entry, not a
  // replacement.
  SyncConfigurationTable ();
}

bool
Firmware::RemoveConfigurationTable (
  const EFI_GUID  &Guid
  )
{
  // Only the first entry with this GUID is removed; a duplicate stays and needs another call.
  auto  It = std::find_if (
               mConfigurationTable.begin (),
               mConfigurationTable.end (),
               [&](const EFI_CONFIGURATION_TABLE &E) { return E.VendorGuid == Guid; }
               );

  if (It == mConfigurationTable.end ()) {
    return false;
  }

  mConfigurationTable.erase (It);
  SyncConfigurationTable ();
  return true;
}

void
Firmware::SyncConfigurationTable (
  )
{
  // The system table exposes the vector's own storage, so each change to the vector has to be
  // followed by this. An empty table is published as a null pointer with a count of 0.
  mSystemTable.NumberOfTableEntries = mConfigurationTable.size ();
  mSystemTable.ConfigurationTable   = mConfigurationTable.empty () ? nullptr : mConfigurationTable.data ();
}

void
Firmware::FillMemory (
  std::uint8_t  Byte
  )
{
  std::memset (At (kMemoryBase), Byte, kMemorySize);
}

void
Firmware::Occupy (
  EFI_PHYSICAL_ADDRESS  Address,
  UINTN                 Pages,
  EFI_MEMORY_TYPE       Type
  )
{
  // Occupy sets up a test's memory layout, so a misaligned, empty, overlapping or out-of-range
  // request stops the program instead of returning a status.
  if (((Address & EFI_PAGE_MASK) != 0) || !IsFree (Address, Pages)) {
    std::fprintf (stderr, "Firmware model: Occupy (0x%llx, %llu) is not a free range\n", (unsigned long long)Address, (unsigned long long)Pages);
    std::abort ();
  }

  mAllocations[Address] = { Address, Pages, Type };
  // The memory map has changed, so a key obtained earlier must no longer match.
  mMapKey++;
}

std::vector<Allocation>
Firmware::Allocations (
  ) const
{
  std::vector<Allocation>  Out;

  for (const auto &[Address, Block] : mAllocations) {
    Out.push_back (Block);
  }

  return Out;
}

std::vector<EFI_MEMORY_DESCRIPTOR>
Firmware::MemoryMap (
  ) const
{
  std::vector<EFI_MEMORY_DESCRIPTOR>  Map;
  EFI_PHYSICAL_ADDRESS                Next;

  auto  Add = [&](EFI_PHYSICAL_ADDRESS Start, UINT64 Pages, UINT32 Type) {
                EFI_MEMORY_DESCRIPTOR  D {};

                D.Type          = Type;
                D.PhysicalStart = Start;
                D.VirtualStart  = 0;
                D.NumberOfPages = Pages;
                D.Attribute     = EFI_MEMORY_WB;
                if ((Type == EfiRuntimeServicesCode) || (Type == EfiRuntimeServicesData)) {
                  D.Attribute |= EFI_MEMORY_RUNTIME;
                }

                Map.push_back (D);
              };

  // Next is the first address not yet described, and the walk relies on the allocations coming in
  // ascending order. With a single two-page block at kMemoryBase + 0x3000, the map holds three
  // free pages, the block, and then free memory from kMemoryBase + 0x5000 on.
  Next = kMemoryBase;
  for (const auto &[Address, Block] : mAllocations) {
    if (Address > Next) {
      Add (Next, EFI_SIZE_TO_PAGES (Address - Next), EfiConventionalMemory);
    }

    Add (Address, Block.Pages, Block.Type);
    Next = Address + EFI_PAGES_TO_SIZE (Block.Pages);
  }

  if (Next < kMemoryBase + kMemorySize) {
    Add (Next, EFI_SIZE_TO_PAGES (kMemoryBase + kMemorySize - Next), EfiConventionalMemory);
  }

  return Map;
}

bool
Firmware::IsFree (
  EFI_PHYSICAL_ADDRESS  Address,
  UINTN                 Pages
  ) const
{
  EFI_PHYSICAL_ADDRESS  End;

  // Pages is bounded first so that the size subtraction cannot wrap. Comparing the offset with the
  // space left, instead of adding the size to Address, keeps a huge address from overflowing into
  // the valid range.
  if ((Pages == 0) || (Pages > kMemoryPages) || (Address < kMemoryBase) ||
      (Address - kMemoryBase > kMemorySize - EFI_PAGES_TO_SIZE (Pages)))
  {
    return false;
  }

  End = Address + EFI_PAGES_TO_SIZE (Pages);
  for (const auto &[Start, Block] : mAllocations) {
    // Both ranges exclude their end, so a request that starts exactly where a block stops does not
    // collide with it.
    if ((Start < End) && (Address < Start + EFI_PAGES_TO_SIZE (Block.Pages))) {
      return false;
    }
  }

  return true;
}

EFI_HANDLE
Firmware::CreateImageHandle (
  )
{
  auto        Image  = std::make_unique<EFI_LOADED_IMAGE_PROTOCOL>();
  EFI_HANDLE  Handle = nullptr;

  *Image             = {};
  Image->Revision    = EFI_LOADED_IMAGE_PROTOCOL_REVISION;
  Image->SystemTable = &mSystemTable;
  // Installing on a null handle creates the record and stores its address in Handle. This has to
  // precede the Find below, which ignores records without protocols. The protocol entry keeps the
  // raw pointer, which stays valid because moving the unique_ptr hands over ownership without
  // moving the image.
  DoInstall (&Handle, gEfiLoadedImageProtocolGuid, Image.get ());
  Find (Handle)->loadedImage = std::move (Image);
  return Handle;
}

EFI_LOADED_IMAGE_PROTOCOL *
Firmware::LoadedImage (
  EFI_HANDLE  Handle
  )
{
  HandleRecord  *Record = Find (Handle);

  return Record != nullptr ? Record->loadedImage.get () : nullptr;
}

Firmware::HandleRecord *
Firmware::Find (
  EFI_HANDLE  Handle
  )
{
  for (auto &Record : mHandles) {
    // Handle is only compared, never dereferenced, so a stale or invented value is simply not
    // found. A record whose last protocol is gone counts as nonexistent, as UEFI handles do.
    if ((Record.get () == Handle) && !Record->protocols.empty ()) {
      return Record.get ();
    }
  }

  return nullptr;
}

const Firmware::HandleRecord *
Firmware::Find (
  EFI_HANDLE  Handle
  ) const
{
  // The cast only reuses the search above, which changes nothing.
  return const_cast<Firmware *>(this)->Find (Handle);
}

std::vector<EFI_HANDLE>
Firmware::Handles (
  ) const
{
  std::vector<EFI_HANDLE>  Out;

  for (const auto &Record : mHandles) {
    if (!Record->protocols.empty ()) {
      Out.push_back (Record.get ());
    }
  }

  return Out;
}

bool
Firmware::HandleExists (
  EFI_HANDLE  Handle
  ) const
{
  return Find (Handle) != nullptr;
}

std::vector<ProtocolEntry>
Firmware::ProtocolsOn (
  EFI_HANDLE  Handle
  ) const
{
  const HandleRecord  *Record = Find (Handle);

  // The caller gets a copy, which stays usable when protocols are later installed or removed.
  // FindProtocol instead returns a pointer into the record's own list.
  return Record != nullptr ? Record->protocols : std::vector<ProtocolEntry> {};
}

const ProtocolEntry *
Firmware::FindProtocol (
  EFI_HANDLE      Handle,
  const EFI_GUID  &Guid
  ) const
{
  const HandleRecord  *Record = Find (Handle);

  if (Record == nullptr) {
    return nullptr;
  }

  for (const ProtocolEntry &P : Record->protocols) {
    if (P.Guid == Guid) {
      return &P;
    }
  }

  return nullptr;
}

VOID *
Firmware::InterfaceOn (
  EFI_HANDLE      Handle,
  const EFI_GUID  &Guid
  ) const
{
  const ProtocolEntry  *P = FindProtocol (Handle, Guid);

  // Null means either that the protocol is absent or that it was installed with a null interface;
  // FindProtocol tells the two apart.
  return P != nullptr ? P->Interface : nullptr;
}

std::size_t
Firmware::CountOf (
  const EFI_GUID  &Guid
  ) const
{
  std::size_t  Count = 0;

  for (EFI_HANDLE Handle : Handles ()) {
    Count += (FindProtocol (Handle, Guid) != nullptr) ? 1 : 0;
  }

  return Count;
}

void
Firmware::SetVariable (
  const std::u16string             &Name,
  const EFI_GUID                   &Guid,
  UINT32                           Attributes,
  const std::vector<std::uint8_t>  &Data
  )
{
  // An existing variable of the same name and GUID is replaced, attributes included. Empty Data is
  // stored as an empty variable and does not delete it.
  mVariables[VariableKey (Name, Guid)] = { Attributes, Data };
}

const Variable *
Firmware::FindVariable (
  const std::u16string  &Name,
  const EFI_GUID        &Guid
  ) const
{
  auto  It = mVariables.find (VariableKey (Name, Guid));

  return It != mVariables.end () ? &It->second : nullptr;
}

std::pair<std::u16string, std::string>
Firmware::VariableKey (
  const std::u16string  &Name,
  const EFI_GUID        &Guid
  )
{
  // EFI_GUID has no ordering of its own, so its bytes go into a string that can be compared as
  // part of a key. The explicit length keeps zero bytes from cutting it short.
  return { Name, std::string (reinterpret_cast<const char *>(&Guid), sizeof (Guid)) };
}

void
Firmware::Inject (
  Service      S,
  EFI_STATUS   Status,
  std::size_t  Count
  )
{
  // A Count of 0 cancels the injection. Storing it would make Enter decrement a remaining count
  // that is already zero.
  if (Count == 0) {
    mInjections.erase (S);
    return;
  }

  mInjections[S] = { Status, Count };
}

void
Firmware::ClearInjections (
  )
{
  mInjections.clear ();
}

bool
Firmware::Enter (
  Service     S,
  EFI_STATUS  &Status
  )
{
  // The call is recorded before injections are looked up, so calls that are made to fail appear in
  // the counts and the log too.
  mCalls[static_cast<std::size_t>(S)]++;
  mCallLog.push_back (S);

  auto  It = mInjections.find (S);

  if (It == mInjections.end ()) {
    return false;
  }

  // Status is copied first because the erase below invalidates It. With a Count of 2, the first
  // call leaves 1 remaining, the second reaches 0 and removes the entry, and the third returns
  // false. A count of kAlways is never reduced.
  Status = It->second.status;
  if ((It->second.remaining != kAlways) && (--It->second.remaining == 0)) {
    mInjections.erase (It);
  }

  return true;
}

Firmware &
TheFirmware (
  )
{
  // The instance is built on first use, which is when the simulated memory gets mapped. A second
  // Firmware alive at the same time would fail to map the same fixed range and abort.
  static Firmware  Instance;

  return Instance;
}
}  // namespace PlatformModel
