/** @file
  Host tests of the mirrored 16550 serial console built with its UART
  described on PCI behind a bridge, which it does not support: no primary
  base is available, so set-up fails after the platform hook and writes send
  nothing, and neither touches any device.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <gtest/gtest.h>
#include <PlatformModel/Bus.h>

#include "../Library/PlatformHookLibStub/PlatformHookLibStub.h"

extern "C" {
  #include <Base.h>
  #include <Library/SerialPortLib.h>
}

using namespace PlatformModel;

namespace {
class PciUartTest : public ::testing::Test {
protected:
  PciUartTest (
    )
  {
    TheBus ().Reset ();
    PlatformHookStub::Reset ();
  }
};

TEST_F (PciUartTest, SetUpFailsAfterTheHookUnlessTheHookFailedFirst) {
  const struct {
    RETURN_STATUS    Hook;
    RETURN_STATUS    Result;
  } Cases[] = {
    { RETURN_SUCCESS,               RETURN_DEVICE_ERROR },
    { RETURN_WARN_BUFFER_TOO_SMALL, RETURN_DEVICE_ERROR },
    { RETURN_UNSUPPORTED,           RETURN_UNSUPPORTED  },
  };

  for (const auto &Case : Cases) {
    SCOPED_TRACE (Case.Hook);
    PlatformHookStub::Reset ();
    PlatformHookStub::SetStatus (Case.Hook);

    EXPECT_EQ (SerialPortInitialize (), Case.Result);
    EXPECT_EQ (PlatformHookStub::CallCount (), 1u);
    EXPECT_TRUE (TheBus ().Log ().empty ());
  }
}

TEST_F (PciUartTest, WriteSendsNothingAndTouchesNothing) {
  UINT8  Bytes[] = { 'p', 'c', 'i' };

  for (UINTN Length : { UINTN { 0 }, UINTN { sizeof (Bytes) } }) {
    SCOPED_TRACE (Length);
    EXPECT_EQ (SerialPortWrite (Bytes, Length), 0u);
    EXPECT_TRUE (TheBus ().Log ().empty ());
  }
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
