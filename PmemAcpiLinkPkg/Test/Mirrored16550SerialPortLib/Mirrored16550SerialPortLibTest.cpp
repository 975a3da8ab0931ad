/** @file
  Host tests of the mirrored 16550 serial console: set-up of the two UARTs at
  the CMOS-selected speed, mirrored chunked writes with their FIFO-status
  checks, strict FIFO mode, and the bounded waits on UARTs that never become
  ready.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <algorithm>
#include <cstdio>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <PlatformModel/Bus.h>
#include <PlatformModel/Cmos.h>
#include <PlatformModel/PciConfig.h>
#include <PlatformModel/Uart16550.h>

#include "ConsoleTestSupport.h"

extern "C" {
  #include <Base.h>
  #include <Library/SerialPortLib.h>
}

using namespace PlatformModel;
using namespace ConsoleTest;

namespace {
constexpr std::uint8_t  kLcr = Uart16550::kLcr;
constexpr std::uint8_t  kLsr = Uart16550::kLsr;
constexpr std::uint8_t  kIir = Uart16550::kIir;
constexpr std::uint8_t  kFcr = Uart16550::kFcr;
constexpr std::uint8_t  kThr = Uart16550::kThr;
constexpr std::uint8_t  kDll = Uart16550::kDll;
constexpr std::uint8_t  kDlm = Uart16550::kDlm;
constexpr std::uint8_t  kMcr = Uart16550::kMcr;

//
// A transmitter that drains a full 16-byte FIFO and its shift register at
// 9600 bit/s stays busy for about 18 ms: some 18000 LSR reads at 1 us each.
//
constexpr unsigned  kFullFifoAt9600Reads = 18000;

/// The bus accesses to either UART, in order.
std::vector<Access>
UartAccesses (
  )
{
  std::vector<Access>  Out;

  for (const Access &A : TheBus ().Log ()) {
    std::uint64_t  Base = A.address & ~std::uint64_t (7);

    if ((A.space == Space::Io) && ((Base == kPrimaryPort) || (Base == kSecondaryPort))) {
      Out.push_back (A);
    }
  }

  return Out;
}

std::size_t
CountOf (
  const std::vector<Access>  &Log,
  Direction                  Which,
  std::uint64_t              Address
  )
{
  return std::count_if (
           Log.begin (),
           Log.end (),
           [&](const Access &A) { return A.direction == Which && A.address == Address; }
           );
}

/// The probe of a UART whose LCR reads Lcr and whose latch holds Divisor.
std::vector<Access>
ProbeSequence (
  std::uint16_t  Base,
  std::uint8_t   Lcr,
  std::uint16_t  Divisor
  )
{
  const std::uint8_t  Open = Lcr | Uart16550::kLcrDlab;

  return {
    IoR (Base + kLcr, Lcr),
    IoR (Base + kLcr, Lcr),
    IoW (Base + kLcr, Open),
    IoR (Base + kDlm, Divisor >> 8),
    IoR (Base + kDll, Divisor & 0xFF),
    IoR (Base + kLcr, Open),
    IoW (Base + kLcr, Open & ~Uart16550::kLcrDlab)
  };
}

/// The probe of a UART whose line settings and divisor match: then its IIR
/// must show the FIFO on.
std::vector<Access>
SetUpProbeSequence (
  std::uint16_t  Base,
  std::uint8_t   Lcr,
  std::uint16_t  Divisor
  )
{
  std::vector<Access>  Probe = ProbeSequence (Base, Lcr, Divisor);

  Probe.push_back (IoR (Base + kIir, 0xC1));
  return Probe;
}

/// Table rows print as their names in test output.
template<typename Case>
  requires requires (const Case &Row) { Row.Name; }
std::ostream &
operator<< (
  std::ostream  &Os,
  const Case    &Row
  )
{
  return Os << Row.Name;
}

/// Every model starts afresh, before the fixture's devices claim their ports.
class SerialConsoleTest : public ::testing::Test {
protected:
  SerialConsoleTest (
    )
  {
    Pci.AddFunction (0, 0, 0);
  }

  void
  SetStrictFifoByte (
    std::uint8_t  Value
    )
  {
    Pci.Write8 (0, 0, 0, kStrictFifoByte, Value);
  }

  UINTN
  Write (
    const std::string  &Text
    )
  {
    std::vector<UINT8>  Bytes (Text.begin (), Text.end ());

    return SerialPortWrite (Bytes.data (), Bytes.size ());
  }

  FreshPlatform  Fresh;
  Cmos           Rtc;
  PciConfig      Pci;
  Uart16550      Primary { kPrimaryPort };
  Uart16550      Secondary { kSecondaryPort };
};

//
// Set-up.
//

struct SpeedCase {
  const char       *Name;
  std::uint8_t     SpeedByte;
  std::uint16_t    Divisor;
};

class SpeedByteTest : public SerialConsoleTest, public ::testing::WithParamInterface<SpeedCase> {};

TEST_P (SpeedByteTest, BothUartsGetTheDivisorOfBits2To1) {
  Rtc[kCmosConsoleSpeed] = GetParam ().SpeedByte;

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  for (Uart16550 *Uart : { &Primary, &Secondary }) {
    SCOPED_TRACE (Uart->Base ());
    EXPECT_EQ (Uart->Divisor (), GetParam ().Divisor);
    EXPECT_EQ (Uart->Lcr (), 0x03);
    EXPECT_TRUE (Uart->FifoEnabled ());
  }
}

INSTANTIATE_TEST_SUITE_P (
  SerialPortInitialize,
  SpeedByteTest,
  ::testing::Values (
                SpeedCase { "Byte00At115200", 0x00, 1 },
                SpeedCase { "Byte01At115200Bit0Ignored", 0x01, 1 },
                SpeedCase { "ByteF9At115200HighBitsIgnored", 0xF9, 1 },
                SpeedCase { "Byte02At57600", 0x02, 2 },
                SpeedCase { "Byte04At19200", 0x04, 6 },
                SpeedCase { "Byte06At9600", 0x06, 12 },
                SpeedCase { "ByteFFAt9600", 0xFF, 12 }
                ),
  [](const ::testing::TestParamInfo<SpeedCase> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (SerialConsoleTest, HookFirstThenCmosThenEachUartProbedAndProgrammedInOrder) {
  Rtc[kCmosConsoleSpeed] = 0x04;
  Primary.Ier ()         = 0x05;
  Primary.SetBusyReads (2);

  std::vector<Access>  Expected = { IoW (Cmos::kIndexPort, kCmosConsoleSpeed), IoR (Cmos::kDataPort, 0x04) };

  for (std::uint16_t Base : { kPrimaryPort, kSecondaryPort }) {
    std::vector<Access>  Probe = ProbeSequence (Base, 0x00, 0x0000);

    Expected.insert (Expected.end (), Probe.begin (), Probe.end ());
    if (Base == kPrimaryPort) {
      //
      // The wait needs TEMT as well as THRE: THRE alone does not end it.
      //
      Expected.push_back (IoR (Base + kLsr, 0x00));
      Expected.push_back (IoR (Base + kLsr, 0x20));
    }

    Expected.insert (
               Expected.end (),
               {
      IoR (Base + kLsr, 0x60),
      IoW (Base + kLcr, 0x80),
      IoW (Base + kDlm, 0x00),
      IoW (Base + kDll, 0x06),
      IoW (Base + kLcr, 0x03),
      IoW (Base + kFcr, 0x00),
      IoW (Base + kFcr, 0x01),
      IoW (Base + kMcr, 0x00)
    }
               );
  }

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  EXPECT_EQ (PlatformHookStub::CallCount (), 1u);
  EXPECT_EQ (PlatformHookStub::BusLogSizeAtLastCall (), 0u);
  EXPECT_EQ (TheBus ().Log (), Expected);
  EXPECT_EQ (Primary.Ier (), 0x05);
}

class AlreadySetUpTest : public SerialConsoleTest, public ::testing::WithParamInterface<std::uint8_t> {};

TEST_P (AlreadySetUpTest, IsOnlyProbedAndLeftWithDlabClear) {
  const std::uint8_t  Lcr = GetParam ();

  Rtc[kCmosConsoleSpeed] = 0x02;
  for (Uart16550 *Uart : { &Primary, &Secondary }) {
    Uart->PresetProgrammed (2, Lcr);
    Uart->Mcr () = 0x0B;
    Uart->Ier () = 0x05;
  }

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  for (Uart16550 *Uart : { &Primary, &Secondary }) {
    SCOPED_TRACE (Uart->Base ());
    EXPECT_EQ (Uart->Log (), SetUpProbeSequence (Uart->Base (), Lcr, 2));
    EXPECT_EQ (Uart->Lcr (), Lcr & 0x7F);
    EXPECT_EQ (Uart->Divisor (), 2);
    EXPECT_EQ (Uart->Mcr (), 0x0B);
    EXPECT_EQ (Uart->Ier (), 0x05);
    EXPECT_TRUE (Uart->FcrWrites ().empty ());
  }
}

INSTANTIATE_TEST_SUITE_P (
  SerialPortInitialize,
  AlreadySetUpTest,
  ::testing::Values (std::uint8_t { 0x03 }, std::uint8_t { 0x43 }, std::uint8_t { 0x83 }, std::uint8_t { 0xC3 }),
  [](const ::testing::TestParamInfo<std::uint8_t> &Info) {
    char  Name[8];

    std::snprintf (Name, sizeof (Name), "Lcr%02X", Info.param);
    return std::string (Name);
  }
  );

class MixedSetUpTest : public SerialConsoleTest, public ::testing::WithParamInterface<bool> {};

TEST_P (MixedSetUpTest, OnlyTheUartNotSetUpIsProgrammed) {
  Uart16550  &SetUp    = GetParam () ? Primary : Secondary;
  Uart16550  &NotSetUp = GetParam () ? Secondary : Primary;

  Rtc[kCmosConsoleSpeed] = 0x06;
  SetUp.PresetProgrammed (12);

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  EXPECT_EQ (SetUp.Log (), SetUpProbeSequence (SetUp.Base (), 0x03, 12));
  EXPECT_EQ (NotSetUp.FcrWrites (), (std::vector<std::uint8_t> { 0x00, 0x01 }));
  EXPECT_EQ (NotSetUp.Divisor (), 12);
  EXPECT_EQ (NotSetUp.Lcr (), 0x03);
}

INSTANTIATE_TEST_SUITE_P (
  SerialPortInitialize,
  MixedSetUpTest,
  ::testing::Bool (),
  [](const ::testing::TestParamInfo<bool> &Info) { return Info.param ? "PrimarySetUp" : "SecondarySetUp"; }
  );

struct ReprogramCase {
  const char       *Name;
  std::uint8_t     Lcr;
  std::uint16_t    Divisor;
};

//
// An earlier stage left the speed and line settings right but the FIFO off:
// such a UART is not set up for this build and is programmed, so that each
// takes every chunk. A UART showing the unusable FIFO of an early 16550
// (bits 7..6 reading 0x80) has it on and is left alone, as writes outside
// strict mode accept it.
//
struct FoundFifoCase {
  const char                     *Name;
  bool                           OnPrimary;
  bool                           FifoOn;
  std::optional<std::uint8_t>    IirFifoBits;
  bool                           Programmed;
};

class FoundFifoTest : public SerialConsoleTest, public ::testing::WithParamInterface<FoundFifoCase> {};

TEST_P (FoundFifoTest, UartWithoutItsFifoIsProgrammedAndBothReceiveEveryByte) {
  Uart16550          &Found = GetParam ().OnPrimary ? Primary : Secondary;
  Uart16550          &Other = GetParam ().OnPrimary ? Secondary : Primary;
  const std::string  Text   = Message (40);

  Rtc[kCmosConsoleSpeed] = 0x02;
  for (Uart16550 *Uart : { &Primary, &Secondary }) {
    Uart->PresetProgrammed (2);
    Uart->Mcr () = 0x0B;
  }

  Found.SetFifoEnabled (GetParam ().FifoOn);
  Found.ForceIirFifoBits (GetParam ().IirFifoBits);

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  EXPECT_EQ (Found.FcrWrites (), GetParam ().Programmed ? (std::vector<std::uint8_t> { 0x00, 0x01 }) : std::vector<std::uint8_t> {});
  EXPECT_EQ (Found.Mcr (), GetParam ().Programmed ? 0x00 : 0x0B);
  EXPECT_TRUE (Other.FcrWrites ().empty ());

  EXPECT_EQ (Write (Text), 40u);
  for (Uart16550 *Uart : { &Primary, &Secondary }) {
    SCOPED_TRACE (Uart->Base ());
    EXPECT_EQ (Uart->SentText (), Text);
    EXPECT_EQ (Uart->Overruns (), 0u);
  }
}

INSTANTIATE_TEST_SUITE_P (
  SerialPortInitialize,
  FoundFifoTest,
  ::testing::Values (
                FoundFifoCase { "PrimaryFifoOff", true, false, std::nullopt, true },
                FoundFifoCase { "SecondaryFifoOff", false, false, std::nullopt, true },
                FoundFifoCase { "PrimaryEarly16550Fifo", true, true, 0x80, false }
                ),
  [](const ::testing::TestParamInfo<FoundFifoCase> &Info) { return std::string (Info.param.Name); }
  );

class ReprogramTest : public SerialConsoleTest, public ::testing::WithParamInterface<ReprogramCase> {};

TEST_P (ReprogramTest, UartIsProgrammedInFull) {
  Rtc[kCmosConsoleSpeed] = 0x00;
  for (Uart16550 *Uart : { &Primary, &Secondary }) {
    Uart->Lcr ()     = GetParam ().Lcr;
    Uart->Divisor () = GetParam ().Divisor;
    Uart->Mcr ()     = 0x0B;
  }

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  for (Uart16550 *Uart : { &Primary, &Secondary }) {
    SCOPED_TRACE (Uart->Base ());
    EXPECT_EQ (Uart->Divisor (), 1);
    EXPECT_EQ (Uart->Lcr (), 0x03);
    EXPECT_EQ (Uart->FcrWrites (), (std::vector<std::uint8_t> { 0x00, 0x01 }));
    EXPECT_EQ (Uart->Mcr (), 0x00);
  }
}

INSTANTIATE_TEST_SUITE_P (
  SerialPortInitialize,
  ReprogramTest,
  ::testing::Values (
                ReprogramCase { "DivisorDiffersLineSettingsMatch", 0x03, 12 },
                ReprogramCase { "LineSettingsDifferDivisorMatches", 0x1B, 1 }
                ),
  [](const ::testing::TestParamInfo<ReprogramCase> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (SerialConsoleTest, HookErrorIsReturnedUnchangedAndNothingIsTouched) {
  for (RETURN_STATUS Error : { RETURN_DEVICE_ERROR, RETURN_UNSUPPORTED }) {
    SCOPED_TRACE (Error);
    TheBus ().ClearLog ();
    PlatformHookStub::SetStatus (Error);
    EXPECT_EQ (SerialPortInitialize (), Error);
    EXPECT_TRUE (TheBus ().Log ().empty ());
  }
}

TEST_F (SerialConsoleTest, HookWarningIsNoError) {
  PlatformHookStub::SetStatus (RETURN_WARN_BUFFER_TOO_SMALL);

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  EXPECT_EQ (Primary.FcrWrites (), (std::vector<std::uint8_t> { 0x00, 0x01 }));
  EXPECT_EQ (Secondary.FcrWrites (), (std::vector<std::uint8_t> { 0x00, 0x01 }));
}

//
// A transmitter that shows THRE but never TEMT (its shift register never
// empties) never becomes idle: the UART is programmed all the same once its
// wait has run out, and set-up goes on with the other one.
//
struct StuckCase {
  const char    *Name;
  bool          PrimaryStuck;
  bool          SecondaryStuck;
};

class StuckAtSetUpTest : public SerialConsoleTest, public ::testing::WithParamInterface<StuckCase> {};

TEST_P (StuckAtSetUpTest, StuckUartIsProgrammedAfterTheBoundAndTheOtherIsSetUp) {
  Rtc[kCmosConsoleSpeed] = 0x02;
  if (GetParam ().PrimaryStuck) {
    Primary.SetStuckLsr (0x20);
  }

  if (GetParam ().SecondaryStuck) {
    Secondary.SetStuckLsr (0x20);
  }

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  for (auto [Uart, Stuck] : { std::pair { &Primary, GetParam ().PrimaryStuck }, std::pair { &Secondary, GetParam ().SecondaryStuck } }) {
    std::vector<Access>  Log = Uart->Log ();

    SCOPED_TRACE (Uart->Base ());
    //
    // The stuck one waited out its bound, then was programmed like the
    // other: with its FIFO on, later writes pass the FIFO check and keep
    // feeding whichever UART works.
    //
    EXPECT_EQ (Uart->LsrReads (), Stuck ? kUartPollLimit : std::size_t { 1 });
    EXPECT_EQ (Uart->Divisor (), 2);
    EXPECT_EQ (Uart->FcrWrites (), (std::vector<std::uint8_t> { 0x00, 0x01 }));
  }

  if (GetParam ().PrimaryStuck != GetParam ().SecondaryStuck) {
    Uart16550  &Healthy = GetParam ().PrimaryStuck ? Secondary : Primary;

    EXPECT_EQ (Write (Message (20)), 20u);
    EXPECT_EQ (Healthy.SentText (), Message (20));
  }
}

INSTANTIATE_TEST_SUITE_P (
  SerialPortInitialize,
  StuckAtSetUpTest,
  ::testing::Values (
                StuckCase { "PrimaryStuck", true, false },
                StuckCase { "SecondaryStuck", false, true },
                StuckCase { "BothStuck", true, true }
                ),
  [](const ::testing::TestParamInfo<StuckCase> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (SerialConsoleTest, TransmitterDrainingAFullFifoAt9600IsWaitedFor) {
  Primary.SetBusyReads (kFullFifoAt9600Reads);

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  EXPECT_EQ (Primary.FcrWrites (), (std::vector<std::uint8_t> { 0x00, 0x01 }));
}

//
// An absent UART whose lines float high reads 0xFF on every register: it
// looks idle and FIFO-capable, so neither set-up nor writes wait on it, and
// the present one works.
//
class AbsentUartTest : public SerialConsoleTest, public ::testing::WithParamInterface<bool> {};

TEST_P (AbsentUartTest, PresentUartIsSetUpAndReceivesEveryByte) {
  Uart16550  &Absent  = GetParam () ? Primary : Secondary;
  Uart16550  &Present = GetParam () ? Secondary : Primary;

  Absent.SetPresent (false);

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  EXPECT_EQ (Present.FcrWrites (), (std::vector<std::uint8_t> { 0x00, 0x01 }));
  EXPECT_EQ (Write (Message (20)), 20u);
  EXPECT_EQ (Present.SentText (), Message (20));
  EXPECT_TRUE (Absent.Sent ().empty ());
}

INSTANTIATE_TEST_SUITE_P (
  SerialPortInitialize,
  AbsentUartTest,
  ::testing::Bool (),
  [](const ::testing::TestParamInfo<bool> &Info) { return Info.param ? "PrimaryAbsent" : "SecondaryAbsent"; }
  );

//
// What the console survives of the faults of real parts, each on one UART
// with the other healthy, from set-up through a 40-byte write. The primary's
// FIFO check gates every chunk, so a primary that cannot show its FIFO on
// (floating low, a 16450, one that ignores the FCR write) silences both. A
// UART that never shows its transmitter idle costs one bounded wait at
// set-up and one per write.
//
enum class Carries : std::uint8_t {
  Nothing,
  FirstByteOfEachChunk
};

struct UartFaultCase {
  const char    *Name;
  bool          OnPrimary;
  void          (*Fault)(Uart16550 &);
  bool          Delivered;   ///< the write returns 40 and the healthy UART carries every byte
  Carries       Faulty;      ///< what reaches the line of the faulty UART
  bool          Waited;      ///< the faulty UART's LSR is polled to the bound
};

void
FreezeLsr (
  Uart16550  &Uart
  )
{
  Uart.SetStuckLsr (0x00);
}

void
FloatHigh (
  Uart16550  &Uart
  )
{
  Uart.SetPresent (false, Uart16550::Floating::High);
}

void
FloatLow (
  Uart16550  &Uart
  )
{
  Uart.SetPresent (false, Uart16550::Floating::Low);
}

void
Make16450 (
  Uart16550  &Uart
  )
{
  Uart.SetPart (Uart16550::Part::Uart16450);
}

void
Kill (
  Uart16550  &Uart
  )
{
  Uart.SetDead (true);
}

void
Wedge (
  Uart16550  &Uart
  )
{
  Uart.SetDead (true);
  Uart.SetStuckLsr (0x00);
}

class UartFaultTest : public SerialConsoleTest, public ::testing::WithParamInterface<UartFaultCase> {};

TEST_P (UartFaultTest, HealthyUartCarriesWhatTheFaultLeaves) {
  const UartFaultCase  &Row      = GetParam ();
  Uart16550            &Faulty   = Row.OnPrimary ? Primary : Secondary;
  Uart16550            &Healthy  = Row.OnPrimary ? Secondary : Primary;
  const std::uint64_t  FaultyLsr = Faulty.Base () + kLsr;
  const std::string    Text      = Message (40);
  std::string          FirstBytes;

  for (std::size_t Start = 0; Start < Text.size (); Start += 16) {
    FirstBytes.push_back (Text[Start]);
  }

  Row.Fault (Faulty);

  EXPECT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
  EXPECT_EQ (CountOf (TheBus ().Log (), Direction::Read, FaultyLsr), Row.Waited ? kUartPollLimit : 1u);

  TheBus ().ClearLog ();
  EXPECT_EQ (Write (Text), Row.Delivered ? 40u : 0u);
  EXPECT_EQ (Healthy.SentText (), Row.Delivered ? Text : "");
  EXPECT_EQ (Faulty.SentText (), Row.Faulty == Carries::FirstByteOfEachChunk ? FirstBytes : "");
  EXPECT_EQ (
    CountOf (TheBus ().Log (), Direction::Read, FaultyLsr),
    !Row.Delivered ? 0u : (Row.Waited ? kUartPollLimit : 3u)
    ) << "one TEMT wait per chunk, or one that runs out";
}

INSTANTIATE_TEST_SUITE_P (
  SerialPortWrite,
  UartFaultTest,
  ::testing::Values (
                UartFaultCase { "PrimaryLsrFrozen", true, FreezeLsr, true, Carries::Nothing, true },
                UartFaultCase { "SecondaryLsrFrozen", false, FreezeLsr, true, Carries::Nothing, true },
                UartFaultCase { "PrimaryFloatingHigh", true, FloatHigh, true, Carries::Nothing, false },
                UartFaultCase { "SecondaryFloatingHigh", false, FloatHigh, true, Carries::Nothing, false },
                UartFaultCase { "PrimaryFloatingLow", true, FloatLow, false, Carries::Nothing, true },
                UartFaultCase { "SecondaryFloatingLow", false, FloatLow, true, Carries::Nothing, true },
                UartFaultCase { "Primary16450", true, Make16450, false, Carries::Nothing, false },
                UartFaultCase { "Secondary16450", false, Make16450, true, Carries::FirstByteOfEachChunk, false },
                UartFaultCase { "PrimaryIgnoresWrites", true, Kill, false, Carries::Nothing, false },
                UartFaultCase { "SecondaryIgnoresWrites", false, Kill, true, Carries::Nothing, false },
                UartFaultCase { "PrimaryWedged", true, Wedge, false, Carries::Nothing, true },
                UartFaultCase { "SecondaryWedged", false, Wedge, true, Carries::Nothing, true }
                ),
  [](const ::testing::TestParamInfo<UartFaultCase> &Info) { return std::string (Info.param.Name); }
  );

//
// Writes, to two UARTs as set-up leaves them.
//

class SerialPortWriteTest : public SerialConsoleTest {
protected:
  SerialPortWriteTest (
    )
  {
    Primary.PresetProgrammed (1);
    Secondary.PresetProgrammed (1);
  }
};

TEST_F (SerialPortWriteTest, FortyBytesGoOutAsChunksOf16And16And8EachByteToPrimaryThenSecondary) {
  const std::string    Text = Message (40);
  std::vector<Access>  Expected;

  for (std::size_t Start : { 0, 16, 32 }) {
    Expected.push_back (IoR (kPrimaryPort + kIir, 0xC1));
    Expected.push_back (IoR (kPrimaryPort + kLsr, 0x60));
    Expected.push_back (IoR (kSecondaryPort + kLsr, 0x60));
    for (std::size_t I = Start; I < std::min<std::size_t>(Start + 16, Text.size ()); I++) {
      Expected.push_back (IoW (kPrimaryPort + kThr, static_cast<std::uint8_t>(Text[I])));
      Expected.push_back (IoW (kSecondaryPort + kThr, static_cast<std::uint8_t>(Text[I])));
    }
  }

  EXPECT_EQ (Write (Text), 40u);
  EXPECT_EQ (UartAccesses (), Expected);
}

//
// An empty FIFO (THRE) would take the chunk as well; the wait is for the
// shift register too (TEMT), so each byte's last LSR read before it shows
// both.
//
TEST_F (SerialPortWriteTest, EachChunkWaitsUntilBothTransmittersAreEmpty) {
  const std::string  Text = Message (40);

  Primary.SetDrainReads (3);
  Secondary.SetDrainReads (5);

  EXPECT_EQ (Write (Text), 40u);
  for (Uart16550 *Uart : { &Primary, &Secondary }) {
    std::uint64_t  LastLsr = 0;

    SCOPED_TRACE (Uart->Base ());
    EXPECT_EQ (Uart->SentText (), Text);
    EXPECT_EQ (Uart->Overruns (), 0u);
    for (const Access &A : Uart->Log ()) {
      if (A.address == Uart->Base () + kLsr) {
        LastLsr = A.value;
      } else if (A.address == Uart->Base () + kThr) {
        EXPECT_EQ (LastLsr, 0x60u) << A;
      }
    }
  }
}

struct FifoStatusCase {
  const char      *Name;
  std::uint8_t    StrictFifoByte;
  bool            Sent;
};

class UnusableFifoTest : public SerialPortWriteTest, public ::testing::WithParamInterface<FifoStatusCase> {};

TEST_P (UnusableFifoTest, IirBits80StopTheWriteOnlyInStrictMode) {
  const std::string  Text = Message (20);

  SetStrictFifoByte (GetParam ().StrictFifoByte);
  Primary.ForceIirFifoBits (0x80);

  EXPECT_EQ (Write (Text), GetParam ().Sent ? 20u : 0u);
  EXPECT_EQ (Primary.SentText (), GetParam ().Sent ? Text : "");
  EXPECT_EQ (Secondary.SentText (), GetParam ().Sent ? Text : "");
}

INSTANTIATE_TEST_SUITE_P (
  SerialPortWrite,
  UnusableFifoTest,
  ::testing::Values (
                FifoStatusCase { "NotStrict", 0x00, true },
                FifoStatusCase { "Strict", 0x04, false },
                FifoStatusCase { "Byte05IsNotStrict", 0x05, true },
                FifoStatusCase { "Byte84IsNotStrict", 0x84, true }
                ),
  [](const ::testing::TestParamInfo<FifoStatusCase> &Info) { return std::string (Info.param.Name); }
  );

TEST_F (SerialPortWriteTest, FifoTurnedOffAfterTheFirstChunkDropsTheRest) {
  const std::string  Text = Message (20);

  Primary.OnTransmit (
            [&](std::size_t SentCount) {
    if (SentCount == 16) {
      Primary.ForceIirFifoBits (0x00);
    }
  }
            );

  EXPECT_EQ (Write (Text), 0u);
  EXPECT_EQ (Primary.SentText (), Text.substr (0, 16));
  EXPECT_EQ (Secondary.SentText (), Text.substr (0, 16));
}

//
// The reset waits until the primary's transmitter is empty: the tail of the
// previous message, still in the FIFO, would otherwise be discarded.
//
TEST_F (SerialPortWriteTest, StrictModeResetsThePrimaryFifosOncePerWriteOnceEmptyBeforeTheFirstCheck) {
  SetStrictFifoByte (0x04);
  Primary.SetDrainReads (2);

  EXPECT_EQ (Write (Message (40)), 40u);
  EXPECT_EQ (UartAccesses ().at (0), IoR (kPrimaryPort + kLsr, 0x60));
  EXPECT_EQ (UartAccesses ().at (1), IoW (kPrimaryPort + kFcr, 0x07));
  EXPECT_EQ (UartAccesses ().at (2), IoR (kPrimaryPort + kIir, 0xC1));
  EXPECT_EQ (Write (Message (5)), 5u);
  EXPECT_EQ (Primary.FcrWrites (), (std::vector<std::uint8_t> { 0x07, 0x07 }));
  EXPECT_EQ (Primary.DiscardedByFcr (), 0u);
  EXPECT_EQ (Primary.SentText (), Message (40) + Message (5));
  EXPECT_TRUE (Secondary.FcrWrites ().empty ());
  EXPECT_EQ (Secondary.SentText (), Message (40) + Message (5));
}

//
// A primary that never finishes the previous message is given up by that
// wait as by every other: the message costs one bound on it, not one for
// the reset and another for the first chunk, and the secondary carries it.
//
TEST_F (SerialPortWriteTest, StrictModeGivesUpAStuckPrimaryOnceAndTheSecondaryCarriesEveryByte) {
  const std::string  Text = Message (40);

  SetStrictFifoByte (0x04);
  Primary.SetStuckLsr (0x00);
  Secondary.SetDrainReads (3);

  EXPECT_EQ (Write (Text), 40u);
  EXPECT_EQ (CountOf (Primary.Log (), Direction::Read, kPrimaryPort + kLsr), kUartPollLimit);
  EXPECT_EQ (CountOf (Primary.Log (), Direction::Write, kPrimaryPort + kThr), 0u);
  EXPECT_EQ (Secondary.SentText (), Text);
  EXPECT_EQ (Secondary.Overruns (), 0u);
}

class FlushTest : public SerialPortWriteTest, public ::testing::WithParamInterface<bool> {};

TEST_P (FlushTest, ZeroBytesWaitUntilBothTransmittersAreIdleAndSendNothing) {
  SetStrictFifoByte (GetParam () ? 0x04 : 0x00);
  Primary.SetBusyReads (2);
  Secondary.SetBusyReads (2);

  EXPECT_EQ (SerialPortWrite (reinterpret_cast<UINT8 *>(const_cast<char *>("x")), 0), 0u);
  EXPECT_EQ (
    UartAccesses (),
    (std::vector<Access> {
    IoR (kPrimaryPort + kLsr, 0x00), IoR (kPrimaryPort + kLsr, 0x20), IoR (kPrimaryPort + kLsr, 0x60),
    IoR (kSecondaryPort + kLsr, 0x00), IoR (kSecondaryPort + kLsr, 0x20), IoR (kSecondaryPort + kLsr, 0x60)
  })
    );
  EXPECT_NE (
    std::find (TheBus ().Log ().begin (), TheBus ().Log ().end (), IoW (PciConfig::kAddressPort, 0x800000FC, 4)),
    TheBus ().Log ().end ()
    ) << "the strict-mode byte is read";
}

INSTANTIATE_TEST_SUITE_P (
  SerialPortWrite,
  FlushTest,
  ::testing::Bool (),
  [](const ::testing::TestParamInfo<bool> &Info) { return Info.param ? "Strict" : "NotStrict"; }
  );

TEST_F (SerialPortWriteTest, FlushEndsOnAStuckPrimaryAndStillWaitsOnTheSecondary) {
  Primary.SetStuckLsr (0x00);
  Secondary.SetBusyReads (2);

  EXPECT_EQ (SerialPortWrite (reinterpret_cast<UINT8 *>(const_cast<char *>("x")), 0), 0u);
  EXPECT_EQ (
    Secondary.Log (),
    (std::vector<Access> { IoR (kSecondaryPort + kLsr, 0x00), IoR (kSecondaryPort + kLsr, 0x20), IoR (kSecondaryPort + kLsr, 0x60) })
    );
}

TEST_F (SerialPortWriteTest, NullBufferTouchesNothing) {
  SetStrictFifoByte (0x04);

  EXPECT_EQ (SerialPortWrite (nullptr, 10), 0u);
  EXPECT_TRUE (TheBus ().Log ().empty ());
}

//
// The secondary's FIFO is not checked, so one turned off does not stop the
// write; having no FIFO, it keeps only the first byte of each chunk.
//
TEST_F (SerialPortWriteTest, OnlyThePrimaryFifoStatusIsChecked) {
  Secondary.SetFifoEnabled (false);

  EXPECT_EQ (Write (Message (20)), 20u);
  EXPECT_EQ (Primary.SentText (), Message (20));
  EXPECT_EQ (CountOf (Secondary.Log (), Direction::Read, kSecondaryPort + kIir), 0u);
  EXPECT_EQ (Secondary.SentText (), "AQ");
  EXPECT_EQ (Secondary.Overruns (), 18u);
}

//
// A transmitter that never reports empty during a write is given up for the
// rest of the call; the other UART still receives every byte.
//
class StuckDuringWriteTest : public SerialPortWriteTest, public ::testing::WithParamInterface<bool> {};

TEST_P (StuckDuringWriteTest, HealthyUartReceivesEveryByte) {
  Uart16550          &Stuck   = GetParam () ? Primary : Secondary;
  Uart16550          &Healthy = GetParam () ? Secondary : Primary;
  const std::string  Text     = Message (40);

  Stuck.SetStuckLsr (0x00);
  Healthy.SetDrainReads (3);

  EXPECT_EQ (Write (Text), 40u);
  EXPECT_EQ (Healthy.SentText (), Text);
  EXPECT_EQ (Healthy.Overruns (), 0u);
  EXPECT_EQ (CountOf (Stuck.Log (), Direction::Write, Stuck.Base () + kThr), 0u);
}

INSTANTIATE_TEST_SUITE_P (
  SerialPortWrite,
  StuckDuringWriteTest,
  ::testing::Bool (),
  [](const ::testing::TestParamInfo<bool> &Info) { return Info.param ? "PrimaryStuck" : "SecondaryStuck"; }
  );

TEST_F (SerialPortWriteTest, StuckUartIsWaitedOnOncePerCallAndAgainOnTheNextCall) {
  Secondary.SetStuckLsr (0x00);

  EXPECT_EQ (Write (Message (40)), 40u);
  const std::size_t  ReadsInFirstCall = Secondary.LsrReads ();

  EXPECT_EQ (Write (Message (1)), 1u);
  EXPECT_GT (ReadsInFirstCall, 0u);
  EXPECT_EQ (Secondary.LsrReads (), 2 * ReadsInFirstCall);
}

TEST_F (SerialPortWriteTest, BothStuckEndsWithNothingSent) {
  Primary.SetStuckLsr (0x00);
  Secondary.SetStuckLsr (0x00);

  EXPECT_EQ (Write (Message (40)), 0u);
  EXPECT_EQ (CountOf (UartAccesses (), Direction::Write, kPrimaryPort + kThr), 0u);
  EXPECT_EQ (CountOf (UartAccesses (), Direction::Write, kSecondaryPort + kThr), 0u);
}
}  // namespace

int
main (
  int   argc,
  char  *argv[]
  )
{
  testing::InitGoogleTest (&argc, argv);
  return RUN_ALL_TESTS ();
}
