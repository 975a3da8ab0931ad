/** @file
  The NVDIMM reference's persistent-memory range and label store as its PEI
  part sets them aside for Standalone MM: the GUID HOB that hands them to
  the DXE part, and their sizes.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/

#ifndef NVDIMM_REFERENCE_RANGES_H_
#define NVDIMM_REFERENCE_RANGES_H_

#include "NvdimmDsmMailbox.h"

//
// The persistent-memory range: Linux aligns NVDIMM regions to 16 MiB.
//
#define PMEM_SIZE       SIZE_16MB
#define PMEM_ALIGNMENT  SIZE_16MB

///
/// The data of the GUID HOB gPmemAcpiLinkNvdimmReferenceRangesGuid: both
/// ranges reserved by memory allocation HOBs, the label store unblocked for
/// MM.
///
typedef struct {
  UINT64    PmemBase;
  UINT64    LabelStoreBase;
} NVDIMM_REFERENCE_RANGES;

#endif
