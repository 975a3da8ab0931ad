/** @file
  Host test double of the SerialPortLib class: a console that keeps every
  byte written to it, runs a test's hook after each write, and has nothing
  to read.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <utility>

#include "CaptureSerialPort.h"

extern "C" {
  #include <Base.h>
  #include <Library/SerialPortLib.h>
}

namespace {
std::string             mOutput;
unsigned                mInitializeCount;
std::function<void ()>  mWriteHook;
}  // namespace

namespace CaptureSerialPort {
const std::string &
Output (
  )
{
  return mOutput;
}

void
Clear (
  )
{
  mOutput.clear ();
  mInitializeCount = 0;
  mWriteHook       = nullptr;
}

void
OnWrite (
  std::function<void ()>  Hook
  )
{
  mWriteHook = std::move (Hook);
}

unsigned
InitializeCount (
  )
{
  return mInitializeCount;
}
}  // namespace CaptureSerialPort

extern "C" {
/**
  Count the initialisation; the captured console needs no set-up.

  @retval RETURN_SUCCESS  Always.
**/
RETURN_STATUS
EFIAPI
SerialPortInitialize (
  VOID
  )
{
  mInitializeCount++;
  return RETURN_SUCCESS;
}

/**
  Append the bytes to the captured output, then run the write hook.

  @param[in] Buffer         The bytes to write.
  @param[in] NumberOfBytes  How many.

  @retval  NumberOfBytes, or 0 when Buffer is NULL.
**/
UINTN
EFIAPI
SerialPortWrite (
  IN UINT8  *Buffer,
  IN UINTN  NumberOfBytes
  )
{
  if (Buffer == NULL) {
    return 0;
  }

  mOutput.append (reinterpret_cast<const char *>(Buffer), NumberOfBytes);
  if (mWriteHook) {
    mWriteHook ();
  }

  return NumberOfBytes;
}

/**
  Nothing is ever received.

  @param[out] Buffer         Not written.
  @param[in]  NumberOfBytes  Ignored.

  @retval 0  Always.
**/
UINTN
EFIAPI
SerialPortRead (
  OUT UINT8  *Buffer,
  IN  UINTN  NumberOfBytes
  )
{
  return 0;
}

/**
  Nothing is ever received.

  @retval FALSE  Always.
**/
BOOLEAN
EFIAPI
SerialPortPoll (
  VOID
  )
{
  return FALSE;
}

/**
  The captured console has no control lines.

  @param[in] Control  Ignored.

  @retval RETURN_UNSUPPORTED  Always.
**/
RETURN_STATUS
EFIAPI
SerialPortSetControl (
  IN UINT32  Control
  )
{
  return RETURN_UNSUPPORTED;
}

/**
  The captured console has no control lines.

  @param[out] Control  Not written.

  @retval RETURN_UNSUPPORTED  Always.
**/
RETURN_STATUS
EFIAPI
SerialPortGetControl (
  OUT UINT32  *Control
  )
{
  return RETURN_UNSUPPORTED;
}

/**
  The captured console has no line settings.

  @param[in, out] BaudRate          Not changed.
  @param[in, out] ReceiveFifoDepth  Not changed.
  @param[in, out] Timeout           Not changed.
  @param[in, out] Parity            Not changed.
  @param[in, out] DataBits          Not changed.
  @param[in, out] StopBits          Not changed.

  @retval RETURN_UNSUPPORTED  Always.
**/
RETURN_STATUS
EFIAPI
SerialPortSetAttributes (
  IN OUT UINT64              *BaudRate,
  IN OUT UINT32              *ReceiveFifoDepth,
  IN OUT UINT32              *Timeout,
  IN OUT EFI_PARITY_TYPE     *Parity,
  IN OUT UINT8               *DataBits,
  IN OUT EFI_STOP_BITS_TYPE  *StopBits
  )
{
  return RETURN_UNSUPPORTED;
}
}
