/** @file
  The fuzz targets' platform: the input stream, the checking bus behind an
  IoLib instance, and the link-time pieces that the EDK II build would
  otherwise generate or take from other library instances (build settings,
  GUIDs, the assertion handler and the interrupt-state functions that
  BasePciCf8Lib calls).

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FuzzPlatform.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

extern "C" {
  #include <Uefi.h>
  #include <Guid/DebugMask.h>
  #include <Guid/HobList.h>
  #include <Library/BaseLib.h>
  #include <Library/DebugLib.h>
  #include <Library/IoLib.h>
}

namespace Fuzz {
namespace {
// The two ports of PCI configuration mechanism 1: a 32-bit write to the first selects a register,
// and accesses to the second then reach it.
constexpr uint64_t  kPciConfigAddressPort = 0xCF8;
constexpr uint64_t  kPciConfigDataPort    = 0xCFC;

//
// BAR 0 of bus 0, device 31, function 1, as mechanism 1 addresses it.
//
constexpr uint32_t  kWindowBarAddress = 0x8000F910;
// Bit 0 of a BAR tells I/O space (1) from memory (0). The base mask drops bits 7..0, flag bits
// among them, so a BAR of 0xFD000008 gives the base 0xFD000000.
constexpr uint32_t  kBarIoSpace       = 0x1;
constexpr uint32_t  kBarBaseMask      = 0xFFFFFF00;
constexpr uint64_t  kWindowSize       = 16ULL << 20;
constexpr uint64_t  kAddressLimit     = 1ULL << 32;
}  // namespace

void
Fail (
  const char  *Format,
  ...
  )
{
  va_list  Args;

  fputs ("FUZZ FAULT: ", stderr);
  va_start (Args, Format);
  vfprintf (stderr, Format, Args);
  va_end (Args);
  fputc ('\n', stderr);
  // libFuzzer takes the SIGABRT as a crash and saves the input. Not returning also keeps the
  // [[noreturn]] promise that code after a failed FUZZ_CHECK relies on.
  abort ();
}

// Keeps the pointer, not a copy: Data must stay valid until the run has made its last read.
void
Responses::Reset (
  const uint8_t  *Data,
  size_t         Size,
  uint8_t        Idle
  )
{
  mData = Data;
  mSize = Size;
  mIdle = Idle;
}

uint8_t
Responses::Byte (
  )
{
  if (mSize == 0) {
    return mIdle;
  }

  mSize--;
  return *mData++;
}

// Assembles the answer little-endian: bytes 0x34, 0x12 with Count 2 give 0x1234. Input that runs
// out midway is completed with idle bytes, so a last byte 0x12 and an idle value of 0xFF give
// 0xFFFFFF12 for Count 4. Count must not exceed 8, or the shift would reach the width of the type.
uint64_t
Responses::Bytes (
  unsigned  Count
  )
{
  uint64_t  Value = 0;

  for (unsigned Index = 0; Index < Count; Index++) {
    Value |= static_cast<uint64_t>(Byte ()) << (8 * Index);
  }

  return Value;
}

// One instance serves the whole process, so what a run leaves behind lasts into the next one until
// Reset.
Responses &
TheResponses (
  )
{
  static Responses  Instance;

  return Instance;
}

// Must run before each input, since libFuzzer runs many in one process: a window claim left from
// the last run would let MMIO pass before the BAR is read. Filter must not be NULL, because Record
// calls it for port accesses.
void
Bus::Reset (
  AccessFilter  Filter
  )
{
  mFilter        = Filter;
  mPciAddress    = 0;
  mWindowClaimed = false;
  mWindowBase    = 0;
  mLog.clear ();
}

void
Bus::CheckWindow (
  const Access  &Entry
  ) const
{
  const char  *Kind = Entry.IsWrite ? "write" : "read";

  FUZZ_CHECK (mWindowClaimed, "MMIO %s of %u bytes at 0x%llx with no chipset window claimed by BAR 0 of 0:31.1", Kind, Entry.Width, static_cast<unsigned long long>(Entry.Address));
  // With a base of 0xFD000000, 4 bytes at 0xFDFFFFFC end exactly at 0xFE000000 and pass; one byte
  // at 0xFE000000 fails. The separate 4 GiB limit matters for a base such as 0xFFFFFF00, whose 16
  // MiB would reach beyond it.
  FUZZ_CHECK (
    Entry.Address >= mWindowBase && Entry.Address + Entry.Width <= mWindowBase + kWindowSize && Entry.Address + Entry.Width <= kAddressLimit,
    "MMIO %s of %u bytes at 0x%llx lies outside the chipset window at 0x%llx (16 MiB, below 4 GiB)",
    Kind,
    Entry.Width,
    static_cast<unsigned long long>(Entry.Address),
    static_cast<unsigned long long>(mWindowBase)
    );
  FUZZ_CHECK (Entry.Address % Entry.Width == 0, "MMIO %s of %u bytes at 0x%llx is not naturally aligned", Kind, Entry.Width, static_cast<unsigned long long>(Entry.Address));
}

void
Bus::Record (
  const Access  &Entry
  )
{
  // Folds a poll's identical answers into one entry, so that a long wait does not grow the log.
  // Skipping the checks is sound because the same access has just passed them, with no other in
  // between that could move the window. Writes are never folded: two equal data bytes must both
  // show in the log.
  if (!Entry.IsWrite && !mLog.empty ()) {
    Access  &Last = mLog.back ();

    if (!Last.IsWrite && (Last.Where == Entry.Where) && (Last.Width == Entry.Width) && (Last.Address == Entry.Address) && (Last.Value == Entry.Value)) {
      Last.Repeats++;
      return;
    }
  }

  if (Entry.Where == Space::Mmio) {
    CheckWindow (Entry);
  } else {
    // The filter sees the value too, so it can judge what is written to a port and not just where.
    FUZZ_CHECK (
      mFilter (Entry),
      "port %s of %u bytes at 0x%llx (value 0x%llx) reaches no device of the platform",
      Entry.IsWrite ? "write" : "read",
      Entry.Width,
      static_cast<unsigned long long>(Entry.Address),
      static_cast<unsigned long long>(Entry.Value)
      );
  }

  mLog.push_back (Entry);
}

// Each call takes Width bytes of input, even when Record folds the read into the previous entry.
// The answer is drawn first because the log entry holds it.
uint64_t
Bus::Read (
  Space     Where,
  uint8_t   Width,
  uint64_t  Address
  )
{
  uint64_t  Value = TheResponses ().Bytes (Width);

  Record ({ Where, false, Width, Address, Value, 1 });
  // Only a 32-bit read of the data port with the BAR's address latched updates the window. Each
  // such read decides anew, so a later unassigned answer withdraws an earlier claim.
  if ((Where == Space::Io) && (Width == 4) && (Address == kPciConfigDataPort) && (mPciAddress == kWindowBarAddress)) {
    const auto  Bar = static_cast<uint32_t>(Value);

    // 0xFD000000 claims a window; 0 does not, having no base, nor does 0xFFFFFFFF, which has the
    // I/O bit set.
    mWindowClaimed = ((Bar & kBarIoSpace) == 0) && ((Bar & kBarBaseMask) != 0);
    mWindowBase    = Bar & kBarBaseMask;
  }

  return Value;
}

// The value goes to the log, and nothing stores it for later reads. The one effect on the model is
// the address latch, which narrower writes to 0xCF8 leave unchanged.
void
Bus::Write (
  Space     Where,
  uint8_t   Width,
  uint64_t  Address,
  uint64_t  Value
  )
{
  Record ({ Where, true, Width, Address, Value, 1 });
  if ((Where == Space::Io) && (Width == 4) && (Address == kPciConfigAddressPort)) {
    mPciAddress = static_cast<uint32_t>(Value);
  }
}

Bus &
TheBus (
  )
{
  static Bus  Instance;

  return Instance;
}
}  // namespace Fuzz

extern "C" {
EFI_GUID  gEfiHobListGuid           = HOB_LIST_GUID;
EFI_GUID  gEfiGenericVariableGuid   = EFI_GENERIC_VARIABLE_GUID;
EFI_GUID  gEfiDebugMaskProtocolGuid = EFI_DEBUG_MASK_PROTOCOL_GUID;

// These variables take their values from the _PCD_VALUE_ macros, so a changed macro needs no edit
// here.
UINT32  _gPcd_FixedAtBuild_PcdDebugPrintErrorLevel = _PCD_VALUE_PcdDebugPrintErrorLevel;
UINT64  _gPcd_FixedAtBuild_PcdDebugLevelPreset     = _PCD_VALUE_PcdDebugLevelPreset;

const UINT64   _gPcd_FixedAtBuild_PcdSerialRegisterBase           = _PCD_VALUE_PcdSerialRegisterBase;
const UINT32   _gPcd_FixedAtBuild_PcdSerialRegisterStride         = _PCD_VALUE_PcdSerialRegisterStride;
const BOOLEAN  _gPcd_FixedAtBuild_PcdSerialUseMmio                = _PCD_VALUE_PcdSerialUseMmio;
const UINT8    _gPcd_FixedAtBuild_PcdSerialLineControl            = _PCD_VALUE_PcdSerialLineControl;
const UINT8    _gPcd_FixedAtBuild_PcdSerialFifoControl            = _PCD_VALUE_PcdSerialFifoControl;
const UINT32   _gPcd_FixedAtBuild_PcdSerialExtendedTxFifoSize     = _PCD_VALUE_PcdSerialExtendedTxFifoSize;
const BOOLEAN  _gPcd_FixedAtBuild_PcdSerialUseHardwareFlowControl = _PCD_VALUE_PcdSerialUseHardwareFlowControl;
const BOOLEAN  _gPcd_FixedAtBuild_PcdSerialDetectCable            = _PCD_VALUE_PcdSerialDetectCable;
const UINT8    _gPcd_FixedAtBuild_PcdSerialPciDeviceInfo[]        = { 0xFF };
const UINT32   _gPcd_FixedAtBuild_PcdSerialBaudRate               = _PCD_VALUE_PcdSerialBaudRate;
const UINT32   _gPcd_FixedAtBuild_PcdSerialClockRate              = _PCD_VALUE_PcdSerialClockRate;
const UINT64   _gPcd_FixedAtBuild_PcdSecondarySerialRegisterBase = _PCD_VALUE_PcdSecondarySerialRegisterBase;
const UINT16   _gPcd_FixedAtBuild_PcdSuperIoIndexPort = _PCD_VALUE_PcdSuperIoIndexPort;
const UINT16   _gPcd_FixedAtBuild_PcdSuperIoDataPort = _PCD_VALUE_PcdSuperIoDataPort;
const UINT8    _gPcd_FixedAtBuild_PcdCmosConsoleSpeedIndex = _PCD_VALUE_PcdCmosConsoleSpeedIndex;
const UINT8    _gPcd_FixedAtBuild_PcdCmosDebugLevelIndex = _PCD_VALUE_PcdCmosDebugLevelIndex;
const UINT32   _gPcd_FixedAtBuild_PcdLpcIoDecodePciAddress = _PCD_VALUE_PcdLpcIoDecodePciAddress;
const UINT32   _gPcd_FixedAtBuild_PcdChipsetWindowBarPciAddress = _PCD_VALUE_PcdChipsetWindowBarPciAddress;
const UINT32   _gPcd_FixedAtBuild_PcdStrictFifoPciAddress = _PCD_VALUE_PcdStrictFifoPciAddress;
const BOOLEAN  _gPcd_FixedAtBuild_PcdSuperIoDecodeBothPairs = _PCD_VALUE_PcdSuperIoDecodeBothPairs;

//
// An assertion in EDK II code is a fault of its caller.
//
VOID
EFIAPI
DebugAssert (
  IN CONST CHAR8  *FileName,
  IN UINTN        LineNumber,
  IN CONST CHAR8  *Description
  )
{
  Fuzz::Fail ("ASSERT %s(%llu): %s", FileName, static_cast<unsigned long long>(LineNumber), Description);
}

// The ASSERT macros ask this before testing their condition, so TRUE keeps them active.
BOOLEAN
EFIAPI
DebugAssertEnabled (
  VOID
  )
{
  return TRUE;
}

//
// A host process cannot mask interrupts; BasePciCf8Lib only brackets its
// two port accesses with these.
//
BOOLEAN
EFIAPI
SaveAndDisableInterrupts (
  VOID
  )
{
  // FALSE reports interrupts as already off; a caller that restores the saved state passes it to
  // SetInterruptState, which changes nothing.
  return FALSE;
}

BOOLEAN
EFIAPI
SetInterruptState (
  IN BOOLEAN  InterruptState
  )
{
  // The interface returns the state that was asked for, so echoing it suffices.
  return InterruptState;
}
}

//
// The primitive IoLib accessors; EDK II's IoHighLevel.c builds the rest of
// the class on them.
//
#define FUZZ_IO_LIB_WIDTH(Prefix, Where, Bits)                                                   \
  extern "C" UINT##Bits EFIAPI Prefix##Read##Bits (IN UINTN Address)                             \
  {                                                                                              \
    return static_cast<UINT##Bits>(Fuzz::TheBus ().Read (Where, Bits / 8, Address));             \
  }                                                                                              \
  extern "C" UINT##Bits EFIAPI Prefix##Write##Bits (IN UINTN Address, IN UINT##Bits Value)       \
  {                                                                                              \
    Fuzz::TheBus ().Write (Where, Bits / 8, Address, Value);                                     \
    return Value;                                                                                \
  }

// Defines IoRead8 and IoWrite8, with a bus width of 8 / 8 = 1 byte; the 16-bit line gives IoRead16
// and IoWrite16 with width 2. The narrowing cast in the read loses nothing, as the bus returns
// only that many bytes.
FUZZ_IO_LIB_WIDTH (Io, Fuzz::Space::Io, 8)
FUZZ_IO_LIB_WIDTH (Io, Fuzz::Space::Io, 16)
FUZZ_IO_LIB_WIDTH (Io, Fuzz::Space::Io, 32)
FUZZ_IO_LIB_WIDTH (Io, Fuzz::Space::Io, 64)
FUZZ_IO_LIB_WIDTH (Mmio, Fuzz::Space::Mmio, 8)
FUZZ_IO_LIB_WIDTH (Mmio, Fuzz::Space::Mmio, 16)
FUZZ_IO_LIB_WIDTH (Mmio, Fuzz::Space::Mmio, 32)
FUZZ_IO_LIB_WIDTH (Mmio, Fuzz::Space::Mmio, 64)
