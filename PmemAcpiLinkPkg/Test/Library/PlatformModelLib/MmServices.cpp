/** @file
  Host model of the MM services reached through gMmst, and gMmst itself for
  the code under test.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cstring>

#include <PlatformModel/MmServices.h>

extern "C" {
  #include <Library/BaseMemoryLib.h>
  #include <Library/MmServicesTableLib.h>
}

namespace {
using PlatformModel::MmServices;
using PlatformModel::TheMmServices;

//
// The MM EndOfDxe and ReadyToLock protocols' GUIDs, as both MM cores
// install them.
//
constexpr EFI_GUID  kEndOfDxe    = { 0x24e70042, 0xd5c5, 0x4260, { 0x8c, 0x39, 0x0a, 0xd3, 0xaa, 0x32, 0xe9, 0x3d } };
constexpr EFI_GUID  kReadyToLock = { 0x47b7fa8c, 0xf4bd, 0x4af6, { 0x82, 0x00, 0x33, 0x30, 0x86, 0xf0, 0xd2, 0xc8 } };

bool
SameGuid (
  const EFI_GUID  &A,
  const EFI_GUID  &B
  )
{
  return std::memcmp (&A, &B, sizeof (A)) == 0;
}

EFI_STATUS
EFIAPI
IoRead (
  IN CONST EFI_MM_CPU_IO_PROTOCOL  *This,
  IN EFI_MM_IO_WIDTH               Width,
  IN UINT64                        Address,
  IN UINTN                         Count,
  IN OUT VOID                      *Buffer
  )
{
  //
  // Only the APM port is modelled; any other read is refused as the CPU
  // I/O services refuse a port they cannot reach.
  //
  if ((Width != MM_IO_UINT8) || (Address != MmServices::kApmPort) || (Count != 1)) {
    return EFI_UNSUPPORTED;
  }

  TheMmServices ().mApmReads++;
  *static_cast<UINT8 *>(Buffer) = TheMmServices ().mApm;
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
LocateProtocol (
  IN  EFI_GUID  *Protocol,
  IN  VOID      *Registration OPTIONAL,
  OUT VOID      **Interface
  )
{
  for (const EFI_GUID &Installed : TheMmServices ().mProtocols) {
    if (SameGuid (Installed, *Protocol)) {
      *Interface = nullptr;
      return EFI_SUCCESS;
    }
  }

  return EFI_NOT_FOUND;
}

EFI_STATUS
EFIAPI
HandlerRegister (
  IN  EFI_MM_HANDLER_ENTRY_POINT  Handler,
  IN  CONST EFI_GUID              *HandlerType  OPTIONAL,
  OUT EFI_HANDLE                  *DispatchHandle
  )
{
  MmServices::Handler  Entry {};

  Entry.Entry = Handler;
  Entry.Root  = (HandlerType == nullptr);
  if (HandlerType != nullptr) {
    Entry.Guid = *HandlerType;
  }

  TheMmServices ().mHandlers.push_back (Entry);
  *DispatchHandle = reinterpret_cast<EFI_HANDLE>(reinterpret_cast<UINTN>(Handler));
  return EFI_SUCCESS;
}

EFI_STATUS
EFIAPI
HandlerUnRegister (
  IN EFI_HANDLE  DispatchHandle
  )
{
  auto  &Handlers = TheMmServices ().mHandlers;

  for (auto It = Handlers.begin (); It != Handlers.end (); ++It) {
    if (reinterpret_cast<UINTN>(It->Entry) == reinterpret_cast<UINTN>(DispatchHandle)) {
      Handlers.erase (It);
      return EFI_SUCCESS;
    }
  }

  return EFI_INVALID_PARAMETER;
}

EFI_MM_SYSTEM_TABLE  mTable;
}  // namespace

extern "C" {
  EFI_MM_SYSTEM_TABLE  *gMmst = &mTable;
}

namespace PlatformModel {
MmServices::MmServices (
  )
{
  Reset ();
}

void
MmServices::Reset (
  )
{
  std::memset (&mTable, 0, sizeof (mTable));
  mTable.MmIo.Io.Read          = IoRead;
  mTable.MmLocateProtocol      = LocateProtocol;
  mTable.MmiHandlerRegister    = HandlerRegister;
  mTable.MmiHandlerUnRegister  = HandlerUnRegister;
  mHandlers.clear ();
  mProtocols.clear ();
  mApm      = 0;
  mApmReads = 0;
}

void
MmServices::WriteApm (
  std::uint8_t  Value
  )
{
  mApm = Value;
  RaiseSmi ();
}

void
MmServices::RaiseSmi (
  )
{
  //
  // A copy: a handler may register or unregister others.
  //
  std::vector<Handler>  Handlers (mHandlers);

  for (const Handler &H : Handlers) {
    if (H.Root) {
      H.Entry (reinterpret_cast<EFI_HANDLE>(reinterpret_cast<UINTN>(H.Entry)), nullptr, nullptr, nullptr);
    }
  }
}

EFI_STATUS
MmServices::Communicate (
  const EFI_GUID  &Guid,
  void            *Message,
  std::size_t     Size
  )
{
  std::vector<std::uint8_t>  Copy (static_cast<std::uint8_t *>(Message), static_cast<std::uint8_t *>(Message) + Size);
  std::vector<Handler>       Handlers (mHandlers);
  EFI_STATUS                 Status = EFI_NOT_FOUND;

  for (const Handler &H : Handlers) {
    UINTN  CopySize = Size;

    if (!H.Root && SameGuid (H.Guid, Guid) &&
        (H.Entry (reinterpret_cast<EFI_HANDLE>(reinterpret_cast<UINTN>(H.Entry)), &Guid, Copy.data (), &CopySize) == EFI_SUCCESS))
    {
      Status = EFI_SUCCESS;
    }
  }

  std::memcpy (Message, Copy.data (), Size);
  return Status;
}

void
MmServices::EndOfDxe (
  )
{
  mProtocols.push_back (kEndOfDxe);
}

void
MmServices::ReadyToLock (
  )
{
  mProtocols.push_back (kReadyToLock);
}

std::size_t
MmServices::RootHandlers (
  ) const
{
  std::size_t  Count = 0;

  for (const Handler &H : mHandlers) {
    Count += H.Root ? 1 : 0;
  }

  return Count;
}

std::size_t
MmServices::GuidHandlers (
  const EFI_GUID  &Guid
  ) const
{
  std::size_t  Count = 0;

  for (const Handler &H : mHandlers) {
    Count += (!H.Root && SameGuid (H.Guid, Guid)) ? 1 : 0;
  }

  return Count;
}

MmServices &
TheMmServices (
  )
{
  static MmServices  Instance;

  return Instance;
}
}  // namespace PlatformModel
