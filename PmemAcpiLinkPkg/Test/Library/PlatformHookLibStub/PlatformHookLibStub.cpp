/** @file
  Stand-in PlatformHookLib for the serial console's host tests.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include "PlatformHookLibStub.h"

#include <PlatformModel/Bus.h>

extern "C" {
  #include <Library/PlatformHookLib.h>
}

namespace {
RETURN_STATUS  mStatus = RETURN_SUCCESS;
unsigned       mCallCount;
std::size_t    mBusLogSizeAtLastCall;
}  // namespace

namespace PlatformHookStub {
void
Reset (
  )
{
  mStatus               = RETURN_SUCCESS;
  mCallCount            = 0;
  mBusLogSizeAtLastCall = 0;
}

void
SetStatus (
  RETURN_STATUS  Status
  )
{
  mStatus = Status;
}

unsigned
CallCount (
  )
{
  return mCallCount;
}

std::size_t
BusLogSizeAtLastCall (
  )
{
  return mBusLogSizeAtLastCall;
}
}  // namespace PlatformHookStub

/**
  Count the call, note how far the bus log had got, and answer the status set
  by the test.

  @return  The status last given to PlatformHookStub::SetStatus (), or
           RETURN_SUCCESS.
**/
extern "C" RETURN_STATUS
EFIAPI
PlatformHookSerialPortInitialize (
  VOID
  )
{
  mCallCount++;
  mBusLogSizeAtLastCall = PlatformModel::TheBus ().Log ().size ();
  return mStatus;
}
