/** @file
  Scoped counter of processor breakpoints for host tests.

  CpuBreakpoint executes INT3, which the host kernel delivers as SIGTRAP with
  the instruction pointer already past the breakpoint. While a
  BreakpointCounter lives, SIGTRAP is counted and execution resumes after the
  breakpoint, as it would after a debugger's "continue"; the previous handler
  comes back when the counter goes out of scope. One counter at a time.

    BreakpointCounter  Breakpoints;
    ... code that asserts ...
    EXPECT_EQ (Breakpoints.Count (), 1u);

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PLATFORM_MODEL_BREAKPOINT_H_
#define PLATFORM_MODEL_BREAKPOINT_H_

#include <csignal>
#include <cstddef>

namespace PlatformModel {
class BreakpointCounter {
public:
  /// Install the counting SIGTRAP handler; the count starts at 0.
  BreakpointCounter (
    );

  /// Restore the SIGTRAP handler that was in place before.
  ~BreakpointCounter (
    );

  BreakpointCounter (
    const BreakpointCounter &
    ) = delete;
  BreakpointCounter &
  operator= (
    const BreakpointCounter &
    ) = delete;

  /// Breakpoints taken since construction.
  std::size_t
  Count (
    ) const;

private:
  struct sigaction  mPrevious {};
};
}  // namespace PlatformModel

#endif
