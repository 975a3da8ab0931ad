/** @file
  Fuzz target of the mirrored serial console and its platform hook: every
  port and MMIO read, from the PCI BAR of the chipset window to each UART
  line status poll, answers fuzz bytes while SerialPortInitialize and a few
  SerialPortWrite calls run.

  Faults caught: a wait that never ends on a stuck status register (the run
  times out), a port access that reaches no device of the platform, a
  chipset-window access outside the window that the BAR read claimed, an
  interrupt enable register write, a data byte written while the divisor
  latch is open or into a transmit FIFO not known to have room for it, a
  byte lost, repeated or sent out of order, and a read of the caller's
  buffer beyond its end.

  Input, read from the front:
    stuck     with plan bit 7 set, what every read answers once the input is
              used up; otherwise such reads float high (0xFF), so that only
              the inputs that ask for it pay for polls running to their bound
    plan      bits 1..0: number of writes; bit 2 + n: write n passes a NULL
              buffer; bit 7: a stuck bus
    lengths   three bytes, the byte count of each write
    answers   the rest: one read each, in the order the code reads

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "FuzzPlatform.h"

#include <array>
#include <memory>

extern "C" {
  #include <Base.h>
  #include <Library/SerialPortLib.h>
}

using Fuzz::Access;
using Fuzz::TheBus;
using Fuzz::TheResponses;

namespace {
constexpr uint64_t  kUartPorts[]      = { 0x3F8, 0x2F8 };
constexpr uint64_t  kUartThr          = 0;
constexpr uint64_t  kUartDlm          = 1;
constexpr uint64_t  kUartLcr          = 3;
constexpr uint64_t  kUartMcr          = 4;
constexpr uint64_t  kUartLsr          = 5;
constexpr uint8_t   kLcrDlab          = 0x80;
constexpr uint8_t   kLsrThre          = 0x20;
constexpr uint8_t   kLsrTemt          = 0x40;
constexpr unsigned  kUartFifoDepth    = 16;
constexpr uint8_t   kCmosConsoleSpeed = 0x6F;
constexpr unsigned  kMaxWrites        = 3;

//
// The ports of the platform's devices: the two UARTs (THR/DLL to MCR
// written, RBR/DLL to LSR read), the RTC index and data ports, PCI
// configuration mechanism 1 and the Super I/O configuration pair.
//
bool
IsPlatformPort (
  const Access  &Entry
  )
{
  for (uint64_t Base : kUartPorts) {
    if ((Entry.Width == 1) && (Entry.Address >= Base) && (Entry.Address <= Base + (Entry.IsWrite ? kUartMcr : kUartLsr))) {
      return true;
    }
  }

  switch (Entry.Address) {
    case 0x70:
      return Entry.IsWrite && (Entry.Width == 1) && (Entry.Value == kCmosConsoleSpeed);
    case 0x71:
      return !Entry.IsWrite && (Entry.Width == 1);
    case 0xCF8:
      return Entry.Width == 4;
    case 0x4E:
    case 0x4F:
      return Entry.Width == 1;
    default:
      return (Entry.Address >= 0xCFC) && (Entry.Address + Entry.Width <= 0xD00);
  }
}

//
// What the harness knows of a UART from the accesses so far: whether LCR
// was last written with the divisor latch open, and how many bytes its
// transmit FIFO can take for certain, from the last LSR read that showed
// it empty and the data bytes written since.
//
struct UartState {
  bool        DlabOpen;
  unsigned    FifoRoom;
};

/**
  Walk the bus entries of one call, from entry First on, in order: the
  interrupt enable register is never written; a write to THR is a data byte
  only while the divisor latch is closed (with it open, the write sets the
  divisor); a data byte needs room in the transmit FIFO; data bytes go only
  to a write call (Buffer not NULL), and each UART gets a prefix of the
  buffer, each byte to the primary before the secondary.

  @return  How many bytes of the buffer each UART got.
**/
std::array<size_t, 2>
CheckUartAccesses (
  size_t         First,
  const uint8_t  *Buffer,
  size_t         Length,
  UartState      (&Uarts)[2]
  )
{
  const auto             &Log      = TheBus ().Log ();
  std::array<size_t, 2>  Sent      = { 0, 0 };
  size_t                 LastByte  = 0;
  unsigned               LastUart  = 0;
  bool                   AnySent   = false;

  for (size_t Index = First; Index < Log.size (); Index++) {
    const Access  &Entry = Log[Index];

    for (unsigned Uart = 0; Uart < 2; Uart++) {
      const uint64_t  Base  = kUartPorts[Uart];
      UartState       &State = Uarts[Uart];

      if ((Entry.Where != Fuzz::Space::Io) || (Entry.Address < Base) || (Entry.Address > Base + kUartLsr)) {
        continue;
      }

      const uint64_t  Offset = Entry.Address - Base;

      if (!Entry.IsWrite) {
        if ((Offset == kUartLsr) && ((Entry.Value & (kLsrThre | kLsrTemt)) != 0)) {
          State.FifoRoom = kUartFifoDepth;
        }

        continue;
      }

      if (Offset == kUartLcr) {
        State.DlabOpen = (Entry.Value & kLcrDlab) != 0;
      }

      FUZZ_CHECK (Offset != kUartDlm || State.DlabOpen, "IER of the UART at 0x%llx written", static_cast<unsigned long long>(Base));
      if ((Offset != kUartThr) || (State.DlabOpen && (Buffer == nullptr))) {
        continue;
      }

      FUZZ_CHECK (Buffer != nullptr, "SerialPortInitialize sent a data byte to the UART at 0x%llx", static_cast<unsigned long long>(Base));
      FUZZ_CHECK (!State.DlabOpen, "data byte written to the divisor latch of the UART at 0x%llx", static_cast<unsigned long long>(Base));
      FUZZ_CHECK (State.FifoRoom > 0, "data byte %zu overran the transmit FIFO of the UART at 0x%llx", Sent[Uart], static_cast<unsigned long long>(Base));
      FUZZ_CHECK (Sent[Uart] < Length, "UART at 0x%llx was sent more than the %zu bytes of the buffer", static_cast<unsigned long long>(Base), Length);
      FUZZ_CHECK (
        Entry.Value == Buffer[Sent[Uart]],
        "UART at 0x%llx was sent 0x%02llX as byte %zu, not 0x%02X",
        static_cast<unsigned long long>(Base),
        static_cast<unsigned long long>(Entry.Value),
        Sent[Uart],
        Buffer[Sent[Uart]]
        );
      FUZZ_CHECK (
        !AnySent || (Sent[Uart] > LastByte) || ((Sent[Uart] == LastByte) && (Uart > LastUart)),
        "byte %zu went to the UART at 0x%llx out of order",
        Sent[Uart],
        static_cast<unsigned long long>(Base)
        );
      AnySent  = true;
      LastByte = Sent[Uart];
      LastUart = Uart;
      State.FifoRoom--;
      Sent[Uart]++;
    }
  }

  return Sent;
}
}  // namespace

extern "C" int
LLVMFuzzerTestOneInput (
  const uint8_t  *Data,
  size_t         Size
  )
{
  if (Size < 2 + kMaxWrites) {
    return 0;
  }

  const uint8_t   Plan    = Data[1];
  const uint8_t   Idle    = (Plan & 0x80) != 0 ? Data[0] : 0xFF;
  const uint8_t  *Lengths = &Data[2];
  UartState       Uarts[2] = {};

  TheResponses ().Reset (Data + 2 + kMaxWrites, Size - 2 - kMaxWrites, Idle);
  TheBus ().Reset (IsPlatformPort);

  const RETURN_STATUS  Status = SerialPortInitialize ();

  FUZZ_CHECK (Status == RETURN_SUCCESS, "SerialPortInitialize returned 0x%llx", static_cast<unsigned long long>(Status));
  CheckUartAccesses (0, nullptr, 0, Uarts);

  for (unsigned Write = 0; Write < (Plan & 0x03); Write++) {
    const size_t  Length = Lengths[Write];
    const size_t  First  = TheBus ().Log ().size ();

    if ((Plan & (0x04 << Write)) != 0) {
      FUZZ_CHECK (SerialPortWrite (nullptr, Length) == 0 && TheBus ().Log ().size () == First, "SerialPortWrite of a NULL buffer sent something or touched the hardware");
      continue;
    }

    //
    // The message fills a heap block of exactly its size; its bytes are
    // distinct so that a lost or repeated byte shows.
    //
    auto  Buffer = std::make_unique<uint8_t[]>(Length);

    for (size_t Index = 0; Index < Length; Index++) {
      Buffer[Index] = static_cast<uint8_t>(Index);
    }

    const size_t                 Result = SerialPortWrite (Buffer.get (), Length);
    const std::array<size_t, 2>  Sent   = CheckUartAccesses (First, Buffer.get (), Length, Uarts);

    FUZZ_CHECK (Result == 0 || Result == Length, "SerialPortWrite of %zu bytes returned %zu", Length, Result);
    FUZZ_CHECK (
      Result == 0 || Sent[0] == Length || Sent[1] == Length,
      "SerialPortWrite reported %zu bytes sent, but the UARTs got %zu and %zu",
      Result,
      Sent[0],
      Sent[1]
      );
  }

  return 0;
}
