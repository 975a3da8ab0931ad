/** @file
  Host model of the UEFI firmware services: system table, boot services,
  runtime services, configuration table, and a PI HOB-list builder.

  Usage. There is one firmware, TheFirmware (); a fixture calls Reset () in
  SetUp and points the module-wide table pointers at it:

    Firmware  &Fw = TheFirmware ();

    Fw.Reset ();
    gBS = Fw.BootServices ();                      // code that reads gBS
    EFI_HANDLE  Image = Fw.CreateImageHandle ();
    HobList     Hobs;
    Hobs.Guid (gEfiGenericVariableGuid, UINT64 (DEBUG_INFO)).End ();
    Fw.AddConfigurationTable (gEfiHobListGuid, Hobs.Data ());
    Fw.Inject (Service::AllocatePages, EFI_OUT_OF_RESOURCES);   // next call only
    ... run the code with Fw.SystemTable () ...
    EXPECT_EQ (Fw.CountOf (gAcpiSmmInterfaceProtocolGuid), 1u);

  Physical memory is a real host range at kMemoryBase, so a physical address
  handed out by AllocatePages is also the host pointer to the pages.
  AllocatePages hands out the highest fitting range, as the DXE core does;
  FreePages takes a block back whole. Services the model does not implement
  are NULL in their tables: a call of one fails loudly instead of pretending
  to work. The tables stay at their addresses across Reset (), so a pointer
  taken once may be kept.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PLATFORM_MODEL_FIRMWARE_H_
#define PLATFORM_MODEL_FIRMWARE_H_

#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

extern "C" {
  #include <PiDxe.h>
  #include <Protocol/LoadedImage.h>
}

/// GUIDs compare by value in tests and model look-ups.
bool
operator== (
  const EFI_GUID  &A,
  const EFI_GUID  &B
  );

namespace PlatformModel {
/// The firmware services the model implements, for call counts and failure
/// injection.
enum class Service : std::uint8_t {
  AllocatePages,
  FreePages,
  GetMemoryMap,
  AllocatePool,
  FreePool,
  InstallProtocolInterface,
  InstallMultipleProtocolInterfaces,
  UninstallMultipleProtocolInterfaces,
  HandleProtocol,
  LocateProtocol,
  LocateHandleBuffer,
  RaiseTPL,
  RestoreTPL,
  GetVariable,
  Count
};

/// Name of a service, for assertion messages.
const char *
ToString (
  Service  S
  );

/// One block of pages in use: handed out by AllocatePages or set aside by
/// Occupy ().
struct Allocation {
  EFI_PHYSICAL_ADDRESS    Address;
  UINTN                   Pages;
  EFI_MEMORY_TYPE         Type;
};

/// One call of AllocatePages as the caller made it, and what it got.
struct AllocateRequest {
  EFI_ALLOCATE_TYPE       Kind;
  EFI_MEMORY_TYPE         Type;
  UINTN                   Pages;
  EFI_PHYSICAL_ADDRESS    AddressIn;  ///< *Memory on entry (0 when Memory was NULL)
  EFI_PHYSICAL_ADDRESS    AddressOut; ///< *Memory on return (AddressIn when not written)
  EFI_STATUS              Status;
};

/// One protocol interface on a handle.
struct ProtocolEntry {
  EFI_GUID    Guid;
  VOID        *Interface;
};

/// One call of RaiseTPL or RestoreTPL.
struct TplCall {
  Service    Which;    ///< Service::RaiseTPL or Service::RestoreTPL
  EFI_TPL    Argument; ///< NewTpl or OldTpl as passed
  EFI_TPL    Before;   ///< the TPL when the call was made (RaiseTPL returns it)
};

/// One call of GetVariable as the caller made it.
struct VariableCall {
  bool              NameNull;
  std::u16string    Name;           ///< empty when NameNull
  bool              GuidNull;
  EFI_GUID          Guid;           ///< all zero when GuidNull
  bool              AttributesNull;
  bool              DataSizeNull;
  UINTN             DataSizeIn;     ///< 0 when DataSizeNull
  bool              DataNull;
  EFI_STATUS        Status;
};

/// One variable of the store.
struct Variable {
  UINT32                       Attributes;
  std::vector<std::uint8_t>    Data;
};

class Firmware {
public:
  /// The simulated physical memory: 16 MiB at 512 MiB, identity-mapped into
  /// the host process, wholly below 4 GiB.
  static constexpr EFI_PHYSICAL_ADDRESS  kMemoryBase  = 0x20000000;
  static constexpr UINTN                 kMemoryPages = 4096;
  static constexpr UINT64                kMemorySize  = UINT64 (kMemoryPages) * EFI_PAGE_SIZE;
  /// What memory holds after Reset (): not zero, so missing zeroing shows.
  static constexpr std::uint8_t  kResetFill = 0xA5;
  /// Count for Inject () that never runs out.
  static constexpr std::size_t  kAlways = std::numeric_limits<std::size_t>::max ();

  /// Back to power-on state: no handles, variables, configuration entries,
  /// allocations, injections or logs; memory filled with kResetFill; TPL
  /// TPL_APPLICATION; header revisions EFI_2_70_SYSTEM_TABLE_REVISION.
  void
  Reset (
    );

  // ---- Tables ----

  EFI_SYSTEM_TABLE *
  SystemTable (
    )
  {
    return &mSystemTable;
  }

  EFI_BOOT_SERVICES *
  BootServices (
    )
  {
    return &mBootServices;
  }

  EFI_RUNTIME_SERVICES *
  RuntimeServices (
    )
  {
    return &mRuntimeServices;
  }

  /// A DXE services table with a valid header and no services, for the
  /// configuration table under gEfiDxeServicesTableGuid.
  EFI_DXE_SERVICES *
  DxeServices (
    )
  {
    return &mDxeServices;
  }

  /// Revision in the headers of the system, boot- and runtime-services tables.
  void
  SetRevision (
    UINT32  Revision
    );

  /// Append an entry to the configuration table. Unlike the firmware's
  /// InstallConfigurationTable this keeps duplicates, so a test can build a
  /// table with two entries of one GUID. NumberOfTableEntries and
  /// ConfigurationTable follow; with no entries they are 0 and NULL.
  void
  AddConfigurationTable (
    const EFI_GUID  &Guid,
    VOID            *Table
    );

  /// Remove the first entry with Guid; false when there is none.
  bool
  RemoveConfigurationTable (
    const EFI_GUID  &Guid
    );

  // ---- Memory ----

  /// Host pointer to a physical address of the simulated range.
  static std::uint8_t *
  At (
    EFI_PHYSICAL_ADDRESS  Address
    )
  {
    return reinterpret_cast<std::uint8_t *>(static_cast<std::uintptr_t>(Address));
  }

  /// Fill the whole simulated range with Byte.
  void
  FillMemory (
    std::uint8_t  Byte
    );

  /// Set pages aside as in use, without a service call (firmware's own data
  /// or a full memory). The range must be free and inside the memory.
  void
  Occupy (
    EFI_PHYSICAL_ADDRESS  Address,
    UINTN                 Pages,
    EFI_MEMORY_TYPE       Type = EfiBootServicesData
    );

  /// Blocks in use, in address order.
  std::vector<Allocation>
  Allocations (
    ) const;

  /// Every AllocatePages call, in call order (injected failures included).
  const std::vector<AllocateRequest> &
  AllocateRequests (
    ) const
  {
    return mAllocateRequests;
  }

  /// Pool buffers handed out (AllocatePool, LocateHandleBuffer) and not yet
  /// freed. Reset () frees them.
  std::size_t
  PoolsInUse (
    ) const
  {
    return mPools.size ();
  }

  /// The memory map as GetMemoryMap reports it: the simulated range in address
  /// order, used blocks with their types, gaps as EfiConventionalMemory.
  std::vector<EFI_MEMORY_DESCRIPTOR>
  MemoryMap (
    ) const;

  // ---- Handles and protocols ----

  /// A new handle carrying an EFI_LOADED_IMAGE_PROTOCOL (owned by the model;
  /// Revision and SystemTable filled, Unload NULL), as the DXE core makes for
  /// a driver image before calling its entry.
  EFI_HANDLE
  CreateImageHandle (
    );

  /// The loaded-image protocol of a handle made by CreateImageHandle, or NULL.
  EFI_LOADED_IMAGE_PROTOCOL *
  LoadedImage (
    EFI_HANDLE  Handle
    );

  /// Handles in creation order; a handle goes away with its last protocol.
  std::vector<EFI_HANDLE>
  Handles (
    ) const;

  bool
  HandleExists (
    EFI_HANDLE  Handle
    ) const;

  /// The protocols on Handle in installation order (empty for no handle).
  std::vector<ProtocolEntry>
  ProtocolsOn (
    EFI_HANDLE  Handle
    ) const;

  /// The interface of Guid on Handle, or NULL.
  VOID *
  InterfaceOn (
    EFI_HANDLE      Handle,
    const EFI_GUID  &Guid
    ) const;

  /// Number of handles that carry Guid.
  std::size_t
  CountOf (
    const EFI_GUID  &Guid
    ) const;

  // ---- Task priority ----

  /// The current TPL; SetTpl sets it without a call being logged.
  EFI_TPL
  Tpl (
    ) const
  {
    return mTpl;
  }

  void
  SetTpl (
    EFI_TPL  Tpl
    )
  {
    mTpl = Tpl;
  }

  const std::vector<TplCall> &
  TplCalls (
    ) const
  {
    return mTplCalls;
  }

  /// RaiseTPL calls below the current TPL and RestoreTPL calls above it: both
  /// are caller faults the DXE core would assert on.
  std::size_t
  TplViolations (
    ) const
  {
    return mTplViolations;
  }

  // ---- Variables ----

  void
  SetVariable (
    const std::u16string              &Name,
    const EFI_GUID                    &Guid,
    UINT32                            Attributes,
    const std::vector<std::uint8_t>  &Data
    );

  /// The variable, or NULL when the store has none of that name and GUID.
  const Variable *
  FindVariable (
    const std::u16string  &Name,
    const EFI_GUID        &Guid
    ) const;

  const std::vector<VariableCall> &
  VariableCalls (
    ) const
  {
    return mVariableCalls;
  }

  // ---- Calls and failure injection ----

  /// Make the next Count calls of S (kAlways: every call) return Status
  /// without any other effect. The call is still counted and logged. RaiseTPL
  /// and RestoreTPL cannot fail and ignore injections.
  void
  Inject (
    Service      S,
    EFI_STATUS   Status,
    std::size_t  Count = 1
    );

  void
  ClearInjections (
    );

  std::size_t
  Calls (
    Service  S
    ) const
  {
    return mCalls[static_cast<std::size_t>(S)];
  }

  /// Every service call in order.
  const std::vector<Service> &
  CallLog (
    ) const
  {
    return mCallLog;
  }

  Firmware (
    );

  Firmware (
    const Firmware &
    ) = delete;
  Firmware &
  operator= (
    const Firmware &
    ) = delete;

  // ---- For the service entry points only ----

  /// Count and log a call of S; returns true and sets Status when a failure
  /// is injected for it.
  bool
  Enter (
    Service     S,
    EFI_STATUS  &Status
    );

  void
  RecordAllocateRequest (
    const AllocateRequest  &Request
    )
  {
    mAllocateRequests.push_back (Request);
  }

  void
  RecordVariableCall (
    const VariableCall  &Call
    )
  {
    mVariableCalls.push_back (Call);
  }

  EFI_STATUS
  DoAllocatePages (
    EFI_ALLOCATE_TYPE     Kind,
    EFI_MEMORY_TYPE       Type,
    UINTN                 Pages,
    EFI_PHYSICAL_ADDRESS  *Memory
    );

  EFI_STATUS
  DoFreePages (
    EFI_PHYSICAL_ADDRESS  Memory,
    UINTN                 Pages
    );

  EFI_STATUS
  DoGetMemoryMap (
    UINTN                  *MemoryMapSize,
    EFI_MEMORY_DESCRIPTOR  *MemoryMap,
    UINTN                  *MapKey,
    UINTN                  *DescriptorSize,
    UINT32                 *DescriptorVersion
    );

  EFI_STATUS
  DoAllocatePool (
    UINTN  Size,
    VOID   **Buffer
    );

  EFI_STATUS
  DoFreePool (
    VOID  *Buffer
    );

  EFI_STATUS
  DoInstall (
    EFI_HANDLE      *Handle,
    const EFI_GUID  &Guid,
    VOID            *Interface
    );

  EFI_STATUS
  DoInstallMultiple (
    EFI_HANDLE                        *Handle,
    const std::vector<ProtocolEntry>  &Protocols
    );

  EFI_STATUS
  DoUninstallMultiple (
    EFI_HANDLE                        Handle,
    const std::vector<ProtocolEntry>  &Protocols
    );

  EFI_STATUS
  DoHandleProtocol (
    EFI_HANDLE  Handle,
    EFI_GUID    *Guid,
    VOID        **Interface
    );

  EFI_STATUS
  DoLocateProtocol (
    EFI_GUID  *Guid,
    VOID      **Interface
    );

  EFI_STATUS
  DoLocateHandleBuffer (
    EFI_LOCATE_SEARCH_TYPE  SearchType,
    EFI_GUID                *Guid,
    UINTN                   *NoHandles,
    EFI_HANDLE              **Buffer
    );

  EFI_TPL
  DoRaiseTpl (
    EFI_TPL  NewTpl
    );

  VOID
  DoRestoreTpl (
    EFI_TPL  OldTpl
    );

  EFI_STATUS
  DoGetVariable (
    CHAR16    *Name,
    EFI_GUID  *Guid,
    UINT32    *Attributes,
    UINTN     *DataSize,
    VOID      *Data
    );

private:
  struct HandleRecord {
    std::vector<ProtocolEntry>                    protocols;
    std::unique_ptr<EFI_LOADED_IMAGE_PROTOCOL>    loadedImage;
  };

  struct Injection {
    EFI_STATUS     status;
    std::size_t    remaining;
  };

  HandleRecord *
  Find (
    EFI_HANDLE  Handle
    );

  const HandleRecord *
  Find (
    EFI_HANDLE  Handle
    ) const;

  /// The entry of Guid on Handle, or NULL; interfaces themselves may be NULL.
  const ProtocolEntry *
  FindProtocol (
    EFI_HANDLE      Handle,
    const EFI_GUID  &Guid
    ) const;

  bool
  IsFree (
    EFI_PHYSICAL_ADDRESS  Address,
    UINTN                 Pages
    ) const;

  static std::pair<std::u16string, std::string>
  VariableKey (
    const std::u16string  &Name,
    const EFI_GUID        &Guid
    );

  void
  SyncConfigurationTable (
    );

  EFI_SYSTEM_TABLE                             mSystemTable {};
  EFI_BOOT_SERVICES                            mBootServices {};
  EFI_RUNTIME_SERVICES                         mRuntimeServices {};
  EFI_DXE_SERVICES                             mDxeServices {};
  std::vector<EFI_CONFIGURATION_TABLE>         mConfigurationTable;
  std::map<EFI_PHYSICAL_ADDRESS, Allocation>   mAllocations;
  std::vector<AllocateRequest>                 mAllocateRequests;
  std::vector<VOID *>                          mPools;
  std::vector<std::unique_ptr<HandleRecord>>   mHandles;
  EFI_TPL                                      mTpl = TPL_APPLICATION;
  std::vector<TplCall>                         mTplCalls;
  std::size_t                                  mTplViolations = 0;
  std::map<std::pair<std::u16string, std::string>, Variable>  mVariables;
  std::vector<VariableCall>                    mVariableCalls;
  std::map<Service, Injection>                 mInjections;
  std::size_t                                  mCalls[static_cast<std::size_t>(Service::Count)] {};
  std::vector<Service>                         mCallLog;
  UINTN                                        mMapKey = 1;
};

/// The one firmware of the host process.
Firmware &
TheFirmware (
  );

/// Builder of a PI HOB list in memory, HOB after HOB, each 8-byte aligned.
/// Data () lays the list out in a block of exactly its size, so a walker that
/// runs past the last HOB trips the address sanitizer. The list holds only
/// what was added: End () appends the end-of-list HOB, and leaving it out
/// gives an unterminated list.
class HobList {
public:
  /// GUID-extension HOB: generic header, Name, then Payload padded with zeros
  /// to a multiple of 8; HobLength covers all of it.
  HobList &
  Guid (
    const EFI_GUID                    &Name,
    const std::vector<std::uint8_t>  &Payload
    );

  /// GUID-extension HOB whose payload is one little-endian UINT64.
  HobList &
  Guid (
    const EFI_GUID  &Name,
    UINT64          Value
    );

  /// A HOB of any type: generic header, then Body padded to a multiple of 8.
  HobList &
  Other (
    UINT16                            Type,
    const std::vector<std::uint8_t>  &Body = {}
    );

  /// A HOB whose header claims HobLength bytes whatever follows; the next
  /// HOB is placed right after the header and Body (padded to 8) all the same.
  HobList &
  Raw (
    UINT16                            Type,
    UINT16                            HobLength,
    const std::vector<std::uint8_t>  &Body = {}
    );

  /// The end-of-list HOB (type 0xFFFF, length 8).
  HobList &
  End (
    );

  /// The list in memory; valid until the next change of this builder.
  VOID *
  Data (
    );

  std::size_t
  Size (
    ) const
  {
    return mBytes.size ();
  }

  /// Offset of the Index-th HOB from the start of the list.
  std::size_t
  OffsetOf (
    std::size_t  Index
    ) const
  {
    return mOffsets.at (Index);
  }

private:
  void
  Append (
    UINT16                            Type,
    UINT16                            HobLength,
    const std::vector<std::uint8_t>  &Body
    );

  std::vector<std::uint8_t>     mBytes;
  std::vector<std::size_t>      mOffsets;
  std::unique_ptr<UINT64[]>     mBlock;
};
}  // namespace PlatformModel

#endif
