/** @file
  What the host tests of the consumer kit's instances share: the
  record as the driver publishes it, written byte by byte at the offsets
  other drivers build against, the faults of a record both instances must
  refuse, and accessors whose answers a test sets.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ACPI_SMM_INTERFACE_LIB_TEST_H_
#define ACPI_SMM_INTERFACE_LIB_TEST_H_

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include <gtest/gtest.h>
#include <PlatformModel/Firmware.h>

extern "C" {
  #include <Uefi.h>
  #include <Library/AcpiSmmInterfaceDxeLib.h>
}

namespace KitTest {
//
// What separately built drivers compile in, written out here rather than
// taken from the package's headers: the protocol GUID
// A4C6FBAD-703A-401B-B185-9F1A3988833C as it lies in memory, the record's
// size, version and offsets, and the block's size and pages.
//
constexpr std::uint8_t  kGuidBytes[16] = {
  0xAD, 0xFB, 0xC6, 0xA4, 0x3A, 0x70, 0x1B, 0x40, 0xB1, 0x85, 0x9F, 0x1A, 0x39, 0x88, 0x83, 0x3C
};
constexpr std::size_t   kRecordSize     = 32;
constexpr std::uint8_t  kVersion        = 1;
constexpr std::size_t   kAddressOffset  = 8;
constexpr std::size_t   kGetOffset      = 16;
constexpr std::size_t   kSetOffset      = 24;
constexpr UINT64        kBlockSize      = 262380;
constexpr UINTN         kBlockPages     = 65;
constexpr UINT64        kFourGiB        = 0x100000000ULL;
/// The highest block whose 65 pages end at 4 GiB exactly.
constexpr UINT64        kHighestBlock   = kFourGiB - kBlockPages * EFI_PAGE_SIZE;

inline EFI_GUID
InterfaceGuid (
  )
{
  EFI_GUID  Guid;

  std::memcpy (&Guid, kGuidBytes, sizeof (Guid));
  return Guid;
}

/// The driver-type bits the fake accessor reports, and its calls.
inline UINT8        gBits;
inline std::size_t  gGetCalls;

inline UINT8
EFIAPI
FakeGet (
  VOID
  )
{
  gGetCalls++;
  return gBits;
}

inline EFI_STATUS
EFIAPI
FakeSet (
  IN UINT8  DriverType
  )
{
  return EFI_SUCCESS;
}

/// A record as raw bytes, filled as the driver fills it.
struct Record {
  alignas (8) std::uint8_t    Bytes[kRecordSize] {};

  explicit Record (
    UINT64  Block
    )
  {
    Bytes[0] = kVersion;
    Put (kAddressOffset, Block);
    Put (kGetOffset, reinterpret_cast<std::uintptr_t>(&FakeGet));
    Put (kSetOffset, reinterpret_cast<std::uintptr_t>(&FakeSet));
  }

  void
  Put (
    std::size_t  Offset,
    UINT64       Value
    )
  {
    std::memcpy (&Bytes[Offset], &Value, sizeof (Value));
  }
};

/// One way a record can be wrong, and what both instances answer.
struct RecordFault {
  const char     *Name;
  std::size_t    Offset;
  std::size_t    Width;  ///< 1 or 8 bytes written at Offset
  UINT64         Value;
  EFI_STATUS     Status;
};

//
// A block whose 65 pages end one page above 4 GiB, and blocks whose end,
// as Block + size, wraps around 2^64 to below 4 GiB.
//
inline const RecordFault  kRecordFaults[] = {
  { "VersionZero",           0,              1, 0,                          EFI_INCOMPATIBLE_VERSION },
  { "VersionTwo",            0,              1, 2,                          EFI_INCOMPATIBLE_VERSION },
  { "ReservedByte1",         1,              1, 0x80,                       EFI_PROTOCOL_ERROR       },
  { "ReservedByte7",         7,              1, 0x01,                       EFI_PROTOCOL_ERROR       },
  { "NoGetAccessor",         kGetOffset,     8, 0,                          EFI_PROTOCOL_ERROR       },
  { "NoSetAccessor",         kSetOffset,     8, 0,                          EFI_PROTOCOL_ERROR       },
  { "BlockAtZero",           kAddressOffset, 8, 0,                          EFI_UNSUPPORTED          },
  { "BlockUnaligned",        kAddressOffset, 8, 0x7E7B6800,                 EFI_UNSUPPORTED          },
  { "LastPageAbove4GiB",     kAddressOffset, 8, kHighestBlock + 0x1000,     EFI_UNSUPPORTED          },
  { "BlockAt4GiB",           kAddressOffset, 8, kFourGiB,                   EFI_UNSUPPORTED          },
  { "EndWrapsToLowMemory",   kAddressOffset, 8, 0xFFFFFFFFFFFC0000ULL,      EFI_UNSUPPORTED          },
  { "LastPageBelow2To64",    kAddressOffset, 8, 0xFFFFFFFFFFFFF000ULL,      EFI_UNSUPPORTED          },
};

inline void
Break (
  Record             &R,
  const RecordFault  &Fault
  )
{
  if (Fault.Width == 1) {
    R.Bytes[Fault.Offset] = static_cast<std::uint8_t>(Fault.Value);
  } else {
    R.Put (Fault.Offset, Fault.Value);
  }
}

inline std::string
FaultName (
  const ::testing::TestParamInfo<RecordFault>  &Info
  )
{
  return Info.param.Name;
}

/// Install Interface on a new handle, as the driver does on its image handle.
inline EFI_HANDLE
Publish (
  VOID  *Interface
  )
{
  EFI_HANDLE  Handle = nullptr;

  EXPECT_EQ (PlatformModel::TheFirmware ().DoInstall (&Handle, InterfaceGuid (), Interface), EFI_SUCCESS);
  return Handle;
}
}  // namespace KitTest

#endif
