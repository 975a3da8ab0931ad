/** @file
  The host tests that both MM instances of the consumer kit must pass alike,
  on the MM services model and the instance's own buffer-check model: the
  hand-over accepted once and before the lock from a copy that alone is
  checked, the start of a root handler in its safe order, the pending mark
  of a request that cannot be served, and the copy of requests into MMRAM.

  The including file defines Model, then includes AcpiSmmInterfaceMmCases.h:
    static void Reset ();                              every model back to a boot's start
    static EFI_PHYSICAL_ADDRESS AllocateBlock ();      the block, which the buffer check accepts
    static EFI_PHYSICAL_ADDRESS AllocateRefusedBlock ();  a block it refuses
    static EFI_STATUS HandOver (HandOverMessage &M);   M as the DXE part hands it over
    static const std::vector<BufferCheck> &Checks ();
    static void ClearChecks ();
    static void RefuseAfterFirstCheck ();             from the next check on, the buffer check refuses

  The kit keeps its capture for the module's life, as MM does: each case
  runs in a process of its own, forked from one where nothing is captured.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ACPI_SMM_INTERFACE_MM_TEST_H_
#define ACPI_SMM_INTERFACE_MM_TEST_H_

#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <PlatformModel/Firmware.h>
#include <PlatformModel/MmServices.h>
#include <PlatformModel/SmmMemory.h>

extern "C" {
  #include <Library/AcpiSmmInterfaceMmLib.h>
}

namespace MmKitTest {
using PlatformModel::BufferCheck;

//
// What the DXE and the MM side build against, written out: the hand-over's
// GUID and layout.
//
constexpr std::uint8_t  kHandOverGuidBytes[16] = {
  0x3E, 0x8A, 0x0F, 0x6D, 0xC4, 0x27, 0x51, 0x4B, 0x9E, 0x1A, 0x5C, 0x83, 0xD2, 0x4F, 0x70, 0xB6
};
constexpr std::size_t   kMessageSize       = 96;
constexpr std::size_t   kContextSizeOffset = 4;
constexpr std::size_t   kBlockOffset       = 8;
constexpr std::size_t   kBitsOffset        = 16;
constexpr std::size_t   kStatusOffset      = 24;
constexpr std::size_t   kContextOffset     = 32;
constexpr std::size_t   kContextLimit      = 64;
constexpr UINT64        kBlockSize         = 262380;
constexpr UINTN         kBlockPages        = 65;
constexpr UINT64        kFourGiB           = 0x100000000ULL;

//
// A mailbox as a consumer lays one out: the mark at 0x200, the request at
// 0x100, on APM command 0xD3.
//
constexpr std::uint8_t  kCommand      = 0xD3;
constexpr UINT32        kMarkOffset   = 0x200;
constexpr UINT32        kPending      = 0x444E4550;
constexpr UINT32        kNotServed    = 0x80000005;
constexpr UINT32        kAnswered     = 1;
constexpr UINT32        kRequestAt    = 0x100;
constexpr UINT32        kRequestBytes = 0x24;
constexpr std::uint8_t  kUntouched    = 0x5A;

inline EFI_GUID
HandOverGuid (
  )
{
  EFI_GUID  Guid;

  std::memcpy (&Guid, kHandOverGuidBytes, sizeof (Guid));
  return Guid;
}

/// The message byte by byte, as the DXE part fills it.
struct HandOverMessage {
  alignas (8) std::uint8_t    Bytes[kMessageSize] {};

  HandOverMessage (
    UINT64        Block,
    std::uint8_t  Bits = 3
    )
  {
    Put32 (0, 1);
    Put64 (kBlockOffset, Block);
    Bytes[kBitsOffset] = Bits;
    Put64 (kStatusOffset, EFI_NOT_STARTED);
  }

  void
  Put32 (
    std::size_t  Offset,
    UINT32       Value
    )
  {
    std::memcpy (&Bytes[Offset], &Value, sizeof (Value));
  }

  void
  Put64 (
    std::size_t  Offset,
    UINT64       Value
    )
  {
    std::memcpy (&Bytes[Offset], &Value, sizeof (Value));
  }

  UINT64
  Status (
    ) const
  {
    UINT64  Value;

    std::memcpy (&Value, &Bytes[kStatusOffset], sizeof (Value));
    return Value;
  }
};

/// What the module's notification saw.
struct Capture {
  std::size_t                  Calls = 0;
  EFI_PHYSICAL_ADDRESS         Block = 0;
  UINT8                        Bits  = 0xFF;
  std::vector<std::uint8_t>    Context;
  EFI_STATUS                   Answer = EFI_SUCCESS;
};

inline Capture  gCapture;

inline EFI_STATUS
EFIAPI
Captured (
  IN EFI_PHYSICAL_ADDRESS  Block,
  IN UINT8                 DriverType,
  IN CONST VOID            *Context,
  IN UINT32                ContextSize
  )
{
  gCapture.Calls++;
  gCapture.Block = Block;
  gCapture.Bits  = DriverType;
  gCapture.Context.assign (static_cast<const std::uint8_t *>(Context), static_cast<const std::uint8_t *>(Context) + ContextSize);
  return gCapture.Answer;
}

inline const ACPI_SMM_INTERFACE_MAILBOX  kMailbox = {
  PlatformModel::MmServices::kApmPort, kCommand, 0, kMarkOffset, kPending, kNotServed, kRequestAt, kRequestBytes
};

/// Run Body in a child process and expect it to pass there.
template<typename F>
void
InFreshModule (
  F  Body
  )
{
  EXPECT_EXIT (
    {
      Body ();
      //
      // Without the exit handlers: the child's leaks are the parent's.
      //
      std::fflush (nullptr);
      std::_Exit (::testing::Test::HasFailure () ? 1 : 0);
    },
    ::testing::ExitedWithCode (0),
    ""
    );
}

}  // namespace MmKitTest

#endif
