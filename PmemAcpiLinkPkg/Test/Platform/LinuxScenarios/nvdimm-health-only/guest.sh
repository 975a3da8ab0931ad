# The nvdimm-health-only scenario, sourced by init (pmx.scenario=nvdimm-health-only)
# on a platform whose NVDIMM reference installed only its health functions
# (driver-type bit 0): the view of nvdimm-view.sh, in which the DIMM offers no
# label commands, then the label commands, each of which must fail cleanly.
# Tags: those of nvdimm-view.sh. Labels: read-labels, init-labels.
#
# Copyright (c) 2026, PmemAcpiLink developers. All rights reserved.
# SPDX-License-Identifier: BSD-2-Clause-Patent

. /lib/pmx/nvdimm-view.sh

tool read-labels ndctl read-labels nmem0 -o /tmp/read-labels.bin
tool disable-region ndctl disable-region all
tool init-labels ndctl init-labels -f nmem0
tool enable-region ndctl enable-region all
