/** @file
  What the console benchmarks need to know of the console linked into them:
  the debug level policy and serial console under measurement differ between
  the module's own stack and EDK II's stock one.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef CONSOLE_BENCH_CONSOLE_BENCH_H_
#define CONSOLE_BENCH_CONSOLE_BENCH_H_

extern "C" {
  #include <Base.h>
}

namespace ConsoleBench {
struct ConsoleVariant {
  /// Name in the results: "mirrored" or "stock".
  const char    *Name;
  /// UARTs that receive every byte.
  unsigned      Uarts;
};

/// The console linked into this benchmark.
extern const ConsoleVariant  kConsole;

/// Bring the debug level policy to Level and settle it, as it stands once the
/// driver has started.
///
/// @retval true   The level is Level and the policy is settled.
/// @retval false  This console cannot take Level.
bool
SettleDebugLevel (
  UINT32  Level
  );
}  // namespace ConsoleBench

#endif
