/** @file
  Module state and start-up entry points of the debug level policy, shared by
  the library and the host tests that arrange or observe that state.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef DEBUG_LEVEL_POLICY_LIB_INTERNAL_H_
#define DEBUG_LEVEL_POLICY_LIB_INTERNAL_H_

extern "C" {
  #include <PiDxe.h>
  #include <Guid/DebugMask.h>

  ///
  /// The module's current debug level, reported for every message.
  ///
  extern UINT32  mCurrentDebugLevel;

  ///
  /// TRUE once a source has fixed the level; never cleared.
  ///
  extern BOOLEAN  mDebugLevelSettled;

  ///
  /// The system table given to the constructor; NULL until the constructor
  /// has run with one.
  ///
  extern EFI_SYSTEM_TABLE  *mDebugLevelSystemTable;

  ///
  /// The build-time preset word, copied by the constructor.
  ///
  extern UINT64  mPresetDebugLevel;

  ///
  /// The debug-mask protocol instance installed on the image handle.
  ///
  extern EFI_DEBUG_MASK_PROTOCOL  mDebugMaskInstance;

  /**
    Decide the module's debug level and publish the debug-mask protocol on
    the image handle.

    @param[in] ImageHandle  The image's own handle.
    @param[in] SystemTable  The firmware's system table.

    @retval EFI_SUCCESS            The protocol is installed.
    @retval EFI_INVALID_PARAMETER  SystemTable or its BootServices is NULL.
    @return                        The error of the installation.
  **/
  EFI_STATUS
  EFIAPI
  DebugLevelPolicyConstructor (
    IN EFI_HANDLE        ImageHandle,
    IN EFI_SYSTEM_TABLE  *SystemTable
    );

  /**
    Remove the debug-mask protocol from the image handle.

    @param[in] ImageHandle  The image's own handle.
    @param[in] SystemTable  The firmware's system table.

    @retval EFI_SUCCESS            The protocol is removed.
    @retval EFI_INVALID_PARAMETER  SystemTable or its BootServices is NULL.
    @return                        The error of the removal.
  **/
  EFI_STATUS
  EFIAPI
  DebugLevelPolicyDestructor (
    IN EFI_HANDLE        ImageHandle,
    IN EFI_SYSTEM_TABLE  *SystemTable
    );
}

#endif
