/** @file
  The driver's message path end to end on modelled hardware.

  DEBUG and ASSERT_EFI_ERROR go through the real serial debug library and
  print library, the level comes from the debug-level policy (settled from
  the CMOS level bytes, as on a platform without a HOB or variable), and the
  console writes every byte to both modelled 16550 UARTs.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <PlatformModel/Breakpoint.h>
#include <PlatformModel/Bus.h>
#include <PlatformModel/Cmos.h>
#include <PlatformModel/Firmware.h>
#include <PlatformModel/PciConfig.h>
#include <PlatformModel/SuperIo.h>
#include <PlatformModel/Uart16550.h>

extern "C" {
  #include <Uefi.h>
  #include <Library/DebugLib.h>
  #include <Library/SerialPortLib.h>
}

#include <Library/DebugLevelPolicyLib/DebugLevelPolicyLibInternal.h>

using namespace PlatformModel;

namespace {
// The text checks read the models at these two bases, so they must be the ports the console
// drives.
constexpr UINT16  kPrimaryUart   = 0x3F8;
constexpr UINT16  kSecondaryUart = 0x2F8;

class DebugMessagePathTest : public ::testing::Test {
protected:
  void
  SetUp (
    ) override
  {
    // The bus, the firmware model and the policy's variables outlive a test. Without these resets,
    // a level settled by one test could still be in force in the next.
    TheBus ().Reset ();
    TheFirmware ().Reset ();
    mCurrentDebugLevel     = 0;
    mDebugLevelSettled     = FALSE;
    mDebugLevelSystemTable = nullptr;
    mCmos                  = std::make_unique<Cmos>();
    mPci                   = std::make_unique<PciConfig>();
    mSio                   = std::make_unique<SuperIo>();
    mPrimary               = std::make_unique<Uart16550>(kPrimaryUart);
    mSecondary             = std::make_unique<Uart16550>(kSecondaryUart);
    // Function 1 of device 31 is left out, so console set-up finds no chipset window behind it.
    mPci->AddFunction (0, 0, 0);
    mPci->AddFunction (0, 31, 0);
  }

  void
  TearDown (
    ) override
  {
    // The models go in reverse order of creation, and the bus is reset only once they are gone.
    mSecondary.reset ();
    mPrimary.reset ();
    mSio.reset ();
    mPci.reset ();
    mCmos.reset ();
    TheBus ().Reset ();
  }

  /// The driver's first two start-up steps: the level policy settles from
  /// the CMOS bytes 0x7A-0x7D, then the console sets up both UARTs.
  void
  StartWithCmosLevel (
    UINT32  Level
    )
  {
    // Lowest byte first: DEBUG_ERROR | DEBUG_INFO is 0x80000040 and is stored as 40 00 00 80 at
    // 0x7A to 0x7D.
    for (UINT8 Index = 0; Index < 4; Index++) {
      (*mCmos)[0x7A + Index] = static_cast<UINT8>(Level >> (8 * Index));
    }

    // A failing ASSERT here leaves only this helper; the calling test body still goes on.
    ASSERT_EQ (DebugLevelPolicyConstructor (TheFirmware ().CreateImageHandle (), TheFirmware ().SystemTable ()), EFI_SUCCESS);
    ASSERT_EQ (SerialPortInitialize (), RETURN_SUCCESS);
    // Set-up itself must send nothing, or its bytes would be mixed into the text a test compares.
    // The log is then cleared so that it holds only what the messages cause.
    ASSERT_TRUE (mPrimary->Sent ().empty ());
    TheBus ().ClearLog ();
  }

  /// What reached the wire, after checking that both UARTs carry the same.
  std::string
  Wire (
    )
  {
    // EXPECT rather than ASSERT, because this function returns a value. Tests call it once, after
    // their last message, and compare the joined text of the whole run.
    EXPECT_EQ (mPrimary->SentText (), mSecondary->SentText ());
    return mPrimary->SentText ();
  }

  std::unique_ptr<Cmos>         mCmos;
  std::unique_ptr<PciConfig>    mPci;
  std::unique_ptr<SuperIo>      mSio;
  std::unique_ptr<Uart16550>    mPrimary;
  std::unique_ptr<Uart16550>    mSecondary;
};

TEST_F (DebugMessagePathTest, LevelDecidesBeforeAnythingIsFormattedOrWritten) {
  StartWithCmosLevel (DEBUG_ERROR);

  DEBUG ((DEBUG_INFO, "[PMX] suppressed %a\n", "text"));
  DEBUG ((0, "[PMX] no level\n"));
  // Bit 40 is lost when the level is cut to 32 bits, leaving 0, which matches no enabled level.
  // The shift needs a 64-bit UINTN.
  DEBUG ((static_cast<UINTN>(1) << 40, "[PMX] level above bit 31 only\n"));
  EXPECT_TRUE (TheBus ().Log ().empty ()) << "a suppressed message touches no port";

  // One shared bit is enough: DEBUG_INFO is off here, but DEBUG_ERROR lets the message through.
  DEBUG ((DEBUG_ERROR | DEBUG_INFO, "[PMX] shown 0x%x\n", 0x3u));
  EXPECT_EQ (Wire (), "[PMX] shown 0x3\r\n");
}

TEST_F (DebugMessagePathTest, LineEndsBecomeCarriageReturnLineFeed) {
  StartWithCmosLevel (DEBUG_INFO);

  // A lone line feed gains a carriage return, while either order of the pair comes out as one CR
  // LF. A carriage return before other text passes unchanged.
  DEBUG ((DEBUG_INFO, "a\n"));
  DEBUG ((DEBUG_INFO, "b\r\n"));
  DEBUG ((DEBUG_INFO, "c\n\r"));
  DEBUG ((DEBUG_INFO, "d\re"));
  EXPECT_EQ (Wire (), "a\r\nb\r\nc\r\nd\re");
}

// The debug library formats into a 256-character buffer whose last place holds the terminator, so
// 45 of the 300 characters are dropped without any mark.
TEST_F (DebugMessagePathTest, LongTextIsCutAfter255Characters) {
  const std::string  Long (300, 'x');

  StartWithCmosLevel (DEBUG_INFO);
  DEBUG ((DEBUG_INFO, "%a", Long.c_str ()));
  EXPECT_EQ (Wire (), std::string (255, 'x'));
}

TEST_F (DebugMessagePathTest, DriverMessagesFormatAsPrinted) {
  StartWithCmosLevel (DEBUG_ERROR | DEBUG_INFO);

  DEBUG ((DEBUG_INFO, "[PMX] ACPI<->SMM interface address: 0x%llx\n", 0x7E8B5000ULL));
  DEBUG ((DEBUG_ERROR, "[PMX] ERROR: ACPI<->SMM memory allocation failed with status (%r)\n", EFI_OUT_OF_RESOURCES));
  EXPECT_EQ (
    Wire (),
    "[PMX] ACPI<->SMM interface address: 0x7E8B5000\r\n"
    "[PMX] ERROR: ACPI<->SMM memory allocation failed with status (Out of Resources)\r\n"
    );
}

// EFI_ERROR looks at the top bit of the status, which warning codes leave clear. The counter is
// created before start-up, so a breakpoint there would fail the test too.
TEST_F (DebugMessagePathTest, SuccessAndWarningStatusesAssertNothing) {
  BreakpointCounter  Breakpoints;

  StartWithCmosLevel (DEBUG_ERROR | DEBUG_INFO);
  ASSERT_EFI_ERROR (EFI_SUCCESS);
  ASSERT_EFI_ERROR (EFI_WARN_BUFFER_TOO_SMALL);
  EXPECT_EQ (Wire (), "");
  EXPECT_EQ (Breakpoints.Count (), 0u);
}

// StatusLine is what ASSERT_EFI_ERROR prints through DEBUG at DEBUG_ERROR, hence empty where the
// level lacks that bit. The ASSERT report that follows ignores the level and is expected even at
// level 0.
struct AssertCase {
  const char    *Name;
  UINT32        Level;
  const char    *StatusLine;
};

class DebugMessagePathAssertTest : public DebugMessagePathTest, public ::testing::WithParamInterface<AssertCase> {};

TEST_P (DebugMessagePathAssertTest, ErrorStatusReportsThenBreaks) {
  BreakpointCounter  Breakpoints;
  EFI_STATUS         Status = EFI_LOAD_ERROR;
  UINTN              Line;

  StartWithCmosLevel (GetParam ().Level);
  // Must stay directly above the assertion: a line inserted between them makes the expected line
  // number wrong.
  Line = __LINE__ + 1;
  ASSERT_EFI_ERROR (Status);

  // The macro prints its argument's spelling, so renaming the variable Status changes this text.
  const std::string  Report = std::string ("ASSERT [") + gEfiCallerBaseName + "] DebugMessagePathTest.cpp(" +
                              std::to_string (Line) + "): !EFI_ERROR (Status)\r\n";

  EXPECT_EQ (Wire (), std::string (GetParam ().StatusLine) + Report);
  EXPECT_EQ (Breakpoints.Count (), 1u) << "the report ends in one breakpoint, and execution resumes after it";
}

// The case names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P (
  Levels,
  DebugMessagePathAssertTest,
  ::testing::Values (
                AssertCase { "WithDebugError",    DEBUG_ERROR | DEBUG_INFO, "\r\nASSERT_EFI_ERROR (Status = Load Error)\r\n" },
                AssertCase { "WithoutDebugError", DEBUG_INFO,               ""                                               },
                AssertCase { "LevelZero",         0,                        ""                                               }
                ),
  [](const ::testing::TestParamInfo<AssertCase> &Info) { return std::string (Info.param.Name); }
  );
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
