/** @file
  No code: the library exists for its [Depex], which orders the MM IPL after
  the NVDIMM reference's PEI part.

  Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.<BR>
  SPDX-License-Identifier: BSD-2-Clause-Patent
**/
