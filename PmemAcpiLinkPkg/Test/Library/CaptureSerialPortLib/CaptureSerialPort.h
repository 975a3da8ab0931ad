/** @file
  Access to the bytes captured by the host SerialPortLib test double.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef CAPTURE_SERIAL_PORT_H_
#define CAPTURE_SERIAL_PORT_H_

#include <string>

namespace CaptureSerialPort {
/// Every byte handed to SerialPortWrite since the last Clear (), in order.
const std::string &
Output (
  );

/// Forget the captured bytes and the initialisation count.
void
Clear (
  );

/// Number of SerialPortInitialize calls since the last Clear ().
unsigned
InitializeCount (
  );
}  // namespace CaptureSerialPort

#endif
