/** @file
  Platform hook of the serial console: opens the chipset's legacy I/O decode
  and sets up the Super I/O's two serial logical devices at 0x3F8 and 0x2F8.

  The hook runs before the console exists, so it prints nothing, and it uses
  no firmware service: only port and memory-mapped register accesses.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

extern "C" {
  #include <Base.h>
  #include <Library/IoLib.h>
  #include <Library/PlatformHookLib.h>
}

namespace {
//
// PCI configuration mechanism 1.
//
constexpr UINTN   kPciConfigAddressPort = 0xCF8;
constexpr UINTN   kPciConfigDataPort    = 0xCFC;
constexpr UINT32  kPciConfigEnable      = BIT31;
constexpr UINT32  kPciBarIoSpace        = BIT0;

constexpr UINT32
PciConfigAddress (
  UINT32  Bus,
  UINT32  Device,
  UINT32  Function,
  UINT32  Register
  )
{
  return kPciConfigEnable | (Bus << 16) | (Device << 11) | (Function << 8) | Register;
}

//
// Bus 0 device 31: function 0 is the LPC bridge with the legacy I/O decode
// register, function 1 carries in BAR 0 the base of the chipset register
// window that holds a second copy of the decode words.
//
constexpr UINT32  kWindowBarAddress      = PciConfigAddress (0, 31, 1, 0x10);
constexpr UINT32  kLpcIoDecodeAddress    = PciConfigAddress (0, 31, 0, 0x80);
constexpr UINT32  kWindowBaseMask        = 0xFFFFFF00;
constexpr UINT32  kWindowIoRangesOffset  = 0xEF2770;
constexpr UINT32  kWindowIoRangesMask    = 0x1377;
constexpr UINT32  kWindowIoEnablesOffset = 0xEF2774;
constexpr UINT32  kWindowIoEnablesMask   = 0x000F;

static_assert (kWindowBarAddress == 0x8000F910, "BAR 0 of bus 0 device 31 function 1");
static_assert (kLpcIoDecodeAddress == 0x8000F880, "register 0x80 of bus 0 device 31 function 0");

//
// Range word: COM A decoded at 0x3F8-0x3FF, COM B at 0x2F8-0x2FF. Enable
// word: among others the two COM ranges and the configuration pair
// 0x4E/0x4F. The LPC register takes both words in full; the window copies
// take only the bits under their field masks.
//
constexpr UINT16  kIoDecodeRanges   = 0x1010;
constexpr UINT16  kIoDecodeEnables  = 0x340B;
constexpr UINT32  kLpcIoDecodeValue = (static_cast<UINT32>(kIoDecodeEnables) << 16) | kIoDecodeRanges;

static_assert (kLpcIoDecodeValue == 0x340B1010, "enables in bits 31..16, ranges in bits 15..0");

//
// Super I/O configuration pair and its Plug and Play style registers:
// global registers below 0x30, the rest per logical device.
//
constexpr UINTN  kSioIndexPort           = 0x4E;
constexpr UINTN  kSioDataPort            = 0x4F;
constexpr UINT8  kSioLogicalDeviceNumber = 0x07;
constexpr UINT8  kSioActivate            = 0x30;
constexpr UINT8  kSioIoBaseHigh          = 0x60;
constexpr UINT8  kSioIoBaseLow           = 0x61;
constexpr UINT8  kSioIrqLevel            = 0x70;
constexpr UINT8  kSioActivated           = 0x01;

constexpr UINT8   kPrimaryUartDevice   = 3;
constexpr UINT16  kPrimaryUartBase     = 0x3F8;
constexpr UINT8   kPrimaryUartIrq      = 4;
constexpr UINT8   kSecondaryUartDevice = 2;
constexpr UINT16  kSecondaryUartBase   = 0x2F8;
constexpr UINT8   kSecondaryUartIrq    = 3;

constexpr UINT8
HighByte (
  UINT16  Value
  )
{
  return static_cast<UINT8>(Value >> 8);
}

constexpr UINT8
LowByte (
  UINT16  Value
  )
{
  return static_cast<UINT8>(Value);
}

UINT32
ReadPciConfig32 (
  UINT32  Address
  )
{
  IoWrite32 (kPciConfigAddressPort, Address);
  return IoRead32 (kPciConfigDataPort);
}

void
WritePciConfig32 (
  UINT32  Address,
  UINT32  Value
  )
{
  IoWrite32 (kPciConfigAddressPort, Address);
  IoWrite32 (kPciConfigDataPort, Value);
}

//
// An absent or hidden function reads all ones, which has the I/O bit set;
// an unassigned BAR has a zero base. Either way the window is not there and
// base plus offset would be some unrelated address, often RAM. The high half
// of a 64-bit BAR is not consulted: the window lies below 4 GiB, so a base
// too close to 4 GiB to hold the window registers below it is no window
// either.
//
bool
IsAssignedMemoryBar (
  UINT32  Bar
  )
{
  const UINT64  WindowBase = Bar & kWindowBaseMask;

  return ((Bar & kPciBarIoSpace) == 0) && (WindowBase != 0) &&
         (WindowBase + kWindowIoEnablesOffset + sizeof (UINT32) <= BIT32);
}

void
UpdateWindowRegister32 (
  UINTN   Address,
  UINT32  FieldMask,
  UINT32  Word
  )
{
  MmioWrite32 (Address, (MmioRead32 (Address) & ~FieldMask) | (Word & FieldMask));
}

void
ProgramWindowIoDecode (
  UINT32  WindowBase
  )
{
  UpdateWindowRegister32 (static_cast<UINTN>(WindowBase) + kWindowIoRangesOffset, kWindowIoRangesMask, kIoDecodeRanges);
  UpdateWindowRegister32 (static_cast<UINTN>(WindowBase) + kWindowIoEnablesOffset, kWindowIoEnablesMask, kIoDecodeEnables);
}

void
WriteSioRegister (
  UINT8  Index,
  UINT8  Data
  )
{
  IoWrite8 (kSioIndexPort, Index);
  IoWrite8 (kSioDataPort, Data);
}

UINT8
ReadSioRegister (
  UINT8  Index
  )
{
  IoWrite8 (kSioIndexPort, Index);
  return IoRead8 (kSioDataPort);
}

UINT8
ReadSioActivate (
  UINT8  LogicalDevice
  )
{
  WriteSioRegister (kSioLogicalDeviceNumber, LogicalDevice);
  return ReadSioRegister (kSioActivate);
}
}  // namespace

///
/// One Super I/O configuration write: the index to 0x4E, then the data to 0x4F.
///
typedef struct {
  UINT8    Index;
  UINT8    Data;
} SIO_REGISTER_PAIR;

static_assert (sizeof (SIO_REGISTER_PAIR) == 2, "an index byte and a data byte");

///
/// Base, interrupt level and activation of the two serial logical devices,
/// each block beginning with the selection of its device.
///
extern "C" constexpr SIO_REGISTER_PAIR  mSioSerialPortTable[] = {
  { kSioLogicalDeviceNumber, kPrimaryUartDevice             },
  { kSioIoBaseHigh,          HighByte (kPrimaryUartBase)    },
  { kSioIoBaseLow,           LowByte (kPrimaryUartBase)     },
  { kSioIrqLevel,            kPrimaryUartIrq                },
  { kSioActivate,            kSioActivated                  },
  { kSioLogicalDeviceNumber, kSecondaryUartDevice           },
  { kSioIoBaseHigh,          HighByte (kSecondaryUartBase)  },
  { kSioIoBaseLow,           LowByte (kSecondaryUartBase)   },
  { kSioIrqLevel,            kSecondaryUartIrq              },
  { kSioActivate,            kSioActivated                  },
};

static_assert (sizeof (mSioSerialPortTable) == 20, "ten register pairs");

extern "C" {
VOID
ConfigureSioSerialPorts (
  VOID
  );

/**
  Program the chipset's legacy I/O decode so that the two UART ranges and the
  Super I/O configuration pair reach the Super I/O, then set up the Super I/O.

  The window copies of the decode words are updated only when BAR 0 of bus 0
  device 31 function 1 is an assigned memory BAR; the LPC decode register is
  written in any case.
**/
VOID
EnableLegacyIoDecode (
  VOID
  )
{
  UINT32  Bar;

  Bar = ReadPciConfig32 (kWindowBarAddress);
  if (IsAssignedMemoryBar (Bar)) {
    ProgramWindowIoDecode (Bar & kWindowBaseMask);
  }

  WritePciConfig32 (kLpcIoDecodeAddress, kLpcIoDecodeValue);
  ConfigureSioSerialPorts ();
}

/**
  Give the Super I/O's logical device 3 the base 0x3F8 and IRQ 4 and logical
  device 2 the base 0x2F8 and IRQ 3, and activate both, unless one of them is
  already active.

  Both activate registers are read before the decision; when either reads
  exactly 0x01 nothing more is written and logical device 2 stays selected.
**/
VOID
ConfigureSioSerialPorts (
  VOID
  )
{
  UINT8  PrimaryActivate;
  UINT8  SecondaryActivate;

  PrimaryActivate   = ReadSioActivate (kPrimaryUartDevice);
  SecondaryActivate = ReadSioActivate (kSecondaryUartDevice);

  //
  // An active serial device was set up by an earlier stage or an earlier run:
  // reprogramming it would move a console that may be in use.
  //
  if ((PrimaryActivate == kSioActivated) || (SecondaryActivate == kSioActivated)) {
    return;
  }

  for (const SIO_REGISTER_PAIR &Pair : mSioSerialPortTable) {
    WriteSioRegister (Pair.Index, Pair.Data);
  }
}

/**
  Make the UARTs at 0x3F8 and 0x2F8 reachable: open the chipset's legacy I/O
  decode and set up the Super I/O's serial devices. The hook checks no
  result and may be run again; on hardware it has already set up it only
  rewrites the decode values.

  @retval RETURN_SUCCESS  Always.
**/
RETURN_STATUS
EFIAPI
PlatformHookSerialPortInitialize (
  VOID
  )
{
  EnableLegacyIoDecode ();
  return RETURN_SUCCESS;
}
}
