/** @file
  Output-only serial console on two legacy 16550 UARTs: every byte goes to
  the primary UART (I/O port 0x3F8 by default) and then to the secondary
  (0x2F8 by default), so both show the same text. The line speed comes from
  an RTC CMOS byte (0x6F by default). The two bases, the CMOS byte and the
  PCI byte that asks for strict FIFO handling are build settings.

  The console is the path that debug messages take, so it prints nothing and
  asserts nothing itself, uses no firmware service and keeps no state in
  memory: each call works on the UARTs as it finds them. Every wait on a UART
  is bounded, so a UART that never reports the awaited status costs a bounded
  delay and never stops the boot.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

extern "C" {
  #include <Base.h>
  #include <Library/IoLib.h>
  #include <Library/PcdLib.h>
  #include <Library/PciLib.h>
  #include <Library/PlatformHookLib.h>
  #include <Library/SerialPortLib.h>
}

namespace {
//
// 16550 registers, by offset from the UART base. DLL and DLM replace THR and
// IER while LCR.DLAB is set.
//
constexpr UINTN  UART_THR = 0;
constexpr UINTN  UART_DLL = 0;
constexpr UINTN  UART_DLM = 1;
constexpr UINTN  UART_IIR = 2;
constexpr UINTN  UART_FCR = 2;
constexpr UINTN  UART_LCR = 3;
constexpr UINTN  UART_MCR = 4;
constexpr UINTN  UART_LSR = 5;
constexpr UINTN  UART_MSR = 6;

constexpr UINT8  IIR_FIFO_STATUS   = 0xC0;
constexpr UINT8  IIR_FIFO_ENABLED  = 0xC0;
constexpr UINT8  IIR_FIFO_ABSENT   = 0x00;
constexpr UINT8  FCR_FIFO_ENABLE   = 0x01;
constexpr UINT8  FCR_RX_FIFO_RESET = 0x02;
constexpr UINT8  FCR_TX_FIFO_RESET = 0x04;
constexpr UINT8  FCR_FIFO_64_BYTE  = 0x20;
constexpr UINT8  LCR_LINE_SETTINGS = 0x3F;
constexpr UINT8  LCR_DLAB          = 0x80;
constexpr UINT8  LSR_THRE          = 0x20;
constexpr UINT8  LSR_TEMT          = 0x40;
constexpr UINT8  MSR_CTS           = 0x10;
constexpr UINT8  MSR_DSR           = 0x20;

//
// The transmit FIFO of a 16550 with its FIFO on: the largest chunk that may
// be written back to back after the transmitter has reported empty.
//
constexpr UINTN  kUartFifoDepth = 16;

//
// The console drives two UARTs, the primary first.
//
constexpr UINTN  kUartCount = 2;

//
// Every wait on a UART is bounded. A port read takes about 1 us on real
// hardware, so 100000 polls allow about 100 ms. At the slowest console speed,
// 9600 bit/s, one 10-bit character takes 1.04 ms, and a full 16-byte FIFO
// plus the shift register drains in about 18 ms: the bound leaves a margin of
// more than five times that before a UART is taken to be stuck. A UART that
// stays stuck costs one bound, about 100 ms, per call.
//
constexpr UINTN  kUartPollLimit = 100000;

//
// Console speed byte in RTC CMOS: bits 2..1 select the speed; the divisor
// latch takes 115200 divided by it, whatever the UART's clock.
//
constexpr UINTN   kCmosIndexPort    = 0x70;
constexpr UINTN   kCmosDataPort     = 0x71;
constexpr UINT8   kConsoleSpeedMask = 0x06;
constexpr UINT32  kDivisorBase      = 115200;
constexpr UINT32  kConsoleSpeeds[]  = { 115200, 57600, 19200, 9600 };

static_assert (ARRAY_SIZE (kConsoleSpeeds) == (kConsoleSpeedMask >> 1) + 1, "one speed per value of bits 2..1");
static_assert (kDivisorBase / kConsoleSpeeds[3] == 12, "9600 bit/s is divisor 12");

//
// A byte of PCI configuration space (by default register 0xFC of the host
// bridge, bus 0 device 0 function 0) that, when it reads exactly 4, asks for
// strict FIFO handling: the primary's FIFOs are reset once per write and
// every chunk demands a fully working FIFO.
//
constexpr UINT8  kStrictFifoMode = 4;

//
// PcdSerialPciDeviceInfo ends with a device number of 0xFF; an empty list is
// a UART at a fixed address.
//
constexpr UINT8  kPciDeviceInfoEnd = 0xFF;

//
// The line settings and FIFO bits of the build settings, as LCR and FCR take
// them.
//
UINT8
LineControl (
  VOID
  )
{
  return PcdGet8 (PcdSerialLineControl) & LCR_LINE_SETTINGS;
}

UINT8
FifoControl (
  VOID
  )
{
  return PcdGet8 (PcdSerialFifoControl) & (FCR_FIFO_64_BYTE | FCR_FIFO_ENABLE);
}

BOOLEAN
IsFifoInBuild (
  VOID
  )
{
  return (FifoControl () & FCR_FIFO_ENABLE) != 0;
}

//
// Bytes written back to back per chunk: one without a FIFO, the extended
// FIFO of a 16750-class UART when bit 5 asks for it, otherwise the 16-byte
// FIFO of a 16550. An extended size of 0 counts as 1, so that every chunk
// sends something.
//
UINTN
TransmitChunkSize (
  VOID
  )
{
  if (!IsFifoInBuild ()) {
    return 1;
  }

  if ((FifoControl () & FCR_FIFO_64_BYTE) != 0) {
    return PcdGet32 (PcdSerialExtendedTxFifoSize) == 0 ? 1 : PcdGet32 (PcdSerialExtendedTxFifoSize);
  }

  return kUartFifoDepth;
}

/**
  Read one UART register.

  @param[in] Base    Base address of the UART.
  @param[in] Offset  Register number; the address is Base + Offset x stride.

  @return  The register's value.
**/
UINT8
ReadUartRegister (
  IN UINTN  Base,
  IN UINTN  Offset
  )
{
  UINTN  Address;

  Address = Base + Offset * PcdGet32 (PcdSerialRegisterStride);
  if (PcdGetBool (PcdSerialUseMmio)) {
    return MmioRead8 (Address);
  }

  return IoRead8 (static_cast<UINT16>(Address));
}

/**
  Write one UART register.

  @param[in] Base    Base address of the UART.
  @param[in] Offset  Register number; the address is Base + Offset x stride.
  @param[in] Value   The value to write.

  @return  The value written.
**/
UINT8
WriteUartRegister (
  IN UINTN  Base,
  IN UINTN  Offset,
  IN UINT8  Value
  )
{
  UINTN  Address;

  Address = Base + Offset * PcdGet32 (PcdSerialRegisterStride);
  if (PcdGetBool (PcdSerialUseMmio)) {
    return MmioWrite8 (Address, Value);
  }

  return IoWrite8 (static_cast<UINT16>(Address), Value);
}

/**
  Give the primary UART's base. A UART behind PCI bridges, which a non-empty
  PcdSerialPciDeviceInfo would describe, is not supported by this console.

  @return  The primary UART's base, or 0 when no UART is available.
**/
UINTN
GetPrimaryUartBase (
  VOID
  )
{
  const UINT8  *DeviceInfo;

  DeviceInfo = static_cast<const UINT8 *>(PcdGetPtr (PcdSerialPciDeviceInfo));
  if (DeviceInfo[0] != kPciDeviceInfoEnd) {
    return 0;
  }

  return static_cast<UINTN>(PcdGet64 (PcdSerialRegisterBase));
}

//
// The secondary UART's base; 0 on a board without one.
//
UINTN
GetSecondaryUartBase (
  VOID
  )
{
  return static_cast<UINTN>(PcdGet64 (PcdSecondarySerialRegisterBase));
}

/**
  Tell whether the far end lets a byte be handed to a UART. Without hardware
  flow control it always does.

  @param[in] Base  Base address of the UART.

  @retval TRUE   A byte may be written to the UART.
  @retval FALSE  Flow control holds the UART off.
**/
BOOLEAN
IsUartWritable (
  IN UINTN  Base
  )
{
  UINT8  Msr;

  if (!PcdGetBool (PcdSerialUseHardwareFlowControl)) {
    return TRUE;
  }

  Msr = ReadUartRegister (Base, UART_MSR);
  if (PcdGetBool (PcdSerialDetectCable)) {
    return (Msr & (MSR_DSR | MSR_CTS)) == (MSR_DSR | MSR_CTS);
  }

  return (Msr & (MSR_DSR | MSR_CTS)) != MSR_DSR;
}

//
// One UART as a call of the console sees it. A UART that never reported an
// awaited status is given up for the rest of the call: it is neither waited
// on nor written again until the next call. A board without a secondary
// UART has it out of use from the start.
//
struct MirroredUart {
  UINTN      Base;
  BOOLEAN    InUse;
};

using MirroredUarts = MirroredUart[kUartCount];

BOOLEAN
WaitForLineStatus (
  UINTN  Base,
  UINT8  Bits
  )
{
  for (UINTN Poll = 0; Poll < kUartPollLimit; Poll++) {
    if ((ReadUartRegister (Base, UART_LSR) & Bits) == Bits) {
      return TRUE;
    }
  }

  return FALSE;
}

BOOLEAN
WaitUntilWritable (
  UINTN  Base
  )
{
  for (UINTN Poll = 0; Poll < kUartPollLimit; Poll++) {
    if (IsUartWritable (Base)) {
      return TRUE;
    }
  }

  return FALSE;
}

//
// Wait on a UART still in use until LSR shows Bits; a UART that never does is
// given up.
//
VOID
AwaitLineStatus (
  MirroredUart  &Uart,
  UINT8         Bits
  )
{
  if (Uart.InUse && !WaitForLineStatus (Uart.Base, Bits)) {
    Uart.InUse = FALSE;
  }
}

//
// The same on each UART, primary first.
//
VOID
AwaitLineStatus (
  MirroredUarts  &Uarts,
  UINT8          Bits
  )
{
  for (MirroredUart &Uart : Uarts) {
    AwaitLineStatus (Uart, Bits);
  }
}

//
// Whether Test holds for one of the UARTs, asked primary first; it is not
// asked again once it has held.
//
template<typename Predicate>
BOOLEAN
AnyUart (
  const MirroredUarts  &Uarts,
  Predicate            Test
  )
{
  for (const MirroredUart &Uart : Uarts) {
    // cppcheck-suppress useStlAlgorithm ; firmware code is freestanding, without <algorithm>
    if (Test (Uart)) {
      return TRUE;
    }
  }

  return FALSE;
}

BOOLEAN
IsAnyUartInUse (
  const MirroredUarts  &Uarts
  )
{
  return AnyUart (Uarts, [](const MirroredUart &Uart) { return Uart.InUse; });
}

//
// Wait until one of the UARTs still in use may take a byte, asking the
// primary first on every pass.
//
BOOLEAN
WaitForWritableUart (
  const MirroredUarts  &Uarts
  )
{
  for (UINTN Poll = 0; Poll < kUartPollLimit; Poll++) {
    if (AnyUart (Uarts, [](const MirroredUart &Uart) { return Uart.InUse && IsUartWritable (Uart.Base); })) {
      return TRUE;
    }
  }

  return FALSE;
}

VOID
SendByte (
  const MirroredUarts  &Uarts,
  UINT8                Byte
  )
{
  for (const MirroredUart &Uart : Uarts) {
    if (Uart.InUse) {
      WriteUartRegister (Uart.Base, UART_THR, Byte);
    }
  }
}

UINT16
ReadConsoleDivisor (
  VOID
  )
{
  UINT8  SpeedByte;

  IoWrite8 (kCmosIndexPort, PcdGet8 (PcdCmosConsoleSpeedIndex));
  SpeedByte = IoRead8 (kCmosDataPort);
  return static_cast<UINT16>(kDivisorBase / kConsoleSpeeds[(SpeedByte & kConsoleSpeedMask) >> 1]);
}

//
// Read the divisor latch, opening it with DLAB and closing it again, each by
// a read-modify-write of LCR so the line settings stay as found.
//
UINT16
ReadDivisorLatch (
  UINTN  Base
  )
{
  UINT8  High;
  UINT8  Low;

  WriteUartRegister (Base, UART_LCR, static_cast<UINT8>(ReadUartRegister (Base, UART_LCR) | LCR_DLAB));
  High = ReadUartRegister (Base, UART_DLM);
  Low  = ReadUartRegister (Base, UART_DLL);
  WriteUartRegister (Base, UART_LCR, static_cast<UINT8>(ReadUartRegister (Base, UART_LCR) & ~LCR_DLAB));
  return static_cast<UINT16>((High << 8) | Low);
}

BOOLEAN
IsFifoShownEnabled (
  UINTN  Base
  )
{
  return (ReadUartRegister (Base, UART_IIR) & IIR_FIFO_STATUS) != IIR_FIFO_ABSENT;
}

//
// A UART already set up (by an earlier boot stage, or by this console on an
// earlier load) carries the line settings and the divisor and, when the
// build asks for the FIFO, shows it enabled; it is left as it is, so its
// FIFO, modem control and interrupt settings survive. One left with its
// FIFO off could not take a chunk back to back: as primary it would fail the
// FIFO check of every write, as secondary keep one byte of each chunk.
//
BOOLEAN
IsUartSetUp (
  UINTN   Base,
  UINT16  Divisor
  )
{
  BOOLEAN  LineSettingsMatch;

  LineSettingsMatch = (ReadUartRegister (Base, UART_LCR) & LCR_LINE_SETTINGS) == LineControl ();
  if ((ReadDivisorLatch (Base) != Divisor) || !LineSettingsMatch) {
    return FALSE;
  }

  return !IsFifoInBuild () || IsFifoShownEnabled (Base);
}

//
// Programme a UART once its transmitter is idle, so no character still in
// flight is garbled by the change of speed. IER is left as found.
//
VOID
ProgramUart (
  UINTN   Base,
  UINT16  Divisor
  )
{
  //
  // A transmitter that never empties is programmed all the same once the
  // wait has run out: left with its FIFO off, a stuck primary would fail
  // the FIFO check of every later write and silence the healthy secondary
  // for the rest of the boot. Whatever it was sending is lost by then.
  //
  WaitForLineStatus (Base, LSR_THRE | LSR_TEMT);

  WriteUartRegister (Base, UART_LCR, LCR_DLAB);
  WriteUartRegister (Base, UART_DLM, static_cast<UINT8>(Divisor >> 8));
  WriteUartRegister (Base, UART_DLL, static_cast<UINT8>(Divisor & 0xFF));
  WriteUartRegister (Base, UART_LCR, LineControl ());
  WriteUartRegister (Base, UART_FCR, 0x00);
  WriteUartRegister (Base, UART_FCR, FifoControl ());
  WriteUartRegister (Base, UART_MCR, 0x00);
}

//
// The FIFO-status check before each chunk, on the primary only: a UART
// without a FIFO cannot take a chunk back to back, and strict mode also
// refuses the unusable FIFO of an early 16550 (bits 7..6 reading 0x80).
// A build without a FIFO leaves its UARTs showing none and sends one byte
// per chunk, which any UART takes: outside strict mode, which turns the
// primary's FIFO on, it makes no check.
//
BOOLEAN
IsPrimaryFifoReady (
  BOOLEAN  StrictFifo
  )
{
  UINT8  FifoStatus;

  if (!StrictFifo && !IsFifoInBuild ()) {
    return TRUE;
  }

  FifoStatus = ReadUartRegister (GetPrimaryUartBase (), UART_IIR) & IIR_FIFO_STATUS;
  if (FifoStatus == IIR_FIFO_ABSENT) {
    return FALSE;
  }

  return !StrictFifo || (FifoStatus == IIR_FIFO_ENABLED);
}

//
// A write of no bytes waits until both transmitters are empty, so that what
// was written before has left the UARTs.
//
VOID
FlushUarts (
  MirroredUarts  &Uarts
  )
{
  AwaitLineStatus (Uarts, LSR_THRE | LSR_TEMT);
  for (const MirroredUart &Uart : Uarts) {
    if (Uart.InUse) {
      WaitUntilWritable (Uart.Base);
    }
  }
}
}  // namespace

extern "C" {
/**
  Make the two UARTs reachable through the platform hook, then set each up
  for the console speed chosen in CMOS, unless it is already set up for it.
  On a board without a secondary UART only the primary is set up.

  A UART whose transmitter never reports empty is programmed all the same
  once the wait has run out, and the other one is still set up; the console
  keeps working on whichever UART answers. That case is not reported as an
  error: the caller's status check would end in a processor breakpoint, and
  a console fault must not stop the boot.

  @retval RETURN_SUCCESS       The UARTs were set up or found set up, also
                               one that never became idle.
  @retval RETURN_DEVICE_ERROR  No UART base is available.
  @retval Others               The platform hook's error status, unchanged; no
                               UART was touched.
**/
RETURN_STATUS
EFIAPI
SerialPortInitialize (
  VOID
  )
{
  RETURN_STATUS  Status;
  UINT16         Divisor;
  const UINTN    Bases[kUartCount] = { GetPrimaryUartBase (), GetSecondaryUartBase () };

  Status = PlatformHookSerialPortInitialize ();
  if (RETURN_ERROR (Status)) {
    return Status;
  }

  if (GetPrimaryUartBase () == 0) {
    return RETURN_DEVICE_ERROR;
  }

  Divisor = ReadConsoleDivisor ();
  for (UINTN Base : Bases) {
    if ((Base != 0) && !IsUartSetUp (Base, Divisor)) {
      ProgramUart (Base, Divisor);
    }
  }

  return RETURN_SUCCESS;
}

/**
  Write bytes to both UARTs, each byte to the primary first and then to the
  secondary, in chunks no larger than the transmit FIFO. Before each chunk the
  primary's FIFO is checked (unless the build has no FIFO and the call is
  not in strict FIFO mode) and both transmitters must report empty.

  A UART that does not report empty within the poll bound is given up for the
  rest of the call and the other one still receives every byte. A write of no
  bytes only waits until both transmitters are empty.

  @param[in] Buffer         The bytes to send.
  @param[in] NumberOfBytes  How many bytes to send.

  @retval NumberOfBytes  Every byte was handed to at least one UART.
  @retval 0              Buffer is NULL, no UART base is available,
                         NumberOfBytes is 0, the primary's FIFO check failed
                         or neither UART became ready; bytes of chunks sent
                         earlier in the call have gone out, the rest were
                         dropped.
**/
UINTN
EFIAPI
SerialPortWrite (
  IN UINT8  *Buffer,
  IN UINTN  NumberOfBytes
  )
{
  BOOLEAN        StrictFifo;
  UINTN          ChunkSize;
  UINTN          Sent;
  const UINTN    SecondaryBase = GetSecondaryUartBase ();
  MirroredUarts  Uarts         = {
    { GetPrimaryUartBase (), TRUE               },
    { SecondaryBase,         SecondaryBase != 0 }
  };

  if (Buffer == NULL) {
    return 0;
  }

  if (GetPrimaryUartBase () == 0) {
    return 0;
  }

  StrictFifo = PciRead8 (PcdGet32 (PcdStrictFifoPciAddress)) == kStrictFifoMode;

  if (NumberOfBytes == 0) {
    FlushUarts (Uarts);
    return 0;
  }

  //
  // Resetting the primary's transmit FIFO discards the bytes it still holds,
  // usually the tail of the previous message: let them leave first.
  //
  if (StrictFifo) {
    AwaitLineStatus (Uarts[0], LSR_TEMT);
    WriteUartRegister (GetPrimaryUartBase (), UART_FCR, FCR_FIFO_ENABLE | FCR_RX_FIFO_RESET | FCR_TX_FIFO_RESET);
  }

  ChunkSize = TransmitChunkSize ();
  Sent      = 0;
  while (Sent < NumberOfBytes) {
    if (!IsPrimaryFifoReady (StrictFifo)) {
      return 0;
    }

    AwaitLineStatus (Uarts, LSR_TEMT);
    if (!IsAnyUartInUse (Uarts)) {
      return 0;
    }

    for (UINTN InChunk = 0; InChunk < ChunkSize && Sent < NumberOfBytes; InChunk++, Sent++) {
      if (!WaitForWritableUart (Uarts)) {
        return 0;
      }

      SendByte (Uarts, Buffer[Sent]);
    }
  }

  return NumberOfBytes;
}
}
