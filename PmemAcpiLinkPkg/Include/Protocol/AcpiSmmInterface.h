/** @file
  ACPI<->SMM interface protocol: the physical address of the zeroed ACPI NVS
  block shared by the platform's NVDIMM ACPI methods and its SMM code, and the
  NVDIMM ACPI driver-type bits.

  The record is read by separately built drivers, so its layout is fixed:
  32 bytes, little-endian, natural alignment.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ACPI_SMM_INTERFACE_PROTOCOL_H_
#define ACPI_SMM_INTERFACE_PROTOCOL_H_

#ifdef __cplusplus
extern "C" {
#endif

#define ACPI_SMM_INTERFACE_PROTOCOL_GUID \
  { 0xa4c6fbad, 0x703a, 0x401b, { 0xb1, 0x85, 0x9f, 0x1a, 0x39, 0x88, 0x83, 0x3c } }

///
/// Version of the record described here.
///
#define ACPI_SMM_INTERFACE_PROTOCOL_VERSION  1

///
/// Size in bytes of the ACPI<->SMM interface block; it occupies 65 pages.
///
#define ACPI_SMM_INTERFACE_SIZE  0x400EC

///
/// NVDIMM ACPI driver-type bits. They accumulate: once set, a bit stays set.
///
#define NVDIMM_ACPI_DRIVER_TYPE_1  0x01
#define NVDIMM_ACPI_DRIVER_TYPE_2  0x02

/**
  Report the NVDIMM ACPI driver-type bits recorded so far.

  @return  0, 1, 2 or 3: the OR of every value accepted by
           SetNvdimmAcpiDriverType.
**/
typedef
UINT8
(EFIAPI *ACPI_SMM_INTERFACE_GET_NVDIMM_ACPI_DRIVER_TYPE)(
  VOID
  );

/**
  Record one NVDIMM ACPI driver-type bit.

  @param[in] DriverType  NVDIMM_ACPI_DRIVER_TYPE_1 or NVDIMM_ACPI_DRIVER_TYPE_2.

  @retval EFI_SUCCESS            The bit is set (it may have been set before).
  @retval EFI_INVALID_PARAMETER  DriverType is neither 1 nor 2; nothing changed.
**/
typedef
EFI_STATUS
(EFIAPI *ACPI_SMM_INTERFACE_SET_NVDIMM_ACPI_DRIVER_TYPE)(
  IN UINT8  DriverType
  );

///
/// The protocol record installed on the driver's image handle.
///
typedef struct {
  UINT8                                             Version;          ///< ACPI_SMM_INTERFACE_PROTOCOL_VERSION
  EFI_PHYSICAL_ADDRESS                              AcpiSmmInterface; ///< Block address, page-aligned, below 4 GiB
  ACPI_SMM_INTERFACE_GET_NVDIMM_ACPI_DRIVER_TYPE    GetNvdimmAcpiDriverType;
  ACPI_SMM_INTERFACE_SET_NVDIMM_ACPI_DRIVER_TYPE    SetNvdimmAcpiDriverType;
} ACPI_SMM_INTERFACE_PROTOCOL;

extern EFI_GUID  gAcpiSmmInterfaceProtocolGuid;

#ifdef __cplusplus
}
#endif

#endif
