/** @file
  Benchmarks of the debug console on the modelled port bus: what a suppressed
  message costs, how many port accesses an emitted message makes, and how
  close the console comes to the line rate of a timed UART.

  The same benchmarks are linked with the module's own console (debug level
  policy and mirrored 16550 console) and with EDK II's stock one; the console
  under measurement is named in the run's context.

  Usage: <binary> [--smoke] [Google Benchmark options]. --smoke runs each
  benchmark with the smallest counts that still exercise it.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>
#include <PlatformModel/Bus.h>
#include <PlatformModel/Firmware.h>

#include "ConsoleBench.h"
#include "TimedTransmitClock.h"
#include "../../Library/PlatformHookLibStub/PlatformHookLibStub.h"

extern "C" {
  #include <Uefi.h>
  #include <Library/DebugLib.h>
  #include <Library/SerialPortLib.h>
}

using namespace ConsoleBench;
using PlatformModel::Access;
using PlatformModel::Direction;
using PlatformModel::Space;
using PlatformModel::TheBus;
using PlatformModel::TheFirmware;
using PlatformModel::Uart16550;

namespace {
//
// The level the driver runs with in the benchmarks: errors only, so that an
// informational message is suppressed and an error message emitted.
//
constexpr UINT32  kLevel = DEBUG_ERROR;

constexpr std::uint16_t  kPrimaryPort   = 0x3F8;
constexpr std::uint16_t  kSecondaryPort = 0x2F8;
constexpr std::uint32_t  kBaudBase      = 115200;

constexpr std::size_t    kMessageSizes[] = { 1, 16, 64, 255 };
constexpr std::uint32_t  kLineRates[]    = { 115200, 57600, 19200, 9600 };

//
// Line throughput is measured on a stream of boot-log lines of this length.
//
constexpr std::size_t  kLineLength       = 64;
constexpr std::size_t  kStreamLines      = 32;
constexpr std::size_t  kSmokeStreamLines = 2;

constexpr std::int64_t  kEmittedIterations = 100;
constexpr int           kSuppressedRepetitions = 9;

bool  mSmoke;

/// Printable text of Size bytes with nothing the console would expand.
std::string
MessageText (
  std::size_t  Size
  )
{
  static const char  kPattern[] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz";
  std::string        Text;

  for (std::size_t Index = 0; Index < Size; Index++) {
    Text.push_back (kPattern[Index % (sizeof (kPattern) - 1)]);
  }

  return Text;
}

bool
IsUartPort (
  const Access  &A
  )
{
  return (A.space == Space::Io) &&
         (((A.address >= kPrimaryPort) && (A.address < kPrimaryPort + Uart16550::kRegisterCount)) ||
          ((A.address >= kSecondaryPort) && (A.address < kSecondaryPort + Uart16550::kRegisterCount)));
}

struct FreshModels {
  FreshModels (
    )
  {
    TheBus ().Reset ();
    PlatformHookStub::Reset ();
  }
};

/// The modelled platform of one benchmark: the timed port space with both
/// UARTs on it, the console set up and the debug level settled.
class Platform {
public:
  explicit Platform (
    bool  AlwaysReady
    )
  {
    Primary.Transmitter.SetAlwaysReady (AlwaysReady);
    Secondary.Transmitter.SetAlwaysReady (AlwaysReady);
  }

  /// Settle the level and set the console up, as the driver's start-up does.
  bool
  Start (
    benchmark::State  &State
    )
  {
    if (!SettleDebugLevel (kLevel)) {
      State.SkipWithError ("the debug level could not be settled");
      return false;
    }

    if (RETURN_ERROR (SerialPortInitialize ())) {
      State.SkipWithError ("SerialPortInitialize failed");
      return false;
    }

    TheBus ().ClearLog ();
    return true;
  }

  /// The UARTs that the console under measurement writes to.
  std::vector<const TimedUart *>
  UartsInUse (
    ) const
  {
    if (kConsole.Uarts == 1) {
      return { &Primary };
    }

    return { &Primary, &Secondary };
  }

  /// Run both UARTs at BitsPerSecond (a divisor of 115200), as if their
  /// divisor latches had been programmed for it.
  void
  SetLineRate (
    std::uint32_t  BitsPerSecond
    )
  {
    Primary.Registers.Divisor ()   = static_cast<std::uint16_t>(kBaudBase / BitsPerSecond);
    Secondary.Registers.Divisor () = static_cast<std::uint16_t>(kBaudBase / BitsPerSecond);
  }

  /// true when every UART in use has been handed Bytes bytes in all: those
  /// that reached the line, those a FIFO reset dropped and those lost to a
  /// full FIFO.
  bool
  EveryUartTook (
    std::uint64_t  Bytes
    ) const
  {
    for (const TimedUart *Uart : UartsInUse ()) {
      const Uart16550  &Registers = Uart->Registers;

      if (Registers.Sent ().size () + Registers.DiscardedByFcr () + Registers.Overruns () != Bytes) {
        return false;
      }
    }

    return true;
  }

  FreshModels       Fresh;
  VirtualClock      Clock;
  TimedPortSpace    Ports { Clock };
  TimedUart         Primary { kPrimaryPort, Clock };
  TimedUart         Secondary { kSecondaryPort, Clock };
};

/**
  A message whose level is not in the current level, once the policy has
  settled: the driver's informational address report while only errors are
  printed.
**/
void
SuppressedMessage (
  benchmark::State  &State
  )
{
  Platform              Board (true);
  EFI_PHYSICAL_ADDRESS  Address;
  std::size_t           PortAccesses;
  std::size_t           FirmwareCalls;

  if (!Board.Start (State)) {
    return;
  }

  Address       = 0x7FE00000;
  PortAccesses  = TheBus ().Log ().size ();
  FirmwareCalls = TheFirmware ().CallLog ().size ();
  for (auto _ : State) {
    benchmark::DoNotOptimize (Address);
    DEBUG ((DEBUG_INFO, "[PMX] ACPI<->SMM interface address: 0x%llx\n", Address));
  }

  PortAccesses  = TheBus ().Log ().size () - PortAccesses;
  FirmwareCalls = TheFirmware ().CallLog ().size () - FirmwareCalls;
  if (!Board.EveryUartTook (0)) {
    State.SkipWithError ("a suppressed message reached a UART");
    return;
  }

  State.counters["port_accesses"]  = static_cast<double>(PortAccesses) / static_cast<double>(State.iterations ());
  State.counters["firmware_calls"] = static_cast<double>(FirmwareCalls) / static_cast<double>(State.iterations ());
}

/**
  An emitted message of Size bytes with both UARTs always ready: the port
  accesses it takes, by kind.
**/
void
EmittedMessage (
  benchmark::State  &State,
  std::size_t       Size
  )
{
  Platform           Board (true);
  const std::string  Text = MessageText (Size);
  double             Messages;
  std::size_t        DataWrites;
  std::size_t        UartChecks;
  std::size_t        Other;

  if (!Board.Start (State)) {
    return;
  }

  for (auto _ : State) {
    DEBUG ((DEBUG_ERROR, "%a", Text.c_str ()));
  }

  Messages = static_cast<double>(State.iterations ());
  if (!Board.EveryUartTook (Size * State.iterations ())) {
    State.SkipWithError ("a UART did not receive every byte");
    return;
  }

  DataWrites = UartChecks = Other = 0;
  for (const Access &A : TheBus ().Log ()) {
    if (!IsUartPort (A)) {
      Other++;
    } else if ((A.direction == Direction::Write) && ((A.address & 7) == 0)) {
      DataWrites++;
    } else {
      UartChecks++;
    }
  }

  State.counters["bytes"]         = static_cast<double>(Size);
  State.counters["port_accesses"] = static_cast<double>(DataWrites + UartChecks + Other) / Messages;
  State.counters["data_writes"]   = static_cast<double>(DataWrites) / Messages;
  State.counters["uart_checks"]   = static_cast<double>(UartChecks) / Messages;
  State.counters["other_access"]  = static_cast<double>(Other) / Messages;
}

/**
  A stream of boot-log lines on UARTs that transmit at BitsPerSecond: the
  bytes per second each line carries, as a fraction of its rate. The stream
  is timed from the first port access of the first line to the last stop bit
  of the last byte on the slower line.
**/
void
LineThroughput (
  benchmark::State  &State,
  std::uint32_t     BitsPerSecond
  )
{
  Platform           Board (false);
  const std::string  Line  = MessageText (kLineLength);
  const std::size_t  Lines = mSmoke ? kSmokeStreamLines : kStreamLines;
  std::uint64_t      Start;
  std::uint64_t      End;
  std::uint64_t      Overruns;
  std::uint64_t      CharacterNs;
  double             Fraction;

  if (!Board.Start (State)) {
    return;
  }

  Board.SetLineRate (BitsPerSecond);
  Start = End = Overruns = 0;
  for (auto _ : State) {
    Start = Board.Clock.Now ();
    for (std::size_t Index = 0; Index < Lines; Index++) {
      DEBUG ((DEBUG_ERROR, "%a", Line.c_str ()));
      //
      // Only the clock matters here; the access log would grow without
      // bound at the slow rates.
      //
      TheBus ().ClearLog ();
    }
  }

  if (!Board.EveryUartTook (Lines * kLineLength)) {
    State.SkipWithError ("a UART did not receive every byte");
    return;
  }

  for (const TimedUart *Uart : Board.UartsInUse ()) {
    End       = std::max (End, Uart->Transmitter.LineIdleAt ());
    Overruns += Uart->Registers.Overruns ();
  }

  CharacterNs = Board.Primary.Transmitter.CharacterNs (Board.Primary.Registers.CharacterLength ());
  Fraction    = static_cast<double>(Lines * kLineLength * CharacterNs) / static_cast<double>(End - Start);
  State.counters["line_rate"]        = static_cast<double>(BitsPerSecond);
  State.counters["bytes"]            = static_cast<double>(Lines * kLineLength);
  State.counters["virtual_ns"]       = static_cast<double>(End - Start);
  State.counters["bytes_per_second"] = static_cast<double>(Lines * kLineLength) * 1e9 / static_cast<double>(End - Start);
  State.counters["fraction"]         = Fraction;
  State.counters["overruns"]         = static_cast<double>(Overruns);
}

/// Remove --smoke from the command line; true when it was there.
bool
TakeSmokeOption (
  int   &Argc,
  char  **Argv
  )
{
  bool  Found;
  int   Kept;

  Found = false;
  Kept  = 1;
  for (int Index = 1; Index < Argc; Index++) {
    if (std::strcmp (Argv[Index], "--smoke") == 0) {
      Found = true;
    } else {
      Argv[Kept++] = Argv[Index];
    }
  }

  Argc = Kept;
  return Found;
}
}  // namespace

int
main (
  int   Argc,
  char  **Argv
  )
{
  benchmark::internal::Benchmark  *Suppressed;

  mSmoke = TakeSmokeOption (Argc, Argv);

  //
  // A few nanoseconds per call: the median of several repetitions keeps a
  // scheduling hiccup out of the figure.
  //
  Suppressed = benchmark::RegisterBenchmark ("suppressed", SuppressedMessage)->Unit (benchmark::kNanosecond);
  if (mSmoke) {
    Suppressed->Iterations (10);
  } else {
    Suppressed->Repetitions (kSuppressedRepetitions)->ReportAggregatesOnly (true);
  }

  for (std::size_t Size : kMessageSizes) {
    benchmark::RegisterBenchmark (("emitted/" + std::to_string (Size)).c_str (), EmittedMessage, Size)
      ->Iterations (mSmoke ? 1 : kEmittedIterations);
  }

  //
  // Virtual time does not depend on repetition: one pass of the stream.
  //
  for (std::uint32_t Rate : kLineRates) {
    benchmark::RegisterBenchmark (("throughput/" + std::to_string (Rate)).c_str (), LineThroughput, Rate)
      ->Iterations (1);
  }

  benchmark::AddCustomContext ("console", kConsole.Name);
  benchmark::AddCustomContext ("uarts", std::to_string (kConsole.Uarts));
  benchmark::Initialize (&Argc, Argv);
  if (benchmark::ReportUnrecognizedArguments (Argc, Argv)) {
    return 1;
  }

  benchmark::RunSpecifiedBenchmarks ();
  benchmark::Shutdown ();
  return 0;
}
