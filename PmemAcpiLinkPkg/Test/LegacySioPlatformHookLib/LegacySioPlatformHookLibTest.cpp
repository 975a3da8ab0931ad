/** @file
  Host tests of the platform hook: the legacy I/O decode at the LPC bridge
  and in the chipset window, and the Super I/O serial device set-up.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <cstdint>
#include <optional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>
#include <PlatformModel/Bus.h>
#include <PlatformModel/ChipsetWindow.h>
#include <PlatformModel/PciConfig.h>
#include <PlatformModel/SuperIo.h>

extern "C" {
  #include <Base.h>
  #include <Library/PlatformHookLib.h>
}

using namespace PlatformModel;

namespace {
// The two window registers are addressed as base plus offset, so with this base the hook is
// expected at 0xFEEF2770 and 0xFEEF2774.
constexpr std::uint64_t  kWindowBase    = 0xFE000000;
constexpr std::uint64_t  kRangesOffset  = 0xEF2770;
constexpr std::uint64_t  kEnablesOffset = 0xEF2774;
constexpr std::uint8_t   kBarRegister   = 0x10;
constexpr std::uint8_t   kLpcIoDecode   = 0x80;
constexpr std::uint8_t   kPrimaryUart   = 3;
constexpr std::uint8_t   kSecondaryUart = 2;

/// The two activate reads the hook always makes, device 3 then device 2.
std::vector<Access>
ActivateProbe (
  std::uint8_t  Primary,
  std::uint8_t  Secondary
  )
{
  // Each group of four writes 0x07 to the index port and the device number to the data port, then
  // points the index at 0x30 and reads the activate value. Selection has to come before the read
  // because register 0x30 exists once per logical device. The parameters are the values the log
  // must show as read, so they have to match what the model returns in that test.
  return {
           IoW (0x4E, 0x07), IoW (0x4F, 0x03), IoW (0x4E, 0x30), IoR (0x4F, Primary),
           IoW (0x4E, 0x07), IoW (0x4F, 0x02), IoW (0x4E, 0x30), IoR (0x4F, Secondary)
  };
}

/// Device 3 at 0x3F8 IRQ 4, then device 2 at 0x2F8 IRQ 3, each activated.
const std::vector<Access>  kSerialPortSetUp = {
  IoW (0x4E, 0x07), IoW (0x4F, 0x03),
  IoW (0x4E, 0x60), IoW (0x4F, 0x03),
  IoW (0x4E, 0x61), IoW (0x4F, 0xF8),
  IoW (0x4E, 0x70), IoW (0x4F, 0x04),
  IoW (0x4E, 0x30), IoW (0x4F, 0x01),
  IoW (0x4E, 0x07), IoW (0x4F, 0x02),
  IoW (0x4E, 0x60), IoW (0x4F, 0x02),
  IoW (0x4E, 0x61), IoW (0x4F, 0xF8),
  IoW (0x4E, 0x70), IoW (0x4F, 0x03),
  IoW (0x4E, 0x30), IoW (0x4F, 0x01),
};

// Lets an expected log be written as probe plus set-up table. The left operand is taken by value
// and extended, so the shared kSerialPortSetUp constant is never altered.
std::vector<Access>
operator+ (
  std::vector<Access>        First,
  const std::vector<Access>  &Second
  )
{
  First.insert (First.end (), Second.begin (), Second.end ());
  return First;
}

std::vector<Access>
SuperIoLog (
  )
{
  // Covers two ports, index and data, so PCI and window traffic drops out while the order of the
  // Super I/O accesses is kept.
  return TheBus ().LogFor (Space::Io, SuperIo::kIndexPort, 2);
}

std::vector<Access>
PciLog (
  )
{
  // Eight ports from the address port take in both the address dword at 0xCF8 and the data dword
  // at 0xCFC.
  return TheBus ().LogFor (Space::Io, PciConfig::kAddressPort, 8);
}

// Filters by space alone and not by address, so a stray memory access outside the expected window
// shows up too. The tests that demand an empty list depend on this.
std::vector<Access>
MmioLog (
  )
{
  std::vector<Access>  Out;

  for (const Access &A : TheBus ().Log ()) {
    if (A.space == Space::Mmio) {
      Out.push_back (A);
    }
  }

  return Out;
}

/// The PCI traffic of one run: BAR read, then the decode register written blind.
std::vector<Access>
DecodePciAccesses (
  std::uint32_t  Bar
  )
{
  // Configuration addresses are bit 31 plus device shifted left by 11, function shifted left by 8
  // and the register. Device 31 gives 0xF800, so function 1 register 0x10 becomes 0x8000F910 and
  // function 0 register 0x80 becomes 0x8000F880. No read of 0xCFC stands between the second
  // address and its data write, which is what pins the write as unconditional.
  return {
           IoW (0xCF8, 0x8000F910, 4), IoR (0xCFC, Bar, 4),
           IoW (0xCF8, 0x8000F880, 4), IoW (0xCFC, 0x340B1010, 4)
  };
}

// Checks the state the model ended up in, as a complement to the access logs. The I/O base joins
// registers 0x60 and 0x61, so 0x03 and 0xF8 written to device 3 must come back as 0x3F8.
void
ExpectSerialDevicesSetUp (
  SuperIo  &Sio
  )
{
  EXPECT_EQ (Sio.IoBase (kPrimaryUart), 0x3F8);
  EXPECT_EQ (Sio.Device (kPrimaryUart, SuperIo::kIrqLevel), 4);
  EXPECT_EQ (Sio.Device (kPrimaryUart, SuperIo::kActivate), 0x01);
  EXPECT_EQ (Sio.IoBase (kSecondaryUart), 0x2F8);
  EXPECT_EQ (Sio.Device (kSecondaryUart, SuperIo::kIrqLevel), 3);
  EXPECT_EQ (Sio.Device (kSecondaryUart, SuperIo::kActivate), 0x01);
}

/// Runs first among the fixture's members so the models below claim a clean bus.
struct FreshBus {
  FreshBus (
    )
  {
    TheBus ().Reset ();
  }
};
}  // namespace

/// Bus 0 device 31 functions 0 and 1 present, BAR 0 at the window, both
/// serial devices of the Super I/O inactive.
class PlatformHookTest : public ::testing::Test {
protected:
  // These model calls must not reach the bus log, since the first test compares the whole log
  // without clearing it beforehand.
  void
  SetUp (
    ) override
  {
    mPci.AddFunction (0, 31, 0);
    mPci.AddFunction (0, 31, 1);
    mPci.Write32 (0, 31, 1, kBarRegister, static_cast<std::uint32_t>(kWindowBase));
  }

  // C++ constructs members in declaration order whatever an initialiser list says, so this has to
  // stay above the three models. Placed below them, its reset would run after they had attached to
  // the bus.
  FreshBus       mFreshBus;
  PciConfig      mPci;
  ChipsetWindow  mWindow { kWindowBase };
  SuperIo        mSio;
};

TEST_F (PlatformHookTest, OpensDecodeThenSetsUpSerialDevices) {
  EXPECT_EQ (PlatformHookSerialPortInitialize (), RETURN_SUCCESS);

  // The unfiltered log is compared, so the order across spaces counts as well: BAR read, window
  // registers, decode register, then Super I/O. Decoding is thus open before the first access to
  // port 0x4E.
  const std::vector<Access>  Expected = std::vector<Access> {
    IoW (0xCF8, 0x8000F910, 4), IoR (0xCFC, 0xFE000000, 4),
    MmioR (kWindowBase + kRangesOffset, 0), MmioW (kWindowBase + kRangesOffset, 0x1010),
    MmioR (kWindowBase + kEnablesOffset, 0), MmioW (kWindowBase + kEnablesOffset, 0xB),
    IoW (0xCF8, 0x8000F880, 4), IoW (0xCFC, 0x340B1010, 4)
  } + ActivateProbe (0x00, 0x00) + kSerialPortSetUp;

  EXPECT_EQ (TheBus ().Log (), Expected);
  // Zero unclaimed accesses means each one the hook made was answered by one of the fixture's
  // models.
  EXPECT_EQ (TheBus ().UnclaimedCount (), 0u);
  // The hook leaves the address port on its last target and does not put an earlier value back.
  EXPECT_EQ (mPci.AddressLatch (), 0x8000F880u);
  ExpectSerialDevicesSetUp (mSio);
}

TEST_F (PlatformHookTest, DecodeRegisterIsWrittenWhateverItHeld) {
  for (std::uint32_t Before : { 0x00000000u, 0xFFFFFFFFu, 0x12345678u }) {
    SCOPED_TRACE (::testing::Message () << "register 0x80 held 0x" << std::hex << Before);
    mPci.Write32 (0, 31, 0, kLpcIoDecode, Before);
    // Drops the traffic of the previous pass, which would otherwise still be in the log and break
    // the exact comparison.
    TheBus ().ClearLog ();

    EXPECT_EQ (PlatformHookSerialPortInitialize (), RETURN_SUCCESS);
    EXPECT_EQ (mPci.Read32 (0, 31, 0, kLpcIoDecode), 0x340B1010u);
    EXPECT_EQ (PciLog (), DecodePciAccesses (0xFE000000));
  }
}

// The first run leaves both activate registers at 0x01, so the second stops after the probe. The
// window registers are still read and written back, this time with the value they already hold.
TEST_F (PlatformHookTest, SecondRunRewritesDecodeAndLeavesSuperIoAlone) {
  ASSERT_EQ (PlatformHookSerialPortInitialize (), RETURN_SUCCESS);
  TheBus ().ClearLog ();

  EXPECT_EQ (PlatformHookSerialPortInitialize (), RETURN_SUCCESS);
  EXPECT_EQ (PciLog (), DecodePciAccesses (0xFE000000));
  EXPECT_EQ (
    MmioLog (),
    (std::vector<Access> {
    MmioR (kWindowBase + kRangesOffset, 0x1010), MmioW (kWindowBase + kRangesOffset, 0x1010),
    MmioR (kWindowBase + kEnablesOffset, 0xB), MmioW (kWindowBase + kEnablesOffset, 0xB)
  })
    );
  EXPECT_EQ (SuperIoLog (), ActivateProbe (0x01, 0x01));
  ExpectSerialDevicesSetUp (mSio);
}

// With no chip answering, both activate reads give 0xFF. That is not 0x01, so the hook writes the
// whole table anyway; only the log is checked, as there is no device state to inspect.
TEST_F (PlatformHookTest, AbsentSuperIoGetsTheFullTable) {
  mSio.SetPresent (false);

  EXPECT_EQ (PlatformHookSerialPortInitialize (), RETURN_SUCCESS);
  EXPECT_EQ (SuperIoLog (), ActivateProbe (0xFF, 0xFF) + kSerialPortSetUp);
}

// SetsUp is true exactly when neither value equals 0x01, and the activate values are compared as
// whole bytes.
struct ActivateCase {
  const char      *Name;
  std::uint8_t    Primary;
  std::uint8_t    Secondary;
  bool            SetsUp;
};

// GoogleTest finds this overload by argument-dependent lookup, so it has to live in the namespace
// of the case type. Without it a failure would print the struct as raw bytes.
void
PrintTo (
  const ActivateCase  &Case,
  std::ostream        *Os
  )
{
  *Os << Case.Name;
}

class PlatformHookActivateTest : public PlatformHookTest, public ::testing::WithParamInterface<ActivateCase> {};

TEST_P (PlatformHookActivateTest, SetsUpOnlyWhenNeitherDeviceReadsExactlyActive) {
  const ActivateCase  &Case = GetParam ();

  mSio.Device (kPrimaryUart, SuperIo::kActivate)   = Case.Primary;
  mSio.Device (kSecondaryUart, SuperIo::kActivate) = Case.Secondary;

  EXPECT_EQ (PlatformHookSerialPortInitialize (), RETURN_SUCCESS);
  if (Case.SetsUp) {
    EXPECT_EQ (SuperIoLog (), ActivateProbe (Case.Primary, Case.Secondary) + kSerialPortSetUp);
    ExpectSerialDevicesSetUp (mSio);
  } else {
    EXPECT_EQ (SuperIoLog (), ActivateProbe (Case.Primary, Case.Secondary));
    // Device 3 is probed first and device 2 second, even when device 3 is already active, so a run
    // that skips the table ends with device 2 selected.
    EXPECT_EQ (mSio.SelectedDevice (), kSecondaryUart);
  }
}

// The value 0x81 has bit 0 set yet still leads to set-up, which rules out a test of that bit
// alone. In the last case 0xFF on device 3 does not count, but 0x01 on device 2 is enough to skip
// the table.
INSTANTIATE_TEST_SUITE_P (
  ActivateValues,
  PlatformHookActivateTest,
  ::testing::Values (
                ActivateCase { "BothInactive", 0x00, 0x00, true },
                ActivateCase { "PrimaryActive", 0x01, 0x00, false },
                ActivateCase { "SecondaryActive", 0x00, 0x01, false },
                ActivateCase { "BothActive", 0x01, 0x01, false },
                ActivateCase { "ActiveWithBit7IsNotActive", 0x81, 0x00, true },
                ActivateCase { "AllOnesIsNotActive", 0xFF, 0xFF, true },
                ActivateCase { "PrimaryAllOnesSecondaryActive", 0xFF, 0x01, false }
                ),
  [](const ::testing::TestParamInfo<ActivateCase> &Info) { return Info.param.Name; }
  );

// Each register is described by its content before and after one run, which shows both the bits
// forced and the bits preserved.
struct WindowCase {
  const char       *Name;
  std::uint32_t    RangesBefore;
  std::uint32_t    RangesAfter;
  std::uint32_t    EnablesBefore;
  std::uint32_t    EnablesAfter;
};

void
PrintTo (
  const WindowCase  &Case,
  std::ostream      *Os
  )
{
  *Os << Case.Name;
}

class PlatformHookWindowTest : public PlatformHookTest, public ::testing::WithParamInterface<WindowCase> {};

// Seeds both registers, then checks the stored result and also that each register takes exactly
// one read followed by one write.
TEST_P (PlatformHookWindowTest, UpdatesOnlyTheFieldBits) {
  const WindowCase  &Case = GetParam ();

  mWindow.Write32 (kRangesOffset, Case.RangesBefore);
  mWindow.Write32 (kEnablesOffset, Case.EnablesBefore);

  EXPECT_EQ (PlatformHookSerialPortInitialize (), RETURN_SUCCESS);
  EXPECT_EQ (mWindow.Read32 (kRangesOffset), Case.RangesAfter);
  EXPECT_EQ (mWindow.Read32 (kEnablesOffset), Case.EnablesAfter);
  EXPECT_EQ (
    MmioLog (),
    (std::vector<Access> {
    MmioR (kWindowBase + kRangesOffset, Case.RangesBefore), MmioW (kWindowBase + kRangesOffset, Case.RangesAfter),
    MmioR (kWindowBase + kEnablesOffset, Case.EnablesBefore), MmioW (kWindowBase + kEnablesOffset, Case.EnablesAfter)
  })
    );
}

// In the first register bits 0 to 2, 5, 6, 8 and 9 end up clear and bits 4 and 12 set, so 0x1367
// becomes 0x1010 and 0xA5A50888 becomes 0xA5A51898. In the second the low four bits become 0xB and
// the rest stay, so 0x12345670 becomes 0x1234567B.
INSTANTIATE_TEST_SUITE_P (
  WindowRegisters,
  PlatformHookWindowTest,
  ::testing::Values (
                WindowCase { "Zero", 0x00000000, 0x00001010, 0x00000000, 0x0000000B },
                WindowCase { "AllOnes", 0xFFFFFFFF, 0xFFFFFC98, 0xFFFFFFFF, 0xFFFFFFFB },
                WindowCase { "FieldBitsCleared", 0x00001367, 0x00001010, 0x00000004, 0x0000000B },
                WindowCase { "OuterBitsKept", 0xA5A50888, 0xA5A51898, 0x12345670, 0x1234567B }
                ),
  [](const ::testing::TestParamInfo<WindowCase> &Info) { return Info.param.Name; }
  );

struct BarCase {
  const char                      *Name;
  std::optional<std::uint32_t>    Bar;          ///< none: function 0:31.1 absent
  std::optional<std::uint64_t>    WindowBase;   ///< none: the window must stay untouched
};

void
PrintTo (
  const BarCase  &Case,
  std::ostream   *Os
  )
{
  *Os << Case.Name;
}

class PlatformHookBarTest : public PlatformHookTest, public ::testing::WithParamInterface<BarCase> {};

TEST_P (PlatformHookBarTest, UsesTheWindowOnlyBehindAnAssignedMemoryBar) {
  const BarCase                 &Case = GetParam ();
  // A second window at the base the case expects, existing only when there is one. The fixture's
  // own window stays at 0xFE000000 throughout.
  std::optional<ChipsetWindow>  Window;

  if (Case.Bar.has_value ()) {
    mPci.Write32 (0, 31, 1, kBarRegister, *Case.Bar);
  } else {
    mPci.RemoveFunction (0, 31, 1);
  }

  if (Case.WindowBase.has_value ()) {
    Window.emplace (*Case.WindowBase);
  }

  // Starts the decode register from a known zero, so the later check can only pass if the hook
  // wrote it in this run.
  mPci.Write32 (0, 31, 0, kLpcIoDecode, 0);

  EXPECT_EQ (PlatformHookSerialPortInitialize (), RETURN_SUCCESS);
  if (Case.WindowBase.has_value ()) {
    EXPECT_EQ (Window->Read32 (kRangesOffset), 0x1010u);
    EXPECT_EQ (Window->Read32 (kEnablesOffset), 0xBu);
    EXPECT_EQ (TheBus ().UnclaimedCount (), 0u);
  } else {
    // No memory access at all may occur, neither at a wrong address nor in the fixture's window.
    EXPECT_EQ (MmioLog (), std::vector<Access> {});
  }

  // The fixture's window must still hold zero, which shows that the hook follows the BAR and not a
  // fixed base.
  EXPECT_EQ (mWindow.Read32 (kRangesOffset), 0u);
  // From here on the expectations hold for all cases: a missing or unusable BAR skips the window
  // registers but neither the decode write nor the Super I/O set-up.
  EXPECT_EQ (mPci.Read32 (0, 31, 0, kLpcIoDecode), 0x340B1010u);
  EXPECT_EQ (mPci.AddressLatch (), 0x8000F880u);
  EXPECT_EQ (SuperIoLog (), ActivateProbe (0x00, 0x00) + kSerialPortSetUp);
}

// The last two cases bracket the 4 GiB limit. Base 0xFF100000 plus 0xEF2770 is 0xFFFF2770 and
// still fits in 32 bits, while 0xFFFF0000 plus 0xEF2770 is 0x100EE2770 and must be skipped, not
// wrapped round to a low address. 0xE001 has bit 0 set, which marks an I/O BAR, and 0x00000008
// leaves a base of zero once its flag bits are masked.
INSTANTIATE_TEST_SUITE_P (
  BarValues,
  PlatformHookBarTest,
  ::testing::Values (
                BarCase { "MemoryBarFlagBitsCleared", 0xFD0000F0, 0xFD000000 },
                BarCase { "Prefetchable64BitBarUsesLowHalf", 0xFC00000C, 0xFC000000 },
                BarCase { "FunctionAbsent", std::nullopt, std::nullopt },
                BarCase { "Unassigned", 0x00000000, std::nullopt },
                BarCase { "UnassignedWithFlagBits", 0x00000008, std::nullopt },
                BarCase { "IoBar", 0x0000E001, std::nullopt },
                BarCase { "WindowRegistersJustBelow4GiB", 0xFF100000, 0xFF100000 },
                BarCase { "WindowRegistersAbove4GiB", 0xFFFF0000, std::nullopt }
                ),
  [](const ::testing::TestParamInfo<BarCase> &Info) { return Info.param.Name; }
  );

int
main (
  int   argc,
  char  *argv[]
  )
{
  // Has to run before the tests, as it takes the GoogleTest options out of the argument list; the
  // result of the run then becomes the exit code.
  testing::InitGoogleTest (&argc, argv);
  return RUN_ALL_TESTS ();
}
