/** @file
  Controls of the stand-in PlatformHookLib used by the serial console's host
  tests.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PLATFORM_HOOK_LIB_STUB_H_
#define PLATFORM_HOOK_LIB_STUB_H_

#include <cstddef>

extern "C" {
  #include <Base.h>
}

namespace PlatformHookStub {
/// Answer RETURN_SUCCESS from now on and forget earlier calls.
void
Reset (
  );

/// The status PlatformHookSerialPortInitialize returns from now on.
void
SetStatus (
  RETURN_STATUS  Status
  );

/// Calls of PlatformHookSerialPortInitialize since the last Reset ().
unsigned
CallCount (
  );

/// Length of the bus log at the latest call: the accesses made before it.
std::size_t
BusLogSizeAtLastCall (
  );
}  // namespace PlatformHookStub

#endif
