/** @file
  Scoped counter of processor breakpoints (SIGTRAP) for host tests.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PlatformModel/Breakpoint.h>

#include <cstdio>
#include <cstdlib>

namespace PlatformModel {
namespace {
volatile std::sig_atomic_t  mBreakpoints;
volatile std::sig_atomic_t  mCounterActive;

void
CountBreakpoint (
  int  /* Signal */
  )
{
  mBreakpoints = mBreakpoints + 1;
}
}  // namespace

BreakpointCounter::BreakpointCounter (
  )
{
  struct sigaction  Action {};

  //
  // Two counters would restore each other's handler in the wrong order.
  //
  if (mCounterActive != 0) {
    std::fprintf (stderr, "BreakpointCounter: only one counter may be alive at a time\n");
    std::abort ();
  }

  mCounterActive     = 1;
  mBreakpoints       = 0;
  Action.sa_handler  = CountBreakpoint;
  sigemptyset (&Action.sa_mask);
  sigaction (SIGTRAP, &Action, &mPrevious);
}

BreakpointCounter::~BreakpointCounter (
  )
{
  sigaction (SIGTRAP, &mPrevious, nullptr);
  mCounterActive = 0;
}

std::size_t
BreakpointCounter::Count (
  ) const
{
  return static_cast<std::size_t>(mBreakpoints);
}
}  // namespace PlatformModel
