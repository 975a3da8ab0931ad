/** @file
  The NVDIMM reference's PEI part: the persistent-memory range and the label
  store set aside where Standalone MM can reach the store. The DXE part
  reserves them itself where MM maps all memory (traditional SMM).

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#include <PiPei.h>
#include <Library/DebugLib.h>
#include <Library/HobLib.h>
#include <Library/MmUnblockMemoryLib.h>
#include <Library/PeiServicesLib.h>
#include "NvdimmReferenceRanges.h"

STATIC EFI_PEI_PPI_DESCRIPTOR  mRangesReadyPpi = {
  EFI_PEI_PPI_DESCRIPTOR_PPI | EFI_PEI_PPI_DESCRIPTOR_TERMINATE_LIST,
  &gPmemAcpiLinkNvdimmReferenceRangesReadyPpiGuid,
  NULL
};

/**
  Reserve both ranges at the top of the highest RAM above 4 GiB, unblock the
  label store for MM, hand both to the DXE part and announce them. On an S3
  resume nothing is done: the ranges of the boot that suspended stay.

  @param[in] FileHandle   Not used.
  @param[in] PeiServices  Not used; reached through PeiServicesLib.

  @retval EFI_SUCCESS  Set aside, or an S3 resume.
  @return              EFI_NOT_FOUND without RAM above 4 GiB to hold both, or
                       the unblock's refusal; logged. The DXE part then
                       reserves the ranges itself, and MM refuses them.
**/
EFI_STATUS
EFIAPI
NvdimmReferencePeiEntryPoint (
  IN       EFI_PEI_FILE_HANDLE  FileHandle,
  IN CONST EFI_PEI_SERVICES     **PeiServices
  )
{
  EFI_BOOT_MODE                BootMode;
  EFI_PEI_HOB_POINTERS         Hob;
  NVDIMM_REFERENCE_RANGES      Ranges;
  UINT64                       Start;
  UINT64                       End;
  UINT64                       Candidate;
  EFI_STATUS                   Status;

  Status = PeiServicesGetBootMode (&BootMode);
  if (!EFI_ERROR (Status) && (BootMode == BOOT_ON_S3_RESUME)) {
    return EFI_SUCCESS;
  }

  //
  // As the DXE part chooses: the highest 16 MiB-aligned range of RAM above
  // 4 GiB with room for the store right below it. Nothing in PEI allocates
  // there.
  //
  Ranges.PmemBase = 0;
  for (Hob.Raw = GetFirstHob (EFI_HOB_TYPE_RESOURCE_DESCRIPTOR); Hob.Raw != NULL;
       Hob.Raw = GetNextHob (EFI_HOB_TYPE_RESOURCE_DESCRIPTOR, GET_NEXT_HOB (Hob)))
  {
    if (Hob.ResourceDescriptor->ResourceType != EFI_RESOURCE_SYSTEM_MEMORY) {
      continue;
    }

    Start = MAX (Hob.ResourceDescriptor->PhysicalStart, SIZE_4GB);
    End   = Hob.ResourceDescriptor->PhysicalStart + Hob.ResourceDescriptor->ResourceLength;
    if (End < Start + PMEM_SIZE + NVDIMM_LABEL_STORE_SIZE) {
      continue;
    }

    Candidate = (End - PMEM_SIZE) & ~((UINT64)PMEM_ALIGNMENT - 1);
    if ((Candidate >= Start + NVDIMM_LABEL_STORE_SIZE) && (Candidate > Ranges.PmemBase)) {
      Ranges.PmemBase = Candidate;
    }
  }

  if (Ranges.PmemBase == 0) {
    DEBUG ((DEBUG_ERROR, "%a: no RAM above 4 GiB for the persistent-memory range and the label store\n", gEfiCallerBaseName));
    return EFI_NOT_FOUND;
  }

  Ranges.LabelStoreBase = Ranges.PmemBase - NVDIMM_LABEL_STORE_SIZE;
  BuildMemoryAllocationHob (Ranges.PmemBase, PMEM_SIZE, EfiReservedMemoryType);
  BuildMemoryAllocationHob (Ranges.LabelStoreBase, NVDIMM_LABEL_STORE_SIZE, EfiReservedMemoryType);
  Status = MmUnblockMemoryRequest (Ranges.LabelStoreBase, EFI_SIZE_TO_PAGES (NVDIMM_LABEL_STORE_SIZE));
  if (EFI_ERROR (Status)) {
    DEBUG ((DEBUG_ERROR, "%a: label store at 0x%lx not unblocked for MM (%r)\n", gEfiCallerBaseName, Ranges.LabelStoreBase, Status));
    return Status;
  }

  BuildGuidDataHob (&gPmemAcpiLinkNvdimmReferenceRangesGuid, &Ranges, sizeof (Ranges));
  DEBUG ((DEBUG_INFO, "%a: pmem 0x%lx, label store 0x%lx unblocked for MM\n", gEfiCallerBaseName, Ranges.PmemBase, Ranges.LabelStoreBase));
  return PeiServicesInstallPpi (&mRangesReadyPpi);
}
