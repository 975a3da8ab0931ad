/** @file
  Boot and runtime services of the host firmware model: the EFIAPI entry
  points and the behaviour the UEFI specification gives each of them.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PlatformModel/Firmware.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace PlatformModel {
namespace {
// Implements the firmware services in two layers. The Model functions are the entry points that
// SetServiceEntryPoints puts into the tables; they call Enter first, and where a service returns a
// status, a true result from Enter ends the call with the status Enter supplied. Otherwise the
// matching Do method works on the shared state: page allocations, the map key, pool pointers,
// handles and the TPL. Page and pool requests are also filtered by memory type: OEM and OS
// reserved values pass, and so do the standard types except conventional, persistent and
// unaccepted memory.
bool
IsAllocatableType (
  EFI_MEMORY_TYPE  Type
  )
{
  UINT32  Value = static_cast<UINT32>(Type);

  if (Value >= MEMORY_TYPE_OEM_RESERVED_MIN) {
    return true;
  }

  return Value < EfiMaxMemoryType && Type != EfiConventionalMemory && Type != EfiPersistentMemory &&
         Type != EfiUnacceptedMemoryType;
}

//
// Collect the (GUID, interface) pairs of a multiple-interfaces call up to the
// closing NULL GUID.
//
std::vector<ProtocolEntry>
CollectPairs (
  VA_LIST  Marker
  )
{
  std::vector<ProtocolEntry>  Pairs;
  EFI_GUID                    *Guid;

  // Only a null in the GUID position ends the list; a null interface is stored like any other. The
  // caller must supply that closing null, as nothing else stops the loop.
  while ((Guid = VA_ARG (Marker, EFI_GUID *)) != nullptr) {
    Pairs.push_back ({ *Guid, VA_ARG (Marker, VOID *) });
  }

  return Pairs;
}
}  // namespace

EFI_STATUS
Firmware::DoAllocatePages (
  EFI_ALLOCATE_TYPE     Kind,
  EFI_MEMORY_TYPE       Type,
  UINTN                 Pages,
  EFI_PHYSICAL_ADDRESS  *Memory
  )
{
  EFI_PHYSICAL_ADDRESS  Limit;
  EFI_PHYSICAL_ADDRESS  GapStart;
  EFI_PHYSICAL_ADDRESS  Candidate;
  UINT64                Size;

  if ((Kind < AllocateAnyPages) || (Kind >= MaxAllocateType) || !IsAllocatableType (Type) || (Memory == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  // Bounding Pages before the conversion to bytes keeps the size from overflowing. A count that
  // can't be met is reported as EFI_NOT_FOUND for a fixed address and as EFI_OUT_OF_RESOURCES
  // otherwise.
  if ((Pages == 0) || (Pages > kMemoryPages)) {
    return Kind == AllocateAddress ? EFI_NOT_FOUND : EFI_OUT_OF_RESOURCES;
  }

  Size = EFI_PAGES_TO_SIZE (Pages);
  if (Kind == AllocateAddress) {
    if (((*Memory & EFI_PAGE_MASK) != 0) || !IsFree (*Memory, Pages)) {
      return EFI_NOT_FOUND;
    }

    Candidate = *Memory;
  } else {
    //
    // Top-down like the DXE core: the highest free range whose last byte is
    // at or below the limit.
    //
    Limit = kMemoryBase + kMemorySize;
    // Limit is exclusive while *Memory names the last usable byte, hence the +1. A maximum of
    // 0x12345FFF gives 0x12346000, and 0x12345800 gives 0x12345000 because the partial page can't
    // be used. Comparing with Limit - 1 first also keeps the +1 from wrapping at the highest
    // 64-bit address.
    if ((Kind == AllocateMaxAddress) && (*Memory < Limit - 1)) {
      Limit = (*Memory + 1) & ~static_cast<EFI_PHYSICAL_ADDRESS>(EFI_PAGE_MASK);
    }

    Candidate = 0;
    // Visits the allocations from the highest address down, looking at the gap between the end of
    // each block and Limit; rend stands for the bottom of memory. With Limit at page 16 and a
    // block on pages 10 and 11, a request for 4 pages fits at page 12, while one for 5 pages moves
    // Limit down to page 10 and tries the next gap.
    for (auto It = mAllocations.rbegin (); ; ++It) {
      GapStart = (It == mAllocations.rend ()) ? kMemoryBase : It->first + EFI_PAGES_TO_SIZE (It->second.Pages);
      // The first test guards the unsigned subtraction, which would wrap when a block ends above
      // the caller's limit.
      if ((Limit > GapStart) && (Limit - GapStart >= Size)) {
        Candidate = Limit - Size;
        break;
      }

      if (It == mAllocations.rend ()) {
        break;
      }

      // A block that lies wholly above the caller's maximum must not raise Limit again, so the
      // smaller value is kept.
      Limit = std::min (Limit, It->first);
    }

    // A fitting candidate is never below kMemoryBase, so zero can mean that no gap was large
    // enough as long as that base is above zero.
    if (Candidate == 0) {
      return EFI_OUT_OF_RESOURCES;
    }
  }

  mAllocations[Candidate] = { Candidate, Pages, Type };
  // Page allocations and frees both advance the key, so a key returned by an earlier
  // DoGetMemoryMap no longer matches.
  mMapKey++;
  *Memory = Candidate;
  return EFI_SUCCESS;
}

EFI_STATUS
Firmware::DoFreePages (
  EFI_PHYSICAL_ADDRESS  Memory,
  UINTN                 Pages
  )
{
  if ((Memory & EFI_PAGE_MASK) != 0) {
    return EFI_INVALID_PARAMETER;
  }

  // The lookup is by exact start address, so an address in the middle of a block is not found.
  auto  It = mAllocations.find (Memory);

  //
  // A block goes back whole, as it was handed out.
  //
  if ((It == mAllocations.end ()) || (It->second.Pages != Pages)) {
    return EFI_NOT_FOUND;
  }

  mAllocations.erase (It);
  mMapKey++;
  return EFI_SUCCESS;
}

EFI_STATUS
Firmware::DoGetMemoryMap (
  UINTN                  *MemoryMapSize,
  EFI_MEMORY_DESCRIPTOR  *MemoryMap,
  UINTN                  *MapKey,
  UINTN                  *DescriptorSize,
  UINT32                 *DescriptorVersion
  )
{
  std::vector<EFI_MEMORY_DESCRIPTOR>  Map;
  UINTN                               Needed;

  if (MemoryMapSize == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  // The parameter MemoryMap hides the method of the same name, hence the explicit this.
  Map    = this->MemoryMap ();
  Needed = Map.size () * sizeof (EFI_MEMORY_DESCRIPTOR);
  // Descriptor size and version are filled in before the buffer is judged, so a caller that only
  // asks for the needed size learns them too.
  if (DescriptorSize != nullptr) {
    *DescriptorSize = sizeof (EFI_MEMORY_DESCRIPTOR);
  }

  if (DescriptorVersion != nullptr) {
    *DescriptorVersion = EFI_MEMORY_DESCRIPTOR_VERSION;
  }

  // This test comes before the null checks so that a size query may pass a zero size with a null
  // MemoryMap and get the needed size back.
  if (*MemoryMapSize < Needed) {
    *MemoryMapSize = Needed;
    return EFI_BUFFER_TOO_SMALL;
  }

  if ((MemoryMap == nullptr) || (MapKey == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  std::memcpy (MemoryMap, Map.data (), Needed);
  *MemoryMapSize = Needed;
  *MapKey        = mMapKey;
  return EFI_SUCCESS;
}

// Takes the memory from the host heap and notes the pointer in mPools, which is what DoFreePool
// accepts. A zero size still asks for one byte, since malloc may return null for zero and that
// would look like exhaustion.
EFI_STATUS
Firmware::DoAllocatePool (
  UINTN  Size,
  VOID   **Buffer
  )
{
  if (Buffer == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  *Buffer = std::malloc (Size == 0 ? 1 : Size);
  if (*Buffer == nullptr) {
    return EFI_OUT_OF_RESOURCES;
  }

  mPools.push_back (*Buffer);
  return EFI_SUCCESS;
}

EFI_STATUS
Firmware::DoFreePool (
  VOID  *Buffer
  )
{
  // Looking the pointer up first means that a foreign pointer, or one already freed, yields
  // EFI_INVALID_PARAMETER and never reaches std::free.
  auto  It = std::find (mPools.begin (), mPools.end (), Buffer);

  if (It == mPools.end ()) {
    return EFI_INVALID_PARAMETER;
  }

  mPools.erase (It);
  std::free (Buffer);
  return EFI_SUCCESS;
}

// Adds one protocol to an existing handle, or creates the handle when *Handle is null. The handle
// value is the address of its HandleRecord.
EFI_STATUS
Firmware::DoInstall (
  EFI_HANDLE      *Handle,
  const EFI_GUID  &Guid,
  VOID            *Interface
  )
{
  HandleRecord  *Record;

  if (*Handle == nullptr) {
    // Each record has its own heap object, so its address, and with it the handle, stays the same
    // when mHandles grows.
    mHandles.push_back (std::make_unique<HandleRecord>());
    Record = mHandles.back ().get ();
  } else {
    Record = Find (*Handle);
    if (Record == nullptr) {
      return EFI_INVALID_PARAMETER;
    }

    // One GUID may appear once per handle, even if the second interface pointer differs.
    for (const ProtocolEntry &P : Record->protocols) {
      if (P.Guid == Guid) {
        return EFI_INVALID_PARAMETER;
      }
    }
  }

  Record->protocols.push_back ({ Guid, Interface });
  *Handle = Record;
  return EFI_SUCCESS;
}

EFI_STATUS
Firmware::DoInstallMultiple (
  EFI_HANDLE                        *Handle,
  const std::vector<ProtocolEntry>  &Protocols
  )
{
  // Original and Before are the state to return to if one of the pairs is refused. An empty pair
  // list succeeds without creating a handle.
  EFI_HANDLE                  Original = *Handle;
  HandleRecord                *Record  = Find (*Handle);
  std::vector<ProtocolEntry>  Before;
  EFI_STATUS                  Status;

  if ((Original != nullptr) && (Record == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  if (Record != nullptr) {
    Before = Record->protocols;
  }

  for (const ProtocolEntry &P : Protocols) {
    Status = DoInstall (Handle, P.Guid, P.Interface);
    if (EFI_ERROR (Status)) {
      //
      // All or nothing: take back what this call installed. A handle the call
      // created had nothing before, so it goes away again.
      //
      if (*Handle != nullptr) {
        // For example, installing A, B, A on a null handle creates it with the first pair and
        // fails on the third; the protocol list is then emptied again and *Handle goes back to
        // null.
        Find (*Handle)->protocols = Before;
      }

      *Handle = Original;
      return Status;
    }
  }

  return EFI_SUCCESS;
}

EFI_STATUS
Firmware::DoUninstallMultiple (
  EFI_HANDLE                        Handle,
  const std::vector<ProtocolEntry>  &Protocols
  )
{
  HandleRecord                *Record = Find (Handle);
  std::vector<ProtocolEntry>  Remaining;

  if (Record == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  // Pairs are removed from a copy that is stored only after every one was found, so a mismatch
  // leaves the handle as it was. Both GUID and interface must match, and a pair named twice fails
  // the second time because the first removal already took it.
  Remaining = Record->protocols;
  for (const ProtocolEntry &P : Protocols) {
    auto  It = std::find_if (
                 Remaining.begin (),
                 Remaining.end (),
                 [&](const ProtocolEntry &E) { return E.Guid == P.Guid && E.Interface == P.Interface; }
                 );

    if (It == Remaining.end ()) {
      return EFI_INVALID_PARAMETER;
    }

    Remaining.erase (It);
  }

  Record->protocols = Remaining;
  return EFI_SUCCESS;
}

EFI_STATUS
Firmware::DoHandleProtocol (
  EFI_HANDLE  Handle,
  EFI_GUID    *Guid,
  VOID        **Interface
  )
{
  if ((Guid == nullptr) || (Interface == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  *Interface = nullptr;
  // An unknown handle is told apart from a known one that lacks the protocol, which gives
  // EFI_UNSUPPORTED below. In both cases the caller's interface pointer has already been cleared.
  if (Find (Handle) == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  const ProtocolEntry  *Found = FindProtocol (Handle, *Guid);

  if (Found == nullptr) {
    return EFI_UNSUPPORTED;
  }

  *Interface = Found->Interface;
  return EFI_SUCCESS;
}

EFI_STATUS
Firmware::DoLocateProtocol (
  EFI_GUID  *Guid,
  VOID      **Interface
  )
{
  if ((Guid == nullptr) || (Interface == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  *Interface = nullptr;
  // The first handle in the order of Handles that carries the protocol wins; further instances are
  // not reported.
  for (EFI_HANDLE Handle : Handles ()) {
    const ProtocolEntry  *Found = FindProtocol (Handle, *Guid);

    if (Found != nullptr) {
      *Interface = Found->Interface;
      return EFI_SUCCESS;
    }
  }

  return EFI_NOT_FOUND;
}

EFI_STATUS
Firmware::DoLocateHandleBuffer (
  EFI_LOCATE_SEARCH_TYPE  SearchType,
  EFI_GUID                *Guid,
  UINTN                   *NoHandles,
  EFI_HANDLE              **Buffer
  )
{
  std::vector<EFI_HANDLE>  Found;
  EFI_STATUS               Status;

  if ((NoHandles == nullptr) || (Buffer == nullptr) || ((SearchType == ByProtocol) && (Guid == nullptr))) {
    return EFI_INVALID_PARAMETER;
  }

  *NoHandles = 0;
  *Buffer    = nullptr;
  if ((SearchType != AllHandles) && (SearchType != ByProtocol)) {
    //
    // Registration keys belong to RegisterProtocolNotify, which the model
    // does not offer.
    //
    return EFI_UNSUPPORTED;
  }

  for (EFI_HANDLE Handle : Handles ()) {
    // The order of the tests matters: with AllHandles the GUID may be null and must not be
    // dereferenced.
    if ((SearchType == AllHandles) || (FindProtocol (Handle, *Guid) != nullptr)) {
      Found.push_back (Handle);
    }
  }

  if (Found.empty ()) {
    return EFI_NOT_FOUND;
  }

  // The array is recorded as a pool allocation, so the caller returns it through FreePool. Calling
  // the Do method directly means this inner allocation does not pass Enter as an AllocatePool
  // call.
  Status = DoAllocatePool (Found.size () * sizeof (EFI_HANDLE), reinterpret_cast<VOID **>(Buffer));
  if (EFI_ERROR (Status)) {
    return Status;
  }

  std::copy (Found.begin (), Found.end (), *Buffer);
  *NoHandles = Found.size ();
  return EFI_SUCCESS;
}

EFI_TPL
Firmware::DoRaiseTpl (
  EFI_TPL  NewTpl
  )
{
  EFI_TPL  Before = mTpl;

  // An illegal raise is counted but still carried out. Raising to TPL_CALLBACK (8) while at
  // TPL_NOTIFY (16) adds one violation and leaves the model at 8.
  if ((NewTpl < mTpl) || (NewTpl > TPL_HIGH_LEVEL)) {
    mTplViolations++;
  }

  mTplCalls.push_back ({ Service::RaiseTPL, NewTpl, Before });
  mTpl = NewTpl;
  return Before;
}

VOID
Firmware::DoRestoreTpl (
  EFI_TPL  OldTpl
  )
{
  if (OldTpl > mTpl) {
    mTplViolations++;
  }

  // Logged before mTpl changes, so the last field holds the level that was in force when the call
  // came in.
  mTplCalls.push_back ({ Service::RestoreTPL, OldTpl, mTpl });
  mTpl = OldTpl;
}

EFI_STATUS
Firmware::DoGetVariable (
  CHAR16    *Name,
  EFI_GUID  *Guid,
  UINT32    *Attributes,
  UINTN     *DataSize,
  VOID      *Data
  )
{
  std::u16string  Key;
  const Variable  *Found;

  if ((Name == nullptr) || (Guid == nullptr) || (DataSize == nullptr)) {
    return EFI_INVALID_PARAMETER;
  }

  // FindVariable takes a char16_t string, so the name is converted unit by unit up to its
  // terminator, which is not part of the key.
  for (const CHAR16 *C = Name; *C != 0; C++) {
    Key.push_back (static_cast<char16_t>(*C));
  }

  Found = FindVariable (Key, *Guid);
  if (Found == nullptr) {
    return EFI_NOT_FOUND;
  }

  //
  // The attributes come back with EFI_BUFFER_TOO_SMALL as well (UEFI 2.7 on).
  //
  if (Attributes != nullptr) {
    *Attributes = Found->Attributes;
  }

  // Checked before Data so that a size query may pass a null buffer. An 8-byte variable read with
  // *DataSize of 4 returns EFI_BUFFER_TOO_SMALL and sets *DataSize to 8.
  if (*DataSize < Found->Data.size ()) {
    *DataSize = Found->Data.size ();
    return EFI_BUFFER_TOO_SMALL;
  }

  if (Data == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  std::memcpy (Data, Found->Data.data (), Found->Data.size ());
  *DataSize = Found->Data.size ();
  return EFI_SUCCESS;
}

extern "C" {
EFI_TPL
EFIAPI
ModelRaiseTpl (
  IN EFI_TPL  NewTpl
  )
{
  EFI_STATUS  Ignored;

  // RaiseTPL has no status to return, so the level changes whatever Enter answers; RestoreTPL
  // works the same way.
  TheFirmware ().Enter (Service::RaiseTPL, Ignored);
  return TheFirmware ().DoRaiseTpl (NewTpl);
}

VOID
EFIAPI
ModelRestoreTpl (
  IN EFI_TPL  OldTpl
  )
{
  EFI_STATUS  Ignored;

  TheFirmware ().Enter (Service::RestoreTPL, Ignored);
  TheFirmware ().DoRestoreTpl (OldTpl);
}

EFI_STATUS
EFIAPI
ModelAllocatePages (
  IN     EFI_ALLOCATE_TYPE     Type,
  IN     EFI_MEMORY_TYPE       MemoryType,
  IN     UINTN                 Pages,
  IN OUT EFI_PHYSICAL_ADDRESS  *Memory
  )
{
  Firmware              &Fw = TheFirmware ();
  // The requested address is saved now because a successful allocation overwrites *Memory with the
  // result.
  EFI_PHYSICAL_ADDRESS  In  = Memory != nullptr ? *Memory : 0;
  EFI_STATUS            Status;

  if (!Fw.Enter (Service::AllocatePages, Status)) {
    Status = Fw.DoAllocatePages (Type, MemoryType, Pages, Memory);
  }

  // Requests are recorded whether they succeed, fail or are answered by Enter. DoAllocatePages
  // writes *Memory only on success, so after a failure the address before and after is the same.
  Fw.RecordAllocateRequest ({ Type, MemoryType, Pages, In, Memory != nullptr ? *Memory : 0, Status });
  return Status;
}

EFI_STATUS
EFIAPI
ModelFreePages (
  IN EFI_PHYSICAL_ADDRESS  Memory,
  IN UINTN                 Pages
  )
{
  EFI_STATUS  Status;

  // Status is read only when Enter returned true, which is when it holds the answer.
  return TheFirmware ().Enter (Service::FreePages, Status) ? Status : TheFirmware ().DoFreePages (Memory, Pages);
}

EFI_STATUS
EFIAPI
ModelGetMemoryMap (
  IN OUT UINTN                  *MemoryMapSize,
  OUT    EFI_MEMORY_DESCRIPTOR  *MemoryMap,
  OUT    UINTN                  *MapKey,
  OUT    UINTN                  *DescriptorSize,
  OUT    UINT32                 *DescriptorVersion
  )
{
  EFI_STATUS  Status;

  if (TheFirmware ().Enter (Service::GetMemoryMap, Status)) {
    return Status;
  }

  return TheFirmware ().DoGetMemoryMap (MemoryMapSize, MemoryMap, MapKey, DescriptorSize, DescriptorVersion);
}

EFI_STATUS
EFIAPI
ModelAllocatePool (
  IN  EFI_MEMORY_TYPE  PoolType,
  IN  UINTN            Size,
  OUT VOID             **Buffer
  )
{
  EFI_STATUS  Status;

  if (TheFirmware ().Enter (Service::AllocatePool, Status)) {
    return Status;
  }

  // The type is checked here because DoAllocatePool does not receive it; the value has no further
  // effect on the allocation.
  if (!IsAllocatableType (PoolType)) {
    return EFI_INVALID_PARAMETER;
  }

  return TheFirmware ().DoAllocatePool (Size, Buffer);
}

EFI_STATUS
EFIAPI
ModelFreePool (
  IN VOID  *Buffer
  )
{
  EFI_STATUS  Status;

  return TheFirmware ().Enter (Service::FreePool, Status) ? Status : TheFirmware ().DoFreePool (Buffer);
}

EFI_STATUS
EFIAPI
ModelInstallProtocolInterface (
  IN OUT EFI_HANDLE          *Handle,
  IN     EFI_GUID            *Protocol,
  IN     EFI_INTERFACE_TYPE  InterfaceType,
  IN     VOID                *Interface
  )
{
  EFI_STATUS  Status;

  if (TheFirmware ().Enter (Service::InstallProtocolInterface, Status)) {
    return Status;
  }

  if ((Handle == nullptr) || (Protocol == nullptr) || (InterfaceType != EFI_NATIVE_INTERFACE)) {
    return EFI_INVALID_PARAMETER;
  }

  return TheFirmware ().DoInstall (Handle, *Protocol, Interface);
}

EFI_STATUS
EFIAPI
ModelHandleProtocol (
  IN  EFI_HANDLE  Handle,
  IN  EFI_GUID    *Protocol,
  OUT VOID        **Interface
  )
{
  EFI_STATUS  Status;

  if (TheFirmware ().Enter (Service::HandleProtocol, Status)) {
    return Status;
  }

  return TheFirmware ().DoHandleProtocol (Handle, Protocol, Interface);
}

EFI_STATUS
EFIAPI
ModelLocateProtocol (
  IN  EFI_GUID  *Protocol,
  IN  VOID      *Registration OPTIONAL,
  OUT VOID      **Interface
  )
{
  EFI_STATUS  Status;

  if (TheFirmware ().Enter (Service::LocateProtocol, Status)) {
    return Status;
  }

  // Registration is not passed on, so a call with a registration key searches exactly like one
  // without.
  return TheFirmware ().DoLocateProtocol (Protocol, Interface);
}

EFI_STATUS
EFIAPI
ModelLocateHandleBuffer (
  IN     EFI_LOCATE_SEARCH_TYPE  SearchType,
  IN     EFI_GUID                *Protocol OPTIONAL,
  IN     VOID                    *SearchKey OPTIONAL,
  OUT    UINTN                   *NoHandles,
  OUT    EFI_HANDLE              **Buffer
  )
{
  EFI_STATUS  Status;

  if (TheFirmware ().Enter (Service::LocateHandleBuffer, Status)) {
    return Status;
  }

  return TheFirmware ().DoLocateHandleBuffer (SearchType, Protocol, NoHandles, Buffer);
}

EFI_STATUS
EFIAPI
ModelInstallMultipleProtocolInterfaces (
  IN OUT EFI_HANDLE  *Handle,
  ...
  )
{
  VA_LIST                     Marker;
  std::vector<ProtocolEntry>  Pairs;
  EFI_STATUS                  Status;

  if (TheFirmware ().Enter (Service::InstallMultipleProtocolInterfaces, Status)) {
    return Status;
  }

  if (Handle == nullptr) {
    return EFI_INVALID_PARAMETER;
  }

  VA_START (Marker, Handle);
  // CollectPairs consumes the argument list, so Marker is fit only for VA_END afterwards.
  // Gathering all pairs first lets DoInstallMultiple work on a plain vector.
  Pairs = CollectPairs (Marker);
  VA_END (Marker);
  return TheFirmware ().DoInstallMultiple (Handle, Pairs);
}

EFI_STATUS
EFIAPI
ModelUninstallMultipleProtocolInterfaces (
  IN EFI_HANDLE  Handle,
  ...
  )
{
  VA_LIST                     Marker;
  std::vector<ProtocolEntry>  Pairs;
  EFI_STATUS                  Status;

  if (TheFirmware ().Enter (Service::UninstallMultipleProtocolInterfaces, Status)) {
    return Status;
  }

  VA_START (Marker, Handle);
  Pairs = CollectPairs (Marker);
  VA_END (Marker);
  return TheFirmware ().DoUninstallMultiple (Handle, Pairs);
}

EFI_STATUS
EFIAPI
ModelGetVariable (
  IN     CHAR16    *VariableName,
  IN     EFI_GUID  *VendorGuid,
  OUT    UINT32    *Attributes OPTIONAL,
  IN OUT UINTN     *DataSize,
  OUT    VOID      *Data OPTIONAL
  )
{
  Firmware      &Fw = TheFirmware ();
  VariableCall  Call {};
  EFI_STATUS    Status;

  // The arguments are captured before the service runs, since it may overwrite *DataSize. The
  // separate null flags keep a null DataSize distinguishable from a size of zero.
  Call.NameNull = VariableName == nullptr;
  for (const CHAR16 *C = VariableName; C != nullptr && *C != 0; C++) {
    Call.Name.push_back (static_cast<char16_t>(*C));
  }

  Call.GuidNull       = VendorGuid == nullptr;
  Call.Guid           = VendorGuid != nullptr ? *VendorGuid : EFI_GUID {};
  Call.AttributesNull = Attributes == nullptr;
  Call.DataSizeNull   = DataSize == nullptr;
  Call.DataSizeIn     = DataSize != nullptr ? *DataSize : 0;
  Call.DataNull       = Data == nullptr;
  // Either Enter or DoGetVariable sets Status, and the call is recorded in both cases.
  if (!Fw.Enter (Service::GetVariable, Status)) {
    Status = Fw.DoGetVariable (VariableName, VendorGuid, Attributes, DataSize, Data);
  }

  Call.Status = Status;
  Fw.RecordVariableCall (Call);
  return Status;
}
}

// Fills in only the services listed here and leaves the other table members as they were.
void
SetServiceEntryPoints (
  EFI_BOOT_SERVICES     &BootServices,
  EFI_RUNTIME_SERVICES  &RuntimeServices
  )
{
  BootServices.RaiseTPL                            = ModelRaiseTpl;
  BootServices.RestoreTPL                          = ModelRestoreTpl;
  BootServices.AllocatePages                       = ModelAllocatePages;
  BootServices.FreePages                           = ModelFreePages;
  BootServices.GetMemoryMap                        = ModelGetMemoryMap;
  BootServices.AllocatePool                        = ModelAllocatePool;
  BootServices.FreePool                            = ModelFreePool;
  BootServices.InstallProtocolInterface            = ModelInstallProtocolInterface;
  BootServices.HandleProtocol                      = ModelHandleProtocol;
  BootServices.LocateProtocol                      = ModelLocateProtocol;
  BootServices.LocateHandleBuffer                  = ModelLocateHandleBuffer;
  BootServices.InstallMultipleProtocolInterfaces   = ModelInstallMultipleProtocolInterfaces;
  BootServices.UninstallMultipleProtocolInterfaces = ModelUninstallMultipleProtocolInterfaces;
  RuntimeServices.GetVariable                      = ModelGetVariable;
}
}  // namespace PlatformModel
