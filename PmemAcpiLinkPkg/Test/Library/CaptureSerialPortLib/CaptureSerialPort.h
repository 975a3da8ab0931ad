/** @file
  Access to the bytes captured by the host SerialPortLib test double.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef CAPTURE_SERIAL_PORT_H_
#define CAPTURE_SERIAL_PORT_H_

#include <functional>
#include <string>

namespace CaptureSerialPort {
/// Every byte handed to SerialPortWrite since the last Clear (), in order.
const std::string &
Output (
  );

/// Forget the captured bytes, the initialisation count and the write hook.
void
Clear (
  );

/// Run Hook after each later write has been captured, until Clear (): the
/// code under test is then in the middle of printing.
void
OnWrite (
  std::function<void ()>  Hook
  );

/// Number of SerialPortInitialize calls since the last Clear ().
unsigned
InitializeCount (
  );
}  // namespace CaptureSerialPort

#endif
