/** @file
  What the EDK II build would generate into AutoGen.h for the firmware
  libraries and the few MdePkg library sources that the fuzz targets compile
  directly: the build settings they read and the GUIDs they name. Every source
  of a fuzz target is compiled with -include of this file, as the EDK II build
  includes AutoGen.h.

  The serial settings take the values of the driver's build. The build-time
  debug level and the debug-level preset word are variables that each fuzz
  input sets, so that one binary covers every configuration of the policy;
  their compile-time values are those of the driver's build.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef FUZZ_AUTOGEN_H_
#define FUZZ_AUTOGEN_H_

#ifdef __cplusplus
extern "C" {
#endif

#include <Base.h>
#include <Library/PcdLib.h>

extern GUID  gEfiHobListGuid;
extern GUID  gEfiGenericVariableGuid;
extern GUID  gEfiDebugMaskProtocolGuid;

//
// Debug level policy.
//
extern UINT32  _gPcd_FixedAtBuild_PcdDebugPrintErrorLevel;
#define _PCD_VALUE_PcdDebugPrintErrorLevel          0x00000000U
#define _PCD_GET_MODE_32_PcdDebugPrintErrorLevel    _gPcd_FixedAtBuild_PcdDebugPrintErrorLevel
#define _PCD_SIZE_PcdDebugPrintErrorLevel           4
#define _PCD_GET_MODE_SIZE_PcdDebugPrintErrorLevel  _PCD_SIZE_PcdDebugPrintErrorLevel

extern UINT64  _gPcd_FixedAtBuild_PcdDebugLevelPreset;
#define _PCD_VALUE_PcdDebugLevelPreset          0x0000000000000000ULL
#define _PCD_GET_MODE_64_PcdDebugLevelPreset    _gPcd_FixedAtBuild_PcdDebugLevelPreset
#define _PCD_SIZE_PcdDebugLevelPreset           8
#define _PCD_GET_MODE_SIZE_PcdDebugLevelPreset  _PCD_SIZE_PcdDebugLevelPreset

//
// Mirrored serial console.
//
extern const UINT64  _gPcd_FixedAtBuild_PcdSerialRegisterBase;
#define _PCD_VALUE_PcdSerialRegisterBase  0x03F8ULL
#define _PCD_GET_MODE_64_PcdSerialRegisterBase  _gPcd_FixedAtBuild_PcdSerialRegisterBase
#define _PCD_SIZE_PcdSerialRegisterBase  8

extern const UINT32  _gPcd_FixedAtBuild_PcdSerialRegisterStride;
#define _PCD_VALUE_PcdSerialRegisterStride  1U
#define _PCD_GET_MODE_32_PcdSerialRegisterStride  _gPcd_FixedAtBuild_PcdSerialRegisterStride
#define _PCD_SIZE_PcdSerialRegisterStride  4

extern const BOOLEAN  _gPcd_FixedAtBuild_PcdSerialUseMmio;
#define _PCD_VALUE_PcdSerialUseMmio  ((BOOLEAN)0U)
#define _PCD_GET_MODE_BOOL_PcdSerialUseMmio  _gPcd_FixedAtBuild_PcdSerialUseMmio
#define _PCD_SIZE_PcdSerialUseMmio  1

extern const UINT8  _gPcd_FixedAtBuild_PcdSerialLineControl;
#define _PCD_VALUE_PcdSerialLineControl  0x03U
#define _PCD_GET_MODE_8_PcdSerialLineControl  _gPcd_FixedAtBuild_PcdSerialLineControl
#define _PCD_SIZE_PcdSerialLineControl  1

extern const UINT8  _gPcd_FixedAtBuild_PcdSerialFifoControl;
#define _PCD_VALUE_PcdSerialFifoControl  0x07U
#define _PCD_GET_MODE_8_PcdSerialFifoControl  _gPcd_FixedAtBuild_PcdSerialFifoControl
#define _PCD_SIZE_PcdSerialFifoControl  1

extern const UINT32  _gPcd_FixedAtBuild_PcdSerialExtendedTxFifoSize;
#define _PCD_VALUE_PcdSerialExtendedTxFifoSize  64U
#define _PCD_GET_MODE_32_PcdSerialExtendedTxFifoSize  _gPcd_FixedAtBuild_PcdSerialExtendedTxFifoSize
#define _PCD_SIZE_PcdSerialExtendedTxFifoSize  4

extern const BOOLEAN  _gPcd_FixedAtBuild_PcdSerialUseHardwareFlowControl;
#define _PCD_VALUE_PcdSerialUseHardwareFlowControl  ((BOOLEAN)0U)
#define _PCD_GET_MODE_BOOL_PcdSerialUseHardwareFlowControl  _gPcd_FixedAtBuild_PcdSerialUseHardwareFlowControl
#define _PCD_SIZE_PcdSerialUseHardwareFlowControl  1

extern const BOOLEAN  _gPcd_FixedAtBuild_PcdSerialDetectCable;
#define _PCD_VALUE_PcdSerialDetectCable  ((BOOLEAN)0U)
#define _PCD_GET_MODE_BOOL_PcdSerialDetectCable  _gPcd_FixedAtBuild_PcdSerialDetectCable
#define _PCD_SIZE_PcdSerialDetectCable  1

extern const UINT8  _gPcd_FixedAtBuild_PcdSerialPciDeviceInfo[];
#define _PCD_VALUE_PcdSerialPciDeviceInfo         ((VOID *)_gPcd_FixedAtBuild_PcdSerialPciDeviceInfo)
#define _PCD_GET_MODE_PTR_PcdSerialPciDeviceInfo  ((VOID *)_gPcd_FixedAtBuild_PcdSerialPciDeviceInfo)
#define _PCD_SIZE_PcdSerialPciDeviceInfo          1

extern const UINT32  _gPcd_FixedAtBuild_PcdSerialBaudRate;
#define _PCD_VALUE_PcdSerialBaudRate  115200U
#define _PCD_GET_MODE_32_PcdSerialBaudRate  _gPcd_FixedAtBuild_PcdSerialBaudRate
#define _PCD_SIZE_PcdSerialBaudRate  4

extern const UINT32  _gPcd_FixedAtBuild_PcdSerialClockRate;
#define _PCD_VALUE_PcdSerialClockRate  1843200U
#define _PCD_GET_MODE_32_PcdSerialClockRate  _gPcd_FixedAtBuild_PcdSerialClockRate
#define _PCD_SIZE_PcdSerialClockRate  4

//
// The board locations, at their defaults.
//
extern const UINT64  _gPcd_FixedAtBuild_PcdSecondarySerialRegisterBase;
#define _PCD_VALUE_PcdSecondarySerialRegisterBase  0x02F8ULL
#define _PCD_GET_MODE_64_PcdSecondarySerialRegisterBase  _gPcd_FixedAtBuild_PcdSecondarySerialRegisterBase
#define _PCD_SIZE_PcdSecondarySerialRegisterBase  8

extern const UINT16  _gPcd_FixedAtBuild_PcdSuperIoIndexPort;
#define _PCD_VALUE_PcdSuperIoIndexPort  0x004EU
#define _PCD_GET_MODE_16_PcdSuperIoIndexPort  _gPcd_FixedAtBuild_PcdSuperIoIndexPort
#define _PCD_SIZE_PcdSuperIoIndexPort  2

extern const UINT16  _gPcd_FixedAtBuild_PcdSuperIoDataPort;
#define _PCD_VALUE_PcdSuperIoDataPort  0x004FU
#define _PCD_GET_MODE_16_PcdSuperIoDataPort  _gPcd_FixedAtBuild_PcdSuperIoDataPort
#define _PCD_SIZE_PcdSuperIoDataPort  2

extern const UINT8  _gPcd_FixedAtBuild_PcdCmosConsoleSpeedIndex;
#define _PCD_VALUE_PcdCmosConsoleSpeedIndex  0x6FU
#define _PCD_GET_MODE_8_PcdCmosConsoleSpeedIndex  _gPcd_FixedAtBuild_PcdCmosConsoleSpeedIndex
#define _PCD_SIZE_PcdCmosConsoleSpeedIndex  1

extern const UINT8  _gPcd_FixedAtBuild_PcdCmosDebugLevelIndex;
#define _PCD_VALUE_PcdCmosDebugLevelIndex  0x7AU
#define _PCD_GET_MODE_8_PcdCmosDebugLevelIndex  _gPcd_FixedAtBuild_PcdCmosDebugLevelIndex
#define _PCD_SIZE_PcdCmosDebugLevelIndex  1

extern const UINT32  _gPcd_FixedAtBuild_PcdLpcIoDecodePciAddress;
#define _PCD_VALUE_PcdLpcIoDecodePciAddress  0x000F8080U
#define _PCD_GET_MODE_32_PcdLpcIoDecodePciAddress  _gPcd_FixedAtBuild_PcdLpcIoDecodePciAddress
#define _PCD_SIZE_PcdLpcIoDecodePciAddress  4

extern const UINT32  _gPcd_FixedAtBuild_PcdChipsetWindowBarPciAddress;
#define _PCD_VALUE_PcdChipsetWindowBarPciAddress  0x000F9010U
#define _PCD_GET_MODE_32_PcdChipsetWindowBarPciAddress  _gPcd_FixedAtBuild_PcdChipsetWindowBarPciAddress
#define _PCD_SIZE_PcdChipsetWindowBarPciAddress  4

extern const UINT32  _gPcd_FixedAtBuild_PcdStrictFifoPciAddress;
#define _PCD_VALUE_PcdStrictFifoPciAddress  0x000000FCU
#define _PCD_GET_MODE_32_PcdStrictFifoPciAddress  _gPcd_FixedAtBuild_PcdStrictFifoPciAddress
#define _PCD_SIZE_PcdStrictFifoPciAddress  4

extern const BOOLEAN  _gPcd_FixedAtBuild_PcdSuperIoDecodeBothPairs;
#define _PCD_VALUE_PcdSuperIoDecodeBothPairs  ((BOOLEAN)1U)
#define _PCD_GET_MODE_BOOL_PcdSuperIoDecodeBothPairs  _gPcd_FixedAtBuild_PcdSuperIoDecodeBothPairs
#define _PCD_SIZE_PcdSuperIoDecodeBothPairs  1

#ifdef __cplusplus
}
#endif

#endif
