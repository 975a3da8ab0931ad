/** @file
  Module state and entry point of PmemAcpiLink, shared by the driver and the
  host tests that observe that state.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef PMEM_ACPI_LINK_INTERNAL_H_
#define PMEM_ACPI_LINK_INTERNAL_H_

extern "C" {
  #include <Uefi.h>
  #include <Protocol/AcpiSmmInterface.h>

  ///
  /// Physical address of the ACPI<->SMM interface block; 0 until allocated.
  ///
  extern EFI_PHYSICAL_ADDRESS  mAcpiSmmInterface;

  ///
  /// The NVDIMM ACPI driver-type bits recorded so far.
  ///
  extern UINT8  mNvdimmAcpiDriverType;

  ///
  /// The protocol record installed on the image handle.
  ///
  extern ACPI_SMM_INTERFACE_PROTOCOL  mAcpiSmmInterfaceProtocol;

  /**
    Report the NVDIMM ACPI driver-type bits recorded so far.

    @return  The accumulated driver-type bits: 0, 1, 2 or 3.
  **/
  UINT8
  EFIAPI
  GetNvdimmAcpiDriverType (
    VOID
    );

  /**
    Record one NVDIMM ACPI driver-type bit.

    @param[in] DriverType  1 or 2.

    @retval EFI_SUCCESS            The bit is set.
    @retval EFI_INVALID_PARAMETER  DriverType is neither 1 nor 2.
  **/
  EFI_STATUS
  EFIAPI
  SetNvdimmAcpiDriverType (
    IN UINT8  DriverType
    );

  /**
    Module entry: publish the ACPI<->SMM interface.

    @param[in] ImageHandle  The driver's image handle.
    @param[in] SystemTable  The firmware's system table.

    @retval EFI_SUCCESS     The protocol is installed.
    @retval EFI_LOAD_ERROR  The block could not be allocated or the protocol
                            not installed.
  **/
  EFI_STATUS
  EFIAPI
  PmemAcpiLinkEntryPoint (
    IN EFI_HANDLE        ImageHandle,
    IN EFI_SYSTEM_TABLE  *SystemTable
    );
}

#endif
