/** @file
  The build refuses a board setting of the driver's debug stack that would
  reach the wrong hardware. BaseTools uses a DEC's @ValidRange and
  @Expression only in the variable checks of dynamic HII settings, and a
  library sees at compile time the platform-wide value of a setting, not the
  one the integration block gives the driver (that one comes at link time,
  from the driver's AutoGen.c). The driver's own compile sees its values as
  constants, so the checks of PmemAcpiLinkPkg.dec's ranges are made here.
  This file holds no code.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

extern "C" {
  #include <Base.h>
  #include <Library/PcdLib.h>
}

namespace {
//
// Bit 7 of the RTC index port masks NMI on many chipsets: every CMOS byte
// read, the four debug-level bytes included, has an index below 0x80.
//
constexpr UINT32  kCmosIndexLimit  = 0x80;
constexpr UINT32  kDebugLevelBytes = 4;

//
// Configuration mechanism 1 reaches registers below 0x100;
// PCI_LIB_ADDRESS keeps bus, device and function in bits 27..12. The
// platform hook reads and writes whole 32-bit registers.
//
constexpr UINT32  kPciRegisterBelow256 = 0xF0000F00;
constexpr UINT32  kPciDwordRegister    = 0xF0000F03;

//
// A UART at an I/O port has its eight registers, a stride apart, in the
// 64 KiB I/O space.
//
constexpr UINT64  kUartLastRegister = 7;

constexpr bool
IsUartInIoSpace (
  UINT64  Base
  )
{
  return FixedPcdGetBool (PcdSerialUseMmio) ||
         (Base + kUartLastRegister * FixedPcdGet32 (PcdSerialRegisterStride) <= MAX_UINT16);
}
}  // namespace

static_assert (
  FixedPcdGet8 (PcdCmosDebugLevelIndex) + kDebugLevelBytes <= kCmosIndexLimit,
  "PcdCmosDebugLevelIndex: the four debug-level bytes must lie in CMOS 0x00-0x7F (index 0x7C at most)"
  );
static_assert (FixedPcdGet8 (PcdCmosConsoleSpeedIndex) < kCmosIndexLimit, "PcdCmosConsoleSpeedIndex: a CMOS index in 0x00-0x7F");
static_assert (
  (FixedPcdGet32 (PcdStrictFifoPciAddress) & kPciRegisterBelow256) == 0,
  "PcdStrictFifoPciAddress: a PCI_LIB_ADDRESS of a register below 0x100"
  );
static_assert (
  (FixedPcdGet32 (PcdLpcIoDecodePciAddress) & kPciDwordRegister) == 0,
  "PcdLpcIoDecodePciAddress: a PCI_LIB_ADDRESS of a 32-bit aligned register below 0x100"
  );
static_assert (
  (FixedPcdGet32 (PcdChipsetWindowBarPciAddress) & kPciDwordRegister) == 0,
  "PcdChipsetWindowBarPciAddress: a PCI_LIB_ADDRESS of a 32-bit aligned register below 0x100"
  );
static_assert (
  FixedPcdGet16 (PcdSuperIoIndexPort) != FixedPcdGet16 (PcdSuperIoDataPort),
  "PcdSuperIoDataPort: a port other than PcdSuperIoIndexPort"
  );
static_assert (
  IsUartInIoSpace (FixedPcdGet64 (PcdSerialRegisterBase)),
  "PcdSerialRegisterBase: an I/O port UART's registers must end at port 0xFFFF"
  );
static_assert (
  IsUartInIoSpace (FixedPcdGet64 (PcdSecondarySerialRegisterBase)),
  "PcdSecondarySerialRegisterBase: an I/O port UART's registers must end at port 0xFFFF"
  );
