/** @file
  Platform hook of the serial console: opens the chipset's legacy I/O decode
  and sets up the Super I/O's two serial logical devices at the two UART
  bases (0x3F8 and 0x2F8 unless the build moves them).

  The hook runs before the console exists, so it prints nothing, and it uses
  no firmware service: only port and memory-mapped register accesses. Where
  it finds the decode register, the chipset window, the Super I/O and the
  UARTs are build settings of the package (Docs/porting.md); the chipset's
  register layout and the Super I/O's logical devices are those of an Intel
  PCH with a Plug and Play style Super I/O.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

extern "C" {
  #include <Base.h>
  #include <Library/IoLib.h>
  #include <Library/PcdLib.h>
  #include <Library/PlatformHookLib.h>
}

namespace {
//
// PCI configuration mechanism 1, and the PCI_LIB_ADDRESS encoding the
// settings use: bus in bits 27..20, device 19..15, function 14..12, register
// 11..0. Mechanism 1 takes bus, device and function 4 bits lower and
// reaches the dword-aligned registers below 0x100.
//
constexpr UINTN   kPciConfigAddressPort    = 0xCF8;
constexpr UINTN   kPciConfigDataPort       = 0xCFC;
constexpr UINT32  kPciConfigEnable         = BIT31;
constexpr UINT32  kPciBarIoSpace           = BIT0;
constexpr UINT32  kPciLibBusDeviceFunction = 0x0FFFF000;
constexpr UINT32  kCf8DwordRegister        = 0xFC;

constexpr UINT32
Cf8Address (
  UINT32  PciLibAddress
  )
{
  return kPciConfigEnable | ((PciLibAddress & kPciLibBusDeviceFunction) >> 4) | (PciLibAddress & kCf8DwordRegister);
}

static_assert (Cf8Address ((31 << 15) | (1 << 12) | 0x10) == 0x8000F910, "BAR 0 of bus 0 device 31 function 1");
static_assert (Cf8Address ((31 << 15) | 0x80) == 0x8000F880, "register 0x80 of bus 0 device 31 function 0");

//
// The chipset register window holds a second copy of the decode words, at
// fixed offsets from the base in its BAR.
//
constexpr UINT32  kWindowBaseMask        = 0xFFFFFF00;
constexpr UINT32  kWindowIoRangesOffset  = 0xEF2770;
constexpr UINT32  kWindowIoRangesMask    = 0x1377;
constexpr UINT32  kWindowIoEnablesOffset = 0xEF2774;
constexpr UINT32  kWindowIoEnablesMask   = 0x000F;

//
// Range word: the floppy range at 0x370 (bit 12) and one 3-bit field per
// COM decoder, COM A in bits 2..0 and COM B in bits 6..4, each naming one of
// eight legacy bases. Enable word: the floppy, the keyboard controller, the
// Super I/O configuration pairs (0x2E/0x2F in bit 12, 0x4E/0x4F in bit 13),
// and a bit per COM decoder. The LPC register takes both words in full; the
// window copies take only the bits under their field masks.
//
constexpr UINT16  kFixedIoDecodeRanges  = 0x1000;
constexpr UINT16  kFixedIoDecodeEnables = 0x0408;
constexpr UINT16  kComDecodeBases[]     = { 0x3F8, 0x2F8, 0x220, 0x228, 0x238, 0x2E8, 0x338, 0x3E8 };

struct COM_DECODER {
  UINT8     RangeShift;
  UINT16    Enable;
};

constexpr COM_DECODER  kComA = { 0, BIT0 };
constexpr COM_DECODER  kComB = { 4, BIT1 };

struct SUPER_IO_PAIR {
  UINT16    IndexPort;
  UINT16    Enable;
};

constexpr SUPER_IO_PAIR  kSuperIoPairs[] = {
  { 0x2E, BIT12 },
  { 0x4E, BIT13 }
};

//
// Plug and Play style registers of the Super I/O: global registers below
// 0x30, the rest per logical device.
//
constexpr UINT8  kSioLogicalDeviceNumber = 0x07;
constexpr UINT8  kSioActivate            = 0x30;
constexpr UINT8  kSioIoBaseHigh          = 0x60;
constexpr UINT8  kSioIoBaseLow           = 0x61;
constexpr UINT8  kSioIrqLevel            = 0x70;
constexpr UINT8  kSioActivated           = 0x01;

constexpr UINT8  kPrimaryUartDevice   = 3;
constexpr UINT8  kPrimaryUartIrq      = 4;
constexpr UINT8  kSecondaryUartDevice = 2;
constexpr UINT8  kSecondaryUartIrq    = 3;

//
// One UART as the hook sets it up: the Super I/O device behind it, and the
// COM decoder that routes its port range to the LPC bus.
//
struct SERIAL_DEVICE {
  UINT64         Base;
  UINT8          LogicalDevice;
  UINT8          Irq;
  COM_DECODER    Decoder;
};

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

SERIAL_DEVICE
PrimaryDevice (
  VOID
  )
{
  return { PcdGet64 (PcdSerialRegisterBase), kPrimaryUartDevice, kPrimaryUartIrq, kComA };
}

SERIAL_DEVICE
SecondaryDevice (
  VOID
  )
{
  return { PcdGet64 (PcdSecondarySerialRegisterBase), kSecondaryUartDevice, kSecondaryUartIrq, kComB };
}

//
// A base of 0 is a UART the board does not have; one beyond the I/O space
// is no Super I/O device either.
//
bool
IsSuperIoPort (
  UINT64  Base
  )
{
  return (Base != 0) && (Base <= MAX_UINT16);
}

//
// The COM decoder's share of the decode words: its field naming the UART's
// base and its enable bit, or nothing for a base it cannot decode.
//
void
AddComDecode (
  const SERIAL_DEVICE  &Device,
  UINT16               &Ranges,
  UINT16               &Enables
  )
{
  for (UINTN Field = 0; Field < ARRAY_SIZE (kComDecodeBases); Field++) {
    if (Device.Base == kComDecodeBases[Field]) {
      Ranges  = static_cast<UINT16>(Ranges | (Field << Device.Decoder.RangeShift));
      Enables = static_cast<UINT16>(Enables | Device.Decoder.Enable);
      return;
    }
  }
}

//
// Both configuration pairs unless the build asks for the Super I/O's own
// alone; a Super I/O at neither pair is the board's to decode.
//
UINT16
SuperIoDecodeEnables (
  VOID
  )
{
  UINT16  Enables;

  Enables = 0;
  for (const SUPER_IO_PAIR &Pair : kSuperIoPairs) {
    if (PcdGetBool (PcdSuperIoDecodeBothPairs) || (Pair.IndexPort == PcdGet16 (PcdSuperIoIndexPort))) {
      // cppcheck-suppress useStlAlgorithm ; firmware code is freestanding, without <algorithm>
      Enables = static_cast<UINT16>(Enables | Pair.Enable);
    }
  }

  return Enables;
}

//
// Enable word in bits 31..16, range word in bits 15..0, as the LPC register
// takes them.
//
UINT32
IoDecodeWords (
  VOID
  )
{
  UINT16  Ranges;
  UINT16  Enables;

  Ranges  = kFixedIoDecodeRanges;
  Enables = static_cast<UINT16>(kFixedIoDecodeEnables | SuperIoDecodeEnables ());
  AddComDecode (PrimaryDevice (), Ranges, Enables);
  AddComDecode (SecondaryDevice (), Ranges, Enables);
  return (static_cast<UINT32>(Enables) << 16) | Ranges;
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
  UINT32  WindowBase,
  UINT32  DecodeWords
  )
{
  UpdateWindowRegister32 (static_cast<UINTN>(WindowBase) + kWindowIoRangesOffset, kWindowIoRangesMask, DecodeWords & MAX_UINT16);
  UpdateWindowRegister32 (static_cast<UINTN>(WindowBase) + kWindowIoEnablesOffset, kWindowIoEnablesMask, DecodeWords >> 16);
}

void
WriteSioRegister (
  UINT8  Index,
  UINT8  Data
  )
{
  IoWrite8 (PcdGet16 (PcdSuperIoIndexPort), Index);
  IoWrite8 (PcdGet16 (PcdSuperIoDataPort), Data);
}

UINT8
ReadSioRegister (
  UINT8  Index
  )
{
  IoWrite8 (PcdGet16 (PcdSuperIoIndexPort), Index);
  return IoRead8 (PcdGet16 (PcdSuperIoDataPort));
}

UINT8
ReadSioActivate (
  UINT8  LogicalDevice
  )
{
  WriteSioRegister (kSioLogicalDeviceNumber, LogicalDevice);
  return ReadSioRegister (kSioActivate);
}

//
// Base, interrupt level and activation of one serial logical device, after
// the selection of the device.
//
void
ConfigureSioSerialDevice (
  const SERIAL_DEVICE  &Device
  )
{
  const UINT16  Port = static_cast<UINT16>(Device.Base);

  WriteSioRegister (kSioLogicalDeviceNumber, Device.LogicalDevice);
  WriteSioRegister (kSioIoBaseHigh, HighByte (Port));
  WriteSioRegister (kSioIoBaseLow, LowByte (Port));
  WriteSioRegister (kSioIrqLevel, Device.Irq);
  WriteSioRegister (kSioActivate, kSioActivated);
}
}  // namespace

extern "C" {
VOID
ConfigureSioSerialPorts (
  VOID
  );

/**
  Program the chipset's legacy I/O decode so that the two UART ranges and the
  Super I/O configuration pairs reach the LPC bus, then set up the Super I/O.

  The decode register is written in full, without being read. The window
  copies of the decode words are updated only when the chipset window BAR is
  an assigned memory BAR. A UART at a base that no COM decoder offers (or a
  base of 0) gets no COM decode.
**/
VOID
EnableLegacyIoDecode (
  VOID
  )
{
  UINT32  DecodeWords;
  UINT32  Bar;

  DecodeWords = IoDecodeWords ();
  Bar         = ReadPciConfig32 (Cf8Address (PcdGet32 (PcdChipsetWindowBarPciAddress)));
  if (IsAssignedMemoryBar (Bar)) {
    ProgramWindowIoDecode (Bar & kWindowBaseMask, DecodeWords);
  }

  WritePciConfig32 (Cf8Address (PcdGet32 (PcdLpcIoDecodePciAddress)), DecodeWords);
  ConfigureSioSerialPorts ();
}

/**
  Give the Super I/O's logical device 3 the primary UART's base and IRQ 4
  and logical device 2 the secondary's base and IRQ 3, and activate both,
  unless one of them is already active. A UART the board does not have (a
  base of 0, or one beyond the I/O space) gets no device: its device is
  neither selected nor read, so it cannot hold back the other.

  The activate registers of the devices to set up are read before the
  decision; when one reads exactly 0x01 nothing more is written and the last
  device read stays selected.
**/
VOID
ConfigureSioSerialPorts (
  VOID
  )
{
  bool                 AnyActive;
  const SERIAL_DEVICE  Devices[] = { PrimaryDevice (), SecondaryDevice () };

  AnyActive = false;
  for (const SERIAL_DEVICE &Device : Devices) {
    if (IsSuperIoPort (Device.Base) && (ReadSioActivate (Device.LogicalDevice) == kSioActivated)) {
      AnyActive = true;
    }
  }

  //
  // An active serial device was set up by an earlier stage or an earlier run:
  // reprogramming it would move a console that may be in use.
  //
  if (AnyActive) {
    return;
  }

  for (const SERIAL_DEVICE &Device : Devices) {
    if (IsSuperIoPort (Device.Base)) {
      ConfigureSioSerialDevice (Device);
    }
  }
}

/**
  Make the two UARTs reachable: open the chipset's legacy I/O decode and set
  up the Super I/O's serial devices. The hook checks no result and may be
  run again; on hardware it has already set up it only rewrites the decode
  values.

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
