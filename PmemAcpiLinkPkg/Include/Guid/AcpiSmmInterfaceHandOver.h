/** @file
  The consumer kit's hand-over of the ACPI<->SMM interface block from DXE to
  MM: what AcpiSmmInterfaceHandOver (AcpiSmmInterfaceDxeLib) sends and what
  the MM instances of AcpiSmmInterfaceMmLib accept, once and before the lock.

  The message goes, under gAcpiSmmInterfaceHandOverGuid,
    - in Standalone MM: through EFI_MM_COMMUNICATION2_PROTOCOL to the MMI
      handler that the MM_STANDALONE instance registers under that GUID;
      the handler answers in Status;
    - in traditional SMM: into the UEFI protocol database under that GUID,
      where the DXE_SMM_DRIVER instance reads it at its module's entry
      (the module's depex names the GUID).
  The DXE and the MM side are built apart: the layout is fixed.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef ACPI_SMM_INTERFACE_HAND_OVER_H_
#define ACPI_SMM_INTERFACE_HAND_OVER_H_

#define ACPI_SMM_INTERFACE_HAND_OVER_GUID \
  { 0x6d0f8a3e, 0x27c4, 0x4b51, { 0x9e, 0x1a, 0x5c, 0x83, 0xd2, 0x4f, 0x70, 0xb6 } }

#define ACPI_SMM_INTERFACE_HAND_OVER_VERSION  1

///
/// Bytes of the consumer's own that travel with the block, for its MM part
/// (the NVDIMM reference's ranges, say).
///
#define ACPI_SMM_INTERFACE_HAND_OVER_CONTEXT_SIZE  64

typedef struct {
  UINT32                  Version;      ///< ACPI_SMM_INTERFACE_HAND_OVER_VERSION
  UINT32                  ContextSize;  ///< Bytes of Context used, at most ACPI_SMM_INTERFACE_HAND_OVER_CONTEXT_SIZE
  EFI_PHYSICAL_ADDRESS    Block;        ///< The block's address, from the checked record
  UINT8                   DriverType;   ///< The driver-type bits, read through the record in DXE
  UINT8                   Reserved[7];  ///< Zero
  UINT64                  Status;       ///< EFI_NOT_STARTED from DXE; the MM side's answer (Standalone MM)
  UINT8                   Context[ACPI_SMM_INTERFACE_HAND_OVER_CONTEXT_SIZE];
} ACPI_SMM_INTERFACE_HAND_OVER;

extern EFI_GUID  gAcpiSmmInterfaceHandOverGuid;

#endif
